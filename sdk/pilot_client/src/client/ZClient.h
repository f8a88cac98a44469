// pilot::ZClient, one Thrift connection to the local device service: connect and disconnect,
// one synchronous wrapper per service method, the activity time and eco flag that the eco
// monitor reads, observers, and an optional loss detection (one Ping a second) that calls a
// C callback on a new thread when the service stops answering.
//
//   std::shared_ptr<pilot::ZClient> client = pilot::ZClient::Create(/*is_control=*/true);
//   pilot::ConnectParam param;
//   param.host = "127.0.0.1";
//   param.port = 7749;
//   if (client->Connect(param)) {
//     pilot_types_v2::DeviceModeResult reply;
//     client->GetDeviceMode(reply, pilot::MakeRequest(""));
//   }
//
// Shared by std::shared_ptr between the registry, the facade and the poll threads. Any thread
// may call any operation: the calls of one connection run one after another under its call
// mutex. A wrapper returns true only for reply status 1 (the exceptions are noted below) and
// never lets an exception escape. Observer hooks must not call wrappers of the same client or
// change its observer list; Connect and CaptureDocuments notify with the call mutex held.
#ifndef SDK_PILOT_CLIENT_SRC_CLIENT_ZCLIENT_H_
#define SDK_PILOT_CLIENT_SRC_CLIENT_ZCLIENT_H_

#include <PilotServiceV2.h>
#include <pilot_types_v2_types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "observer_list.h"

namespace pilot {

// The parameters of one connection.
struct ConnectParam {
  std::string host;
  uint16_t port = 0;
  // How long Connect keeps trying.
  int32_t timeout_ms = 3000;
  // Called with `user_data` on a new detached thread when the loss detection finds the
  // connection dead; null means no loss detection.
  void (*on_disconnected)(void* user_data) = nullptr;
  void* user_data = nullptr;
};

class ZClient {
 public:
  // What a connection tells its observers. Replies and requests live only during the call:
  // copies, except the document reply, which is the caller's own reply handed over by const
  // reference before the wrapper returns (its pages are large).
  class Observer {
   public:
    // After a successful Connect, with the call mutex held.
    virtual void OnConnected(ZClient* /*client*/) {}
    virtual void OnDisconnected(ZClient* /*client*/) {}
    // After a reply with status 1.
    virtual void OnGetDeskLayout(const pilot_types_v2::LayoutResult& /*result*/,
                                 const pilot_types_v2::GetDeskLayoutRequest& /*request*/) {}
    virtual void OnGetFolderLayout(const pilot_types_v2::LayoutResult& /*result*/,
                                   const pilot_types_v2::GetFolderLayoutRequest& /*request*/) {}
    // Before the request is sent, with the call mutex held.
    virtual void OnCaptureDocuments(const pilot_types_v2::CaptureDocumentsRequest& /*request*/) {}
    // After a reply with status 1.
    virtual void OnGetCapturedDocument(const pilot_types_v2::DocumentResult& /*result*/) {}
    virtual void OnGetCaptureStatus(const pilot_types_v2::CaptureStatusResult& /*result*/) {}

   protected:
    ~Observer() = default;
  };

  // A new, unconnected pilot::ZThriftClient. Only the control connection (`is_control`)
  // logs in; the others stamp their activity time when they connect.
  static std::shared_ptr<ZClient> Create(bool is_control);

  ZClient(const ZClient&) = delete;
  ZClient& operator=(const ZClient&) = delete;
  virtual ~ZClient();

  // False when already connected or when no attempt succeeded within `param.timeout_ms`.
  virtual bool Connect(const ConnectParam& param) = 0;
  // Stops the loss detection (its callback is not called), wakes a call blocked in another
  // thread, and closes the connection. False when not connected.
  virtual bool Disconnect() = 0;
  virtual bool IsConnected() = 0;
  // A random id made by the first successful Connect and kept for the object's lifetime;
  // empty before.
  virtual std::string GetId() = 0;
  virtual std::string GetHost() = 0;
  virtual uint16_t GetPort() = 0;
  // The receive time-out of the open socket; false when not connected.
  virtual bool SetRecvTimeout(int32_t milliseconds) = 0;

