// The library's one logging facility: a stream-style log line with a fixed prefix.
//
//   LOG(WARNING) << "client " << host << " is disconnected with server";
//   CHECK(rect.isValid()) << "while fitting";
//
// Each line is "[pid:MMDD/HHMMSS:SEVERITY:file(line)] message" (local time) and goes, when the
// statement ends, to the sink of its domain. Three layers carry the facility, each with a sink
// slot of its own: the core, the app-base layer and the device service client. A translation
// unit logs into the domain named by VELL_LOG_DOMAIN (the build sets it per target), the core
// by default. Without a sink the line is built and dropped. FATAL lines stop nothing: the code
// after a failed CHECK carries on with the values it has.
//
// Thread safety: a LogMessage belongs to the thread that made it; sinks are called on the
// logging thread, possibly from several threads at once. Sink slots are written before the
// library's threads start and are never freed.
#ifndef SDK_SRC_BASE_LOGGING_H_
#define SDK_SRC_BASE_LOGGING_H_

#include <sstream>
#include <string>

namespace vell {

using LogSeverity = int;
constexpr LogSeverity LOG_INFO = 0;
constexpr LogSeverity LOG_WARNING = 1;
constexpr LogSeverity LOG_ERROR = 2;
constexpr LogSeverity LOG_FATAL = 3;

// Lines whose severity is greater than this are delivered.
constexpr LogSeverity kLogThreshold = -1;

// Receives each finished line (prefix and message, no line end) and its severity.
using LogSink = void (*)(const std::string& line, int& severity);

enum class LogDomain { kCore = 0, kAppBase = 1, kPilotClient = 2 };

void SetLogSink(LogDomain domain, LogSink sink);
LogSink GetLogSink(LogDomain domain);

// Hands a line to the core's sink; the app-base layer and the device service client point
// their own slots here so every line of the process reaches the same host callback.
void LogSinkForwarder(const std::string& line, int& severity);

// "INFO", "WARNING", "ERROR", "FATAL", or "UNKNOWN" for anything else.
const char* LogSeverityName(LogSeverity severity);

class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity,
             LogDomain domain = LogDomain::kCore);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  std::ostream& stream() { return stream_; }

 private:
  LogSeverity severity_;
  LogDomain domain_;
  const char* file_;
  int line_;
  std::ostringstream stream_;
};

// Lets CHECK be one expression whose streamed part is evaluated only when the check fails.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

}  // namespace vell

#ifndef VELL_LOG_DOMAIN
#define VELL_LOG_DOMAIN ::vell::LogDomain::kCore
#endif

#define LOG_SEV(severity) \
  ::vell::LogMessage(__FILE__, __LINE__, (severity), VELL_LOG_DOMAIN).stream()
#define LOG(severity) LOG_SEV(::vell::LOG_##severity)

#define CHECK(condition)                  \
  (condition) ? static_cast<void>(0)      \
              : ::vell::LogMessageVoidify() & LOG(FATAL) << "Check failed: " #condition ". "

#endif  // SDK_SRC_BASE_LOGGING_H_
