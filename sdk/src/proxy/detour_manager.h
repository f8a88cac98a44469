// Installs replacements of library functions for the whole process.
//
//   auto detour = DetourManager::Instance()->Attach("ws2_32.dll", "connect", &MyConnect);
//   auto real = reinterpret_cast<ConnectFunction>(detour->Trampoline());
//
// A module name is a library's soname; "ws2_32.dll", the socket library's name elsewhere, means
// the C library here. Attaching points every call slot of every loaded module that names the
// function at the replacement; the trampoline is the library's own function. Nothing is ever
// removed: a replacement stays for the life of the process, also after the manager is gone.
// Lazy singleton; any thread may call, attaches are serialised by the manager's mutex.
#ifndef SDK_SRC_PROXY_DETOUR_MANAGER_H_
#define SDK_SRC_PROXY_DETOUR_MANAGER_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "proxy/detour_function.h"

namespace vell {

class DetourManager {
 public:
  static DetourManager* Instance();
  static DetourManager* InstanceIfExists();

  // Empty on any failure (the library is not loaded, has no such function, or a slot could
  // not be written); nothing is installed then.
  std::shared_ptr<DetourFunction> Attach(const std::string& module, const std::string& function,
                                         void* replacement);

  ~DetourManager();

 private:
  DetourManager();

  std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::shared_ptr<DetourFunction>>> detours_;
};

}  // namespace vell

#endif  // SDK_SRC_PROXY_DETOUR_MANAGER_H_
