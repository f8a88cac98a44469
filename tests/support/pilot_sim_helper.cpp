/*
 * Runs the simulator program as a child process and talks to it over a local control socket. Start
 * writes the scenario file if one is given, launches the child through Spawn, then polls the info
 * command until the answer carries the child's own pid; that answer also yields the port. Each
 * query opens a fresh connection through Command, sends one line and reads the lines that precede
 * the final ok or error. Waiting for the child goes through Reap, which clears pid_ once the child
 * is collected. pid_ and port_ have no lock here, so one thread should drive starting and
 * stopping.
 */
#include "support/pilot_sim_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/json.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "platform/local_channel.h"
#include "support/test_isolation.h"

extern char** environ;

namespace vell_test {
namespace {

constexpr char kControlSocketName[] = "vell.pilot-sim.control";
constexpr int kPollIntervalMs = 20;
constexpr int kControlReceiveTimeoutSeconds = 10;
// A still-running process, as Reap() reports it.
constexpr int kStillRunning = -2;

// Exit codes pass through, and death by a signal becomes 128 plus its number: SIGKILL (9) gives
// 137. None of these results, nor the -1 fallback, can equal kStillRunning.
int ResultOfWaitStatus(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

bool ParseJson(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string ignored;
  return reader->parse(text.data(), text.data() + text.size(), value, &ignored);
}

// Only the prefix counts, so "ok 3" also ends a reply, and a data line must not begin with either
// word.
bool IsFinalLine(const std::string& line) {
  return line.compare(0, 2, "ok") == 0 || line.compare(0, 5, "error") == 0;
}

// The child's side of Spawn(): only async-signal-safe calls from here on.
[[noreturn]] void ExecChild(pid_t parent, int report_fd, char** argv, char** envp) {
  // The kernel sends this signal when the thread that forked ends, not just the process, so the
  // thread that calls Start must outlive the simulator.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before the prctl took effect, no signal would ever come; a changed parent
  // pid reveals that case.
  if (getppid() != parent)
    _exit(127);
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd >= 0)
    dup2(null_fd, STDIN_FILENO);
  // The exec-failure report moves to descriptor 3 so that everything above it can go.
  if (report_fd != 3) {
    dup2(report_fd, 3);
  }
  // dup2 leaves its copy without close-on-exec, so the flag is set again. The parent takes the
  // closing of this end by exec as its sign of success.
  fcntl(3, F_SETFD, FD_CLOEXEC);
  // Keeps descriptors that the test process opened without close-on-exec out of the simulator,
  // where they would hold sockets and pipes open. Where close_range fails, the loop covers numbers
  // up to 4095.
  if (close_range(4, ~0U, 0) != 0) {
    for (int fd = 4; fd < 4096; ++fd)
      close(fd);
  }
  // The signal mask survives exec. With SIGTERM blocked by the calling thread, Stop would wait out
  // its whole limit and then have to kill.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0], argv, envp);
  // execve returns only on failure; errno is saved first because write may change it.
  const int failure = errno;
  ssize_t ignored = write(3, &failure, sizeof(failure));
  (void)ignored;
  _exit(127);
}

}  // namespace

PilotSimProcess::PilotSimProcess() : PilotSimProcess(Options()) {}

PilotSimProcess::PilotSimProcess(Options options) : options_(std::move(options)) {}

PilotSimProcess::~PilotSimProcess() {
  Stop();
  if (!scenario_path_.empty())
    unlink(scenario_path_.c_str());
}

std::string PilotSimProcess::ipc_dir() const {
  return options_.ipc_dir.empty() ? IpcDir() : options_.ipc_dir;
}

std::string PilotSimProcess::control_path() const {
  return ipc_dir() + "/" + kControlSocketName;
}

bool PilotSimProcess::Start(std::string* error) {
  std::string ignored;
  if (!error)
    error = &ignored;
  if (running()) {
    *error = "the simulator runs already";
    return false;
  }
  // Written on the first start only: later starts pass the same path again, and the destructor
  // removes the file. mkstemp fills in the X characters in place, so pattern holds the real path
  // afterwards.
  if (!options_.scenario_json.empty() && scenario_path_.empty()) {
    const std::string root = IsolationRoot().empty() ? "/tmp" : IsolationRoot();
    std::string pattern = root + "/pilot-sim-scenario-XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
      *error = "cannot write the scenario file";
      return false;
    }
    const std::string& text = options_.scenario_json;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
      *error = "cannot write the scenario file";
      return false;
    }
    scenario_path_ = pattern;
  }
  // A restart keeps its port so that clients find the service where it was; when another
  // socket took the port meanwhile, the simulator falls back to a free one.
  const int wanted_port = options_.fixed_port ? kFixedPort : port_;
  // After a run on port 40123 a restart tries 40123, then 0. If the wanted port is already 0, the
  // first try is the only one.
  for (const int port : {wanted_port, 0}) {
    std::vector<std::string> arguments = {"--port=" + std::to_string(port),
                                          "--ipc-dir=" + ipc_dir()};
    if (!scenario_path_.empty())
      arguments.push_back("--scenario=" + scenario_path_);
    arguments.insert(arguments.end(), options_.extra_arguments.begin(),
                     options_.extra_arguments.end());
    if (!Spawn(arguments, error))
      return false;
    if (WaitUntilServing(error))
      return true;
    // Only a child that has already exited earns the second try. One that still runs without
    // answering has timed out, and Stop below ends it.
    if (options_.fixed_port || port == 0 || running())
      break;
  }
  Stop();
  return false;
}

