// The connection thread: connects the library to the device service on the loopback address
// through the app-base facade, and then waits for the seat layout's first layout. It tries
// again until it succeeds, the service refuses the library's version, or it is told to stop;
// its signals drive the application state machine and the start of the live patrol view.
//
//   vell::ServerManager* connection = vell::ServerManager::Instance();  // Qt main thread
//   vell::StateMachine::Instance()->ConnectConnectionThread(connection);
//   connection->Start();
//   ...
//   connection->Stop();  // waits for the attempt in progress
//
// Attempts are paced: each begins at least kAttemptSpacingMs after the previous one began, so
// a service that is not listening neither spins a core nor floods the host's log. The pause
// sleeps in slices of at most kPauseSliceMs and ends run, without a signal, once the stop flag
// is set. While an attempt is in progress the flag is not looked at, so Stop may wait for one
// attempt (the connect time-out and the client's login).
//
// Ownership and threads: a lazy singleton (Instance), destroyed by the at-exit run; the
// destructor stops the thread. Create it, and call Start and Stop, on the Qt main thread. The
// signals are emitted on the connection thread and carry their arguments by value, so
// receivers on the main thread get them queued. The stop flag is never cleared: a stopped
// instance that is started again makes one attempt and ends at the first check of the flag.
#ifndef SDK_SRC_VIEW_BASE_SERVER_MANAGER_H_
#define SDK_SRC_VIEW_BASE_SERVER_MANAGER_H_

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "pilot_types.h"

namespace vell {

template <typename T>
class LazyInstance;

class ServerManager : public QThread {
  Q_OBJECT

 public:
  static constexpr char kHost[] = "127.0.0.1";
  static constexpr uint16_t kPort = 7749;
  static constexpr int32_t kConnectTimeoutMs = 1000;
  // The least time from the start of one attempt to the start of the next.
  static constexpr int kAttemptSpacingMs = 1000;
  // The longest sleep between two looks at the stop flag while pausing between attempts.
  static constexpr int kPauseSliceMs = 100;
  // The interval at which the layout wait asks the seat layout.
  static constexpr int kLayoutPollMs = 500;
  // The eco-mode idle threshold passed on when the UI settings hold none: 45 minutes in
  // 100-nanosecond ticks.
  static constexpr int64_t kDefaultEcoIdleTicks = 27000000000;

  static ServerManager* Instance();
  static ServerManager* InstanceIfExists();

  ServerManager(const ServerManager&) = delete;
  ServerManager& operator=(const ServerManager&) = delete;
  // Stops the thread as Stop does.
  ~ServerManager() override;

  // False, starting nothing, while the thread runs; else starts it (with the priority of the
  // calling thread) and returns true.
  bool Start();
  // While the thread runs: sets the stop flag and waits, without a time-out, until run has
  // returned. Otherwise nothing.
  void Stop();

 signals:
  void startConnect();
  void connectSucess(pilot::ServerInfo server_info);
  void DeviceModeChanged(pilot::DeviceMode device_mode);
  // Declared for receivers; there is no overall connection time-out, so never emitted.
  void connectTimeout();
  void starGetLayout();
  void getLayoutSuccess();
  // Declared for receivers; there is no layout time-out, so never emitted.
  void getLayoutTimeout();
  void VersionNotCompatible();

 protected:
  void run() override;

 private:
  friend class LazyInstance<ServerManager>;

  ServerManager();

  // One attempt through the facade; fills `server_info` and returns the facade's result.
  // `asked_mode` is the device mode the attempt asked for.
  pilot::Error Attempt(pilot::ServerInfo* server_info, pilot::DeviceMode* asked_mode);
  // After a successful attempt: polls the seat layout until its first layout arrived (true)
  // or the stop flag is seen (false).
  bool WaitForLayout();
  // Sleeps until `until` in slices of at most kPauseSliceMs; false as soon as the stop flag
  // is seen.
  bool PauseUntil(std::chrono::steady_clock::time_point until);
  // Tells the capture requests whether a connection to the service has been built.
  static void SetServiceConnected(bool connected);

  std::atomic<bool> stop_{false};
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_SERVER_MANAGER_H_
