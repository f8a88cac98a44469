// Test equipment for the application object: argument vectors that live until the process
// ends (the QApplication keeps them), and a host application object for the adopting mode.
// Header only; Qt main thread.
#ifndef SDK_SRC_TESTS_APPLICATION_TEST_UTIL_H_
#define SDK_SRC_TESTS_APPLICATION_TEST_UTIL_H_

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

namespace vell_test {

constexpr char kHostProgram[] = "/opt/classroom/vell-host";

// argc/argv of {kHostProgram, arguments...}, never freed.
struct HostArguments {
  int argc = 0;
  char** argv = nullptr;
};

inline HostArguments MakeArguments(const std::vector<std::string>& arguments) {
  auto* storage = new std::vector<std::string>();
  storage->push_back(kHostProgram);
  storage->insert(storage->end(), arguments.begin(), arguments.end());
  auto* pointers = new std::vector<char*>();
  for (std::string& argument : *storage)
    pointers->push_back(argument.data());
  pointers->push_back(nullptr);
  HostArguments result;
  result.argc = static_cast<int>(storage->size());
  result.argv = pointers->data();
  return result;
}

// The host's own QApplication (offscreen), made from `arguments` and kept until exit.
inline QApplication* MakeHostApplication(const std::vector<std::string>& arguments) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static HostArguments host = MakeArguments(arguments);
  return new QApplication(host.argc, host.argv);
}

}  // namespace vell_test

#endif  // SDK_SRC_TESTS_APPLICATION_TEST_UTIL_H_
