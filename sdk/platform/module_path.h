// Where a loaded module (the program itself or a shared library) lives on disk.
//
//   std::string file = vell::platform::ModuleFileOf(reinterpret_cast<const void*>(&SomeFunction));
//   std::string folder = vell::platform::FolderOf(file);  // ends with '/'
//
// Pass the address of a function or object inside the module in question: a static part linked
// into libvell.so then finds libvell.so, and the same part linked into a program finds the
// program. Stateless; any thread may call.
#ifndef SDK_PLATFORM_MODULE_PATH_H_
#define SDK_PLATFORM_MODULE_PATH_H_

#include <string>

namespace vell {
namespace platform {

// The absolute file name of the module that contains `address`, every link resolved; empty when
// it cannot be found.
std::string ModuleFileOf(const void* address);

// `path` up to and including its last '/'; empty when it has none.
std::string FolderOf(const std::string& path);

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_MODULE_PATH_H_
