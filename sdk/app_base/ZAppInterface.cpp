/*
 * Connects the application to the single device service client, in both directions. Outgoing calls
 * borrow the client through HoldClient under a shared lock and report kErrorNotConnected when
 * there is none, while Initialize and Destroy take the same lock exclusively to set or drop it.
 * Events come back through static handlers, which find the facade in g_instance without a lock and
 * re-emit what they were given as Qt signals. The expected order is Create, Initialize, Connect,
 * then the other calls. Destroy first detaches the facade, then ends the client, and keeps the
 * object in memory.
 */
#include "app_base/ZAppInterface.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/meta_types.h"
#include "ipc/ipc_frame.h"

namespace vell_app {
namespace {

// Read without a lock by every handler.
std::atomic<ZAppInterface*> g_instance{nullptr};

// Create and Destroy one at a time. Immortal, like the retired instances.
std::mutex& LifecycleMutex() {
  // The static is initialised once even if two threads arrive together. Because the mutex is not
  // deleted, a Destroy running late in process exit still finds it intact.
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

// Retired instances stay until the process ends: callers may still hold their pointers.
std::vector<ZAppInterface*>& Retired() {
  // The vector has no lock of its own; Destroy touches it while holding LifecycleMutex.
  static std::vector<ZAppInterface*>* const retired = new std::vector<ZAppInterface*>;
  return *retired;
}

// The client's destroying mark is never reset, so a client made after one was destroyed
// could never be destroyed in turn: once destroyed, the facade makes no further client.
std::atomic<bool> g_client_destroyed{false};

// Both callers hold their instance's client_mutex_ exclusively, so no call made through HoldClient
// is still using the client when it goes.
void DestroyClient() {
  pilot::Pilot::DestroyInstance();
  g_client_destroyed.store(true);
}

}  // namespace

// A repeated call keeps the existing instance and also returns true. After Destroy a fresh
// instance is made, but its Initialize refuses to run if a client was destroyed before.
bool ZAppInterface::Create() {
  std::lock_guard<std::mutex> lock(LifecycleMutex());
  if (g_instance.load())
    return true;
  // Registered before the instance becomes visible, so that the types are known by the time a
  // signal carrying them can be queued.
  vell::RegisterMetaTypes();
  g_instance.store(new ZAppInterface());
  return true;
}

// Null before Create and after Destroy. A pointer fetched earlier stays valid because instances
// are retired instead of deleted; its calls then return errors.
ZAppInterface* ZAppInterface::Instance() {
  return g_instance.load();
}

void ZAppInterface::Destroy() {
  std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
  // Detaching comes first: from here on the handlers find no instance and return, even while the
  // client is still shutting down. A second Destroy gets null and has nothing to do.
  ZAppInterface* instance = g_instance.exchange(nullptr);
  if (!instance)
    return;
  // Raised before the lock is requested, so that new calls turn back in HoldClient instead of
  // queueing for the client.
  instance->closing_.store(true);
  {
    // Waits until every call that already holds the shared lock has returned; only then may the
    // client be destroyed under it.
    std::unique_lock<std::shared_mutex> lock(instance->client_mutex_);
    // Set only after a successful Initialize. If there was none, the destroyed mark stays as it is
    // and a later instance may still be initialised.
    if (instance->client_) {
      DestroyClient();
      instance->client_ = nullptr;
    }
  }
  // The retired object lives on, so the query and whatever it captured have to be released
  // explicitly.
  instance->SetEcoModeQuery(nullptr);
  Retired().push_back(instance);
}

// The sink is installed twice, for this library's own log domain and for the client's forwarder.
// GetLogSink reads back only the first.
void ZAppInterface::SetLogSink(vell::LogSink sink) {
  vell::SetLogSink(vell::LogDomain::kAppBase, sink);
  pilot::SetLogForwarder(sink);
}

vell::LogSink ZAppInterface::GetLogSink() {
  return vell::GetLogSink(vell::LogDomain::kAppBase);
}

// The handlers are not bound to an object, which is why each one that emits looks up g_instance.
// The same table therefore suits whichever instance is current.
pilot::NotifyCallbacks ZAppInterface::CallbackTable() {
  pilot::NotifyCallbacks table;
  table.on_documents = &ZAppInterface::OnDocuments;
  table.on_capture_status = &ZAppInterface::OnCaptureStatus;
  table.on_command_key = &ZAppInterface::OnCommandKey;
  table.reserved = &ZAppInterface::OnReserved;
  table.on_layout_changed = &ZAppInterface::OnLayoutChanged;
  table.on_devices = &ZAppInterface::OnDevices;
  table.on_device_state = &ZAppInterface::OnDeviceState;
  table.on_video_frame = &ZAppInterface::OnVideoFrame;
  table.on_eco_mode_changed = &ZAppInterface::OnEcoModeChanged;
  table.can_enter_eco_mode = &ZAppInterface::CanEnterEcoMode;
  return table;
}

ZAppInterface::ZAppInterface() {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    // With an application present, the facade must be created on its thread. Without one, this
    // check is skipped and the object belongs to the thread that made it.
    CHECK(QThread::currentThread() == application->thread());
    if (thread() != application->thread())
      moveToThread(application->thread());
  }
}

ZAppInterface::~ZAppInterface() = default;

int ZAppInterface::Initialize(const std::string& directory,
                              bool standalone,
                              const std::string& arguments) {
  std::unique_lock<std::shared_mutex> lock(client_mutex_);
  if (client_)
    return pilot::kErrorAlreadyInitialized;
  // Covers two cases: this instance was retired, or an earlier client in the process was already
  // destroyed, possibly by a failed Initialize.
  if (closing_.load() || g_client_destroyed.load()) {
    LOG(ERROR) << "the device service client was destroyed already, no new client is made";
    return pilot::kErrorThreadFailed;
  }
  pilot::Pilot* client = pilot::Pilot::GetInstance();
  if (!client)
    return pilot::kErrorThreadFailed;
  // Installed before the client starts, so that events raised during its start already reach the
  // handlers.
  client->SetCallbacks(CallbackTable());
  const pilot::Error error = client->Initialize(directory, standalone, arguments);
  if (error == pilot::kErrorOk) {
    // Published only on success, and under the exclusive lock. Other calls wait for the outcome
    // and then see either a working client or none.
    client_ = client;
    return pilot::kErrorOk;
  }
  // The handlers are removed before the client is destroyed. DestroyClient also sets the destroyed
  // mark, so a failure here is final: the next Initialize returns kErrorThreadFailed without
  // trying again.
  client->SetCallbacks(pilot::NotifyCallbacks());
  DestroyClient();
  return error;
}

// An empty function removes the query, after which CanEnterEcoMode answers false. Since that
// method runs a copy, the old query may still be executing when this returns.
void ZAppInterface::SetEcoModeQuery(std::function<bool()> query) {
  std::function<bool()> previous;
  {
    std::lock_guard<std::mutex> lock(eco_query_mutex_);
    previous = std::exchange(eco_query_, std::move(query));
  }
  // `previous` goes here, outside the lock: its captures may do anything when released.
}

// The caller owns the lock and may use the returned pointer only while it is held. When closing,
// null is returned and the lock stays empty. A call that passes the check just before Destroy is
// still covered, because client_ is read under the lock and is null by then.
pilot::Pilot* ZAppInterface::HoldClient(std::shared_lock<std::shared_mutex>* lock) {
  if (closing_.load())
    return nullptr;
  *lock = std::shared_lock<std::shared_mutex>(client_mutex_);
  return client_;
}

pilot::Error ZAppInterface::Connect(pilot::DeviceMode device_mode,
                                    const pilot::ClientVersion& version,
                                    const std::string& caller_info,
                                    int32_t min_object_width,
                                    int32_t min_object_height,
                                    const std::string& host,
                                    uint16_t port,
                                    pilot::ServerInfo* server_info,
                                    int32_t timeout_ms,
                                    int64_t eco_idle_ticks) {
  pilot::Error error;
  {
    // The inner block ends the shared lock before the signal below is emitted. A directly
    // connected slot may then call Initialize or Destroy, which would otherwise wait for this very
    // thread.
    std::shared_lock<std::shared_mutex> lock;
    pilot::Pilot* client = HoldClient(&lock);
    if (!client)
      return pilot::kErrorNotConnected;
    error = client->Connect(device_mode, version, caller_info, host, port, server_info, timeout_ms,
                            eco_idle_ticks);
    if (error == pilot::kErrorOk) {
      // A failure to set the minimum size is logged but does not change the result: the connection
      // stands and kErrorOk is returned.
      if (const pilot::Error fusion =
              client->SetFusionMinimumObjectSize(min_object_width, min_object_height)) {
        LOG(ERROR) << "SetFusionMinimumObjectSize failed with error " << fusion;
      }
    }
  }
  // Emitted for success and failure alike, but not when there was no client, since that path has
  // already returned.
  emit Connected(error);
  return error;
}

pilot::Error ZAppInterface::SetDeviceMode(const pilot::DeviceMode& mode) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  // The lock is a local, so it is released only after the client's call has returned. The
  // forwarding methods below rely on the same pattern.
  return client ? client->SetDeviceMode(mode) : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::GetLayout(const pilot::LayoutParam& param, pilot::Layout* layout) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->GetLayout(param, layout, 0) : pilot::kErrorNotConnected;
}

