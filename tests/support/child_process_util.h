// Small helpers for tests that start real child processes: waiting for a file a child writes,
// reading process states from /proc, copying program files. Header only; any thread.
//
//   std::string pid_text;
//   ASSERT_TRUE(vell_test::WaitForFile(ready, &pid_text));
//   EXPECT_TRUE(vell_test::WaitUntilGone(std::stoi(pid_text)));
//   EXPECT_TRUE(vell_test::ZombieChildren().empty());
//
// Time limits here are hang guards, never speed checks.
#ifndef TESTS_SUPPORT_CHILD_PROCESS_UTIL_H_
#define TESTS_SUPPORT_CHILD_PROCESS_UTIL_H_

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vell_test {

constexpr std::chrono::seconds kChildHangGuard{20};

inline bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return true;
}

// Waits until `path` exists and reads it; false after the hang guard.
inline bool WaitForFile(const std::string& path,
                        std::string* text,
                        std::chrono::milliseconds limit = kChildHangGuard) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ReadWhole(path, text)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The state letter of /proc/PID/stat ('R', 'S', 'Z', ...), or '\0' when there is no such process.
inline char ProcessState(pid_t pid) {
  std::string line;
  if (!ReadWhole("/proc/" + std::to_string(pid) + "/stat", &line))
    return '\0';
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size())
    return '\0';
  return line[close + 2];
}

inline pid_t ParentOf(pid_t pid) {
  std::string line;
  if (!ReadWhole("/proc/" + std::to_string(pid) + "/stat", &line))
    return 0;
  const size_t close = line.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream fields(line.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// Alive and not a zombie.
inline bool IsRunning(pid_t pid) {
  const char state = ProcessState(pid);
  return state != '\0' && state != 'Z' && state != 'X';
}

// Waits until `pid` no longer runs (gone or a zombie); false after the hang guard.
inline bool WaitUntilGone(pid_t pid, std::chrono::milliseconds limit = kChildHangGuard) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (IsRunning(pid)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Children of this process that have ended and were never reaped.
inline std::vector<pid_t> ZombieChildren() {
  std::vector<pid_t> zombies;
  DIR* proc = opendir("/proc");
  if (!proc)
    return zombies;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid > 0 && ParentOf(pid) == getpid() && ProcessState(pid) == 'Z')
      zombies.push_back(pid);
  }
  closedir(proc);
  return zombies;
}

// Values of one key ("arg", "env", "fds", ...) of a record written by the test probe program
// (`process_probe record`), in order.
inline std::vector<std::string> ProbeRecordValues(const std::string& record,
                                                  const std::string& key) {
  std::vector<std::string> values;
  std::istringstream lines(record);
  std::string line;
  const std::string prefix = key + "=";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0)
      values.push_back(line.substr(prefix.size()));
  }
  return values;
}

inline std::string ProbeRecordValue(const std::string& record, const std::string& key) {
  const std::vector<std::string> values = ProbeRecordValues(record, key);
  return values.empty() ? std::string() : values.front();
}

// A separate copy of a program file (a new inode), executable.
inline bool CopyProgram(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out)
    return false;
  out << in.rdbuf();
  out.close();
  return out.good() && chmod(to.c_str(), 0755) == 0;
}

// What RunChild saw: the exit code (128 + the signal for a killed child) and the standard
// output.
struct ChildRun {
  int exit_code = -1;
  std::string output;
};

// Runs `argv` (argv[0] the program's path, no shell) with the test's environment and collects
// its standard output. `on_line` sees each output line as it comes, on a reader thread of its
// own; `while_running` is called with the child's pid every 20 ms on the calling thread until
// the child has ended.
inline ChildRun RunChild(std::vector<std::string> argv,
                         const std::function<void(pid_t)>& while_running = {},
                         const std::function<void(const std::string&)>& on_line = {}) {
  std::vector<char*> pointers;
  for (std::string& arg : argv)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  ChildRun run;
  int pipe_fds[2];
  if (argv.empty() || pipe(pipe_fds) != 0)
    return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return run;
  }
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    size_t line_start = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
      run.output.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = run.output.find('\n', line_start)) != std::string::npos;
           line_start = end + 1) {
        if (on_line)
          on_line(run.output.substr(line_start, end - line_start));
      }
    }
  });
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (while_running)
      while_running(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  close(pipe_fds[0]);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Runs this program again (/proc/self/exe) with `arguments`, sharing the standard output and
// error, and waits for it; true when it exited 0. For programs that run each part in a process
// of its own.
inline bool RunSelf(const std::string& name, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), name);
  std::vector<char*> pointers;
  for (std::string& arg : arguments)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::fflush(stdout);
  pid_t child = -1;
  int status = 0;
  return posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, pointers.data(), environ) == 0 &&
         waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vell_test

#endif  // TESTS_SUPPORT_CHILD_PROCESS_UTIL_H_
