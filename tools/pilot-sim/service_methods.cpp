/*
 * Holds the fixed table of wire names and answers lookups against it with a linear search.
 * IsServiceMethod reads the same table that ServiceMethodNames returns, so a name added there is
 * accepted at once.
 */
#include "service_methods.h"

#include <algorithm>

namespace pilot_sim {

const std::vector<std::string>& ServiceMethodNames() {
  // Built on the first call, which the language makes safe between threads, and never deleted, so
  // the reference stays valid even while other static objects are destroyed at exit.
  static const std::vector<std::string>* names = new std::vector<std::string>{
      "GetDeviceMetadata",
      "Ping",
      "Login",
      "Logout",
      "GetDeviceData",
      "SetDeviceMode",
      "GetDeviceMode",
      "GetDeskLayout",
      "GetFolderLayout",
      "GetItemTrackingData",
      "SetMarkDocumentParameters",
      "ClearMarkDocumentParameters",
      "CaptureDocuments",
      "StopCapture",
      "StopCaptureAll",
      "EnableCaptureDocumentByGesture",
      "DisableCaptureDocumentByGesture",
      "GetCaptureStatus",
      "GetCapturedDocument",
      "StartPatrolLive",
      "StopPatrolLive",
      "StartItemLive",
      "StopItemLive",
      "SetItemLiveConfig",
      "GetItemLiveConfig",
      "AdjustDeviceAimTargetPosition",
      "GetCommand",
      "SendCommand",
      "StartViewFinderLive",
      "StopViewFinderLive",
      "GetViewFinderImage",
      "SetLayoutConfig",
      "GetLayoutConfig",
      "SetEnableEcoMode",
      "GetEnableEcoMode",
      "ReadViewFindQRCode",
      "ReadViewFindNumCards",
  };
  return *names;
}

// Comparison is exact: "Ping" is found, "ping" and an empty name are not.
bool IsServiceMethod(const std::string& name) {
  const std::vector<std::string>& names = ServiceMethodNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace pilot_sim
