// Captures the log lines of every domain (core, app-base, device service client) while it
// lives, for tests that check what was logged. One capture at a time; lines from any thread.
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"

namespace vell_test {

struct CapturedLine {
  std::string text;  // the whole line, prefix included
  int severity;
};

class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<CapturedLine> Lines() const;
  // Lines whose message part (after the "] " of the prefix) contains `needle`.
  std::vector<CapturedLine> Matching(const std::string& needle) const;
  size_t Count(const std::string& needle) const { return Matching(needle).size(); }
  // Whether any captured line contains `needle` anywhere (prefix included).
  bool Contains(const std::string& needle) const;
  void Clear();

 private:
  static void Sink(const std::string& line, int& severity);

  mutable std::mutex mutex_;
  std::vector<CapturedLine> lines_;
  vell::LogSink saved_[3];
};

// The message part of a line: everything after the first ")] ".
std::string MessageOf(const std::string& line);

}  // namespace vell_test

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
