// Test equipment: runs the built device service simulator (<bin>/pilot/pilot.exe) as a
// child process, talks to its control socket and reads its call journal.
//
//   vell_test::PilotSimProcess sim;
//   ASSERT_TRUE(sim.Start());                      // free port, the test's IPC folder
//   auto socket = vell::protocol::MakeSocket("127.0.0.1", sim.port());
//   ...
//   ASSERT_TRUE(sim.Do("hang Ping"));              // any control command, expects "ok"
//   auto entries = sim.Journal();                  // every call so far, in order
//   EXPECT_EQ(sim.Stop(), 0);                      // SIGTERM; the wait status
//
// The child is started with fork/exec and an argv list (no shell); it gets the test's
// environment plus Options::environment, and dies with the test process (parent-death
// signal). A test that uses the fixed port 7749 (Options::fixed_port) must hold the CTest
// resource lock (PILOT_SERVICE). Not thread-safe: use one object from one test thread.
#ifndef TESTS_SUPPORT_PILOT_SIM_HELPER_H_
#define TESTS_SUPPORT_PILOT_SIM_HELPER_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vell_test {

// One journal line of the simulator.
struct SimJournalEntry {
  int64_t seq = 0;
  int64_t time_ms = 0;
  int connection = 0;
  std::string method;
  std::string request;  // masked text form of the arguments
};

// One open connection as the simulator sees it.
struct SimConnectionState {
  int connection = 0;
  bool eco_mode = false;
  bool logged_in = false;
};

// The three connections of one library session, by the simulator's numbers (0: not seen).
struct SimSession {
  int control = 0;
  int document = 0;
  int command = 0;
};

class PilotSimProcess {
 public:
  static constexpr int kFixedPort = 7749;
  static constexpr int kStartTimeoutMs = 20000;
  static constexpr int kStopTimeoutMs = 10000;

  struct Options {
    bool fixed_port = false;    // true: port 7749; false: a free port the simulator picks
    std::string scenario_json;  // written to a file and passed with --scenario when set
    std::string password;       // the accepted password; empty: the simulator's default
    std::string ipc_dir;        // empty: the test's IPC folder
    std::vector<std::string> extra_arguments;
    std::vector<std::pair<std::string, std::string>> environment;
  };

  PilotSimProcess();
  explicit PilotSimProcess(Options options);
  ~PilotSimProcess();
  PilotSimProcess(const PilotSimProcess&) = delete;
  PilotSimProcess& operator=(const PilotSimProcess&) = delete;

  // Starts the simulator and waits (bounded) until its port listens and its control socket
  // answers. False, with a reason in `error`, when it exited or did not come up.
  bool Start(std::string* error = nullptr);

  // SIGTERM, then SIGKILL after kStopTimeoutMs. Returns the exit code for a normal exit,
  // 128 + the signal number for a killed process, -1 when nothing ran.
  int Stop();

  // SIGKILL now; the same result as Stop().
  int Kill();

  // Stops (when running) and starts again on the same port.
  bool Restart(std::string* error = nullptr);

  // Waits for the process to end by itself: the same result as Stop(), or -1 when it still
  // runs after `timeout_ms` (it is left running).
  int WaitForExit(int timeout_ms);

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  std::string ipc_dir() const;
  std::string control_path() const;

  // Sends one command line. Returns the final reply line ("ok ..." or "error ..."), or an
  // empty text when the control socket failed; the lines before it go to `lines`.
  std::string Command(const std::string& line, std::vector<std::string>* lines = nullptr);
  // Command() that expects a final line beginning with "ok".
  bool Do(const std::string& line);
  // The port of the simulator's live-stream server (its "info" line), or 0.
  int LivePort();

  // Every journal entry so far, oldest first.
  std::vector<SimJournalEntry> Journal();
  // Polls the journal (every 20 ms, at most `timeout_ms`) until `done` holds; the last
  // entries read go to `entries`.
  bool WaitForJournal(const std::function<bool(const std::vector<SimJournalEntry>&)>& done,
                      int timeout_ms,
                      std::vector<SimJournalEntry>* entries = nullptr);
  std::vector<SimConnectionState> Connections();

  // The connections of the last session in the journal: the control connection is the one
  // of the last Login; the library opens the document and then the command connection
  // right after it, so they are the next two connection numbers the journal shows.
  SimSession LastSession();

  // The size and 64-bit FNV-1a hash (16 hex digits) of the page the simulator hands out for
  // `item`; false when it does not know the item.
  bool PageSum(const std::string& item, size_t* bytes, std::string* hash);

 private:
  bool Spawn(const std::vector<std::string>& arguments, std::string* error);
  bool WaitUntilServing(std::string* error);
  int Reap(int timeout_ms);

  Options options_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string scenario_path_;
};

// The 64-bit FNV-1a hash of `bytes` as 16 lower-case hex digits, as the simulator's `page`
// command gives it.
std::string Fnv1a64Hex(const std::string& bytes);

// The entries of one method, in order.
std::vector<SimJournalEntry> EntriesOf(const std::vector<SimJournalEntry>& entries,
                                       const std::string& method);

}  // namespace vell_test

#endif  // TESTS_SUPPORT_PILOT_SIM_HELPER_H_
