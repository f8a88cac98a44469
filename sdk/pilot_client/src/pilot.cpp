/*
 * Runs one session with the device service: Initialize starts or attaches to it, Connect logs in
 * and opens the connections, poll threads and video thread, and the other calls become Thrift
 * requests on the control connection. Those calls enter through BeginCall, which returns with
 * mutex_ held, so they reach the service one at a time. A lost control connection enters
 * OnServiceCrashed, and Recover then stops, restarts, reconnects and replays the saved layout and
 * patrol requests. session_wanted_ records whether the host still wants a session, apart from
 * whether one exists. Lock order is RecoveryMutex first; mutex_ is not taken while InstanceMutex
 * is held.
 */
#include "pilot.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "base/logging.h"
#include "capture_tasks_manager.h"
#include "client/ZClient.h"
#include "client/ZClientManager.h"
#include "ipc/ipc_channel_manager.h"
#include "ipc/notify_channel.h"
#include "notify_center.h"
#include "platform/module_path.h"
#include "platform/process_job.h"
#include "platform/process_launcher.h"
#include "state_machine.h"
#include "thread/ZGetCommandThread.h"
#include "thread/ZGetDocThreads.h"
#include "thread/ZGetLayoutThread.h"
#include "thread/ZQueryStateThread.h"
#include "thread/ZThreadBase.h"
#include "thread/ZThreadFactory.h"
#include "thread/ZThreadRegistry.h"
#include "util/ZSystemHelper.h"
#include "util/service_location.h"
#include "util/thrift_utils.h"

namespace pilot {
namespace {

namespace wire = pilot_types_v2;

constexpr char kServiceUserName[] = "pendrakel";
constexpr char kDefaultServiceAccountPassword[] = "61730482";
// Logout must not hold Disconnect up for long when the service no longer answers.
constexpr int32_t kLogoutRecvTimeoutMs = 200;
// Values of connect_state_, the client's own record of how its last login ended. They are
// unrelated to the wire statuses below, where 1 and not 0 is success.
constexpr int32_t kConnectStateConnected = 0;
constexpr int32_t kConnectStateRefused = 1;
constexpr int32_t kConnectStateVersionRefused = 2;
// Reply fields are used only after the status equals this value, because ToError may also map
// another status to kErrorOk.
constexpr int32_t kWireStatusOk = 1;
constexpr int32_t kLoginBadCredentials = 2;
// How a recovery reconnects (to the address of the session it lost): eco mode after 45
// minutes of idleness (in 100-ns units) whatever the caller had chosen.
constexpr int32_t kRecoveryTimeoutMs = 3000;
// 27,000,000,000 units of 100 ns are 2,700 seconds, which is 45 minutes. The number is beyond the
// 32-bit range, hence the 64-bit type.
constexpr int64_t kRecoveryEcoIdleThreshold = 27000000000;
constexpr int kRecoveryRetryPauseMs = 300;
// A destroy waits no longer than this for a recovery's pause to notice it.
constexpr int kDestroyCheckSliceMs = 10;

// The process-wide parts are never destroyed: a recovery or loss-detection thread may still
// reach them while statics are torn down.
std::mutex& InstanceMutex() {
  // A function-local static is built on the first call, and only once even when several threads
  // race for it. Just the pointer is static, so process exit runs no destructor for the mutex.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// One recovery at a time. Held for a recovery's whole length instead of the instance mutex,
// so that a host hook the recovery runs (the device list of the restarted service, a
// capture-status report) may call GetInstance without a deadlock.
std::mutex& RecoveryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Recoveries under way, under the instance mutex; DestroyInstance waits until none runs.
int g_recoveries = 0;
// Waited on and notified with InstanceMutex held, so the count cannot reach zero unnoticed between
// the test in DestroyInstance and its sleep.
std::condition_variable& RecoveriesChanged() {
  static std::condition_variable* changed = new std::condition_variable;
  return *changed;
}

// Guarded by InstanceMutex. It keeps pointing at the facade while the destructor runs and is
// cleared only afterwards.
Pilot* g_instance = nullptr;
// Atomic because recoveries and their pauses read it without InstanceMutex. Only the test made
// under that mutex in OnServiceCrashed decides whether a recovery may use the facade.
std::atomic<bool> g_destroying{false};
// Every loss a connection has reported; a recovery that sees a newer one stops replaying.
std::atomic<uint64_t> g_loss_reports{0};

std::mutex& PasswordMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Returns a reference to the shared string, so the caller must hold PasswordMutex for as long as
// it uses it.
std::string& ServiceAccountPassword() {
  static std::string* password = new std::string(kDefaultServiceAccountPassword);
  return *password;
}

// Returns a copy made under the lock; a login can then use it while another thread replaces the
// password.
std::string CurrentPassword() {
  std::lock_guard<std::mutex> lock(PasswordMutex());
  return ServiceAccountPassword();
}

// kDeviceModeDorvDesk counts as fusion here although GetLayout sends a desk request for it. The
// two groupings are separate and should be changed separately.
bool IsFusionMode(DeviceMode mode) {
  return mode == kDeviceModeFolder || mode == kDeviceModeDorvDesk;
}

// Creates, registers and starts one poll thread; false (logged with `failure_text`) when it
// cannot be made.
bool StartPollThread(int32_t kind,
                     const std::string& name,
                     const std::shared_ptr<ZClient>& connection,
                     int32_t mode,
                     int32_t interval,
                     const char* failure_text) {
  // The thread polls over `connection` but is filed under `name`. ConnectSession passes the
  // control connection's id for every poll thread, which is how later calls find threads that run
  // on the other two connections.
  std::shared_ptr<ZThreadBase> thread =
      ZThreadFactory::Instance()->Create(kind, name, connection, mode, interval);
  if (!thread) {
    LOG(ERROR) << failure_text;
    return false;
  }
  // Registered before it starts, so a thread whose Start fails is still in the registry. The
  // caller must then run CleanUpConnectLocked, as ConnectSession does on false.
  ZThreadRegistry::Instance()->Add(thread);
  try {
    // std::thread reports exhausted system resources by throwing std::system_error. Caught here,
    // it becomes a plain false and cannot escape through the host's Connect call.
    thread->Start();
  } catch (const std::system_error& e) {
    LOG(ERROR) << failure_text << ": " << e.what();
    return false;
  }
  return true;
}

// Both threads get the full count, since a capture task yields a document and a capture state to
// fetch. An order of 3 tasks adds 3 to the document thread and 3 to the capture-state thread. A
// kind without a registered thread is skipped.
void AddPendingWork(const std::string& name, int32_t count) {
  for (int32_t kind : {kThreadKindDocuments, kThreadKindCaptureState}) {
    if (std::shared_ptr<ZThreadBase> thread = ZThreadRegistry::Instance()->Find(kind, name))
      thread->AddPending(count);
  }
}

// The pending results of both on-demand poll threads of session `name` are forgotten.
void ResetOnDemandPending(const std::string& name) {
  for (int32_t kind : {kThreadKindDocuments, kThreadKindCaptureState}) {
    if (std::shared_ptr<ZThreadBase> thread = ZThreadRegistry::Instance()->Find(kind, name))
      thread->ResetPending();
  }
}

// Sleeps `milliseconds`, in slices that watch the destroying flag; false when it got set.
bool PauseUnlessDestroying(int milliseconds) {
  // The deadline comes from the steady clock, so setting the system time neither shortens nor
  // stretches the pause.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!g_destroying.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end)
      return true;
    // The last slice is cut to what remains: a pause of 25 ms sleeps about 10, 10 and 5 ms.
    // Between slices the flag is read again, so a destroy is noticed within about one slice and
    // not after the full pause.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - now, std::chrono::milliseconds(kDestroyCheckSliceMs)));
  }
  return false;
}

// Free mode polls without pending work, as gesture captures need because no order announces their
// number. On-demand mode goes back to the counts that AddPendingWork supplies.
void SetOnDemandPollMode(const std::string& name, int32_t mode) {
  for (int32_t kind : {kThreadKindDocuments, kThreadKindCaptureState}) {
    if (std::shared_ptr<ZThreadBase> thread = ZThreadRegistry::Instance()->Find(kind, name))
      thread->SetMode(mode, false);
  }
}

// The service's status as `operation`'s result. A status that the mapping would read as
// success although it is not the success status (the service's 3) is a failure: taken for
// success it would, for one, drop a capture whose order the service never queued.
Error ReplyError(const char* operation, int32_t status) {
  // Status 1 returns the mapping's answer, and a status with an error of its own returns that
  // error. Only a status other than 1 that maps to kErrorOk reaches the log line and becomes
  // kErrorFailed.
  const Error error = ToError(status);
  if (status == kWireStatusOk || error != kErrorOk)
    return error;
  LOG(ERROR) << operation << " failed, the service answered with status " << status;
  return kErrorFailed;
}

// Sends one layout setting; `fill` writes that setting's fields into the request.
template <typename Fill>
Error SendLayoutConfig(const char* operation,
                       ZClient* client,
                       wire::LayoutConfigType::type type,
                       Fill fill) {
  // `type` names the setting and `fill` must write the fields that belong to it; the others keep
  // their Thrift defaults. The callers hold mutex_ and a shared_ptr to the client, so the raw
  // pointer stays valid for the whole call.
  wire::SetLayoutConfigRequest request;
  request.type = type;
  fill(&request);
  wire::Result reply;
  client->SetLayoutConfig(reply, MakeRequest(""), request);
  return ReplyError(operation, reply.error);
}

// Reads the layout settings; `take` copies the wanted fields out of an accepted reply only.
template <typename Take>
Error ReadLayoutConfig(const char* operation, ZClient* client, Take take) {
  // One reply carries all layout settings and each getter picks its own field. On a refusal `take`
  // does not run, so the caller's output keeps its old value.
  wire::LayoutConfigResult reply;
  client->GetLayoutConfig(reply, MakeRequest(""));
  if (reply.result.error == kWireStatusOk)
    take(reply);
  return ReplyError(operation, reply.result.error);
}

}  // namespace

// Takes effect at the next login, including one made by a recovery, because ConnectSession reads
// the password anew each time. A session already logged in is not touched.
void SetServiceAccountPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(PasswordMutex());
  ServiceAccountPassword() = password;
}

