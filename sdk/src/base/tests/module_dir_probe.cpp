// A shared object for the module-directory test, loaded with dlopen from a folder other than
// the test program's: it asks the core, linked into it, where its own module lives.
#include <string>

#include "application.h"

extern "C" __attribute__((visibility("default"))) const char* ProbeModuleDirectory() {
  static const std::string directory = vell::Application::ModuleDirectory().toStdString();
  return directory.c_str();
}
