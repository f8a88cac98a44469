// Test equipment for in-process hosts of the Qt-side host: the host's QApplication, a block
// whose state and log callbacks record what they get (the records outlive the test: lines come
// at exit too), and the service folder the start-up launches from. Header only.
#ifndef SDK_SRC_TESTS_QT_SIDE_HOST_TEST_UTIL_H_
#define SDK_SRC_TESTS_QT_SIDE_HOST_TEST_UTIL_H_

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_isolation.h"
#include "vell/vell.h"

namespace vell {

inline std::string ServiceFolder() {
  return vell_test::BinDir() + "/pilot";
}

inline std::unique_ptr<QApplication> MakeHostApplication() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char program[] = "host";
  static char* argv[] = {program, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

struct HostRecord {
  std::mutex mutex;
  std::vector<int32_t> states;
  std::vector<std::string> lines;
};

inline HostRecord& Record() {
  static HostRecord* const record = new HostRecord();
  return *record;
}

inline void OnState(vell_state state, void*) {
  std::lock_guard<std::mutex> lock(Record().mutex);
  Record().states.push_back(state);
}

inline void OnLog(const char* line, int32_t) {
  std::lock_guard<std::mutex> lock(Record().mutex);
  Record().lines.emplace_back(line);
}

inline std::vector<int32_t> States() {
  std::lock_guard<std::mutex> lock(Record().mutex);
  return Record().states;
}

inline bool Logged(const std::string& part) {
  std::lock_guard<std::mutex> lock(Record().mutex);
  for (const std::string& line : Record().lines) {
    if (line.find(part) != std::string::npos)
      return true;
  }
  return false;
}

inline vell_config HostConfig(int32_t mode) {
  static const std::string folder = ServiceFolder();
  vell_config config;
  std::memset(&config, 0, sizeof(config));
  config.mode = mode;
  config.state_callback = &OnState;
  config.log_callback = &OnLog;
  config.service_directory = folder.c_str();
  return config;
}

}  // namespace vell

#endif  // SDK_SRC_TESTS_QT_SIDE_HOST_TEST_UTIL_H_