Pilot* Pilot::GetInstance() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  // Created on first use. When the allocation fails this returns null and leaves g_instance null,
  // so a later call tries again.
  if (!g_instance)
    g_instance = new (std::nothrow) Pilot();
  return g_instance;
}

void Pilot::DestroyInstance() {
  // The exchange sets the flag and tells whether it was set before in one step, so of two racing
  // callers only one goes on to delete the facade. The flag goes up before the wait below so that
  // running recoveries leave early.
  if (g_destroying.exchange(true)) {
    LOG(WARNING) << "pilot is already in destroying";
    return;
  }
  // An Initialize still waiting for the service's pipe would keep the destructor out.
  NotifyChannel::Instance()->Cancel();
  Pilot* dying = nullptr;
  {
    std::unique_lock<std::mutex> lock(InstanceMutex());
    // A recovery sees the flag within one of its steps and ends.
    RecoveriesChanged().wait(lock, [] { return g_recoveries == 0; });
    // g_instance is left in place here. Were it cleared before the delete, a hook that asks for
    // the instance meanwhile would create a second facade.
    dying = g_instance;
  }
  // Outside the instance mutex: the notify channel's last device hooks may still run while
  // the facade ends, and may ask for the instance.
  delete dying;
  std::lock_guard<std::mutex> lock(InstanceMutex());
  g_instance = nullptr;
}

Pilot::Pilot() {
  // Connects the client state to the hub, so that service start, stop, layout and eco events reach
  // it. The destructor undoes this.
  ZNotifyCenter::Instance()->AddObserver(StateMachine::Instance());
}

Pilot::~Pilot() {
  // Comes before the service is stopped so that the logout still finds a service to answer it.
  // Disconnect locks mutex_ itself, so the lock below can only be taken afterwards.
  Disconnect();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    StopServiceLocked();
  }
  // Last, because Disconnect reports OnServiceStopped and the state machine must still hear it.
  ZNotifyCenter::Instance()->RemoveObserver(StateMachine::Instance());
}

// mutex_ orders this against other facade calls only. Event threads read the table without it, so
// the callbacks belong before Initialize and Connect.
void Pilot::SetCallbacks(const NotifyCallbacks& callbacks) {
  std::lock_guard<std::mutex> lock(mutex_);
  ZNotifyCenter::Instance()->SetCallbacks(callbacks);
}

// A session exists exactly while session_id_ is set. The method locks mutex_, which is not
// recursive, so code that already holds it must test session_id_ directly.
bool Pilot::IsConnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !session_id_.empty();
}

