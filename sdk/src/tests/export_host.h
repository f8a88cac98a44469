// What the export tests' hosts share: a thread-safe log recorder that lives until the process
// ends (lines still come while the library stops at exit), waits on it, the host's own
// QApplication for mode 1, and a client of the device service simulator's control socket (the
// service the library starts from <bin>/pilot runs in the test's private IPC folder).
//
//   vell_config config = vell_test::ExportHostConfig(1);
//   size_t mark = vell_test::LogMark();
//   ... vell_ui_set_item_name(...) ...
//   EXPECT_TRUE(vell_test::LoggedSince(mark, "item name is empty"));
//   auto calls = vell_test::JournalMethods();  // "Login", "GetDeskLayout", ...
//
// Header-only; any thread.
#ifndef SDK_SRC_TESTS_EXPORT_HOST_H_
#define SDK_SRC_TESTS_EXPORT_HOST_H_

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vell/vell.h>

#include "support/test_isolation.h"

namespace vell_test {

struct ExportHostRecord {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<int32_t> states;
  int layouts = 0;                            // layout callbacks so far
  std::vector<std::string> layout_ids;        // the ids of the last layout callback
  std::vector<std::string> capture_task_ids;  // the task ids of every capture-tasks callback
  std::vector<std::string> capture_item_ids;  // and their item ids, in callback order
};

inline ExportHostRecord& HostRecord() {
  static ExportHostRecord* const record = new ExportHostRecord();
  return *record;
}

inline void RecordLogLine(const char* line, int32_t) {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  HostRecord().lines.emplace_back(line);
}

inline void RecordState(vell_state state, void*) {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  HostRecord().states.push_back(state);
}

inline void RecordLayout(const vell_id_t* ids, unsigned count, void*) {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  ++HostRecord().layouts;
  HostRecord().layout_ids.clear();
  for (unsigned i = 0; i < count; ++i)
    HostRecord().layout_ids.emplace_back(ids[i].id, strnlen(ids[i].id, sizeof(ids[i].id)));
}

inline std::vector<std::string> LayoutIds() {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  return HostRecord().layout_ids;
}

inline std::vector<std::string> CaptureItemIds() {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  return HostRecord().capture_item_ids;
}

inline void RecordCaptureTasks(const vell_id_t*,
                               const vell_capture_task_record* tasks,
                               unsigned count,
                               void*) {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  for (unsigned i = 0; i < count; ++i) {
    HostRecord().capture_item_ids.emplace_back(tasks[i].item_id.id,
                                               strnlen(tasks[i].item_id.id, 32));
    HostRecord().capture_task_ids.emplace_back(tasks[i].task_id.id,
                                               strnlen(tasks[i].task_id.id, 32));
  }
}

inline int LayoutCount() {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  return HostRecord().layouts;
}

inline size_t LogMark() {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  return HostRecord().lines.size();
}

// The lines logged since `mark` that contain `part`, in order.
inline std::vector<std::string> LinesSince(size_t mark, const std::string& part) {
  std::lock_guard<std::mutex> lock(HostRecord().mutex);
  std::vector<std::string> found;
  for (size_t i = mark; i < HostRecord().lines.size(); ++i) {
    if (HostRecord().lines[i].find(part) != std::string::npos)
      found.push_back(HostRecord().lines[i]);
  }
  return found;
}

inline bool LoggedSince(size_t mark, const std::string& part) {
  return !LinesSince(mark, part).empty();
}

// Polls `done` until it holds; false after `limit_ms` (a hang guard, never a timing check).
inline bool WaitUntil(const std::function<bool()>& done, int limit_ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    if (QCoreApplication* app = QCoreApplication::instance()) {
      if (QThread::currentThread() == app->thread())
        QCoreApplication::processEvents();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline bool WaitForState(int32_t state) {
  return WaitUntil([state] {
    std::lock_guard<std::mutex> lock(HostRecord().mutex);
    for (int32_t seen : HostRecord().states) {
      if (seen == state)
        return true;
    }
    return false;
  });
}

// A block with the recorders; the service comes from <bin>/pilot.
inline vell_config ExportHostConfig(int32_t mode) {
  static const std::string* const folder = new std::string(BinDir() + "/pilot");
  vell_config config;
  std::memset(&config, 0, sizeof(config));
  config.mode = mode;
  config.preferred_device_mode = 1;
  config.state_callback = &RecordState;
  config.log_callback = &RecordLogLine;
  config.layout_callback = &RecordLayout;
  config.capture_tasks_callback = &RecordCaptureTasks;
  config.service_directory = folder->c_str();
  return config;
}

// vell_ui_create_window's parameters: the window at (x, y, width, height) in its parent, shown
// unless `hidden`; the parent as a host widget and/or a native handle.
inline vell_window_parameters WindowParameters(int x,
                                               int y,
                                               int width,
                                               int height,
                                               uint8_t hidden = 0,
                                               QObject* parent_widget = nullptr,
                                               uintptr_t parent_window = 0) {
  vell_window_parameters parameters;
  std::memset(&parameters, 0, sizeof(parameters));
  parameters.parent_widget = parent_widget;
  parameters.parent_window = reinterpret_cast<void*>(parent_window);
  parameters.x = x;
  parameters.y = y;
  parameters.width = width;
  parameters.height = height;
  parameters.hidden = hidden;
  return parameters;
}

// Writes `json` as the scenario of the simulator that the library starts (a file in the test's
// IPC folder) and names it in the environment the service inherits.
inline void UseSimScenario(const std::string& file_name, const std::string& json) {
  const std::string path = IpcDir() + "/" + file_name;
  std::ofstream(path) << json;
  setenv("PENDRAKEL_VELL_SIM_SCENARIO", path.c_str(), 1);
}

// The host's own QApplication (offscreen) for mode 1.
inline std::unique_ptr<QApplication> MakeModeOneApplication() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char program[] = "host";
  static char* argv[] = {program, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

// One control command to the simulator; the reply lines before the final "ok"/"error" line
// go into `lines`. Empty when the socket cannot be reached.
inline std::string SimCommand(const std::string& command, std::vector<std::string>* lines) {
  const std::string path = IpcDir() + "/vell.pilot-sim.control";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0)
    return std::string();
  sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return std::string();
  }
  const std::string line = command + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    close(fd);
    return std::string();
  }
  std::string pending;
  std::string final_line;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got <= 0)
      break;
    pending.append(buffer, static_cast<size_t>(got));
    size_t end;
    bool finished = false;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string reply = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (reply.rfind("ok", 0) == 0 || reply.rfind("error", 0) == 0) {
        final_line = reply;
        finished = true;
        break;
      }
      if (lines)
        lines->push_back(reply);
    }
    if (finished)
      break;
  }
  close(fd);
  return final_line;
}

// The journal's entries as their JSON lines.
inline std::vector<std::string> JournalLines() {
  std::vector<std::string> lines;
  SimCommand("journal", &lines);
  return lines;
}

// The method names of the journal, in call order.
inline std::vector<std::string> JournalMethods() {
  std::vector<std::string> methods;
  for (const std::string& line : JournalLines()) {
    const std::string key = "\"method\":\"";
    const size_t at = line.find(key);
    if (at == std::string::npos)
      continue;
    const size_t from = at + key.size();
    methods.push_back(line.substr(from, line.find('"', from) - from));
  }
  return methods;
}

inline size_t JournalCount(const std::string& method) {
  size_t count = 0;
  for (const std::string& name : JournalMethods()) {
    if (name == method)
      ++count;
  }
  return count;
}

// The request text of every journal entry of `method`, in call order.
inline std::vector<std::string> JournalRequests(const std::string& method) {
  std::vector<std::string> requests;
  for (const std::string& line : JournalLines()) {
    if (line.find("\"method\":\"" + method + "\"") != std::string::npos)
      requests.push_back(line);
  }
  return requests;
}

}  // namespace vell_test

#endif  // SDK_SRC_TESTS_EXPORT_HOST_H_
