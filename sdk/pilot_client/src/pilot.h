// pilot::Pilot, the facade of the device service client: it starts and supervises the
// device service, connects to it, and hands every event to the installed NotifyCallbacks.
//
//   pilot::SetLogForwarder(&forwarder);
//   pilot::SetServiceAccountPassword(password);  // when it is not the default
//   pilot::Pilot* pilot = pilot::Pilot::GetInstance();
//   pilot->SetCallbacks(callbacks);
//   pilot->Initialize(folder, false, arguments);
//   pilot->Connect(...);
//   ...
//   pilot::Pilot::DestroyInstance();
//
// One instance per process, owned by the class itself: GetInstance creates it, and
// DestroyInstance deletes it once per process. The service operations may be called from
// any thread; they run one after another under the facade's mutex. Callback entries must
// not call Disconnect, Uninitialize or DestroyInstance.
#ifndef SDK_PILOT_CLIENT_SRC_PILOT_H_
#define SDK_PILOT_CLIENT_SRC_PILOT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_forwarder.h"
#include "pilot_types.h"

namespace vell {
namespace platform {
class ProcessJob;
}  // namespace platform
}  // namespace vell

namespace pilot {

class ZClient;

// The service account's password, sent at every login; "61730482" until set. Call it before
// Connect. Never logged.
void SetServiceAccountPassword(const std::string& password);

class Pilot {
 public:
  static Pilot* GetInstance();
  static void DestroyInstance();

  Pilot(const Pilot&) = delete;
  Pilot& operator=(const Pilot&) = delete;

  // The order of the virtual operations is fixed.
  virtual ~Pilot();

  // Starts the device service, or attaches to a running one, and opens the notify channel.
  virtual Error Initialize(const std::string& service_dir,
                           bool attach_only,
                           const std::string& service_args);
  virtual void Uninitialize();
  // Logs in and opens every channel. `server_info` may be null. The eco idle threshold is in
  // 100-ns units.
  virtual Error Connect(DeviceMode device_mode,
                        const ClientVersion& client_version,
                        const std::string& client_data,
                        const std::string& host,
                        uint16_t port,
                        ServerInfo* server_info,
                        int32_t timeout_ms,
                        int64_t eco_idle_threshold);
  virtual void Disconnect();

  // Operations with an out argument write it only on success.
  virtual Error SetDeviceMode(DeviceMode mode);
  virtual Error GetDeviceMode(DeviceMode* mode);
  virtual Error GetLayout(const LayoutParam& param, Layout* layout, int32_t wait_ms);
  virtual Error SetMarkDocumentParameters(const MarkDocumentParameters& parameters);
  virtual Error ClearMarkDocumentParameters();
  virtual Error EnableCaptureDocumentByGesture(const std::string& capture_id,
                                               const std::vector<CaptureDocumentTask>& tasks,
                                               bool skip_request);
  virtual Error DisableCaptureDocumentByGesture(bool skip_request);
  // `on_started` runs on the calling thread once the service has accepted the capture.
  virtual CaptureDocumentsResult CaptureDocuments(std::string capture_id,
                                                  const std::vector<CaptureDocumentTask>& tasks,
                                                  const std::function<void()>& on_started);
  virtual Error StopCaptureAll();
  virtual Error StartPatrolLive(int32_t row_space, int32_t col_space, int32_t bgd_color);
  virtual Error StopPatrolLive();
  virtual Error StartItemLive(const std::string& item_id, std::string* url);
  virtual Error StopItemLive(const std::string& item_id);
  virtual Error SetItemLiveConfig(const std::string& item_id, const ItemLiveConfig& config);
  // Writes only `config->zoom_rate`.
  virtual Error GetItemLiveConfig(const std::string& item_id, ItemLiveConfig* config);
  virtual Error AdjustDeviceAimTargetPosition(const std::string& item_id, int32_t dx, int32_t dy);
  virtual Error SetSeatTableSize(const std::vector<int32_t>& seat_table_size);
  virtual Error GetSeatTableSize(std::vector<int32_t>* seat_table_size);
  virtual Error SetFusionObjectZoomRate(double zoom_rate);
  virtual Error GetFusionObjectZoomRate(double* zoom_rate);
  virtual Error SetFusionBgdColor(int32_t color);
  virtual Error GetFusionBgdColor(int32_t* color);
  virtual Error SetFusionSize(int32_t width, int32_t height);
  virtual Error GetFusionSize(int32_t* width, int32_t* height);
  virtual Error SetFusionMinimumObjectSize(int32_t width, int32_t height);
  // 0, or 1 when the client registry cannot leave eco mode.
  virtual Error RestoreFromEcoMode();
  // The two reads append to what the caller's result already holds.
  virtual Error ReadViewFindQRCode(const std::string& capture_id,
                                   const std::string& task_id,
                                   ViewFindQRCodeResult* result);
  virtual Error ReadViewFindNumCards(const std::string& capture_id,
                                     const std::string& task_id,
                                     std::vector<NumCard>* cards);
  virtual Error SendCommand(const Command& command);