// With `attach_only` the service belongs to somebody else and is neither killed nor started here.
// Otherwise the client owns the process and its job. Returns kErrorOk only once the notify channel
// is up; a failed start or channel is rolled back through StopService, so Initialize can be called
// again.
Error Pilot::Initialize(const std::string& service_dir,
                        bool attach_only,
                        const std::string& service_args) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (initialized_)
    return kErrorAlreadyInitialized;
  std::string library_file;
  if (service_dir.empty()) {
    // Without a given directory the service is located relative to the module that holds this
    // code. The address of one of its own functions identifies that module even when it is a
    // library inside a host program.
    library_file = vell::platform::ModuleFileOf(reinterpret_cast<const void*>(&GetInstance));
    if (library_file.empty()) {
      LOG(ERROR) << "failed to get current running path information";
      return kErrorSystem;
    }
  }
  const ServiceLocation where = LocateService(service_dir, library_file);
  // Kept before anything can fail, because Recover reads these three values to repeat the same
  // Initialize.
  attach_only_ = attach_only;
  service_dir_ = service_dir;
  service_args_ = service_args;
  if (!attach_only_) {
    executable_ = where.executable;
    // Ends a service left over from an earlier run before a new one starts, so the connections
    // cannot reach the old process.
    ZSystemHelper::KillProcessByName(executable_, true);
    const std::vector<std::string> environment =
        ServiceEnvironment(vell::platform::CurrentEnvironment(), where.path_folder);
    LOG(INFO) << "start pilot with cmd " << executable_;
    std::unique_ptr<vell::platform::ProcessJob> job;
    if (!ZSystemHelper::StartProcess(executable_, service_args_, environment, &job)) {
      LOG(INFO) << "pilot start failed";
      // StopService takes mutex_ itself and would deadlock on this thread if the lock were still
      // held.
      lock.unlock();
      StopService();
      return kErrorStartFailed;
    }
    // Only logged: the service is running, and a failure to tie it to the job does not stop the
    // start.
    if (job->tie_error() != 0)
      LOG(INFO) << "set information for job object failed " << job->tie_error();
    job_ = std::move(job);
  }
  // Set before the wait below. In the attached case that wait runs unlocked, and a second
  // Initialize arriving meanwhile must get kErrorAlreadyInitialized and not begin its own.
  initialized_ = true;
  LOG(INFO) << "start pilot succeed";

  // A service that ended before it made its pipe would otherwise be waited for without end.
  // Attached to a service started by somebody else, the wait lasts until that service is
  // back, so it runs without the client's lock: every call of the host asks IsConnected first
  // and would block behind it. A stop meanwhile cancels the wait. With a service of our own
  // the lock stays held: it keeps the job that the wait watches alive.
  const vell::platform::ProcessJob* job = job_.get();
  if (!job)
    lock.unlock();
  // The predicate ends the wait once our own process has exited. Attached, `job` is null and the
  // predicate stays false, so only a connection or a Cancel ends it.
  if (NotifyChannel::Instance()->Create([job] { return job && job->HasExited(); })) {
    // With a service of our own the observers run under mutex_, and must not call back into a
    // facade method that locks it.
    ZNotifyCenter::Instance()->OnServiceStarted();
    return kErrorOk;
  }
  LOG(ERROR) << "call pilot Initialize failed";
  // The attached path has already released the lock, and unlocking a unique_lock that owns nothing
  // throws std::system_error.
  if (lock.owns_lock())
    lock.unlock();
  StopService();
  return kErrorStartFailed;
}

// The wish is cleared before the stop, so a connection loss caused by the stop finds no wanted
// session and starts no recovery.
void Pilot::Uninitialize() {
  session_wanted_.store(false);
  StopService();
}

// Must be called without mutex_, which DisconnectSession and the last step each lock. It leaves
// session_wanted_ alone, so Recover can use it and still know that the host wants its session
// back.
void Pilot::StopService() {
  // Before the channel lock: a Create still waiting gives up.
  NotifyChannel::Instance()->Cancel();
  DisconnectSession();
  std::lock_guard<std::mutex> lock(mutex_);
  StopServiceLocked();
}

// True when no Initialize is in effect, which includes one that failed and was rolled back, or
// when our own process has exited. For an attached service there is no job to ask, so an exit of
// that process does not count here.
bool Pilot::ServiceGone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !initialized_ || (!attach_only_ && job_ && job_->HasExited());
}

void Pilot::StopServiceLocked() {
  // The caller holds mutex_. An attached service is left running. For our own, the process is
  // ended by name first and the job is released after that; a repeated call finds the job already
  // empty and does no harm to it.
  if (!attach_only_) {
    if (!executable_.empty())
      ZSystemHelper::KillProcessByName(executable_, true);
    job_.reset();
  }
  NotifyChannel::Instance()->Stop();
  initialized_ = false;
}

// Sets the wish only after success and leaves it unchanged on failure. Recover calls
// ConnectSession directly, so its reconnect cannot bring back a wish that the host cleared with
// Disconnect in the meantime.
Error Pilot::Connect(DeviceMode device_mode,
                     const ClientVersion& client_version,
                     const std::string& client_data,
                     const std::string& host,
                     uint16_t port,
                     ServerInfo* server_info,
                     int32_t timeout_ms,
                     int64_t eco_idle_threshold) {
  const Error error = ConnectSession(device_mode, client_version, client_data, host, port,
                                     server_info, timeout_ms, eco_idle_threshold);
  if (error == kErrorOk)
    session_wanted_.store(true);
  return error;
}

