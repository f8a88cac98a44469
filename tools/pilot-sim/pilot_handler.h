// The service handler of one connection: answers the 37 methods of the device service for
// the synthetic classroom. The handler factory makes one per accepted connection, so the
// state a connection keeps (eco mode, logged in) stays with it.
//
// Every call is first written to the journal (masked text form of its arguments), then
// passes the fault switches (delay, hang, service exception), and its status may be
// overridden last. The Thrift server calls a handler on its connection's thread only, one
// call at a time; the shared parts it reaches are thread-safe.
#ifndef TOOLS_PILOT_SIM_PILOT_HANDLER_H_
#define TOOLS_PILOT_SIM_PILOT_HANDLER_H_

#include <cstdint>
#include <string>

#include "PilotServiceV2.h"
#include "sim_context.h"

namespace pilot_sim {

// One object serves one connection, so plain members are enough for state that must end with it.
// The signatures come from the interface Thrift generates: the reply is an out parameter that the
// server serializes after the method returns, and the arguments are references owned by the
// generated processor, good only during the call. Each service method is marked override, so a
// changed service definition fails to compile here instead of leaving a method unserved.
class PilotHandler : public pilot_v2::PilotServiceV2If {
 public:
  // The user name of the service account.
  static constexpr char kUserName[] = "pendrakel";
  // Reply statuses. Login refuses with kStatusBadCredentials or kStatusVersionRefused;
  // other requests that name an unknown item or a value out of range get kStatusRefused;
  // GetCapturedDocument answers kStatusNothingReady while no document waits.
  static constexpr int32_t kStatusOk = 1;
  // Has the same value as kStatusRefused, so the number 2 alone does not tell the two apart: a
  // reader must know which method answered. For the same reason the two names cannot both be case
  // labels in one switch.
  static constexpr int32_t kStatusBadCredentials = 2;
  static constexpr int32_t kStatusRefused = 2;
  // Kept apart from kStatusRefused so that a client that polls for documents can tell "none yet"
  // (3) from a rejected request (2).
  static constexpr int32_t kStatusNothingReady = 3;
  // Differs from the credentials refusal, so a failed Login shows its cause: 4 points at the
  // version, 2 at the user or password.
  static constexpr int32_t kStatusVersionRefused = 4;

  // Copies the context and keeps the number that the factory got from the connection registry's
  // Open. The factory also gives that number back, in releaseHandler, so a handler made elsewhere
  // needs its own matching Open and Close.
  PilotHandler(const SimContext& context, int connection);
  // Runs from the delete in releaseHandler, after the connection number has been closed; cleanup
  // added here must not count on that number still being open.
  ~PilotHandler() override;
  // A copy would carry the same connection number as its source, and two objects would then stand
  // for one registry entry.
  PilotHandler(const PilotHandler&) = delete;
  PilotHandler& operator=(const PilotHandler&) = delete;

  // Read by releaseHandler just before it deletes the handler. The number cannot change after
  // construction, so Close gets exactly what Open returned.
  int connection() const { return connection_; }

