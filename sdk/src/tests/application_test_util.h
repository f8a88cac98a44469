// Test equipment for the application object: argument vectors that live until the process
// ends (the QApplication keeps them), and a host application object for the adopting mode.
// Header only; Qt main thread.
#ifndef SDK_SRC_TESTS_APPLICATION_TEST_UTIL_H_
#define SDK_SRC_TESTS_APPLICATION_TEST_UTIL_H_

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vell_test {

constexpr char kHostProgram[] = "/opt/classroom/vell-host";

// argc/argv of {kHostProgram, arguments...}. The texts and the vector live in a list that is
// never freed, so they outlive the application object, which is kept until exit.
struct HostArguments {
  int argc = 0;
  char** argv = nullptr;
};

struct ArgumentStore {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

inline HostArguments MakeArguments(const std::vector<std::string>& arguments) {
  static auto* stores = new std::vector<std::unique_ptr<ArgumentStore>>();
  stores->push_back(std::make_unique<ArgumentStore>());
  ArgumentStore& store = *stores->back();
  store.texts.push_back(kHostProgram);
  store.texts.insert(store.texts.end(), arguments.begin(), arguments.end());
  for (std::string& argument : store.texts)
    store.pointers.push_back(argument.data());
  store.pointers.push_back(nullptr);
  HostArguments result;
  result.argc = static_cast<int>(store.texts.size());
  result.argv = store.pointers.data();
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