// Builds the session in a fixed order: control connection and login, document connection and its
// poll thread, command connection and its three poll threads, then the video channel and thread.
// mutex_ is held throughout, so other facade calls see either no session or a complete one. A step
// that fails after the control connection was registered undoes the earlier ones before returning.
Error Pilot::ConnectSession(DeviceMode device_mode,
                            const ClientVersion& client_version,
                            const std::string& client_data,
                            const std::string& host,
                            uint16_t port,
                            ServerInfo* server_info,
                            int32_t timeout_ms,
                            int64_t eco_idle_threshold) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A version refusal is final for this facade: the state is left only by a successful login, and
  // this test comes before any. Recover relies on the same error to stop retrying.
  if (connect_state_ == kConnectStateVersionRefused)
    return kErrorIncompatibleVersion;

  ZClientManager* registry = ZClientManager::Instance();
  // Both eco settings are in place before the first connection exists. The question goes through
  // the hub at the time it is asked, so it follows the callback table installed then.
  registry->SetEcoIdleThreshold(eco_idle_threshold);
  registry->SetCanEnterEcoMode([] { return ZNotifyCenter::Instance()->CanEnterEcoMode(); });

  ConnectParam param;
  param.host = host;
  param.port = port;
  param.timeout_ms = timeout_ms;
  // Only the control connection reports its loss. `this` comes back as user_data, and
  // OnServiceCrashed makes sure the facade is still alive before using it.
  param.on_disconnected = &Pilot::OnServiceCrashed;
  param.user_data = this;
  std::shared_ptr<ZClient> control = ZClient::Create(true);
  // Nothing has been registered yet, so this failure needs no cleanup. A thread that could not be
  // created is told apart from a service that did not answer.
  if (!control->Connect(param))
    return control->thread_failed() ? kErrorThreadFailed : kErrorConnectionFailed;
  registry->AddClient(control);

  wire::LoginRequest login;
  login.user_name = kServiceUserName;
  login.password = CurrentPassword();
  // Converts the public mode to the service's number and then to the Thrift enum. On a recovery
  // this is the mode last in force, not the one the host first asked for.
  login.device_mode = static_cast<wire::DeviceMode::type>(ToDeviceMode(device_mode));
  // The process id in decimal: process 4312 logs in with group \"4312\".
  login.group_id = std::to_string(getpid());
  login.login_mode = wire::LoginMode::LOGIN_MODE_CTRL;
  login.num_of_client = 0;
  login.client_version.major = client_version.major;
  login.client_version.minor = client_version.minor;
  login.client_version.revision = client_version.revision;
  login.client_data = client_data;
  wire::LoginResult reply;
  if (!control->Login(reply, login)) {
    Error error = reply.result.error == kLoginBadCredentials ? kErrorLoginRefused
                                                             : ToError(reply.result.error);
    // A refusal must never read as success, whatever status the service chose.
    if (error == kErrorOk)
      error = kErrorFailed;
    // Stored before the cleanup. A plain refusal lets the host try again, for instance with
    // another password, while a version refusal blocks the later attempts at the top of this
    // method.
    connect_state_ =
        error == kErrorIncompatibleVersion ? kConnectStateVersionRefused : kConnectStateRefused;
    CleanUpConnectLocked();
    return error;
  }
  // The service's reply decides the mode, which may differ from the requested one. The state
  // machine takes the wire value, while device_mode_ and server_info hold the converted one.
  StateMachine::Instance()->SetLoginDeviceMode(reply.device_mode);
  // Optional; Recover passes null. It is filled right after the login, so it can hold data even
  // when a later step makes the call fail.
  if (server_info) {
    server_info->gesture_enabled = reply.gesture_enabled;
    server_info->device_mode = ToDeviceMode(reply.device_mode);
  }
  LOG(INFO) << "Control channel connection connected " << host << ":" << port;

  // The document and command connections share the address and timeout but carry no loss hook. One
  // dead service then gives one report, from the control connection, and not three recoveries.
  ConnectParam plain = param;
  plain.on_disconnected = nullptr;
  plain.user_data = nullptr;
  // The control connection's id names the whole session. It becomes session_id_ and is the key of
  // the poll threads on the other connections.
  const std::string name = control->GetId();

  std::shared_ptr<ZClient> document = ZClient::Create(false);
  if (!document->Connect(plain)) {
    CleanUpConnectLocked();
    return kErrorConnectionFailed;
  }
  registry->AddClient(document);
  LOG(INFO) << "Document channel connection connected " << host << ":" << port;
  // Starts in on-demand mode and so waits for pending work. CaptureDocuments supplies that work,
  // and gesture capture switches the thread to free mode.
  if (!StartPollThread(kThreadKindDocuments, name, document, kThreadModeOnDemand,
                       ZGetDocThreads::kDefaultInterval, "Failed to create get document thread")) {
    CleanUpConnectLocked();
    return kErrorThreadFailed;
  }

  std::shared_ptr<ZClient> command = ZClient::Create(false);
  if (!command->Connect(plain)) {
    CleanUpConnectLocked();
    return kErrorConnectionFailed;
  }
  registry->AddClient(command);
  LOG(INFO) << "Command channel connection connected " << host << ":" << port;
  // Three threads share the command connection. Commands and layouts are polled freely because the
  // service may have one at any time; capture states are fetched on demand. The || stops at the
  // first failure, and the cleanup then handles those already started.
  if (!StartPollThread(kThreadKindCommand, name, command, kThreadModeFree,
                       ZGetCommandThread::kDefaultInterval,
                       "Failed to create get command thread") ||
      !StartPollThread(kThreadKindLayout, name, command, kThreadModeFree,
                       ZGetLayoutThread::kDefaultInterval,
                       "Failed to create layout update thread") ||
      !StartPollThread(kThreadKindCaptureState, name, command, kThreadModeOnDemand,
                       ZQueryStateThread::kDefaultInterval,
                       "Failed to create query state thread")) {
    CleanUpConnectLocked();
    return kErrorThreadFailed;
  }

  session_id_ = name;
  // Opened before the thread starts, because the loop's first step is a read and a failed read
  // ends it.
  if (!IpcChannelManager::Instance()->Open()) {
    LOG(ERROR) << "Failed to connected video data IPC channel";
    CleanUpConnectLocked();
    return kErrorSystem;
  }
  // Must be true before the thread exists, or the loop could test it first and finish at once.
  video_running_.store(true);
  try {
    video_thread_ = std::make_unique<std::thread>(&Pilot::VideoFrameLoop, this);
  } catch (const std::system_error& e) {
    LOG(ERROR) << "Failed to create read video frame thread: " << e.what();
    video_running_.store(false);
    // CleanUpConnectLocked does not cover the video channel, so it is closed here.
    IpcChannelManager::Instance()->Close();
    CleanUpConnectLocked();
    return kErrorThreadFailed;
  }

  connect_state_ = kConnectStateConnected;
  // Saved only now that everything is up, so Recover reads the values of the last session that
  // really worked. A failed Connect to another address does not replace them.
  device_mode_ = ToDeviceMode(reply.device_mode);
  client_version_ = client_version;
  client_data_ = client_data;
  host_ = host;
  port_ = port;
  LOG(INFO) << "All connection connected";
  return kErrorOk;
}

// The caller holds mutex_. Drops whatever connections and poll threads have been registered so
// far, so it serves a failure at any step, and clears the id so that IsConnected reports false. It
// does not deal with the video thread, which is started last.
void Pilot::CleanUpConnectLocked() {
  ZClientManager::Instance()->RemoveAll();
  ZThreadRegistry::Instance()->StopAll();
  session_id_.clear();
}

void Pilot::Disconnect() {
  // First: a loss that the steps below cause, or that comes while they run, restarts nothing.
  session_wanted_.store(false);
  DisconnectSession();
}

// Ends the session but keeps session_wanted_, which lets Recover clean up between tries. Must be
// called without mutex_.
void Pilot::DisconnectSession() {
  // Ends a frame read that blocks the video thread.
  IpcChannelManager::Instance()->Close();
  std::unique_ptr<std::thread> video_thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moved out under the lock, so of two overlapping disconnects only one gets the thread and
    // joins it; the other finds null.
    video_thread = std::move(video_thread_);
    video_running_.store(false);
  }
  // Runs without mutex_: a poll thread that is just delivering an event may be inside a host hook
  // that calls the facade, and would otherwise wait for the lock while this waits for the thread.
  ZThreadRegistry::Instance()->StopAll();
  // Must precede RemoveAll, so that the short timeout of 200 ms already applies to the logouts.
  ZClientManager::Instance()->SetRecvTimeout(kLogoutRecvTimeoutMs);
  ZClientManager::Instance()->RemoveAll();
  ZNotifyCenter::Instance()->OnServiceStopped();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device_mode_ = kDeviceModeUnknown;
    // IsConnected turns false only here, after the polls are stopped and the observers have been
    // told.
    session_id_.clear();
  }
  // Joined outside the lock, since the thread may be in a frame hook that waits for mutex_. The
  // read has been ended by the Close above and the flag is false, so the loop finishes after its
  // current frame.
  if (video_thread && video_thread->joinable())
    video_thread->join();
}

// Body of the video thread. It ends when the flag goes false or a read fails, which is how closing
// the channel wakes it from a blocking read. One IpcFrame is reused for all reads.
void Pilot::VideoFrameLoop() {
  LOG(INFO) << "read video frame loop started";
  IpcFrame frame;
  while (video_running_.load()) {
    if (!IpcChannelManager::Instance()->ReadFrame(&frame))
      break;
    // While the eco stage is 1 frames are still read but not delivered.
    if (StateMachine::Instance()->GetStage(STAGE_ECO) != 1)
      ZNotifyCenter::Instance()->OnVideoFrame(&frame);
    // Runs for dropped frames too, before the next read reuses the object. Hooks must copy what
    // they want to keep.
    frame.Release();
  }
  LOG(INFO) << "read video frame loop finished";
}

