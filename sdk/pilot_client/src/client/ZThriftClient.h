// pilot::ZThriftClient, the implementation of pilot::ZClient on Apache Thrift: a TSocket, the
// buffered transport and the bounded binary protocol of vell_protocol (MakeBoundedProtocol),
// built anew by every Connect. Made by ZClient::Create; see ZClient.h for the contract.
//
// Every exchange with the service runs under the call mutex, with receive and send time-outs
// of kCallTimeoutMs. An exception that can leave a reply half-read marks the connection
// broken and shuts its socket down: later wrappers return false without a log line until
// Disconnect. Only Shutdown and the wake-up in Disconnect touch the socket without the call
// mutex, and they only shut it down; it is closed under the mutex.
#ifndef SDK_PILOT_CLIENT_SRC_CLIENT_ZTHRIFTCLIENT_H_
#define SDK_PILOT_CLIENT_SRC_CLIENT_ZTHRIFTCLIENT_H_

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransport.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client/ZClient.h"

namespace pilot {

class ZThriftClient : public ZClient {
 public:
  // Bound of one connect attempt, and the least time between the starts of two attempts.
  static constexpr int kConnectAttemptMs = 100;
  // Receive and send time-out of an open connection.
  static constexpr int kCallTimeoutMs = 10000;

  explicit ZThriftClient(bool is_control);
  ~ZThriftClient() override;

  bool Connect(const ConnectParam& param) override;
  bool Disconnect() override;
  bool IsConnected() override;
  std::string GetId() override;
  std::string GetHost() override;
  uint16_t GetPort() override;
  bool SetRecvTimeout(int32_t milliseconds) override;

  bool GetDeviceMetadata(pilot_types_v2::DeviceMetadataResult& reply) override;
  bool Ping(pilot_types_v2::Result& reply) override;
  bool Login(pilot_types_v2::LoginResult& reply,
             const pilot_types_v2::LoginRequest& login_request) override;
  bool Logout(pilot_types_v2::Result& reply, const pilot_types_v2::Request& request) override;
  bool GetDeviceData(pilot_types_v2::DeviceDataResult& reply,
                     const pilot_types_v2::Request& request,
                     const pilot_types_v2::GetDeviceDataRequest& get_device_data_request) override;
  bool SetDeviceMode(pilot_types_v2::Result& reply,
                     const pilot_types_v2::Request& request,
                     const pilot_types_v2::SetDeviceModeRequest& device_mode_request) override;
  bool GetDeviceMode(pilot_types_v2::DeviceModeResult& reply,
                     const pilot_types_v2::Request& request) override;
  bool GetDeskLayout(pilot_types_v2::LayoutResult& reply,
                     const pilot_types_v2::Request& request,
                     const pilot_types_v2::GetDeskLayoutRequest& layout_request) override;
  bool GetFolderLayout(pilot_types_v2::LayoutResult& reply,
                       const pilot_types_v2::Request& request,
                       const pilot_types_v2::GetFolderLayoutRequest& layout_request) override;
  bool GetItemTrackingData(
      pilot_types_v2::ItemTrackingDataResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetItemTrackingDataRequest& get_item_tracking_data_request) override;
  bool SetMarkDocumentParameters(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::MarkDocumentParameters& mark_document_parameters_request) override;
  bool ClearMarkDocumentParameters(pilot_types_v2::Result& reply,
                                   const pilot_types_v2::Request& request) override;
  bool CaptureDocuments(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::CaptureDocumentsRequest& capture_documents_request) override;
  bool StopCapture(pilot_types_v2::Result& reply,
                   const pilot_types_v2::Request& request,
                   const pilot_types_v2::StopCaptureRequest& stop_capture_request) override;
  bool StopCaptureAll(pilot_types_v2::Result& reply,
                      const pilot_types_v2::Request& request) override;
  bool EnableCaptureDocumentByGesture(pilot_types_v2::Result& reply,
                                      const pilot_types_v2::Request& request,
                                      const pilot_types_v2::EnableCaptureDocumentByGestureRequest&
                                          enable_capture_document_by_gesture_request) override;
  bool DisableCaptureDocumentByGesture(pilot_types_v2::Result& reply,
                                       const pilot_types_v2::Request& request) override;
  bool GetCaptureStatus(pilot_types_v2::CaptureStatusResult& reply,
                        const pilot_types_v2::Request& request) override;
  bool GetCapturedDocument(pilot_types_v2::DocumentResult& reply,
                           const pilot_types_v2::Request& request) override;
  bool StartPatrolLive(pilot_types_v2::LiveResult& reply,
                       const pilot_types_v2::Request& request,
                       const pilot_types_v2::StartPatrolLiveRequest& patrol_live_request) override;
  bool StopPatrolLive(pilot_types_v2::Result& reply,
                      const pilot_types_v2::Request& request) override;
  bool StartItemLive(pilot_types_v2::LiveResult& reply,
                     const pilot_types_v2::Request& request,
                     const pilot_types_v2::StartItemLiveRequest& start_item_live_request) override;
  bool StopItemLive(pilot_types_v2::Result& reply,
                    const pilot_types_v2::Request& request,
                    const pilot_types_v2::StopItemLiveRequest& stop_item_live_request) override;
  bool SetItemLiveConfig(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetItemLiveConfigRequest& set_item_live_config_request) override;
  bool GetItemLiveConfig(
      pilot_types_v2::ItemLiveConfigResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetItemLiveConfigRequest& get_item_live_config_request) override;
  bool AdjustDeviceAimTargetPosition(pilot_types_v2::Result& reply,
                                     const pilot_types_v2::Request& request,
                                     const pilot_types_v2::AdjustDeviceAimTargetPositionRequest&
                                         device_aim_target_request) override;
  bool GetCommand(pilot_types_v2::CommandResult& reply,
                  const pilot_types_v2::Request& request) override;
  bool SendCommand(pilot_types_v2::Result& reply,
                   const pilot_types_v2::Request& request,
                   const pilot_types_v2::Command& command) override;
  bool StartViewFinderLive(
      pilot_types_v2::ViewFinderLiveResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::StartViewFinderLiveRequest& start_view_finder_live_request) override;
  bool StopViewFinderLive(pilot_types_v2::Result& reply,
                          const pilot_types_v2::Request& request) override;
  bool GetViewFinderImage(
      pilot_types_v2::ViewFinderImageResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::GetViewFinderImageRequest& get_view_finder_image_request) override;
  bool SetLayoutConfig(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetLayoutConfigRequest& set_layout_config_request) override;
  bool GetLayoutConfig(pilot_types_v2::LayoutConfigResult& reply,
                       const pilot_types_v2::Request& request) override;
  bool SetEnableEcoMode(
      pilot_types_v2::Result& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::SetEnableEcoModeRequest& set_enable_eco_mode_request) override;
  bool GetEnableEcoMode(pilot_types_v2::EnableEcoModeResult& reply,
                        const pilot_types_v2::Request& request) override;
  bool ReadViewFindQRCode(
      pilot_types_v2::ViewFindQRCodeResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::ReadViewFindQRCodeRequest& read_view_find_qrcode_request) override;
  bool ReadViewFindNumCards(
      pilot_types_v2::ViewFindNumCardResult& reply,
      const pilot_types_v2::Request& request,
      const pilot_types_v2::ReadViewFindNumCardsRequest& read_view_find_num_cards_request) override;

