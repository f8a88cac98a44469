// A shared module for the module-path test: it reports where the module holding it lives.
#include "platform/module_path.h"

extern "C" __attribute__((visibility("default"))) const char* ProcessTestModuleFile() {
  static const std::string file =
      vell::platform::ModuleFileOf(reinterpret_cast<const void*>(&ProcessTestModuleFile));
  return file.c_str();
}