// Loss hook of the control connection. It announces the stop at once, waits its turn behind a
// running recovery, and then decides whether there is anything to restore.
void Pilot::OnServiceCrashed(void* user_data) {
  if (g_destroying.load())
    return;
  // Counted before waiting for RecoveryMutex; a recovery that holds the mutex can thus see the new
  // loss and stop replaying.
  g_loss_reports.fetch_add(1);
  ZNotifyCenter::Instance()->OnServiceStopped();
  std::lock_guard<std::mutex> recovery_lock(RecoveryMutex());
  Pilot* pilot = static_cast<Pilot*>(user_data);
  {
    std::lock_guard<std::mutex> instance_lock(InstanceMutex());
    // DestroyInstance may have set the flag and deleted the facade since the first test. It
    // sets the flag before it takes this mutex and deletes only once no recovery is counted
    // under it, so the test below is final, and a recovery counted here keeps the facade
    // alive until it ends.
    if (g_destroying.load())
      return;
    if (pilot)
      ++g_recoveries;
  }
  // Nothing below runs under the instance mutex: the facade's own mutex is taken while host
  // hooks run (the device list of Initialize), and a hook may ask for the instance.
  const auto end_recovery = [] {
    std::lock_guard<std::mutex> instance_lock(InstanceMutex());
    // Decreased under the mutex that DestroyInstance waits with, so the facade is deleted only
    // after this recovery has made its last use of it. Each path that counted a recovery must call
    // this exactly once.
    --g_recoveries;
    RecoveriesChanged().notify_all();
  };
  // A connection that broke while a Connect failed, or while the host disconnected (or still
  // disconnects), leaves no session to restore: the host has its answer, and a restart now
  // would override it.
  if (pilot && (!pilot->session_wanted_.load() || !pilot->IsConnected())) {
    LOG(INFO) << "connection lost outside a session, nothing to recover";
    end_recovery();
    return;
  }
  LOG(INFO) << "detect pilot.exe was crashed restart it now";
  // A null pointer was not counted above, so this path leaves without end_recovery.
  if (!pilot) {
    LOG(ERROR) << "Invalid opaque for convert Pilot instance";
    return;
  }
  pilot->Recover();
  end_recovery();
}

// Works from a snapshot of the lost session, since the stop below clears the session id and device
// mode. The caller holds RecoveryMutex and has counted the recovery, which keeps the facade alive.
// It ends on success, on a destroy, when the host no longer wants the session, or when the client
// version is refused.
void Pilot::Recover() {
  // Taken at the start for comparison during the replay. If it reads 4 here and the loop below
  // finds 5, the new session has been lost too.
  const uint64_t loss_reports = g_loss_reports.load();
  DeviceMode device_mode;
  bool attach_only;
  std::string service_dir;
  std::string service_args;
  bool layout_requested;
  LayoutParam layout_param;
  bool patrol_live;
  PatrolParam patrol_param;
  ClientVersion client_version;
  std::string client_data;
  std::string session_id;
  std::string host;
  uint16_t port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device_mode = device_mode_;
    attach_only = attach_only_;
    service_args = service_args_;
    layout_requested = layout_requested_;
    layout_param = saved_layout_param_;
    patrol_live = patrol_live_;
    patrol_param = patrol_param_;
    service_dir = service_dir_;
    client_version = client_version_;
    client_data = client_data_;
    session_id = session_id_;
    host = host_;
    port = port_;
  }
  // Results still pending belonged to the old service and will not come. This must precede
  // StopService, which stops the poll threads.
  ResetOnDemandPending(session_id);

  StopService();
  // The lost session's polls have stopped: every document they received is delivered. The
  // restarted service knows nothing of the capture that was running, so it ends here.
  CutRunningCapture();
  if (g_destroying.load())
    return;
  // The result is not needed here: a failed start leaves initialized_ false, and ServiceGone then
  // starts the service again in the loop.
  Initialize(service_dir, attach_only, service_args);

  for (;;) {
    if (g_destroying.load())
      return;
    if (!session_wanted_.load()) {
      LOG(INFO) << "recovery ended, the session was disconnected";
      return;
    }
    // The direct call, not Connect, leaves session_wanted_ to the host. It uses the saved address
    // and mode with the recovery's own timeout and eco threshold, and wants no server information.
    const Error error = ConnectSession(device_mode, client_version, client_data, host, port,
                                       nullptr, kRecoveryTimeoutMs, kRecoveryEcoIdleThreshold);
    if (error == kErrorOk)
      break;
    // Trying again cannot help, since ConnectSession would refuse from now on without asking the
    // service.
    if (error == kErrorIncompatibleVersion) {
      LOG(ERROR) << "Connect failed when recover pilot with error " << error
                 << ", the service refused this client version";
      return;
    }
    // Clears what is left of the failed try, so the next one starts from an empty session.
    DisconnectSession();
    if (!PauseUnlessDestroying(kRecoveryRetryPauseMs))
      return;
    // A service that died again (or never came up) is started again before the next try.
    if (ServiceGone()) {
      LOG(WARNING) << "pilot.exe is not running during the recovery, start it again";
      // Initialize returns kErrorAlreadyInitialized while initialized_ is set, even when the
      // process has died. StopService resets it first.
      StopService();
      if (g_destroying.load())
        return;
      Initialize(service_dir, attach_only, service_args);
    }
  }
  // The host disconnected while the last try ran.
  if (!session_wanted_.load()) {
    DisconnectSession();
    LOG(INFO) << "recovery ended, the session was disconnected";
    return;
  }

  if (layout_requested) {
    for (;;) {
      if (g_destroying.load())
        return;
      // The new session was lost as well: its report, waiting behind this recovery, starts
      // the next one, which repeats the request.
      if (g_loss_reports.load() != loss_reports) {
        LOG(WARNING) << "layout request not repeated, the service was lost again";
        return;
      }
      // The layout thread delivers the layout itself; this only hands the request over.
      Layout layout;
      // The wait of 0 ms returns at once. In desk mode the call fails until the thread holds a
      // first layout, so it is repeated every 300 ms; in folder mode handing the request over
      // already counts as success.
      if (GetLayout(layout_param, &layout, 0) == kErrorOk)
        break;
      if (!PauseUnlessDestroying(kRecoveryRetryPauseMs))
        return;
    }
  }
  // Follows the layout. A failure is only logged, and the recovered session stays in use without
  // the patrol live.
  if (patrol_live) {
    if (const Error error =
            StartPatrolLive(patrol_param.row_space, patrol_param.col_space, patrol_param.bgd_color))
      LOG(ERROR) << "StartPatrolLive failed when recover pilot with error " << error;
  }
  LOG(INFO) << "detect pilot.exe was crashed restart it now succeed";
}