  void Shutdown() override;
  void SetBrokenHandler(std::function<void()> handler) override;

 private:
  using ServiceClient = pilot_v2::PilotServiceV2Client;

  // What a wrapper reports after an exception: false, or the status test on the reply.
  enum class AfterException { kFail, kReplyStatus };
  enum class Outcome { kDone, kNotSent, kThrew };

  // The common frame of a wrapper: Send, then the status test.
  // True for reply status 1. After an exception that broke the connection the reply is
  // reset to its defaults: a half-read reply is no answer, whatever status it holds.
  template <typename Reply, typename Function>
  bool Invoke(bool touch, AfterException after_exception, Reply& reply, Function call);
  // The connected test, the touch, and the exchange.
  template <typename Function>
  Outcome Send(bool touch, Function call);
  // Runs `call(service client)` under the call mutex; an exception becomes one ERROR line.
  template <typename Function>
  Outcome Exchange(Function call);
  // Usable for a new call: connected and not broken.
  bool Usable() const;
  // Marks the connection broken and shuts the socket down; with `report`, runs the broken
  // handler the first time.
  void Break(bool report);
  // Shuts the socket down; a blocked call fails at once.
  void ShutdownSocket();
  // False (logged) when its thread cannot be created.
  bool StartLossDetection();
  void DetectLossLoop();

  std::shared_ptr<apache::thrift::transport::TTransport> transport_;
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;
  std::shared_ptr<ServiceClient> client_;
  std::string id_;
  std::unique_ptr<std::thread> loss_thread_;
  std::atomic<bool> running_{false};

  // The socket under transport_, kept for time-outs and shutdown.
  std::shared_ptr<apache::thrift::transport::TSocket> socket_;
  // The open socket's descriptor, or -1; guarded by socket_mutex_ so a shutdown never
  // reaches a descriptor that was closed and reused. Taken after the call mutex.
  int socket_fd_ = -1;
  std::mutex socket_mutex_;
  std::atomic<bool> broken_{false};
  std::function<void()> broken_handler_;
  std::mutex broken_handler_mutex_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_CLIENT_ZTHRIFTCLIENT_H_