  void GetDeviceMetadata(pilot_types_v2::DeviceMetadataResult& reply) override;
  void Ping(pilot_types_v2::Result& reply) override;
  // Takes a LoginRequest in place of the common Request that the methods below it carry as their
  // first argument.
  void Login(pilot_types_v2::LoginResult& reply,
             const pilot_types_v2::LoginRequest& login_request) override;
  void Logout(pilot_types_v2::Result& reply, const pilot_types_v2::Request& request) override;
  void GetDeviceData(pilot_types_v2::DeviceDataResult& reply,
                     const pilot_types_v2::Request& request,
                     const pilot_types_v2::GetDeviceDataRequest& get_device_data_request) override;
  void SetDeviceMode(pilot_types_v2::Result& reply,
                     const pilot_types_v2::Request& request,
                     const pilot_types_v2::SetDeviceModeRequest& device_mode_request) override;
  void GetDeviceMode(pilot_types_v2::DeviceModeResult& reply,
                     const pilot_types_v2::Request& request) override;
  // Answers with the same LayoutResult type as GetFolderLayout. The raw reply code relies on this:
  // it edits the replies of both methods with one set of functions, so the two types must stay the
  // same.
  void GetDeskLayout(pilot_types_v2::LayoutResult& reply,
                     const pilot_types_v2::Request& request,
                     const pilot_types_v2::GetDeskLayoutRequest& layout_request) override;
  void GetFolderLayout(pilot_types_v2::LayoutResult& reply,
                       const pilot_types_v2::Request& request,
                       const pilot_types_v2::GetFolderLayoutRequest& layout_request) override;
  void GetItemTrackingData(
      pilot_types_v2::ItemTrackingDataResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetItemTrackingDataRequest& get_item_tracking_data_request) override;
  void SetMarkDocumentParameters(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::MarkDocumentParameters& mark_document_parameters_request) override;
  // Gets nothing but the common Request, so a client cannot name a single parameter to clear.
  void ClearMarkDocumentParameters(pilot_types_v2::Result& reply,
                                   const pilot_types_v2::Request& request) override;
  void CaptureDocuments(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::CaptureDocumentsRequest& capture_documents_request) override;
  void StopCapture(pilot_types_v2::Result& reply,
                   const pilot_types_v2::Request& request,
                   const pilot_types_v2::StopCaptureRequest& stop_capture_request) override;
  // Unlike StopCapture it has no request of its own that could narrow down what to stop.
  void StopCaptureAll(pilot_types_v2::Result& reply,
                      const pilot_types_v2::Request& request) override;
  void EnableCaptureDocumentByGesture(pilot_types_v2::Result& reply,
                                      const pilot_types_v2::Request& request,
                                      const pilot_types_v2::EnableCaptureDocumentByGestureRequest&
                                          enable_capture_document_by_gesture_request) override;
  void DisableCaptureDocumentByGesture(pilot_types_v2::Result& reply,
                                       const pilot_types_v2::Request& request) override;
  // The result holds a list of entries, each with an item id, a task id and a status, so one reply
  // can cover several captures.
  void GetCaptureStatus(pilot_types_v2::CaptureStatusResult& reply,
                        const pilot_types_v2::Request& request) override;
  // No argument names a document, so the client cannot choose which one it gets; it can repeat the
  // call until the status is kStatusNothingReady.
  void GetCapturedDocument(pilot_types_v2::DocumentResult& reply,
                           const pilot_types_v2::Request& request) override;
  void StartPatrolLive(pilot_types_v2::LiveResult& reply,
                       const pilot_types_v2::Request& request,
                       const pilot_types_v2::StartPatrolLiveRequest& patrol_live_request) override;
  // Carries no details of the live to stop, whereas StopItemLive gets a request of its own for
  // that.
  void StopPatrolLive(pilot_types_v2::Result& reply,
                      const pilot_types_v2::Request& request) override;
  void StartItemLive(pilot_types_v2::LiveResult& reply,
                     const pilot_types_v2::Request& request,
                     const pilot_types_v2::StartItemLiveRequest& start_item_live_request) override;
  void StopItemLive(pilot_types_v2::Result& reply,
                    const pilot_types_v2::Request& request,
                    const pilot_types_v2::StopItemLiveRequest& stop_item_live_request) override;
  void SetItemLiveConfig(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetItemLiveConfigRequest& set_item_live_config_request) override;
  void GetItemLiveConfig(
      pilot_types_v2::ItemLiveConfigResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetItemLiveConfigRequest& get_item_live_config_request) override;
  void AdjustDeviceAimTargetPosition(pilot_types_v2::Result& reply,
                                     const pilot_types_v2::Request& request,
                                     const pilot_types_v2::AdjustDeviceAimTargetPositionRequest&
                                         device_aim_target_request) override;
  void GetCommand(pilot_types_v2::CommandResult& reply,
                  const pilot_types_v2::Request& request) override;
  void SendCommand(pilot_types_v2::Result& reply,
                   const pilot_types_v2::Request& request,
                   const pilot_types_v2::Command& command) override;
  void StartViewFinderLive(
      pilot_types_v2::ViewFinderLiveResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::StartViewFinderLiveRequest& start_view_finder_live_request) override;
  void StopViewFinderLive(pilot_types_v2::Result& reply,
                          const pilot_types_v2::Request& request) override;
  void GetViewFinderImage(
      pilot_types_v2::ViewFinderImageResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetViewFinderImageRequest& get_view_finder_image_request) override;
  void SetLayoutConfig(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetLayoutConfigRequest& set_layout_config_request) override;
  void GetLayoutConfig(pilot_types_v2::LayoutConfigResult& reply,
                       const pilot_types_v2::Request& request) override;
  void SetEnableEcoMode(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetEnableEcoModeRequest& set_enable_eco_mode_request) override;
  void GetEnableEcoMode(pilot_types_v2::EnableEcoModeResult& reply,
                        const pilot_types_v2::Request& request) override;
  void ReadViewFindQRCode(
      pilot_types_v2::ViewFindQRCodeResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::ReadViewFindQRCodeRequest& read_view_find_qrcode_request) override;
  // The result holds a list of cards, each with a type, an id, a geometry and the number as text.
  void ReadViewFindNumCards(
      pilot_types_v2::ViewFindNumCardResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::ReadViewFindNumCardsRequest& read_view_find_num_cards_request) override;

 private:
  // Journals the call, waits out its delay and hang, and throws its switched exception.
  void Begin(const char* method, const std::string& request_text);
  // Sets `status`, or the method's override, into `result`.
  void Finish(const char* method, pilot_types_v2::Result* result, int32_t status);

  // A copy made at construction. Parts it reaches through pointers, such as the connection
  // registry, are still shared with the factory and the other handlers, and must outlive this
  // object.
  const SimContext context_;
  // Const because the registry entry is closed by this number at the end of the connection.
  const int connection_;
  // Needs no lock, since only the connection's own thread calls the handler. A client that
  // reconnects gets a new handler and so starts again from false.
  bool eco_mode_ = false;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_PILOT_HANDLER_H_
