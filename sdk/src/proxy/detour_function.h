// One installed process-wide replacement of a library function.
//
// Holds the module and function names, the trampoline (the address through which the replaced
// function's own code is still reached) and the replacement. Made by DetourManager::Attach and
// shared by whoever keeps it; immutable, so any thread may read it.
#ifndef SDK_SRC_PROXY_DETOUR_FUNCTION_H_
#define SDK_SRC_PROXY_DETOUR_FUNCTION_H_

#include <string>

namespace vell {

class DetourFunction {
 public:
  DetourFunction(std::string module, std::string function, void* trampoline, void* replacement);
  virtual ~DetourFunction();

  virtual void* Trampoline() const;
  virtual void* Replacement() const;

  const std::string& module() const { return module_; }
  const std::string& function() const { return function_; }

 private:
  const std::string module_;
  const std::string function_;
  void* const trampoline_;
  void* const replacement_;
};

}  // namespace vell

#endif  // SDK_SRC_PROXY_DETOUR_FUNCTION_H_