bool PilotSimProcess::Spawn(const std::vector<std::string>& arguments, std::string* error) {
  const std::string program = BinDir() + "/pilot/pilot.exe";
  if (BinDir().empty() || access(program.c_str(), X_OK) != 0) {
    *error = "no simulator at " + program + " (is VELL_BIN_DIR set?)";
    return false;
  }
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());

  std::vector<std::pair<std::string, std::string>> overrides = options_.environment;
  if (!options_.password.empty())
    overrides.emplace_back("PENDRAKEL_VELL_SIM_PASSWORD", options_.password);
  std::set<std::string> overridden;
  for (const auto& entry : overrides)
    overridden.insert(entry.first);
  std::vector<std::string> env_text;
  // An inherited entry is dropped when its name is overridden, so the child cannot find the old
  // value first: "A=1" here and an override of A with 2 leave "A=2" alone.
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    if (overridden.count(text.substr(0, text.find('='))) == 0)
      env_text.push_back(text);
  }
  for (const auto& entry : overrides)
    env_text.push_back(entry.first + "=" + entry.second);

  // The arrays point into argv_text and env_text, which must not change from here on. They are
  // built before the fork because the child of a multi-threaded process must not allocate memory
  // before exec.
  std::vector<char*> argv;
  for (std::string& text : argv_text)
    argv.push_back(&text[0]);
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& text : env_text)
    envp.push_back(&text[0]);
  envp.push_back(nullptr);

  int report[2];
  // Tells a successful exec from a failed one: success closes the child's end and the read below
  // gets 0 bytes, failure delivers the child's errno.
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid == 0) {
    close(report[0]);
    ExecChild(parent, report[1], argv.data(), envp.data());
  }
  // Must come before the read: while the parent itself holds a write end, the pipe never reports
  // its end.
  close(report[1]);
  int failure = 0;
  ssize_t got;
  do {
    got = read(report[0], &failure, sizeof(failure));
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  pid_ = pid;
  if (got > 0) {
    // The child exits right after its report, so this collects it and leaves no zombie.
    Reap(kStopTimeoutMs);
    pid_ = -1;
    *error = "cannot run " + program + ": " + std::strerror(failure);
    return false;
  }
  return true;
}

