/*
 * Builds each line in a LogMessage's own stream, prefix in the constructor and message afterwards,
 * and delivers it from the destructor. Sinks are looked up by domain at that last moment, so a
 * sink set while the message is being streamed still receives it.
 */
#include "base/logging.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <iomanip>

namespace vell {
namespace {

// Plain atomics with static storage: nothing to destroy, so a thread that logs while the
// process exits never touches freed memory.
std::atomic<LogSink> g_sinks[3];

std::atomic<LogSink>& Slot(LogDomain domain) {
  return g_sinks[static_cast<int>(domain)];
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\')
      base = p + 1;
  }
  return base;
}

}  // namespace

void SetLogSink(LogDomain domain, LogSink sink) {
  Slot(domain).store(sink, std::memory_order_release);
}

LogSink GetLogSink(LogDomain domain) {
  return Slot(domain).load(std::memory_order_acquire);
}

void LogSinkForwarder(const std::string& line, int& severity) {
  // The sink gets a copy, so a severity it changes does not reach the caller. Setting this
  // function as the core's own sink would make it call itself endlessly.
  int copy = severity;
  if (LogSink sink = GetLogSink(LogDomain::kCore))
    sink(line, copy);
}

const char* LogSeverityName(LogSeverity severity) {
  static const char* const kNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};
  // The unsigned cast turns negative values into large ones, so one comparison covers both ends.
  if (static_cast<unsigned>(severity) > 3u)
    return "UNKNOWN";
  return kNames[severity];
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity, LogDomain domain)
    : severity_(severity), domain_(domain), file_(file), line_(line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  stream_ << '[' << getpid() << ':';
  // The fill persists into the message, while setw covers one field and is repeated: 7 March
  // prints as 0307.
  stream_.fill('0');
  stream_ << std::setw(2) << local.tm_mon + 1 << std::setw(2) << local.tm_mday << '/'
          << std::setw(2) << local.tm_hour << std::setw(2) << local.tm_min << std::setw(2)
          << local.tm_sec << ':' << LogSeverityName(severity_) << ':' << BaseName(file_) << '('
          << line_ << ")] ";
}

LogMessage::~LogMessage() {
  LogSink sink = GetLogSink(domain_);
  if (sink && severity_ > kLogThreshold) {
    int severity = severity_;
    sink(stream_.str(), severity);
  }
}

}  // namespace vell
