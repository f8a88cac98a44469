// The start-up steps that the application object (SDK core) leaves to the parts above it,
// installed when the library is loaded, before anything can start it.
#include "application.h"
#include "view/device/device_manager.h"

namespace {

const bool g_start_up_hooks_installed = [] {
  // Step 5: the device manager, before the facade starts the service.
  vell::Application::SetDeviceManagerStartHook(&vell::StartDeviceManagerForStartUp);
  return true;
}();

}  // namespace