bool PilotSimProcess::WaitUntilServing(std::string* error) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // A child that has ended fails the start at once instead of using up the whole time limit.
    const int ended = Reap(0);
    if (ended != kStillRunning) {
      *error = "the simulator ended at start with " + std::to_string(ended);
      return false;
    }
    std::vector<std::string> lines;
    Json::Value info;
    // The pid check makes sure the answer comes from this child, not an older copy.
    if (Command("info", &lines) == "ok" && !lines.empty() && ParseJson(lines[0], &info) &&
        info["pid"].asInt() == pid_) {
      port_ = info["port"].asInt();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  *error = "the simulator did not answer within " + std::to_string(kStartTimeoutMs) + " ms";
  return false;
}

// Polls without blocking until the child ends or the limit passes. Clearing pid_ on collection
// matters: the system may reuse the number, and a later kill would hit a stranger.
int PilotSimProcess::Reap(int timeout_ms) {
  if (pid_ <= 0)
    return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return ResultOfWaitStatus(status);
    }
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    // Tested after waitpid, so a limit of 0 still checks once.
    if (std::chrono::steady_clock::now() >= deadline)
      return kStillRunning;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Asks with SIGTERM first and turns to SIGKILL only when the limit passes. The result shows which
// one worked: a simulator that had to be killed gives 137.
int PilotSimProcess::Stop() {
  if (!running())
    return -1;
  kill(pid_, SIGTERM);
  const int result = Reap(kStopTimeoutMs);
  if (result != kStillRunning)
    return result;
  return Kill();
}

int PilotSimProcess::Kill() {
  if (!running())
    return -1;
  kill(pid_, SIGKILL);
  const int result = Reap(kStopTimeoutMs);
  return result == kStillRunning ? -1 : result;
}

// Stop leaves port_ as it was, which lets Start ask for the same port.
bool PilotSimProcess::Restart(std::string* error) {
  Stop();
  return Start(error);
}

// Returns -1 both when the limit passes and when there is no child; after a time-out pid_ is kept,
// so the child can still be stopped.
int PilotSimProcess::WaitForExit(int timeout_ms) {
  const int result = Reap(timeout_ms);
  return result == kStillRunning ? -1 : result;
}

int PilotSimProcess::LivePort() {
  std::vector<std::string> lines;
  if (Command("info", &lines) != "ok" || lines.empty())
    return 0;
  const std::string key = "\"live_port\":";
  const size_t at = lines[0].find(key);
  return at == std::string::npos ? 0 : std::atoi(lines[0].c_str() + at + key.size());
}

// Returns the final line, or an empty string when connecting, sending or receiving fails. Lines
// that arrived before a failure stay in `lines`, so callers must check the result before using
// them.
std::string PilotSimProcess::Command(const std::string& line, std::vector<std::string>* lines) {
  std::string error;
  std::unique_ptr<vell::platform::LocalChannel> channel = vell::platform::LocalChannel::Connect(
      control_path(), vell::platform::LocalChannel::BusyPolicy::kFail, &error);
  if (!channel)
    return std::string();
  timeval timeout{kControlReceiveTimeoutSeconds, 0};
  setsockopt(channel->fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  const std::string request = line + "\n";
  if (!channel->Send(request.data(), request.size()))
    return std::string();
  std::string pending;
  char buffer[4096];
  for (;;) {
    size_t end;
    // One receive may bring several lines or part of one: "{}\no" yields the line "{}" and keeps
    // "o" until the rest arrives.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string reply_line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (IsFinalLine(reply_line))
        return reply_line;
      if (lines)
        lines->push_back(std::move(reply_line));
    }
    const ssize_t got = channel->Receive(buffer, sizeof(buffer));
    if (got <= 0)
      return std::string();
    pending.append(buffer, static_cast<size_t>(got));
  }
}

bool PilotSimProcess::Do(const std::string& line) {
  return Command(line).compare(0, 2, "ok") == 0;
}

