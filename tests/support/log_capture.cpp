/*
 * Routes the log sinks of three domains into one in-memory list while a capture object lives, then
 * puts the earlier sinks back. The sink is a static function, so it finds the living capture
 * through a global atomic pointer. Lines are added under the capture's mutex, and searches work on
 * a copy taken under it.
 */
#include "support/log_capture.h"

#include <atomic>
#include <thread>

namespace vell_test {
namespace {

std::atomic<ScopedLogCapture*> g_active{nullptr};
// Sink calls under way: a capture that ends waits for them, since a thread may have taken the
// capture's address just before it was cleared.
std::atomic<int> g_in_sink{0};

// Indexed in step with saved_: another domain also needs a larger saved_ and both loop bounds
// raised.
constexpr vell::LogDomain kDomains[] = {vell::LogDomain::kCore, vell::LogDomain::kAppBase,
                                        vell::LogDomain::kPilotClient};

}  // namespace

ScopedLogCapture::ScopedLogCapture() {
  g_active.store(this);
  for (int i = 0; i < 3; ++i) {
    saved_[i] = vell::GetLogSink(kDomains[i]);
    vell::SetLogSink(kDomains[i], &ScopedLogCapture::Sink);
  }
}

ScopedLogCapture::~ScopedLogCapture() {
  for (int i = 0; i < 3; ++i)
    vell::SetLogSink(kDomains[i], saved_[i]);
  g_active.store(nullptr);
  while (g_in_sink.load() != 0)
    std::this_thread::yield();
}

void ScopedLogCapture::Sink(const std::string& line, int& severity) {
  // Counted before the pointer is read; otherwise the destructor could see zero and finish while
  // this call still uses the capture.
  ++g_in_sink;
  if (ScopedLogCapture* self = g_active.load()) {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back({line, severity});
  }
  --g_in_sink;
}

std::vector<CapturedLine> ScopedLogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<CapturedLine> ScopedLogCapture::Matching(const std::string& needle) const {
  std::vector<CapturedLine> found;
  for (const CapturedLine& line : Lines()) {
    if (MessageOf(line.text).find(needle) != std::string::npos)
      found.push_back(line);
  }
  return found;
}

bool ScopedLogCapture::Contains(const std::string& needle) const {
  for (const CapturedLine& line : Lines()) {
    if (line.text.find(needle) != std::string::npos)
      return true;
  }
  return false;
}

void ScopedLogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::string MessageOf(const std::string& line) {
  // "[x(12)] hi" gives "hi".
  const size_t end = line.find(")] ");
  return end == std::string::npos ? line : line.substr(end + 3);
}

}  // namespace vell_test