  // The wrappers, in the order of the service. Each stamps the activity time (Touch) before
  // its call, except Ping, Logout, GetDeskLayout, GetFolderLayout, GetItemTrackingData,
  // StopCapture, GetCommand, SendCommand, SetLayoutConfig, GetLayoutConfig, GetEnableEcoMode
  // and SetEnableEcoMode (which stamps after a reply with status 1).
  virtual bool GetDeviceMetadata(pilot_types_v2::DeviceMetadataResult& reply) = 0;
  virtual bool Ping(pilot_types_v2::Result& reply) = 0;
  virtual bool Login(pilot_types_v2::LoginResult& reply,
                     const pilot_types_v2::LoginRequest& login_request) = 0;
  virtual bool Logout(pilot_types_v2::Result& reply, const pilot_types_v2::Request& request) = 0;
  virtual bool GetDeviceData(
      pilot_types_v2::DeviceDataResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetDeviceDataRequest& get_device_data_request) = 0;
  virtual bool SetDeviceMode(pilot_types_v2::Result& reply,
                             const pilot_types_v2::Request& request,
                             const pilot_types_v2::SetDeviceModeRequest& device_mode_request) = 0;
  virtual bool GetDeviceMode(pilot_types_v2::DeviceModeResult& reply,
                             const pilot_types_v2::Request& request) = 0;
  // Status 1 reaches OnGetDeskLayout.
  virtual bool GetDeskLayout(pilot_types_v2::LayoutResult& reply,
                             const pilot_types_v2::Request& request,
                             const pilot_types_v2::GetDeskLayoutRequest& layout_request) = 0;
  // Status 1 reaches OnGetFolderLayout.
  virtual bool GetFolderLayout(pilot_types_v2::LayoutResult& reply,
                               const pilot_types_v2::Request& request,
                               const pilot_types_v2::GetFolderLayoutRequest& layout_request) = 0;
  virtual bool GetItemTrackingData(
      pilot_types_v2::ItemTrackingDataResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetItemTrackingDataRequest& get_item_tracking_data_request) = 0;
  virtual bool SetMarkDocumentParameters(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::MarkDocumentParameters& mark_document_parameters_request) = 0;
  virtual bool ClearMarkDocumentParameters(pilot_types_v2::Result& reply,
                                           const pilot_types_v2::Request& request) = 0;
  // OnCaptureDocuments before the request is sent.
  virtual bool CaptureDocuments(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::CaptureDocumentsRequest& capture_documents_request) = 0;
  // Sends nothing and returns false.
  virtual bool StopCapture(pilot_types_v2::Result& reply,
                           const pilot_types_v2::Request& request,
                           const pilot_types_v2::StopCaptureRequest& stop_capture_request) = 0;
  virtual bool StopCaptureAll(pilot_types_v2::Result& reply,
                              const pilot_types_v2::Request& request) = 0;
  virtual bool EnableCaptureDocumentByGesture(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::EnableCaptureDocumentByGestureRequest&
          enable_capture_document_by_gesture_request) = 0;
  virtual bool DisableCaptureDocumentByGesture(pilot_types_v2::Result& reply,
                                               const pilot_types_v2::Request& request) = 0;
  // Status 1 reaches OnGetCaptureStatus.
  virtual bool GetCaptureStatus(pilot_types_v2::CaptureStatusResult& reply,
                                const pilot_types_v2::Request& request) = 0;
  // Status 1 reaches OnGetCapturedDocument; status 3 (nothing ready) is also true.
  virtual bool GetCapturedDocument(pilot_types_v2::DocumentResult& reply,
                                   const pilot_types_v2::Request& request) = 0;
  virtual bool StartPatrolLive(
      pilot_types_v2::LiveResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::StartPatrolLiveRequest& patrol_live_request) = 0;
  virtual bool StopPatrolLive(pilot_types_v2::Result& reply,
                              const pilot_types_v2::Request& request) = 0;
  virtual bool StartItemLive(
      pilot_types_v2::LiveResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::StartItemLiveRequest& start_item_live_request) = 0;
  virtual bool StopItemLive(pilot_types_v2::Result& reply,
                            const pilot_types_v2::Request& request,
                            const pilot_types_v2::StopItemLiveRequest& stop_item_live_request) = 0;
  // After an exception: the status of the reply as the call left it (so also for
  // GetItemLiveConfig and GetDeviceMetadata).
  virtual bool SetItemLiveConfig(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetItemLiveConfigRequest& set_item_live_config_request) = 0;
  virtual bool GetItemLiveConfig(
      pilot_types_v2::ItemLiveConfigResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetItemLiveConfigRequest& get_item_live_config_request) = 0;
  virtual bool AdjustDeviceAimTargetPosition(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::AdjustDeviceAimTargetPositionRequest& device_aim_target_request) = 0;
  virtual bool GetCommand(pilot_types_v2::CommandResult& reply,
                          const pilot_types_v2::Request& request) = 0;
  virtual bool SendCommand(pilot_types_v2::Result& reply,
                           const pilot_types_v2::Request& request,
                           const pilot_types_v2::Command& command) = 0;
  virtual bool StartViewFinderLive(
      pilot_types_v2::ViewFinderLiveResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::StartViewFinderLiveRequest& start_view_finder_live_request) = 0;
  virtual bool StopViewFinderLive(pilot_types_v2::Result& reply,
                                  const pilot_types_v2::Request& request) = 0;
  virtual bool GetViewFinderImage(
      pilot_types_v2::ViewFinderImageResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetViewFinderImageRequest& get_view_finder_image_request) = 0;
  virtual bool SetLayoutConfig(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetLayoutConfigRequest& set_layout_config_request) = 0;
  virtual bool GetLayoutConfig(pilot_types_v2::LayoutConfigResult& reply,
                               const pilot_types_v2::Request& request) = 0;
  // Status 1: Touch, and the eco flag takes the request's value.
  virtual bool SetEnableEcoMode(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetEnableEcoModeRequest& set_enable_eco_mode_request) = 0;
  virtual bool GetEnableEcoMode(pilot_types_v2::EnableEcoModeResult& reply,
                                const pilot_types_v2::Request& request) = 0;
  virtual bool ReadViewFindQRCode(
      pilot_types_v2::ViewFindQRCodeResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::ReadViewFindQRCodeRequest& read_view_find_qrcode_request) = 0;
  virtual bool ReadViewFindNumCards(
      pilot_types_v2::ViewFindNumCardResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::ReadViewFindNumCardsRequest& read_view_find_num_cards_request) = 0;