// An empty result means either an empty journal or a failed command. Lines that do not parse are
// skipped.
std::vector<SimJournalEntry> PilotSimProcess::Journal() {
  std::vector<std::string> lines;
  std::vector<SimJournalEntry> entries;
  if (Command("journal", &lines).compare(0, 2, "ok") != 0)
    return entries;
  for (const std::string& line : lines) {
    Json::Value value;
    if (!ParseJson(line, &value))
      continue;
    SimJournalEntry entry;
    entry.seq = value["seq"].asInt64();
    entry.time_ms = value["time_ms"].asInt64();
    entry.connection = value["connection"].asInt();
    entry.method = value["method"].asString();
    entry.request = value["request"].asString();
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool PilotSimProcess::WaitForJournal(
    const std::function<bool(const std::vector<SimJournalEntry>&)>& done,
    int timeout_ms,
    std::vector<SimJournalEntry>* entries) {
  // Every round fetches the whole journal, so `done` judges the full list, which is empty if the
  // command failed. It runs at least once, even with a limit of 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::vector<SimJournalEntry> current = Journal();
    const bool met = done(current);
    if (entries)
      *entries = std::move(current);
    if (met)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
}

std::vector<SimConnectionState> PilotSimProcess::Connections() {
  std::vector<std::string> lines;
  std::vector<SimConnectionState> states;
  if (Command("connections", &lines) != "ok")
    return states;
  for (const std::string& line : lines) {
    Json::Value value;
    if (!ParseJson(line, &value))
      continue;
    SimConnectionState state;
    state.connection = value["connection"].asInt();
    state.eco_mode = value["eco_mode"].asBool();
    state.logged_in = value["logged_in"].asBool();
    states.push_back(state);
  }
  return states;
}

// Takes the connection of the last Login as control, then the next two higher connection numbers
// in the journal. With Logins on 1 and 4 and entries on 2, 3, 5 and 6, the session is control 4,
// document 5, command 6.
SimSession PilotSimProcess::LastSession() {
  const std::vector<SimJournalEntry> entries = Journal();
  SimSession session;
  for (const SimJournalEntry& entry : entries) {
    if (entry.method == "Login")
      session.control = entry.connection;
  }
  if (session.control == 0)
    return session;
  std::set<int> later;
  for (const SimJournalEntry& entry : entries) {
    if (entry.connection > session.control)
      later.insert(entry.connection);
  }
  auto next = later.begin();
  if (next != later.end())
    session.document = *next++;
  if (next != later.end())
    session.command = *next;
  return session;
}

// Cuts the values out of the text by position: 8 and 11 are the lengths of the two search keys. A
// hash of fewer than 16 characters gives false, though both outputs are already written by then.
bool PilotSimProcess::PageSum(const std::string& item, size_t* bytes, std::string* hash) {
  std::vector<std::string> lines;
  if (Command("page " + item, &lines).rfind("ok", 0) != 0 || lines.empty())
    return false;
  const std::string& line = lines[0];
  const size_t size_at = line.find("\"bytes\":");
  const size_t hash_at = line.find("\"fnv1a64\":\"");
  if (size_at == std::string::npos || hash_at == std::string::npos)
    return false;
  *bytes = std::strtoull(line.c_str() + size_at + 8, nullptr, 10);
  *hash = line.substr(hash_at + 11, 16);
  return hash->size() == 16;
}

// Zero-padded to 16 digits so that it compares directly with the hash from PageSum.
std::string Fnv1a64Hex(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char byte : bytes) {
    // Without the cast a byte such as 0xFF could be sign-extended and flip the upper 56 bits too.
    // The multiplication wraps modulo 2^64, as the hash requires.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::vector<SimJournalEntry> EntriesOf(const std::vector<SimJournalEntry>& entries,
                                       const std::string& method) {
  std::vector<SimJournalEntry> result;
  for (const SimJournalEntry& entry : entries) {
    if (entry.method == method)
      result.push_back(entry);
  }
  return result;
}

}  // namespace vell_test