pilot::CaptureDocumentsResult ZAppInterface::CaptureDocuments(
    const std::string& capture_id,
    const std::vector<pilot::CaptureDocumentTask>& tasks,
    const uint32_t& test_uid,
    std::function<void()> started_callback) {
  pilot::CaptureDocumentsResult result;
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  if (!client) {
    result.error = pilot::kErrorNotConnected;
    return result;
  }
  // A missing client is reported before bad arguments. The test_uid is only checked for zero here
  // and is not passed on to the client.
  if (tasks.empty() || test_uid == 0) {
    result.error = pilot::kErrorInvalidArgument;
    return result;
  }
  return client->CaptureDocuments(capture_id, tasks, started_callback);
}

pilot::Error ZAppInterface::StopCaptureAll() {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->StopCaptureAll() : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::StartPatrolLive(int row_space,
                                            const int& col_space,
                                            const int& bgd_color) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->StartPatrolLive(row_space, col_space, bgd_color)
                : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::StopPatrolLive() {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->StopPatrolLive() : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::StartItemLive(const std::string& item_id, std::string* url) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  // Without a client, `url` is left as it was, so the caller must look at the error first.
  return client ? client->StartItemLive(item_id, url) : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::StopItemLive(const std::string& item_id) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->StopItemLive(item_id) : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::SetItemLiveConfig(const std::string& item_id,
                                              const pilot::ItemLiveConfig& config) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->SetItemLiveConfig(item_id, config) : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::AdjustDeviceAimTargetPosition(const std::string& item_id,
                                                          const int& dx,
                                                          const int& dy) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->AdjustDeviceAimTargetPosition(item_id, dx, dy)
                : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::SetFusionObjectZoomRate(const double& rate) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->SetFusionObjectZoomRate(rate) : pilot::kErrorNotConnected;
}

pilot::Error ZAppInterface::SetFusionSize(const int& width, const int& height) {
  std::shared_lock<std::shared_mutex> lock;
  pilot::Pilot* client = HoldClient(&lock);
  return client ? client->SetFusionSize(width, height) : pilot::kErrorNotConnected;
}

void ZAppInterface::OnDocuments(const std::vector<pilot::SDocumentInfo>* documents) {
  ZAppInterface* instance = g_instance.load();
  if (!instance || !documents)
    return;
  // The client hands its records over as const, so they are copied, not moved.
  Documents list;
  list.reserve(documents->size());
  for (const pilot::SDocumentInfo& document : *documents) {
    // One shared record per document: receivers get pointers to the same data, and passing the
    // list on copies pointers instead of page images.
    std::shared_ptr<DocumentData> data(new DocumentData());
    data->item_id = document.item_id;
    data->task_id = document.task_id;
    data->capture_id = document.capture_id;
    data->pages = document.pages;
    data->outside_qrcodes = document.outside_qrcodes;
    list.push_back(std::move(data));
  }
  emit instance->sigNewDocument(list);
}

void ZAppInterface::OnCaptureStatus(const std::vector<pilot::CaptureStatusData>* statuses) {
  ZAppInterface* instance = g_instance.load();
  if (!instance || !statuses)
    return;
  // Passed by reference to direct slots, while Qt copies the arguments for queued ones. The
  // client's pointer is thus not needed after this handler returns. The other handlers that
  // dereference their argument work alike.
  emit instance->sigDocStatus(*statuses);
}

void ZAppInterface::OnCommandKey(const pilot::ECommandKey* key) {
  ZAppInterface* instance = g_instance.load();
  if (!instance || !key)
    return;
  emit instance->sigCmdKey(*key);
}

void ZAppInterface::OnReserved() {}

// The layout argument is ignored and may even be null. The signal only says that something
// changed; receivers fetch the new state with GetLayout.
void ZAppInterface::OnLayoutChanged(const pilot::Layout*) {
  ZAppInterface* instance = g_instance.load();
  if (!instance)
    return;
  emit instance->sigLayoutChanged();
}

void ZAppInterface::OnDevices(const std::vector<pilot::Device>* devices) {
  ZAppInterface* instance = g_instance.load();
  if (!instance || !devices)
    return;
  emit instance->sigReceivedDevices(*devices);
}

void ZAppInterface::OnDeviceState(const pilot::Device* device, const pilot::DeviceState* state) {
  ZAppInterface* instance = g_instance.load();
  if (!instance || !device || !state)
    return;
  emit instance->sigDeviceStateChanged(*device, *state);
}

void ZAppInterface::OnVideoFrame(const pilot::IpcFrame* frame) {
  ZAppInterface* instance = g_instance.load();
  if (!instance || !frame || !frame->data || frame->size <= 0 || frame->width <= 0 ||
      frame->height <= 0) {
    return;
  }
  // In unsigned 64 bits: the signed 32-bit product overflows for the largest sizes.
  const uint64_t needed =
      static_cast<uint64_t>(frame->width) * static_cast<uint64_t>(frame->height) * 4u;
  // A 1920 x 1080 frame needs 8294400 bytes. A larger buffer is accepted, and its surplus is
  // copied but lies outside the image; a smaller one would let the image read past its end.
  if (static_cast<uint64_t>(frame->size) < needed)
    return;
  // Allocation failure gives null here rather than an exception, so the frame is dropped and the
  // client's thread carries on. It also matches the free in the image's cleanup function.
  uchar* pixels = static_cast<uchar*>(std::malloc(static_cast<size_t>(frame->size)));
  if (!pixels)
    return;
  // The signal may be delivered long after this handler returns, so the image must not depend on
  // the client's buffer.
  std::memcpy(pixels, frame->data, static_cast<size_t>(frame->size));
  // The image owns the copy and frees it with its last reference.
  QImage image(
      pixels, frame->width, frame->height, static_cast<qsizetype>(frame->width) * 4,
      QImage::Format_RGB32, [](void* buffer) { std::free(buffer); }, pixels);
  // A null image has not taken over the buffer and will not run the cleanup function, so the copy
  // is freed here.
  if (image.isNull()) {
    std::free(pixels);
    return;
  }
  emit instance->sigVideoImage(image);
}

void ZAppInterface::OnEcoModeChanged(const bool* entered) {
  ZAppInterface* instance = g_instance.load();
  if (!instance || !entered)
    return;
  emit instance->sigEcoModeEnableChanged(*entered);
}

bool ZAppInterface::CanEnterEcoMode() {
  ZAppInterface* instance = g_instance.load();
  if (!instance)
    return false;
  std::function<bool()> query;
  {
    std::lock_guard<std::mutex> lock(instance->eco_query_mutex_);
    // Copied under the lock and called outside it. The query may therefore call SetEcoModeQuery
    // itself without blocking, and its captures stay alive until it returns even if it is replaced
    // meanwhile.
    query = instance->eco_query_;
  }
  // With no query installed the answer is false, so eco mode needs an explicit yes from the
  // application.
  return query ? query() : false;
}

}  // namespace vell_app
