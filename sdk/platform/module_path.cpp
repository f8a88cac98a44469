#include "platform/module_path.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

namespace vell {
namespace platform {
namespace {

std::string RealPath(const char* path) {
  char* resolved = realpath(path, nullptr);
  if (!resolved)
    return std::string();
  std::string result(resolved);
  free(resolved);
  return result;
}

}  // namespace

std::string ModuleFileOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
    return std::string();
  // The program itself heads the chain of loaded modules, and its name there is argv[0] (often
  // relative to a folder we may have left), so ask the kernel instead.
  if (!map->l_prev || !info.dli_fname || info.dli_fname[0] == '\0')
    return RealPath("/proc/self/exe");
  return RealPath(info.dli_fname);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  return path.substr(0, slash + 1);
}

}  // namespace platform
}  // namespace vell
