// VellUIThread: the process-wide object behind the C interface.
//
//   vell_status result = vell::VellUIThread::Instance()->Initialize(config, arguments);
//   if (result == VELL_STATUS_OK) vell::VellUIThread::Instance()->WaitForState({4, 2});
//   ...
//   vell::VellUIThread::Instance()->Uninitialize();
//
// The object keeps the library's state, the host's configuration block and the Qt side's
// objects (application object, view controller, observer, at-exit manager), and starts and
// stops that Qt side in one of two ways: mode 1 runs the start-up inline on the host's GUI
// thread inside the host's QApplication; every other mode runs it on a thread of its own,
// "vell_ui_thread", with a QApplication of its own and that thread's event loop. The Qt side
// starts once per process: after a stop or a failed start a further start is refused.
//
// Ownership: one object (Instance, a function-local static) destroyed at process exit, which
// first stops a still-running own UI thread and the callback thread.
//
// Threads: Initialize and Uninitialize run on a host thread (mode 1: the QApplication's
// thread); RunUIThread, DestroyUI and the observer run on the Qt main thread; state(),
// GetConfig and WaitForState may be used on any thread. Lock order: the state mutex, then the
// configuration lock, then the callback queue's lock.
//
// Besides, this part holds what every host callback and every id of the interface goes through:
//   - the callback thread: host callbacks that report events are packed into tasks and run
//     one after another, in posting order, on one worker thread. StartCallbackThread creates
//     it when none runs, PostCallback queues a task (any thread, also while no thread runs:
//     the next thread runs it first), StopCallbackThread runs everything queued before it and
//     joins. A task that throws is logged and the next one runs.
//   - the "inside host code" mark: a thread-local flag set around every call into the host
//     (HostCodeScope), so calls that would deadlock when made from a callback can refuse.
//   - the id registry: MakeId hashes an internal string id into a vell_id_t and remembers the
//     string; LookupId maps an id the host passes back to that string.
//
// Thread safety of the static members: any thread, except that StopCallbackThread must not
// run on the callback thread itself (it would join itself). The queue, its locks and the
// registry are never destroyed, so threads that are still running while the process exits
// touch nothing freed.
#ifndef SDK_SRC_VELL_UI_THREAD_H_
#define SDK_SRC_VELL_UI_THREAD_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "spin_lock.h"
#include "vell/vell.h"

namespace vell {

using id_t = ::vell_id_t;

class Application;
class AtExitManager;
class CaptureStatusItemView;
class PatrolLessonFrame;
class PatrolLessonView;
class UIThreadObserver;
class VellActionManager;

class VellUIThread {
 public:
  using Task = std::function<void()>;
  using UIThreadObserver = ::vell::UIThreadObserver;

  // Sizes of the eco-mode idle time.
  static constexpr uint32_t kDefaultEcoIdleSeconds = 2700;
  static constexpr int64_t kTicksPerSecond = 10000000;

  static VellUIThread* Instance();

  // The body of vell_init after its own checks: the start checks in order (mode 1 off the
  // QApplication's thread 10; an own UI thread of an earlier start 2 in mode 1, 3 otherwise;
  // the Qt side started once already 6), then the normalised block is stored and the Qt side
  // started: inline in mode 1 (its result), on the own UI thread otherwise (0 at once; 1 when
  // the thread cannot be created). A refused start leaves the stored block as it was.
  vell_status Initialize(const vell_config& config, const std::vector<std::string>& arguments);

  // The body of vell_uninit while running: mode 1 tears the Qt side down on the calling
  // thread; other modes ask the own event loop to quit, keep the calling thread's events
  // flowing until the teardown is over, print "vell_ui_thread exit." and join. False when the
  // state was no longer running (nothing done).
  bool Uninitialize();

  // Waits, without a time limit, until the state is one of `states`.
  bool WaitForState(std::initializer_list<vell_state> states);
  // A copy of the stored block, taken under the configuration lock.
  vell_config GetConfig() const;
  void SetRunning(bool running);
  bool IsRunning();
  // Reports state 0, clears the main window handle, deletes the view controller and releases
  // the application object. Qt main thread; a second run finds nothing left.
  void DestroyUI();

  // The state, read without a lock (any thread).
  vell_state state() const { return state_.load(); }
  // The remembered service directory text.
  std::string service_directory();
  // Whether the calling thread is the library's own UI thread.
  bool IsOwnUIThread() const;
  // The main window's native handle (null while there is none).
  void* main_window() const { return main_window_.load(); }
  void set_main_window(void* handle) { main_window_.exchange(handle); }
  // The view controller, or null (Qt main thread).
  VellActionManager* view_controller() const { return view_controller_; }
  // Takes ownership of the view controller the window call made (Qt main thread); DestroyUI
  // deletes it. A controller held already is deleted first.
  void SetViewController(VellActionManager* controller);

  // The window call's work on the Qt main thread: checks the parent (8 when it is not a
  // widget; 6 after the controller's once-per-process shut-down); in mode 1 with a handle,
  // makes the main window follow the handle's top-level widget (once per process); creates the
  // view controller once (the widget variant under `parent_widget`, else the native-window
  // variant, kept on top in mode 3) and asks it to show the main window with `hidden`; a
  // further call only asks again. The main window's patrol lesson frame is linked to the
  // observer's capture handler once, by whichever call made the window. 0.
  vell_status CreateMainWindow(const vell_window_parameters& parameters);
  // The main window's native handle (created when needed), null without a main window. Qt
  // main thread.
  void* MainWindowHandle() const;