  // Copies the whole table into the event hub; a table of null entries uninstalls.
  void SetCallbacks(const NotifyCallbacks& callbacks);
  // True while a session is held.
  bool IsConnected();

 private:
  // What StartPatrolLive last asked for.
  struct PatrolParam {
    int32_t row_space = 0;
    int32_t col_space = 0;
    int32_t bgd_color = 0;
  };

  // Reads the members the recovery will replay.
  friend class PilotTestPeer;

  Pilot();

  // The on-disconnected function of the control connection, on the loss detection's new
  // thread, with the facade as `user_data`: tells the hub that the service stopped, then
  // restarts the service and reconnects (see Recover), one recovery at a time and never under
  // the instance mutex; DestroyInstance waits for a running recovery. Does nothing once the
  // facade is being destroyed, or when the host no longer wants the session.
  static void OnServiceCrashed(void* user_data);

  // The restart after a lost service, with the instance mutex held: restarts the service,
  // ends the capture that was running (its open tasks fail and are reported once through
  // the capture-status callback), reconnects to the address of the lost session until it
  // succeeds (starting the service again whenever it has exited), then repeats the last
  // layout request and patrol live view. Gives up when the facade is being destroyed, when
  // the host no longer wants the session, and when the service refuses this client's version.
  void Recover();

  // Connect, Disconnect and Uninitialize without touching `session_wanted_`: the recovery's
  // own steps, which must not stand for what the host asked.
  Error ConnectSession(DeviceMode device_mode,
                       const ClientVersion& client_version,
                       const std::string& client_data,
                       const std::string& host,
                       uint16_t port,
                       ServerInfo* server_info,
                       int32_t timeout_ms,
                       int64_t eco_idle_threshold);
  void DisconnectSession();
  void StopService();
  // True when the service this facade started has ended, or none runs after a failed start.
  bool ServiceGone();
  // Fails the open tasks of the current capture and reports them once to the host and the
  // hub's observers, as a status poll would.
  void CutRunningCapture();

  // The body of the video thread.
  void VideoFrameLoop();
  // Ends the service unless attached only, and closes the notify channel.
  void StopServiceLocked();
  // Connect's clean-up after a failed step.
  void CleanUpConnectLocked();
  // The first steps of every service call: the session test, then the facade mutex, the
  // device mode gate (`fusion_only`: folder or dorv desk) and the control connection.
  Error BeginCall(std::unique_lock<std::mutex>* lock,
                  bool fusion_only,
                  std::shared_ptr<ZClient>* client);

  // Set by a successful Connect of the host, cleared first thing in its Disconnect and
  // Uninitialize: a loss reported after that is no session to recover.
  std::atomic<bool> session_wanted_{false};

  // Guards every member below but the video running flag.
  std::mutex mutex_;
  std::string session_id_;
  MarkDocumentParameters mark_parameters_;
  std::atomic<bool> video_running_{false};
  std::unique_ptr<std::thread> video_thread_;
  // -1 at first, 0 connected, 1 login refused, 2 login refused for the client version.
  int32_t connect_state_ = -1;
  bool attach_only_ = false;
  bool initialized_ = false;
  DeviceMode device_mode_ = kDeviceModeUnknown;
  // The program that Initialize started, for Uninitialize to end its copies.
  std::string executable_;
  std::unique_ptr<vell::platform::ProcessJob> job_;

  // What a restart after a lost service repeats: the last Initialize's and Connect's
  // arguments, the last layout request that brought a layout, the last patrol view.
  std::string service_dir_;
  std::string service_args_;
  ClientVersion client_version_;
  std::string client_data_;
  std::string host_ = "127.0.0.1";
  uint16_t port_ = 7749;
  bool layout_requested_ = false;
  LayoutParam saved_layout_param_;
  bool patrol_live_ = false;
  PatrolParam patrol_param_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_PILOT_H_