// Reports each unfinished task to the host as finished without a document; otherwise the host
// would wait for results that cannot come. It also frees CaptureDocuments, which refuses new
// orders while tasks are open. With nothing running there is no report.
void Pilot::CutRunningCapture() {
  const std::vector<CaptureTaskRecord> cut =
      CaptureTasksManager::Instance()->StopCurrentCaptureTasks();
  if (cut.empty())
    return;
  std::vector<CaptureStatusData> entries;
  entries.reserve(cut.size());
  for (const CaptureTaskRecord& task : cut) {
    CaptureStatusData entry;
    entry.item_id = task.item_id;
    entry.status = kCaptureStatusFinishedWithoutDocument;
    entry.queue_index = 0;
    entry.task_id = task.task_id;
    entry.capture_id = task.capture_id;
    entries.push_back(std::move(entry));
  }
  LOG(WARNING) << "capture " << cut.front().capture_id << " ended with the lost service, "
               << cut.size() << " tasks without a document";
  // Called without mutex_, so the hook may use the facade. The entries live only until the call
  // returns.
  ZNotifyCenter::Instance()->OnCaptureStatus(&entries);
}

Error Pilot::RestoreFromEcoMode() {
  if (!ZClientManager::Instance()->RestoreFromEcoMode()) {
    LOG(ERROR) << "Failed to restore from eco mode";
    return kErrorFailed;
  }
  return kErrorOk;
}

// Common start of the service calls. On kErrorOk the caller's `lock` holds mutex_ until it goes
// out of scope, so the request, its reply and the state updated from it form one step. The callers
// test the result as a condition, which works because kErrorOk is zero.
Error Pilot::BeginCall(std::unique_lock<std::mutex>* lock,
                       bool fusion_only,
                       std::shared_ptr<ZClient>* client) {
  // Has to come before the lock, because IsConnected takes mutex_ itself.
  if (!IsConnected())
    return kErrorNotConnected;
  *lock = std::unique_lock<std::mutex>(mutex_);
  if (fusion_only && !IsFusionMode(device_mode_))
    return kErrorWrongDeviceMode;
  *client = ZClientManager::Instance()->FindClient(session_id_);
  // The id can outlive its connection: DisconnectSession removes the connections before it clears
  // the id, and a call in between ends here.
  if (!*client) {
    LOG(ERROR) << "Failed to get client with id " << session_id_;
    return kErrorInvalidArgument;
  }
  return kErrorOk;
}

Error Pilot::SetDeviceMode(DeviceMode mode) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::SetDeviceModeRequest request;
  request.device_mode = static_cast<wire::DeviceMode::type>(ToDeviceMode(mode));
  wire::Result reply;
  client->SetDeviceMode(reply, MakeRequest(""), request);
  // Three holders of the mode change together and only on acceptance: the facade's copy, which
  // Recover and the fusion check use, the state machine, and the layout thread. After a refusal
  // all keep the old mode.
  if (reply.error == kWireStatusOk) {
    device_mode_ = mode;
    StateMachine::Instance()->SetLoginDeviceMode(ToDeviceMode(mode));
    if (std::shared_ptr<ZGetLayoutThread> layout =
            ZThreadRegistry::Instance()->FindLayoutThread(client->GetId())) {
      layout->ChangeDeviceMode(device_mode_);
    }
  }
  return ReplyError("SetDeviceMode", reply.error);
}

Error Pilot::GetDeviceMode(DeviceMode* mode) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::DeviceModeResult reply;
  client->GetDeviceMode(reply, MakeRequest(""));
  // A null `mode` is allowed and leaves just the status. The cached device_mode_ is not updated
  // from the reply.
  if (reply.result.error == kWireStatusOk && mode)
    *mode = ToDeviceMode(reply.device_mode);
  return ReplyError("GetDeviceMode", reply.result.error);
}

// Does not ask the service itself. It hands the request to the layout thread, optionally waits for
// that thread's signal, and returns the latest layout it holds. mutex_ is held during the wait, so
// other facade calls are delayed by up to `wait_ms`.
Error Pilot::GetLayout(const LayoutParam& param, Layout* layout, int32_t wait_ms) {
  if (!layout)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  std::shared_ptr<ZGetLayoutThread> thread =
      ZThreadRegistry::Instance()->FindLayoutThread(client->GetId());
  if (!thread)
    return kErrorNoLayoutThread;

  LayoutKind kind = kLayoutKindDesk;
  switch (device_mode_) {
    case kDeviceModeDesk:
    case kDeviceModeDorvDesk:
      thread->SetDeskRequest(ToDeskLayoutRequest(param));
      break;
    case kDeviceModeFolder:
      // Folder requests need a size of at least 1 by 1 and both percentages from 1 to 100. A
      // bgd_gain of 0 or 101 is refused before the thread sees the request; desk requests have no
      // such check here.
      if (param.width < 1 || param.height < 1 || param.bgd_gain < 1 || param.bgd_gain > 100 ||
          param.blur_ratio < 1 || param.blur_ratio > 100) {
        return kErrorInvalidArgument;
      }
      thread->SetFolderRequest(ToFolderLayoutRequest(param));
      kind = kLayoutKindFolder;
      break;
    default:
      return kErrorNotConnected;
  }
  // The outcome of the wait is not examined: after a timeout an older layout may still be
  // returned.
  if (wait_ms != 0)
    thread->WaitSignal(wait_ms);
  wire::LayoutResult result;
  // No layout yet: `layout` is left untouched. A folder caller gets kErrorOk all the same, so that
  // result alone does not prove that `layout` was filled.
  if (!thread->GetLastLayout(&result)) {
    // In folder mode the request counts as handed over.
    return kind == kLayoutKindFolder ? kErrorOk : kErrorNotConnected;
  }
  *layout = ToLayout(result, kind);
  // Reached only when a layout came back. From then on Recover repeats this request.
  saved_layout_param_ = param;
  layout_requested_ = true;
  return kErrorOk;
}

Error Pilot::SetMarkDocumentParameters(const MarkDocumentParameters& parameters) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  // Kept before the service answers and also when it refuses. CaptureDocuments copies these values
  // into each task.
  mark_parameters_ = parameters;
  wire::Result reply;
  client->SetMarkDocumentParameters(reply, MakeRequest(""),
                                    ToWireMarkDocumentParameters(parameters));
  return ReplyError("SetMarkDocumentParameters", reply.error);
}

Error Pilot::ClearMarkDocumentParameters() {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  // Back to the default values, whatever the service answers to the call below.
  mark_parameters_ = MarkDocumentParameters();
  wire::Result reply;
  client->ClearMarkDocumentParameters(reply, MakeRequest(""));
  return ReplyError("ClearMarkDocumentParameters", reply.error);
}

