// vell_app::ZAppInterface, the library's only door to the device service client: it owns
// the one pilot::Pilot, turns the client's callback entries into Qt signals, answers the
// client's eco-mode question through the installed query, and forwards the library's
// requests to the client's operations.
//
//   vell_app::ZAppInterface::Create();                         // Qt main thread
//   vell_app::ZAppInterface::SetLogSink(&vell::LogSinkForwarder);
//   vell_app::ZAppInterface* app = vell_app::ZAppInterface::Instance();
//   app->Initialize(service_folder, standalone, arguments);    // Qt main thread
//   app->SetEcoModeQuery([] { return ...; });
//   app->Connect(...);                                         // connection thread
//   app->GetLayout(param, &layout);                            // any thread
//   vell_app::ZAppInterface::Destroy();                        // Qt main thread
//
// One instance per process. Destroy retires it rather than freeing it: Instance() then gives
// null, but a caller that still holds the pointer may go on calling; it finds no client and
// gets 3. Connect and the forwarders run on their caller's thread and hold a shared lock on
// the client for the whole call; Destroy takes that lock exclusively before it destroys the
// client, so no call is inside the client while it goes. Create, Initialize and Destroy run
// on the Qt main thread.
//
// The signals are emitted on the client's threads (documents, capture status, keys, layout,
// notify channel, video frames, eco monitor) and, for Connected, on the thread that called
// Connect. sigNewDocument passes its list by non-const reference: connect it directly.
// Receivers must never wait on the Qt main thread, which may be inside Destroy joining their
// thread.
#ifndef SDK_APP_BASE_ZAPPINTERFACE_H_
#define SDK_APP_BASE_ZAPPINTERFACE_H_

#include <QImage>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app_base/DocumentData.h"
#include "base/logging.h"
#include "pilot.h"
#include "pilot_types.h"

namespace vell_app {

class ZAppInterface : public QObject {
  Q_OBJECT

 public:
  // Makes and publishes the instance unless one exists; registers the queued types first.
  // Always true.
  static bool Create();
  // The instance, or null before Create and after Destroy.
  static ZAppInterface* Instance();
  // Destroys the client (disconnect, end the service it started, stop its threads) and
  // retires the instance; nothing without an instance.
  static void Destroy();

  // The sink of the facade's own log lines, handed to the client as well so that its lines
  // reach the same place.
  static void SetLogSink(vell::LogSink sink);
  // The stored sink, or null.
  static vell::LogSink GetLogSink();

  // The callback table the facade installs: the ten handlers in entry order.
  static pilot::NotifyCallbacks CallbackTable();

  ZAppInterface(const ZAppInterface&) = delete;
  ZAppInterface& operator=(const ZAppInterface&) = delete;

  // Creates and starts the client: 0, 6 when a client is held already (nothing changes),
  // 10 when no client can be made, or the client's start error (its table removed and the
  // client destroyed). `directory` empty: the service folder beside the library.
  int Initialize(const std::string& directory, bool standalone, const std::string& arguments);

  // Answers the client's eco-mode question on the eco monitor thread; empty: false.
  void SetEcoModeQuery(std::function<bool()> query);

  // Connects and logs in, then sets the fusion minimum object size (a refusal is only
  // logged). Emits Connected with the result on the calling thread. 3 without a client.
  pilot::Error Connect(pilot::DeviceMode device_mode,
                       const pilot::ClientVersion& version,
                       const std::string& caller_info,
                       int32_t min_object_width,
                       int32_t min_object_height,
                       const std::string& host,
                       uint16_t port,
                       pilot::ServerInfo* server_info,
                       int32_t timeout_ms,
                       int64_t eco_idle_ticks);

  // The forwarders: each calls the client operation of the same name with its arguments
  // and returns its result; 3 without a client.
  pilot::Error SetDeviceMode(const pilot::DeviceMode& mode);
  // Takes the last layout the client fetched, without waiting for a fresh one.
  pilot::Error GetLayout(const pilot::LayoutParam& param, pilot::Layout* layout);
  // {2, ""} without a call when `tasks` is empty or `test_uid` is 0. `started_callback` runs
  // on this thread, before the return, once the service accepted the capture.
  pilot::CaptureDocumentsResult CaptureDocuments(
      const std::string& capture_id,
      const std::vector<pilot::CaptureDocumentTask>& tasks,
      const uint32_t& test_uid,
      std::function<void()> started_callback);
  pilot::Error StopCaptureAll();
  // `bgd_color` is a packed 24-bit colour, passed on unchanged.
  pilot::Error StartPatrolLive(int row_space, const int& col_space, const int& bgd_color);
  pilot::Error StopPatrolLive();
  pilot::Error StartItemLive(const std::string& item_id, std::string* url);
  pilot::Error StopItemLive(const std::string& item_id);
  pilot::Error SetItemLiveConfig(const std::string& item_id, const pilot::ItemLiveConfig& config);
  pilot::Error AdjustDeviceAimTargetPosition(const std::string& item_id,
                                             const int& dx,
                                             const int& dy);
  pilot::Error SetFusionObjectZoomRate(const double& rate);
  pilot::Error SetFusionSize(const int& width, const int& height);

 signals:
  // One video frame, format RGB32.
  void sigVideoImage(QImage image);
  void sigCmdKey(pilot::ECommandKey key);
  // Every status record of one report, as the client delivered them.
  void sigDocStatus(std::vector<pilot::CaptureStatusData> vecStatus);
  // The documents of one delivery, in delivery order.
  void sigNewDocument(Documents& vecDocs);
  void sigLayoutChanged();
  void Connected(pilot::Error err);
  void sigReceivedDevices(std::vector<pilot::Device> devices);
  void sigDeviceStateChanged(pilot::Device device, pilot::DeviceState device_state);
  void sigEcoModeEnableChanged(bool enabled);

 private:
  ZAppInterface();
  ~ZAppInterface() override;

  // The client for one call, with `lock` holding it; null once Destroy has begun or while
  // no client is held.
  pilot::Pilot* HoldClient(std::shared_lock<std::shared_mutex>* lock);

  // The callback entries; each does nothing without an instance.
  static void OnDocuments(const std::vector<pilot::SDocumentInfo>* documents);
  static void OnCaptureStatus(const std::vector<pilot::CaptureStatusData>* statuses);
  static void OnCommandKey(const pilot::ECommandKey* key);
  static void OnReserved();
  static void OnLayoutChanged(const pilot::Layout* layout);
  static void OnDevices(const std::vector<pilot::Device>* devices);
  static void OnDeviceState(const pilot::Device* device, const pilot::DeviceState* state);
  static void OnVideoFrame(const pilot::IpcFrame* frame);
  static void OnEcoModeChanged(const bool* entered);
  static bool CanEnterEcoMode();

  // Null until Initialize succeeds, null again after a failed Initialize and after Destroy.
  // Written under `client_mutex_` held exclusively, read under it held shared.
  pilot::Pilot* client_ = nullptr;
  // Empty until installed; guarded by `eco_query_mutex_`.
  std::function<bool()> eco_query_;

  std::shared_mutex client_mutex_;
  // Set when Destroy begins: calls from then on do not wait for the client lock, so Destroy
  // gets it after the calls already inside.
  std::atomic<bool> closing_{false};
  std::mutex eco_query_mutex_;
};

}  // namespace vell_app

#endif  // SDK_APP_BASE_ZAPPINTERFACE_H_
