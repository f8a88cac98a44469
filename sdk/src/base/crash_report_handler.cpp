#include "base/crash_report_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "base/build_stamp.h"
#include "base/logging.h"

namespace vell {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kMaxFrames = 64;
constexpr size_t kFolderCapacity = 4096;
// Room for the handler's own frames plus backtrace_symbols_fd on a crashed stack.
constexpr size_t kAltStackSize = 64 * 1024;

// Everything the handler reads is prepared at install time and never changes while the
// handlers are in place.
struct HandlerState {
  char folder[kFolderCapacity];
  bool folder_usable;
  struct sigaction previous[kSignalCount];
};

HandlerState g_state;
std::atomic<CrashReportHandler*> g_active{nullptr};
// Set while a report is being written: a thread that crashes meanwhile, or a fault inside the
// writing itself, goes straight to the hand-off.
std::atomic<bool> g_reporting{false};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// A fixed buffer filled with async-signal-safe formatting only.
class ReportLine {
 public:
  void Text(const char* text) {
    while (*text && size_ < sizeof(buffer_))
      buffer_[size_++] = *text++;
  }
  void Decimal(long long value) {
    char digits[24];
    int count = 0;
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
      digits[count++] = '-';
    while (count > 0 && size_ < sizeof(buffer_))
      buffer_[size_++] = digits[--count];
  }
  void Hex(uintptr_t value) {
    Text("0x");
    for (int shift = static_cast<int>(sizeof(value) * 8) - 4; shift >= 0; shift -= 4) {
      if (size_ < sizeof(buffer_))
        buffer_[size_++] = "0123456789abcdef"[(value >> shift) & 0xf];
    }
  }
  const char* data() const { return buffer_; }
  size_t size() const { return size_; }
  // Zero-terminated copy for use as a path; false when it does not fit.
  bool Terminate() {
    if (size_ >= sizeof(buffer_))
      return false;
    buffer_[size_] = '\0';
    return true;
  }

 private:
  char buffer_[kFolderCapacity + 64];
  size_t size_ = 0;
};

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void WriteReport(int sig, const siginfo_t* info) {
  if (!g_state.folder_usable)
    return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const pid_t pid = getpid();

  ReportLine path;
  path.Text(g_state.folder);
  path.Text("/crash-");
  path.Decimal(pid);
  path.Text("-");
  path.Decimal(now.tv_sec);
  path.Text(".txt");
  if (!path.Terminate())
    return;
  const int fd = open(path.data(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return;

  ReportLine text;
  text.Text("crash report\nsignal: ");
  text.Decimal(sig);
  text.Text(" (");
  text.Text(SignalName(sig));
  text.Text(")\ncode: ");
  text.Decimal(info ? info->si_code : 0);
  text.Text("\nfault address: ");
  text.Hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
  text.Text("\npid: ");
  text.Decimal(pid);
  text.Text("\nthread id: ");
  text.Decimal(static_cast<long long>(syscall(SYS_gettid)));
  text.Text("\ntime: ");
  text.Decimal(now.tv_sec);
  text.Text("\nlibrary version: ");
  text.Text(kVersionText);
  text.Text("\nbuild: ");
  text.Text(kBuildCommit);
  text.Text("\nbacktrace:\n");
  WriteAll(fd, text.data(), text.size());

  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
  close(fd);
}

int SignalIndex(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig)
      return i;
  }
  return -1;
}

void HandleFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  bool expected = false;
  if (g_reporting.compare_exchange_strong(expected, true)) {
    WriteReport(sig, info);
    g_reporting.store(false);
  }

  const int index = SignalIndex(sig);
  if (index >= 0)
    sigaction(sig, &g_state.previous[index], nullptr);
  else
    signal(sig, SIG_DFL);
  errno = saved_errno;

  // A fault the kernel raised comes back when the instruction runs again, now under the
  // previous action and with the original address. Anything sent (kill, raise, abort) is sent
  // again; it stays blocked until this handler returns.
  const bool kernel_fault = info != nullptr && info->si_code > 0 && sig != SIGABRT;
  if (!kernel_fault)
    raise(sig);
}

}  // namespace

QString CrashReportHandler::ExpandFolder(const QString& folder) {
  static const QRegularExpression kVariable(
      QStringLiteral(R"(\$\{([A-Za-z_][A-Za-z0-9_]*)\}|\$([A-Za-z_][A-Za-z0-9_]*))"));
  QString expanded;
  qsizetype last = 0;
  auto it = kVariable.globalMatch(folder);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    expanded += folder.mid(last, match.capturedStart() - last);
    const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    expanded += qEnvironmentVariable(name.toLocal8Bit().constData());
    last = match.capturedEnd();
  }
  expanded += folder.mid(last);
  if (expanded.size() > 1 &&
      (expanded.endsWith(QLatin1Char('/')) || expanded.endsWith(QLatin1Char('\\'))))
    expanded.chop(1);
  return expanded;
}

CrashReportHandler::CrashReportHandler(const QString& folder) : folder_(ExpandFolder(folder)) {
  CrashReportHandler* expected = nullptr;
  if (!g_active.compare_exchange_strong(expected, this)) {
    LOG(WARNING) << "crash report handler already installed, the folder "
                 << folder_.toLocal8Bit().constData() << " is not used";
    return;
  }

  const QByteArray path = QFile::encodeName(folder_);
  folder_usable_ = !path.isEmpty() && static_cast<size_t>(path.size()) < kFolderCapacity &&
                   QDir().mkpath(folder_);
  std::memset(g_state.folder, 0, sizeof(g_state.folder));
  if (folder_usable_)
    std::memcpy(g_state.folder, path.constData(), static_cast<size_t>(path.size()));
  else
    LOG(WARNING) << "crash report folder " << path.constData() << " cannot be made";
  g_state.folder_usable = folder_usable_;
  g_reporting.store(false);

  // The first call loads the unwinder; the handler must not be the one to do that.
  void* frames[4];
  backtrace(frames, 4);

  alt_stack_ = std::malloc(kAltStackSize);
  if (alt_stack_) {
    stack_t stack{};
    stack.ss_sp = alt_stack_;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, &previous_stack_) != 0) {
      std::free(alt_stack_);
      alt_stack_ = nullptr;
    }
  }

  struct sigaction action {};
  action.sa_sigaction = &HandleFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i)
    sigaction(kSignals[i], &action, &g_state.previous[i]);
  installed_ = true;
}

CrashReportHandler::~CrashReportHandler() {
  if (!installed_)
    return;
  for (int i = 0; i < kSignalCount; ++i)
    sigaction(kSignals[i], &g_state.previous[i], nullptr);
  if (alt_stack_) {
    stack_t current{};
    // Put the earlier stack back only when ours is still the thread's one.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == alt_stack_) {
      if (previous_stack_.ss_flags & SS_DISABLE) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
      } else {
        sigaltstack(&previous_stack_, nullptr);
      }
      std::free(alt_stack_);
    }
    // Otherwise the stack stays allocated: another party may still have it installed.
    alt_stack_ = nullptr;
  }
  g_state.folder_usable = false;
  g_active.store(nullptr);
}

}  // namespace vell
