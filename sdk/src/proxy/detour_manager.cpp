/*
 * Redirects calls of library functions to replacements. Attach looks up the real function, patches
 * the call slots and records the result by module and function name, all under one mutex.
 */
#include "proxy/detour_manager.h"

#include "base/lazy_instance.h"
#include "platform/function_patch.h"

namespace vell {
namespace {

// "connect" of "ws2_32.dll" is looked up in libc.so.6; other names are used as they stand.
std::string LibraryFor(const std::string& module) {
  if (module == "ws2_32.dll")
    return "libc.so.6";
  return module;
}

}  // namespace

DetourManager* DetourManager::Instance() {
  return LazyInstance<DetourManager>::Get([] { return new DetourManager(); });
}

DetourManager* DetourManager::InstanceIfExists() {
  return LazyInstance<DetourManager>::GetIfExists();
}

DetourManager::DetourManager() = default;
DetourManager::~DetourManager() = default;

std::shared_ptr<DetourFunction> DetourManager::Attach(const std::string& module,
                                                      const std::string& function,
                                                      void* replacement) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& functions = detours_[module];
  void* trampoline =
      platform::FindLibraryFunction(LibraryFor(module).c_str(), function.c_str());
  // Checked before patching, so no slot is ever pointed at a null replacement.
  if (!trampoline || !replacement)
    return nullptr;
  if (platform::PatchCallSlots(function.c_str(), replacement) < 0)
    return nullptr;
  auto detour = std::make_shared<DetourFunction>(module, function, trampoline, replacement);
  // Attaching the same pair again replaces this entry; holders of the earlier object keep it
  // alive.
  functions[function] = detour;
  return detour;
}

}  // namespace vell
