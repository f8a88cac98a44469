// Test equipment for the facade pilot::Pilot: a peer that reads the members the recovery will
// replay, callback counters, the simulator started by the facade itself, and checks on the
// process's own threads.
#ifndef SDK_PILOT_CLIENT_TESTS_FACADE_TEST_SUPPORT_H_
#define SDK_PILOT_CLIENT_TESTS_FACADE_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ZClientManager.h"
#include "pilot.h"
#include "platform/thread_name.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"
#include "support/thread_names.h"
#include "thread/ZThreadBase.h"

namespace pilot {

// Friend of pilot::Pilot.
class PilotTestPeer {
 public:
  explicit PilotTestPeer(Pilot* pilot) : pilot_(pilot) {}

  std::string session_id() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return pilot_->session_id_;
  }
  DeviceMode device_mode() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return pilot_->device_mode_;
  }
  bool layout_requested() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return pilot_->layout_requested_;
  }
  LayoutParam saved_layout_param() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return pilot_->saved_layout_param_;
  }
  bool patrol_live() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return pilot_->patrol_live_;
  }
  std::vector<int32_t> patrol_param() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return {pilot_->patrol_param_.row_space, pilot_->patrol_param_.col_space,
            pilot_->patrol_param_.bgd_color};
  }
  int32_t mark_type() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return pilot_->mark_parameters_.type;
  }
  std::string client_data() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return pilot_->client_data_;
  }
  ClientVersion client_version() {
    std::lock_guard<std::mutex> lock(pilot_->mutex_);
    return pilot_->client_version_;
  }

  // The eco-mode idle threshold (100-ns ticks) that the latest Connect handed to the registry.
  static int64_t eco_idle_threshold() {
    return ZClientManager::Instance()->eco_idle_threshold_.load();
  }

  // The control connection's on-disconnected function, called the way its loss detection
  // calls it.
  static void OnServiceCrashed(void* user_data) { Pilot::OnServiceCrashed(user_data); }

 private:
  Pilot* const pilot_;
};

namespace facade_test {

constexpr char kHost[] = "127.0.0.1";
constexpr uint16_t kPort = 7749;
constexpr char kDefaultPassword[] = "61730482";
// The facade's lines at the start and at the end of a recovery (the first is a prefix of the
// second).
constexpr char kRestartLine[] = "detect pilot.exe was crashed restart it now";
constexpr char kSucceedLine[] = "detect pilot.exe was crashed restart it now succeed";

inline std::string ServiceFolder() {
  return vell_test::BinDir() + "/pilot";
}

// What reached the callback table; the entries run on the client's threads.
struct Events {
  static std::atomic<int>& devices() {
    static std::atomic<int> count{0};
    return count;
  }
  static std::atomic<int>& frames() {
    static std::atomic<int> count{0};
    return count;
  }
  static std::atomic<int>& documents() {
    static std::atomic<int> count{0};
    return count;
  }
  static std::atomic<bool>& allow_eco() {
    static std::atomic<bool> allow{false};
    return allow;
  }

  static NotifyCallbacks Table() {
    NotifyCallbacks callbacks;
    callbacks.on_devices = [](const std::vector<Device>* list) {
      if (!list->empty())
        ++devices();
    };
    callbacks.on_video_frame = [](const IpcFrame*) { ++frames(); };
    callbacks.on_documents = [](const std::vector<SDocumentInfo>* list) {
      documents() += static_cast<int>(list->size());
    };
    callbacks.can_enter_eco_mode = [] { return allow_eco().load(); };
    return callbacks;
  }
};

// Writes `json` to a scenario file in the test's private folder and points the simulator
// that the facade starts at it.
inline void UseScenario(const std::string& json) {
  const std::string path = vell_test::IsolationRoot() + "/scenario.json";
  std::ofstream(path) << json;
  setenv("PENDRAKEL_VELL_SIM_SCENARIO", path.c_str(), 1);
}

// Polls `done` every 20 ms for at most `timeout_ms` (a hang guard, not a speed bound).
inline bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// How many threads of this process carry the system name of `full_name`.
inline int CountThreadsNamed(const std::string& full_name) {
  const std::vector<std::string> names = vell_test::ThreadNames();
  if (names.empty())
    return -1;  // the folder could not be read: a process has at least one thread
  return static_cast<int>(
      std::count(names.begin(), names.end(), vell::platform::SystemThreadName(full_name)));
}

// The workers of each poll thread kind, counted by name: documents (four workers), capture
// state, function keys, layout.
inline std::vector<int> PollWorkers() {
  int documents = 0;
  for (int i = 0; i < 4; ++i)
    documents +=
        CountThreadsNamed("Thread::" + KindName(kThreadKindDocuments) + "@" + std::to_string(i));
  std::vector<int> counts = {documents};
  for (int32_t kind : {kThreadKindCaptureState, kThreadKindCommand, kThreadKindLayout})
    counts.push_back(CountThreadsNamed("Thread::" + KindName(kind)));
  return counts;
}

inline bool ProcessGone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// The pid the simulator reports through its control socket, or -1.
inline pid_t SimPid(vell_test::PilotSimProcess* sim) {
  std::vector<std::string> lines;
  if (sim->Command("info", &lines) != "ok" || lines.empty())
    return -1;
  const std::string& info = lines[0];
  const size_t at = info.find("\"pid\":");
  return at == std::string::npos ? -1 : static_cast<pid_t>(atoi(info.c_str() + at + 6));
}

// No captured line shows `secret`.
inline void ExpectNoLineShows(const vell_test::ScopedLogCapture& capture,
                              const std::string& secret) {
  for (const vell_test::CapturedLine& line : capture.Lines())
    EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

// The journal entries after `from` (a seq) of one connection, Ping left out.
inline std::vector<vell_test::SimJournalEntry>
CallsOn(const std::vector<vell_test::SimJournalEntry>& entries, int connection, int64_t from = 0) {
  std::vector<vell_test::SimJournalEntry> calls;
  for (const vell_test::SimJournalEntry& entry : entries) {
    if (entry.connection == connection && entry.method != "Ping" && entry.seq >= from)
      calls.push_back(entry);
  }
  return calls;
}

inline int64_t NextSeq(vell_test::PilotSimProcess* sim) {
  const std::vector<vell_test::SimJournalEntry> entries = sim->Journal();
  return entries.empty() ? 0 : entries.back().seq + 1;
}

// A marking request of one answer, as a teacher's answer sheet would give it.
inline MarkDocumentParameters SomeMarking() {
  MarkDocumentParameter answer;
  answer.answer_no = 3;
  answer.standard_answer = "B";
  answer.answer_polygon = {{1, 2}, {30, 2}, {30, 40}};
  answer.answer_type = 1;
  MarkDocumentParameters marking;
  marking.type = 1;
  marking.parameters = {answer};
  return marking;
}

}  // namespace facade_test
}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_TESTS_FACADE_TEST_SUPPORT_H_
