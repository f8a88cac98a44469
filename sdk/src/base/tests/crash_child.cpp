// Child program of the crash-report tests: holds a CrashReportHandler for the folder in argv[2]
// and then dies the way argv[1] names. Linked with its symbols exported so that the report's
// backtrace names the functions below.
//
//   crash_child segv|fpe|abort|overflow <folder> [ignored arguments...]
//   crash_child host-segv <folder> <result file>   own SA_SIGINFO handler installed first
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/crash_report_handler.h"

namespace {

const char* g_host_folder = nullptr;
const char* g_host_result = nullptr;
// The address the host-segv case writes to.
constexpr uintptr_t kHostFaultAddress = 0x40;

// True when the folder holds an entry whose name starts with "crash-". Async-signal-safe.
bool FolderHoldsReport(const char* folder) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  alignas(8) char buffer[4096];
  bool found = false;
  for (;;) {
    const long size = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
    if (size <= 0)
      break;
    for (long offset = 0; offset < size;) {
      const auto* reclen = reinterpret_cast<const unsigned short*>(buffer + offset + 16);
      const char* name = buffer + offset + 19;
      if (std::strncmp(name, "crash-", 6) == 0)
        found = true;
      offset += *reclen;
    }
  }
  close(fd);
  return found;
}

void HostHandler(int /*sig*/, siginfo_t* info, void* /*context*/) {
  char text[64];
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  int size = 0;
  const char* hex = "0123456789abcdef";
  text[size++] = '0';
  text[size++] = 'x';
  bool started = false;
  for (int shift = 60; shift >= 0; shift -= 4) {
    const unsigned digit = (address >> shift) & 0xf;
    if (digit != 0 || started || shift == 0) {
      text[size++] = hex[digit];
      started = true;
    }
  }
  text[size++] = ' ';
  const char* report = FolderHoldsReport(g_host_folder) ? "report-first" : "no-report";
  for (const char* p = report; *p; ++p)
    text[size++] = *p;
  text[size++] = '\n';
  const int fd = open(g_host_result, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (write(fd, text, static_cast<size_t>(size)) < 0) {
    }
    close(fd);
  }
  _exit(42);
}

}  // namespace

// Outside any namespace and not static, so the exported symbol names them in the backtrace.
// The sanitizer's own checks would catch these before the processor does.
__attribute__((noinline, no_sanitize("undefined"))) void CrashChildNullWrite() {
  volatile int* pointer = nullptr;
  *pointer = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int CrashChildDivideByZero(int divisor) {
  volatile int dividend = 7;
  return dividend / divisor;
}

// Called through a pointer, so the return address stays inside this function (after a call
// to a function known not to return, it would point at the next function's first byte).
__attribute__((noinline)) void CrashChildAbort() {
  void (*volatile abort_function)() = &std::abort;
  abort_function();
  std::fprintf(stderr, "abort returned\n");
}

// Never reached: the stack runs out first.
volatile int g_recurse_limit = std::numeric_limits<int>::max();

// Not a tail call (the result is used after the call), so every level takes stack.
__attribute__((noinline)) int CrashChildRecurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == g_recurse_limit)
    return 0;
  return CrashChildRecurse(depth + 1) + frame[0];
}

__attribute__((noinline, no_sanitize("undefined"))) void CrashChildWildWrite() {
  volatile int* pointer = reinterpret_cast<int*>(kHostFaultAddress);
  *pointer = 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: crash_child segv|fpe|abort|overflow|host-segv <folder> [...]\n");
    return 2;
  }
  // No core files from the deliberate crashes.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);

  const char* mode = argv[1];
  if (std::strcmp(mode, "host-segv") == 0) {
    if (argc < 4)
      return 2;
    g_host_folder = argv[2];
    g_host_result = argv[3];
    struct sigaction host {};
    host.sa_sigaction = &HostHandler;
    host.sa_flags = SA_SIGINFO;
    sigemptyset(&host.sa_mask);
    sigaction(SIGSEGV, &host, nullptr);
  }

  vell::CrashReportHandler handler(QString::fromLocal8Bit(argv[2]));
  if (std::strcmp(mode, "segv") == 0)
    CrashChildNullWrite();
  else if (std::strcmp(mode, "fpe") == 0)
    std::printf("%d\n", CrashChildDivideByZero(argc - 3 > 0 ? 0 : argc - 3));
  else if (std::strcmp(mode, "abort") == 0)
    CrashChildAbort();
  else if (std::strcmp(mode, "overflow") == 0)
    std::printf("%d\n", CrashChildRecurse(0));
  else if (std::strcmp(mode, "host-segv") == 0)
    CrashChildWildWrite();
  return 3;
}
