// A child program for the process tests. It reports what it was given and how it runs, or stays
// alive until it is killed.
//
//   process_probe record <file> [args...]  writes its argv, environment and set-up, exits 0
//   process_probe sleep <file>             writes its pid, then waits for a signal
//   process_probe ignore-term <file>       the same, ignoring SIGTERM
//   process_probe group <file>             forks a grandchild in its own group, writes both pids
//   process_probe exit <code>              exits at once with that code
//
// Files are written under a temporary name and renamed, so a reader sees them whole.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

void WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
  }
  std::rename(temporary.c_str(), path.c_str());
}

// Descriptors open at start, not counting the one used to list them.
std::string OpenDescriptors() {
  std::string list;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return "?";
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
      continue;
    list += std::string(list.empty() ? "" : " ") + entry->d_name;
  }
  closedir(dir);
  return list;
}

std::string LinkOf(const char* path) {
  char target[4096];
  const ssize_t length = readlink(path, target, sizeof(target) - 1);
  return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

int Record(int argc, char** argv) {
  // Taken first, before anything here opens a descriptor.
  const std::string fds = OpenDescriptors();
  int death_signal = 0;
  prctl(PR_GET_PDEATHSIG, &death_signal);
  std::ostringstream out;
  for (int i = 0; i < argc; ++i)
    out << "arg=" << argv[i] << '\n';
  for (char** entry = environ; *entry; ++entry)
    out << "env=" << *entry << '\n';
  out << "fds=" << fds << '\n';
  out << "stdin=" << LinkOf("/proc/self/fd/0") << '\n';
  out << "pid=" << getpid() << '\n';
  out << "pgid=" << getpgid(0) << '\n';
  out << "sid=" << getsid(0) << '\n';
  out << "pdeathsig=" << death_signal << '\n';
  WriteWhole(argv[2], out.str());
  return 0;
}

[[noreturn]] void WaitForever() {
  for (;;)
    pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  const std::string mode = argv[1];
  if (mode == "record")
    return Record(argc, argv);
  if (mode == "exit")
    return std::atoi(argv[2]);
  if (mode == "ignore-term")
    signal(SIGTERM, SIG_IGN);
  if (mode == "group") {
    const pid_t grandchild = fork();
    if (grandchild == 0)
      WaitForever();
    WriteWhole(argv[2], std::to_string(getpid()) + " " + std::to_string(grandchild) + "\n");
    WaitForever();
  }
  if (mode == "sleep" || mode == "ignore-term") {
    WriteWhole(argv[2], std::to_string(getpid()) + "\n");
    WaitForever();
  }
  return 2;
}