  // Stamps the activity time with the current system time.
  virtual void Touch();

  // Shuts the socket down without closing it: a blocked call fails at once, later wrappers
  // return false silently and the loss detection's next Ping reports the loss. Any thread.
  virtual void Shutdown() = 0;
  // Called once, on the thread whose call failed and with no lock of this client held, when
  // an exchange breaks the connection (not when Shutdown or Disconnect ends it). The
  // registry uses it to shut the control connection down when another connection breaks.
  virtual void SetBrokenHandler(std::function<void()> handler) = 0;

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

  bool is_control() const { return is_control_; }
  // 100-ns system time of the last activity; 0 before the first.
  int64_t last_activity() const { return last_activity_.load(); }
  // The flag of the last SetEnableEcoMode that the service accepted.
  bool eco_enabled() const { return eco_enabled_.load(); }
  // True when the last Connect failed because its loss detection thread could not be made.
  bool thread_failed() const { return thread_failed_.load(); }

 protected:
  // Registers the client state as an observer.
  explicit ZClient(bool is_control);

  ConnectParam param_;
  // Guards param_ (and the client id of the implementation), which Connect and Disconnect
  // replace while other threads read them.
  std::mutex param_mutex_;
  std::atomic<bool> connected_{false};
  std::mutex call_mutex_;
  ObserverList<Observer> observers_;
  const bool is_control_;
  std::atomic<int64_t> last_activity_{0};
  std::atomic<bool> eco_enabled_{false};
  std::atomic<bool> thread_failed_{false};
};

// 32 lower-case hex digits of a new random GUID.
std::string MakeGuidString();

// A call header with `id` (a new GUID when empty) and the current 100-ns system time.
pilot_types_v2::Request MakeRequest(const std::string& id);

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_CLIENT_ZCLIENT_H_