Error Pilot::EnableCaptureDocumentByGesture(const std::string& capture_id,
                                            const std::vector<CaptureDocumentTask>& tasks,
                                            bool skip_request) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  // With `skip_request` only the client's side is switched and the service is not told. Otherwise
  // a refusal returns before the bookkeeping or the poll mode changes.
  if (!skip_request) {
    wire::EnableCaptureDocumentByGestureRequest request;
    request.max_capture_count = 0;
    wire::Result reply;
    client->EnableCaptureDocumentByGesture(reply, MakeRequest(""), request);
    if (reply.error != kWireStatusOk)
      return ReplyError("EnableCaptureDocumentByGesture", reply.error);
  }
  CaptureTasksManager::Instance()->AddCaptureTasks(capture_id, tasks);
  // A gesture can bring a document at any time without an order that adds pending work, so both
  // threads must poll freely until gesture capture is disabled.
  SetOnDemandPollMode(client->GetId(), kThreadModeFree);
  return kErrorOk;
}

Error Pilot::DisableCaptureDocumentByGesture(bool skip_request) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  if (!skip_request) {
    wire::Result reply;
    client->DisableCaptureDocumentByGesture(reply, MakeRequest(""));
    if (reply.error != kWireStatusOk)
      return ReplyError("DisableCaptureDocumentByGesture", reply.error);
  }
  // Mirrors the enable call: the tasks are dropped and the threads return to waiting for pending
  // work.
  CaptureTasksManager::Instance()->ClearCurrentCaptureTasks();
  SetOnDemandPollMode(client->GetId(), kThreadModeOnDemand);
  return kErrorOk;
}

// Sends one order for all tasks. The error tells how it went, and capture_id is filled once the
// order has been attempted, even if it failed; the early returns leave it unset. `on_started` runs
// with mutex_ held and must not call a facade method that locks it.
CaptureDocumentsResult Pilot::CaptureDocuments(std::string capture_id,
                                               const std::vector<CaptureDocumentTask>& tasks,
                                               const std::function<void()>& on_started) {
  CaptureDocumentsResult result;
  CaptureTasksManager* bookkeeping = CaptureTasksManager::Instance();
  // One capture at a time: an unfinished task refuses the new order before a session is even
  // looked for.
  if (!bookkeeping->IsAllCaptureTasksFinished()) {
    LOG(ERROR) << "there is a capture task in progress";
    result.error = kErrorCaptureInProgress;
    return result;
  }
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client)) {
    result.error = error;
    return result;
  }
  // The caller may leave the id empty and reads the generated one from the result.
  if (capture_id.empty())
    capture_id = ZSystemHelper::CreateGuidString();

  wire::CaptureDocumentsRequest request;
  // A type of -1 means that no marking is set. The flag and the parameters are worked out once and
  // are the same for each task.
  const bool mark_document = mark_parameters_.type != -1;
  const wire::MarkDocumentParameters mark_parameters =
      mark_document ? ToWireMarkDocumentParameters(mark_parameters_)
                    : wire::MarkDocumentParameters();
  request.tasks.reserve(tasks.size());
  for (const CaptureDocumentTask& task : tasks) {
    wire::CaptureDocumentRequest entry;
    entry.item_id = task.item_id;
    entry.timestamp = 0;
    entry.mark_document = mark_document;
    entry.mark_document_parameters = mark_parameters;
    // item_id says what to capture; task_id and capture_id are the caller's keys.
    // CutRunningCapture reports these same three for a task that is lost.
    entry.task_id = task.task_id;
    entry.capture_id = capture_id;
    entry.split_document = task.split_document;
    request.tasks.push_back(std::move(entry));
  }
  // Registered whether or not the bookkeeping accepts them; the order goes out either way.
  bookkeeping->AddCaptureTasks(capture_id, tasks);
  wire::Result reply;
  // The tasks were registered before the order went out, so a result that arrives quickly already
  // finds them. On failure they are removed again, or the check at the top would refuse later
  // captures.
  if (client->CaptureDocuments(reply, MakeRequest(""), request)) {
    if (on_started)
      on_started();
    // Wakes the on-demand polling only after the service has taken the order. Two tasks add 2 to
    // each of the two threads.
    AddPendingWork(client->GetId(), static_cast<int32_t>(tasks.size()));
  } else {
    bookkeeping->RemoveCaptureTasks(capture_id);
  }
  result.error = ReplyError("CaptureDocuments", reply.error);
  result.capture_id = capture_id;
  return result;
}

Error Pilot::StopCaptureAll() {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::Result reply;
  client->StopCaptureAll(reply, MakeRequest(""));
  // After a refusal the tasks and pending counts stay, because the capture may still be running.
  if (reply.error == kWireStatusOk) {
    // Tasks the service forgot would otherwise hold back every later capture.
    CaptureTasksManager::Instance()->StopCurrentCaptureTasks();
    ResetOnDemandPending(client->GetId());
  }
  return ReplyError("StopCaptureAll", reply.error);
}

Error Pilot::StartPatrolLive(int32_t row_space, int32_t col_space, int32_t bgd_color) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::StartPatrolLiveRequest request;
  // Thrift's setters also raise the isset flag of an optional field, without which such a field is
  // left out of the message.
  request.__set_row_space(row_space);
  request.__set_col_space(col_space);
  request.__set_bgd_color(bgd_color);
  wire::LiveResult reply;
  client->StartPatrolLive(reply, MakeRequest(""), request);
  if (reply.result.error == kWireStatusOk) {
    // Remembered only when accepted, so Recover restarts a patrol live that was really running,
    // with the same three values.
    patrol_live_ = true;
    patrol_param_.row_space = row_space;
    patrol_param_.col_space = col_space;
    patrol_param_.bgd_color = bgd_color;
  }
  return ReplyError("StartPatrolLive", reply.result.error);
}

Error Pilot::StopPatrolLive() {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::Result reply;
  client->StopPatrolLive(reply, MakeRequest(""));
  // After a refusal the flag stays set, and a recovery would start the live again.
  if (reply.error == kWireStatusOk)
    patrol_live_ = false;
  return ReplyError("StopPatrolLive", reply.error);
}

Error Pilot::StartItemLive(const std::string& item_id, std::string* url) {
  // The output pointer is tested before the lock and the request, so a bad call does not start a
  // live whose address nobody receives.
  if (!url)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::StartItemLiveRequest request;
  request.item_id = item_id;
  request.zoom_rate = 0.0;
  wire::LiveResult reply;
  client->StartItemLive(reply, MakeRequest(""), request);
  // Written on acceptance only; a failed call leaves the caller's string as it was.
  if (reply.result.error == kWireStatusOk)
    *url = reply.url;
  return ReplyError("StartItemLive", reply.result.error);
}

Error Pilot::StopItemLive(const std::string& item_id) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::StopItemLiveRequest request;
  request.item_id = item_id;
  wire::Result reply;
  client->StopItemLive(reply, MakeRequest(""), request);
  return ReplyError("StopItemLive", reply.error);
}

Error Pilot::SetItemLiveConfig(const std::string& item_id, const ItemLiveConfig& config) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::SetItemLiveConfigRequest request;
  // `types` goes out with the values as the caller's choice of settings. GetItemLiveConfig does
  // not fill it and returns only the zoom rate.
  request.types = config.types;
  request.item_id = item_id;
  request.zoom_rate = config.zoom_rate;
  wire::Result reply;
  client->SetItemLiveConfig(reply, MakeRequest(""), request);
  return ReplyError("SetItemLiveConfig", reply.error);
}