  // The capture status view of the patrol view, or null with the first missing link logged as
  // an error (view controller, main window, patrol lesson view, the view itself). Qt main
  // thread.
  CaptureStatusItemView* GetCaptureStatusItemView();
  // The first three links of that chain: the main window's patrol lesson view, or null with
  // the missing link logged. Qt main thread.
  PatrolLessonView* GetPatrolLessonView();

  // The task id for one item of a capture request, asked of the host's task-id callback with
  // the ids of `capture_id` and `item_id` and a zero-filled 32-byte buffer: the text up to the
  // first zero, at most 32 characters; empty without a callback or when nothing was written.
  // Runs on the capture request's thread, marked as inside host code around the callback.
  static std::string RequestTaskId(const std::string& capture_id, const std::string& item_id);

  // The split flag of the last capture export, kept for captures the user starts in the
  // patrol view (written on the host's thread, read on the Qt main thread).
  bool split_document() const { return split_document_.load() != 0; }
  void set_split_document(bool split) { split_document_.store(split ? 1 : 0); }

  // Test seam: a function run inside the start-up, after the observer is created and before
  // the application object's start-up (a throwing one exercises the exception path).
  static void SetStartUpStepForTesting(std::function<void()> step);
  // Test seam: stores `config` as the block the observer's handlers read, under the
  // configuration lock, without starting anything.
  void SetConfigForTesting(const vell_config& config);

  enum class CallbackThreadStart {
    kStarted,         // this call created the thread
    kAlreadyRunning,  // a callback thread existed; nothing changed
    kFailed,          // the thread could not be created (logged); nothing changed
  };

  // Creates the callback thread unless one runs (under the thread mutex).
  static CallbackThreadStart StartCallbackThread();
  // Appends `task` to the queue and wakes the callback thread. An empty task is ignored: an
  // empty function is the queue's stop marker, which only StopCallbackThread posts.
  static void PostCallback(Task task);
  // Runs every task queued so far, ends the callback thread and joins it; returns at once
  // when no callback thread exists.
  static void StopCallbackThread();
  // Whether a callback thread exists.
  static bool IsCallbackThreadRunning();

  // Whether the calling thread is inside a call into host code.
  static bool InHostCode();

  // Marks the calling thread as inside host code while it lives (nestable).
  class HostCodeScope {
   public:
    HostCodeScope();
    ~HostCodeScope();
    HostCodeScope(const HostCodeScope&) = delete;
    HostCodeScope& operator=(const HostCodeScope&) = delete;

   private:
    bool previous_;
  };

  // The 32-bit FNV-1a hash of `text` up to its first zero byte, each byte taken as signed.
  static uint32_t HashId(const std::string& text);
  // The id of `text` ("%08x" of its hash, zero fill); remembers `text` under the hash (a
  // later string with the same hash replaces the earlier one).
  static id_t MakeId(std::string text);
  // The string remembered for the id: the first up to 8 hexadecimal digits of `id` (never
  // read past a zero or past its 32 bytes); empty when never made, not hexadecimal, or null.
  static std::string LookupId(const char* id);
  // How many distinct hashes the registry holds.
  static size_t IdRegistrySize();

 protected:
  VellUIThread();
  ~VellUIThread();
  VellUIThread(const VellUIThread&) = delete;
  VellUIThread& operator=(const VellUIThread&) = delete;

  // The whole start-up on the Qt main thread; in the own-thread modes also the event loop
  // and the teardown after it.
  vell_status RunUIThread(const vell_config& config, const std::vector<std::string>& arguments);
  // Stores and reports a new state (nothing when it equals the current one).
  void UpdateState(vell_state state);

 private:
  static void CallbackThreadMain();
  void ConnectCaptureItems(PatrolLessonFrame* frame);
  // Releases the application object after its release step (Qt main thread).
  void ReleaseApplication();
  // The stop pump of the own-thread modes: asks the own loop to quit and waits until the
  // running flag drops, processing the calling thread's events when `pump_events`.
  void StopOwnLoopAndWait(bool pump_events);
  static void StopAtExit();

  // Members in the order the exit-time destructor relies on (see the .cpp).
  std::thread* ui_thread_ = nullptr;              // guarded by start_mutex_
  std::atomic<std::thread::id> ui_thread_id_{};   // the own UI thread's id while it runs
  std::shared_ptr<Application> application_;      // Qt main thread
  VellActionManager* view_controller_ = nullptr;  // Qt main thread
  mutable SpinLock config_lock_;
  vell_config config_;  // guarded by config_lock_
  std::mutex service_directory_mutex_;
  std::string service_directory_;
  std::mutex running_mutex_;
  bool running_ = false;
  std::mutex start_mutex_;
  std::mutex state_mutex_;
  std::condition_variable state_condition_;
  std::atomic<vell_state> state_{VELL_STATE_STOPPED};  // written under state_mutex_
  std::atomic<void*> main_window_{nullptr};
  std::atomic<uint8_t> split_document_{0};
  std::shared_ptr<AtExitManager> at_exit_manager_;  // Qt main thread
  std::atomic<bool> started_once_{false};           // the at-exit manager was created
  std::shared_ptr<UIThreadObserver> observer_;      // Qt main thread
};

}  // namespace vell

#endif  // SDK_SRC_VELL_UI_THREAD_H_
