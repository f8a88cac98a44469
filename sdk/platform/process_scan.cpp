/*
 * Walks /proc for processes of the same real user that run a given program file, and can signal
 * them and wait until they are gone. A match rests on the device and inode of the file or, once
 * the file was deleted or replaced, on the path the kernel still remembers. Each match keeps its
 * start time, which tells a process from a later one with the same pid. Processes may vanish at
 * any moment, so a failed read during the walk just drops the entry.
 */
#include "platform/process_scan.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process_job.h"

namespace vell {
namespace platform {
namespace {

// The kernel appends this to the exe link of a process whose program file has been removed.
constexpr char kDeletedSuffix[] = " (deleted)";

struct ProcStat {
  char state = '?';
  pid_t ppid = 0;
  pid_t pgrp = 0;
  unsigned long long start_time = 0;
};

struct Copy {
  pid_t pid;
  ProcStat stat;
};

// The program file we look for: its identity, and its resolved path for copies whose file has
// since been deleted (a rebuilt or reinstalled program).
struct ExecutableFile {
  bool has_identity = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
};

std::string ProcPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved)
    return std::string();
  std::string result(resolved);
  free(resolved);
  return result;
}

ExecutableFile Describe(const std::string& executable) {
  ExecutableFile file;
  struct stat info {};
  if (stat(executable.c_str(), &info) == 0) {
    file.has_identity = true;
    file.device = info.st_dev;
    file.inode = info.st_ino;
  }
  file.path = RealPath(executable);
  // A deleted file cannot be resolved, but its folder often can. For "build/app" with "build" at
  // /srv/build, the path becomes "/srv/build/app".
  if (file.path.empty()) {
    const size_t slash = executable.rfind('/');
    const std::string folder =
        RealPath(slash == std::string::npos ? "." : executable.substr(0, slash + 1));
    if (!folder.empty())
      file.path = folder + "/" + executable.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  return file;
}

// Fields of /proc/PID/stat; the command name in parentheses may itself hold blanks and ')'.
bool ReadStat(pid_t pid, ProcStat* out) {
  std::ifstream in(ProcPath(pid, "stat"));
  std::string line;
  if (!std::getline(in, line))
    return false;
  // Searching from the end copes with odd names: in "12 (a) b) S 1 12" the last ')' leaves " S 1
  // 12", which gives the state, parent and group.
  const size_t close = line.rfind(')');
  if (close == std::string::npos)
    return false;
  std::istringstream fields(line.substr(close + 1));
  ProcStat stat;
  fields >> stat.state >> stat.ppid >> stat.pgrp;
  std::string skipped;
  // Fields 6 to 21 lie between the group id and the start time.
  for (int i = 6; i <= 21; ++i)
    fields >> skipped;
  fields >> stat.start_time;
  // A short or malformed line makes one of the reads fail, and `out` is then left untouched.
  if (!fields)
    return false;
  *out = stat;
  return true;
}

bool ReadRealUid(pid_t pid, uid_t* uid) {
  std::ifstream in(ProcPath(pid, "status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "Uid:") != 0)
      continue;
    std::istringstream fields(line.substr(4));
    // The line lists several ids, and the first is the real one, which FindCopies compares with
    // getuid.
    unsigned long value = 0;
    if (!(fields >> value))
      return false;
    *uid = static_cast<uid_t>(value);
    return true;
  }
  return false;
}

bool Runs(pid_t pid, const ExecutableFile& file) {
  const std::string exe = ProcPath(pid, "exe");
  struct stat info {};
  // Comparing identity also finds copies started through another name or a link to the same file.
  if (file.has_identity && stat(exe.c_str(), &info) == 0 && info.st_dev == file.device &&
      info.st_ino == file.inode) {
    return true;
  }
  if (file.path.empty())
    return false;
  char target[4096];
  const ssize_t length = readlink(exe.c_str(), target, sizeof(target));
  // readlink adds no terminator, and a completely filled buffer may hold a cut-off path, so that
  // counts as no match.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(target))
    return false;
  const std::string link(target, static_cast<size_t>(length));
  const size_t suffix = sizeof(kDeletedSuffix) - 1;
  // Only deleted files are matched by path. After a rebuild the new file has another inode, yet an
  // old process still shows "/opt/app/pilot (deleted)" and is found for "/opt/app/pilot".
  return link.size() > suffix && link.compare(link.size() - suffix, suffix, kDeletedSuffix) == 0 &&
         link.compare(0, link.size() - suffix, file.path) == 0;
}

bool IsZombie(const ProcStat& stat) {
  return stat.state == 'Z' || stat.state == 'X';
}

std::vector<Copy> FindCopies(const std::string& executable) {
  std::vector<Copy> copies;
  const ExecutableFile file = Describe(executable);
  if (!file.has_identity && file.path.empty())
    return copies;
  DIR* proc = opendir("/proc");
  if (!proc)
    return copies;
  const pid_t self = getpid();
  const uid_t user = getuid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not processes: "self" yields 0, and a name with trailing letters
    // leaves `end` before the terminator.
    if (number <= 0 || *end != '\0')
      continue;
    const pid_t pid = static_cast<pid_t>(number);
    uid_t owner = 0;
    ProcStat stat;
    if (pid == self || !ReadRealUid(pid, &owner) || owner != user || !ReadStat(pid, &stat) ||
        IsZombie(stat) || !Runs(pid, file)) {
      continue;
    }
    copies.push_back(Copy{pid, stat});
  }
  closedir(proc);
  return copies;
}

// Gone: vanished, replaced by a newer process with the same pid, or a zombie (reaped here when it
// is our own child that no job holds).
bool IsGone(const Copy& copy) {
  ProcStat now;
  // A different start time means that the pid now belongs to a newer process, so the copy we knew
  // has ended.
  if (!ReadStat(copy.pid, &now) || now.start_time != copy.stat.start_time)
    return true;
  if (!IsZombie(now))
    return false;
  // A zombie child stays until it is waited for. One held by a job is left alone, because its job
  // still needs the pid to signal the group and to reap it.
  if (now.ppid == getpid() && !ProcessJob::IsHeld(copy.pid))
    waitpid(copy.pid, nullptr, WNOHANG);
  return true;
}

}  // namespace

std::vector<pid_t> FindCopiesOfExecutable(const std::string& executable) {
  std::vector<pid_t> pids;
  for (const Copy& copy : FindCopies(executable))
    pids.push_back(copy.pid);
  return pids;
}

// Sends one signal to each copy found and then polls until all have gone or the time is up.
// SIGTERM is not followed by SIGKILL, so a copy that ignores it makes the result false. When no
// copies are found the result is true at once.
bool EndCopiesOfExecutable(const std::string& executable,
                           bool force,
                           std::chrono::milliseconds bound) {
  std::vector<Copy> remaining = FindCopies(executable);
  const int signal_number = force ? SIGKILL : SIGTERM;
  for (const Copy& copy : remaining) {
    // The group is signalled only when the copy leads it, which also reaches its helpers.
    // Otherwise the group may contain unrelated processes, and the copy alone gets the signal.
    if (copy.stat.pgrp == copy.pid)
      kill(-copy.pid, signal_number);
    kill(copy.pid, signal_number);
  }

  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    for (size_t i = 0; i < remaining.size();) {
      if (IsGone(remaining[i])) {
        // The last entry fills the gap and `i` stays put, so the moved entry is checked next.
        remaining[i] = remaining.back();
        remaining.pop_back();
      } else {
        ++i;
      }
    }
    if (remaining.empty())
      return true;
    // Tested after the sweep, so even a bound of zero gets one check.
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kEndCopiesPoll);
  }
}

}  // namespace platform
}  // namespace vell
