// One call of every wrapper of pilot::ZClient, each with a fresh header and default request
// arguments, and whether the wrapper stamps the activity time. SetEnableEcoMode is left out:
// it stamps only when the service accepts.
#ifndef SDK_PILOT_CLIENT_TESTS_ZTHRIFT_CLIENT_CALLS_H_
#define SDK_PILOT_CLIENT_TESTS_ZTHRIFT_CLIENT_CALLS_H_

#include <functional>
#include <string>
#include <vector>

#include "client/ZClient.h"

namespace pilot {

// One row of the table. Tests loop over the rows and use the name to tell which wrapper failed.
struct WrapperCall {
  std::string method;
  // The expected behaviour, written by hand: nothing here derives it from ZClient, so a change to
  // a wrapper's stamping needs a change here. It holds for a connected client; an unconnected one
  // keeps last_activity() at 0 even for rows marked true.
  bool touches;
  // Takes the client as an argument, so one table serves clients in different states. The reply is
  // a local of the lambda and is dropped, leaving the caller only the wrapper's own success flag.
  std::function<bool(ZClient&)> call;
};

// Builds a new table on each call. A wrapper added to ZClient needs a row here, or the tests that
// loop over the table pass without touching it.
inline std::vector<WrapperCall> AllWrapperCalls() {
  namespace w = pilot_types_v2;
  // Rows capture this lambda by copy, so they stay valid after the function returns. The header is
  // made when a row is called, not when the table is built, so running the same row twice sends
  // two different ids and current timestamps.
  auto r = [] { return MakeRequest(""); };
  return {
      {"GetDeviceMetadata", true,
       [](ZClient& c) {
         // Takes neither header nor request, only the reply to fill.
         w::DeviceMetadataResult reply;
         return c.GetDeviceMetadata(reply);
       }},
      {"Ping", false,
       [](ZClient& c) {
         // Like the metadata call it has no header, but it must leave the activity time alone.
         w::Result reply;
         return c.Ping(reply);
       }},
      {"Login", true,
       [](ZClient& c) {
         w::LoginResult reply;
         // Passes its own request type without a header, unlike the rows below.
         return c.Login(reply, w::LoginRequest());
       }},
      {"Logout", false,
       [r](ZClient& c) {
         // Has a header but no further request, and does not stamp, although Login does.
         w::Result reply;
         return c.Logout(reply, r());
       }},
      {"GetDeviceData", true,
       [r](ZClient& c) {
         w::DeviceDataResult reply;
         // The usual full shape: reply, then header, then a default request.
         return c.GetDeviceData(reply, r(), w::GetDeviceDataRequest());
       }},
      {"SetDeviceMode", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.SetDeviceMode(reply, r(), w::SetDeviceModeRequest());
       }},
      {"GetDeviceMode", true,
       [r](ZClient& c) {
         w::DeviceModeResult reply;
         // A plain read that still stamps, so reading or writing does not decide the flag; look at
         // each wrapper.
         return c.GetDeviceMode(reply, r());
       }},
      {"GetDeskLayout", false,
       [r](ZClient& c) {
         w::LayoutResult reply;
         // This row and the next two, the folder layout and the item tracking data, are reads that
         // do not stamp.
         return c.GetDeskLayout(reply, r(), w::GetDeskLayoutRequest());
       }},
      {"GetFolderLayout", false,
       [r](ZClient& c) {
         w::LayoutResult reply;
         return c.GetFolderLayout(reply, r(), w::GetFolderLayoutRequest());
       }},
      {"GetItemTrackingData", false,
       [r](ZClient& c) {
         w::ItemTrackingDataResult reply;
         return c.GetItemTrackingData(reply, r(), w::GetItemTrackingDataRequest());
       }},
      {"SetMarkDocumentParameters", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.SetMarkDocumentParameters(reply, r(), w::MarkDocumentParameters());
       }},
      {"ClearMarkDocumentParameters", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.ClearMarkDocumentParameters(reply, r());
       }},
      {"CaptureDocuments", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.CaptureDocuments(reply, r(), w::CaptureDocumentsRequest());
       }},
      {"StopCapture", false,
       [r](ZClient& c) {
         w::Result reply;
         // Not a slip: stopping one capture does not stamp, while StopCaptureAll in the next row
         // does.
         return c.StopCapture(reply, r(), w::StopCaptureRequest());
       }},
      {"StopCaptureAll", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.StopCaptureAll(reply, r());
       }},
      {"EnableCaptureDocumentByGesture", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.EnableCaptureDocumentByGesture(reply, r(),
                                                 w::EnableCaptureDocumentByGestureRequest());
       }},
      {"DisableCaptureDocumentByGesture", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.DisableCaptureDocumentByGesture(reply, r());
       }},
      {"GetCaptureStatus", true,
       [r](ZClient& c) {
         w::CaptureStatusResult reply;
         return c.GetCaptureStatus(reply, r());
       }},
      {"GetCapturedDocument", true,
       [r](ZClient& c) {
         w::DocumentResult reply;
         return c.GetCapturedDocument(reply, r());
       }},
      {"StartPatrolLive", true,
       [r](ZClient& c) {
         w::LiveResult reply;
         return c.StartPatrolLive(reply, r(), w::StartPatrolLiveRequest());
       }},
      {"StopPatrolLive", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.StopPatrolLive(reply, r());
       }},
      {"StartItemLive", true,
       [r](ZClient& c) {
         w::LiveResult reply;
         return c.StartItemLive(reply, r(), w::StartItemLiveRequest());
       }},
      {"StopItemLive", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.StopItemLive(reply, r(), w::StopItemLiveRequest());
       }},
      {"SetItemLiveConfig", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.SetItemLiveConfig(reply, r(), w::SetItemLiveConfigRequest());
       }},
      {"GetItemLiveConfig", true,
       [r](ZClient& c) {
         w::ItemLiveConfigResult reply;
         // The getter stamps just as its setter above does, in contrast to the layout
         // configuration pair further down, where neither does.
         return c.GetItemLiveConfig(reply, r(), w::GetItemLiveConfigRequest());
       }},
      {"AdjustDeviceAimTargetPosition", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.AdjustDeviceAimTargetPosition(reply, r(),
                                                w::AdjustDeviceAimTargetPositionRequest());
       }},
      {"GetCommand", false,
       [r](ZClient& c) {
         w::CommandResult reply;
         // Neither direction of the command exchange stamps: both this row and SendCommand are
         // marked false.
         return c.GetCommand(reply, r());
       }},
      {"SendCommand", false,
       [r](ZClient& c) {
         w::Result reply;
         // The command is passed directly as the payload, with no request type around it.
         return c.SendCommand(reply, r(), w::Command());
       }},
      {"StartViewFinderLive", true,
       [r](ZClient& c) {
         // Has a reply type of its own; the patrol and item live rows share LiveResult.
         w::ViewFinderLiveResult reply;
         return c.StartViewFinderLive(reply, r(), w::StartViewFinderLiveRequest());
       }},
      {"StopViewFinderLive", true,
       [r](ZClient& c) {
         w::Result reply;
         return c.StopViewFinderLive(reply, r());
       }},
      {"GetViewFinderImage", true,
       [r](ZClient& c) {
         w::ViewFinderImageResult reply;
         return c.GetViewFinderImage(reply, r(), w::GetViewFinderImageRequest());
       }},
      {"SetLayoutConfig", false,
       [r](ZClient& c) {
         w::Result reply;
         // Marked false although it changes a setting, whereas SetDeviceMode and SetItemLiveConfig
         // are marked true.
         return c.SetLayoutConfig(reply, r(), w::SetLayoutConfigRequest());
       }},
      {"GetLayoutConfig", false,
       [r](ZClient& c) {
         w::LayoutConfigResult reply;
         return c.GetLayoutConfig(reply, r());
       }},
      {"GetEnableEcoMode", false,
       [r](ZClient& c) {
         w::EnableEcoModeResult reply;
         // Only the getter has a row; the connect test calls SetEnableEcoMode by hand after its
         // loop over this table.
         return c.GetEnableEcoMode(reply, r());
       }},
      {"ReadViewFindQRCode", true,
       [r](ZClient& c) {
         w::ViewFindQRCodeResult reply;
         return c.ReadViewFindQRCode(reply, r(), w::ReadViewFindQRCodeRequest());
       }},
      {"ReadViewFindNumCards", true,
       [r](ZClient& c) {
         w::ViewFindNumCardResult reply;
         // Both view finder reads at the end of the table stamp, as the live and image rows for
         // the view finder do.
         return c.ReadViewFindNumCards(reply, r(), w::ReadViewFindNumCardsRequest());
       }},
  };
}

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_TESTS_ZTHRIFT_CLIENT_CALLS_H_