Error Pilot::GetItemLiveConfig(const std::string& item_id, ItemLiveConfig* config) {
  if (!config)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::GetItemLiveConfigRequest request;
  request.item_id = item_id;
  wire::ItemLiveConfigResult reply;
  client->GetItemLiveConfig(reply, MakeRequest(""), request);
  if (reply.result.error == kWireStatusOk)
    config->zoom_rate = reply.zoom_rate;
  return ReplyError("GetItemLiveConfig", reply.result.error);
}

Error Pilot::AdjustDeviceAimTargetPosition(const std::string& item_id, int32_t dx, int32_t dy) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::AdjustDeviceAimTargetPositionRequest request;
  request.item_id = item_id;
  request.dx = dx;
  request.dy = dy;
  wire::Result reply;
  client->AdjustDeviceAimTargetPosition(reply, MakeRequest(""), request);
  return ReplyError("AdjustDeviceAimTargetPosition", reply.error);
}

Error Pilot::SetSeatTableSize(const std::vector<int32_t>& seat_table_size) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  return SendLayoutConfig(
      "SetSeatTableSize", client.get(), wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_SEAT_TABLE_SIZE,
      [&](wire::SetLayoutConfigRequest* request) { request->seat_table_size = seat_table_size; });
}

Error Pilot::GetSeatTableSize(std::vector<int32_t>* seat_table_size) {
  if (!seat_table_size)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  return ReadLayoutConfig(
      "GetSeatTableSize", client.get(),
      [&](const wire::LayoutConfigResult& reply) { *seat_table_size = reply.seat_table_size; });
}

// Needs a fusion mode, folder or DorvDesk, and returns kErrorWrongDeviceMode otherwise without
// asking the service. The matching getter has no such limit.
Error Pilot::SetFusionObjectZoomRate(double zoom_rate) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, true, &client))
    return error;
  return SendLayoutConfig(
      "SetFusionObjectZoomRate", client.get(),
      wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_OBJECT_ZOOM_RATE,
      [&](wire::SetLayoutConfigRequest* request) { request->folder_zoom_rate = zoom_rate; });
}

Error Pilot::GetFusionObjectZoomRate(double* zoom_rate) {
  if (!zoom_rate)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  return ReadLayoutConfig(
      "GetFusionObjectZoomRate", client.get(),
      [&](const wire::LayoutConfigResult& reply) { *zoom_rate = reply.folder_zoom_rate; });
}

Error Pilot::SetFusionBgdColor(int32_t color) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  return SendLayoutConfig("SetFusionBgdColor", client.get(),
                          wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_BGD_COLOR,
                          [&](wire::SetLayoutConfigRequest* request) {
                            // The colour travels with its enabling flag, so setting a colour also
                            // turns the pure background on.
                            request->enable_folder_fusion_pure_bgd_color = true;
                            request->folder_fusion_bgd_color = color;
                          });
}

Error Pilot::GetFusionBgdColor(int32_t* color) {
  if (!color)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  return ReadLayoutConfig(
      "GetFusionBgdColor", client.get(),
      [&](const wire::LayoutConfigResult& reply) { *color = reply.folder_fusion_bgd_color; });
}

Error Pilot::SetFusionSize(int32_t width, int32_t height) {
  // Checked before the session, so a size such as 0 by 600 gives kErrorInvalidArgument even when
  // not connected.
  if (width < 1 || height < 1)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, true, &client))
    return error;
  return SendLayoutConfig("SetFusionSize", client.get(),
                          wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_SIZE,
                          [&](wire::SetLayoutConfigRequest* request) {
                            request->folder_fusion_size.width = width;
                            request->folder_fusion_size.height = height;
                          });
}

Error Pilot::GetFusionSize(int32_t* width, int32_t* height) {
  if (!width || !height)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  return ReadLayoutConfig("GetFusionSize", client.get(),
                          [&](const wire::LayoutConfigResult& reply) {
                            *width = reply.folder_fusion_size.width;
                            *height = reply.folder_fusion_size.height;
                          });
}

Error Pilot::SetFusionMinimumObjectSize(int32_t width, int32_t height) {
  if (width < 1 || height < 1)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, true, &client))
    return error;
  return SendLayoutConfig("SetFusionMinimumObjectSize", client.get(),
                          wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_MINIMUM_OBJECT_SIZE,
                          [&](wire::SetLayoutConfigRequest* request) {
                            // A field of its own, apart from folder_fusion_size; the request type
                            // tells the two sizes apart.
                            request->minimum_object_size.width = width;
                            request->minimum_object_size.height = height;
                          });
}

Error Pilot::ReadViewFindQRCode(const std::string& capture_id,
                                const std::string& task_id,
                                ViewFindQRCodeResult* result) {
  if (!result)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::ReadViewFindQRCodeRequest request;
  request.capture_id = capture_id;
  request.task_id = task_id;
  wire::ViewFindQRCodeResult reply;
  client->ReadViewFindQRCode(reply, MakeRequest(""), request);
  if (reply.result.error == kWireStatusOk) {
    result->capture_id = reply.capture_id;
    result->task_id = reply.task_id;
    // Found codes are appended, so entries already in `result` stay. The two ids are overwritten
    // with those of the reply.
    for (const wire::ItemQRCode& found : reply.item_qrcodes) {
      ItemQRCode code;
      code.item = ToLayoutItem(found.item);
      code.qrcode = ToQRCode(found.qrcode);
      code.bounding_rect_in_item = ToRect(found.bounding_rect_in_item);
      result->item_qrcodes.push_back(std::move(code));
    }
  }
  return ReplyError("ReadViewFindQRCode", reply.result.error);
}

Error Pilot::ReadViewFindNumCards(const std::string& capture_id,
                                  const std::string& task_id,
                                  std::vector<NumCard>* cards) {
  if (!cards)
    return kErrorInvalidArgument;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::ReadViewFindNumCardsRequest request;
  request.capture_id = capture_id;
  request.task_id = task_id;
  wire::ViewFindNumCardResult reply;
  client->ReadViewFindNumCards(reply, MakeRequest(""), request);
  if (reply.result.error == kWireStatusOk) {
    // Appends as well, and leaves the vector untouched when the service refuses.
    for (const wire::NumCard& card : reply.num_cards)
      cards->push_back(ToNumCard(card));
  }
  return ReplyError("ReadViewFindNumCards", reply.result.error);
}

Error Pilot::SendCommand(const Command& command) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<ZClient> client;
  if (Error error = BeginCall(&lock, false, &client))
    return error;
  wire::Command request;
  // Only the type is converted; the data is passed on without being examined.
  request.type = ToWireCommandType(command.type);
  request.data = command.data;
  wire::Result reply;
  client->SendCommand(reply, MakeRequest(""), request);
  return ReplyError("SendCommand", reply.error);
}

}  // namespace pilot
