// Hosts of libvell.so starting and stopping the library, each case its own process (the
// library starts once per process): a mode-1 host in C++ with its own QApplication, and C hosts
// (c_host.c) of the own-thread modes. The library starts the device service beside itself
// (<bin>/pilot/pilot.exe) unless the block names another folder. Every wait is a hang guard;
// the whole process, exit included, runs under an alarm.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <vell/vell.h>

#include "support/test_isolation.h"
#include "support/thread_names.h"
#include "tests/c_host.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr unsigned kProcessAlarmSeconds = 100;
constexpr char kExitLine[] = "vell_ui_thread exit.";

using vell_test::ThreadNames;

bool HasThread(const std::string& name) {
  const std::vector<std::string> names = ThreadNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether no thread of this name is left. A joined thread has ended, but the kernel drops its
// task entry a moment later, so a bounded wait covers that moment.
bool ThreadGone(const std::string& name) {
  for (int i = 0; i < 1000 && HasThread(name); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !HasThread(name);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Argument vectors that live until the process ends (the host's QApplication and the library
// keep them), reachable from a list that is never freed.
struct ArgumentStore {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

char** LeakedArguments(const std::vector<std::string>& arguments, int* argc) {
  static auto* const stores = new std::vector<std::unique_ptr<ArgumentStore>>();
  stores->push_back(std::make_unique<ArgumentStore>());
  ArgumentStore& store = *stores->back();
  store.texts = arguments;
  for (std::string& text : store.texts)
    store.pointers.push_back(text.data());
  store.pointers.push_back(nullptr);
  *argc = static_cast<int>(store.texts.size());
  return store.pointers.data();
}

// The host's own QApplication (offscreen), with the library's options in its arguments.
std::unique_ptr<QApplication> MakeHostApplication(const std::vector<std::string>& arguments) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 0;
  char** argv = LeakedArguments(arguments, &argc);
  return std::make_unique<QApplication>(argc, argv);
}

// The states reported so far, in order, each with the user pointer it came with.
std::vector<int32_t> ReportedStates(std::vector<void*>* users = nullptr) {
  std::vector<int32_t> states;
  for (int i = 0; i < c_host_state_count(); ++i) {
    void* user = nullptr;
    states.push_back(c_host_state_at(i, &user));
    if (users)
      users->push_back(user);
  }
  return states;
}

// The device service process started from `program`, or 0.
pid_t ProcessRunning(const std::string& program) {
  DIR* proc = opendir("/proc");
  if (!proc)
    return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0)
      continue;
    char target[4096] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == program) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

class LifecycleTest : public testing::Test {
 protected:
  // A hang anywhere, also in the exit after the test, ends the process with a failure.
  void SetUp() override {
    alarm(kProcessAlarmSeconds);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

// Refusals before anything started: nothing runs afterwards, not even the callback thread.
TEST_F(LifecycleTest, RefusalsBeforeAStartStartNothing) {
  const size_t threads = ThreadNames().size();
  vell_config mode1 = c_host_config(1, 0, nullptr);
  struct Case {
    const char* what;
    vell_status (*call)(vell_config*);
    vell_status expected;
  } const cases[] = {
      {"null block", [](vell_config*) { return vell_init(nullptr); }, VELL_STATUS_INVALID_ARGUMENT},
      {"mode 1 without QApplication", [](vell_config* c) { return vell_init(c); },
       VELL_STATUS_NO_APPLICATION},
      {"vell_uninit before vell_init", [](vell_config*) { return vell_uninit(); },
       VELL_STATUS_NOT_RUNNING},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(&mode1), c.expected) << c.what;
    EXPECT_EQ(vell_get_state(), VELL_STATE_STOPPED) << c.what;
    EXPECT_EQ(ThreadNames().size(), threads) << c.what;
  }
  EXPECT_EQ(c_host_state_count(), 0);
  EXPECT_EQ(c_host_log_count(), 0);
}

TEST_F(LifecycleTest, ModeOneFromASecondThreadIsRefused) {
  std::unique_ptr<QApplication> app = MakeHostApplication({"host"});
  vell_config config = c_host_config(1, 0, nullptr);
  vell_status result = -1;
  std::thread other([&] { result = vell_init(&config); });
  other.join();
  EXPECT_EQ(result, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(vell_get_state(), VELL_STATE_STOPPED);
  EXPECT_EQ(c_host_state_count(), 0);
}

// Mode 1: a start, a refused second start that changes nothing, the stop, a second stop, and a
// later start in mode 0 refused at once. The host exits after vell_uninit.
TEST_F(LifecycleTest, ModeOneStartsStopsAndStartsOncePerProcess) {
  std::unique_ptr<QApplication> app = MakeHostApplication({"host"});
  vell_config config = c_host_config(1, 0, nullptr);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  ASSERT_TRUE(c_host_wait_state(VELL_STATE_RUNNING, kWaitMs));
  EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);

  // A second start with another user and no callbacks: refused, the stored block stays.
  int other_user = 0;
  vell_config second = c_host_config(1, 0, nullptr);
  second.user = &other_user;
  second.state_callback = nullptr;
  EXPECT_EQ(vell_init(&second), VELL_STATUS_INVALID_STATE);
  EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);

  // The log callback got the lines of the core and of the device service client, prefixed and
  // without line ends (the facade's own domain is checked in-process: it logs only failures).
  char line[1024] = {};
  ASSERT_TRUE(c_host_find_log("command line arguments", line, sizeof(line)));
  EXPECT_EQ(line[0], '[') << line;
  EXPECT_NE(std::string(line).find(":INFO:application.cpp("), std::string::npos) << line;
  EXPECT_TRUE(c_host_find_log(":pilot.cpp(", nullptr, 0));
  EXPECT_FALSE(c_host_log_has_line_end());

  // Stopping from another thread than the application's is refused.
  vell_status off_thread = -1;
  std::thread other([&] { off_thread = vell_uninit(); });
  other.join();
  EXPECT_EQ(off_thread, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);

  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  // State 0 came before vell_uninit returned, still with the first block's callback and user.
  std::vector<void*> users;
  EXPECT_EQ(ReportedStates(&users), (std::vector<int32_t>{1, 4, 0}));
  for (void* user : users)
    EXPECT_EQ(user, c_host_user());
  EXPECT_EQ(vell_uninit(), VELL_STATUS_NOT_RUNNING);

  vell_config own = c_host_config(0, 0, nullptr);
  EXPECT_EQ(vell_init(&own), VELL_STATUS_INVALID_STATE);
  EXPECT_EQ(vell_get_state(), VELL_STATE_STOPPED);
  EXPECT_FALSE(HasThread("vell_ui_thread"));
}

TEST_F(LifecycleTest, ModeOneWithAnEmptyCidFailsTheStart) {
  std::unique_ptr<QApplication> app = MakeHostApplication({"host", "--cid="});
  vell_config config = c_host_config(1, 0, nullptr);
  EXPECT_EQ(vell_init(&config), VELL_STATUS_START_FAILED);
  EXPECT_EQ(vell_get_state(), VELL_STATE_FAILED);
  // The callback thread was stopped after delivering what the failed start queued.
  EXPECT_EQ(ReportedStates(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(vell_init(&config), VELL_STATUS_INVALID_STATE);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_NOT_RUNNING);
}

// The host destroys its QApplication while the library runs, and exits without vell_uninit.
TEST_F(LifecycleTest, ModeOneHostDestroyingItsApplicationTearsTheLibraryDown) {
  std::unique_ptr<QApplication> app = MakeHostApplication({"host"});
  vell_config config = c_host_config(1, 0, nullptr);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  ASSERT_TRUE(c_host_wait_state(VELL_STATE_RUNNING, kWaitMs));
  app.reset();
  ASSERT_TRUE(c_host_wait_state(VELL_STATE_STOPPED, kWaitMs));
  EXPECT_EQ(vell_get_state(), VELL_STATE_STOPPED);
  EXPECT_EQ(ReportedStates(), (std::vector<int32_t>{1, 4, 0}));
}

// Own-thread modes (C host): the named thread, a refused second start that changes nothing,
// and a stop that returns after the thread is gone.
class OwnThreadLifecycleTest : public LifecycleTest, public testing::WithParamInterface<int> {};

TEST_P(OwnThreadLifecycleTest, StartsOnItsOwnNamedThreadAndStops) {
  ASSERT_FALSE(HasThread("vell_ui_thread"));
  int argc = 0;
  char** argv = LeakedArguments({"host"}, &argc);
  vell_config config = c_host_config(GetParam(), argc, argv);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);
  ASSERT_TRUE(c_host_wait_state(VELL_STATE_RUNNING, kWaitMs));
  EXPECT_TRUE(HasThread("vell_ui_thread"));

  int other_user = 0;
  vell_config second = config;
  second.user = &other_user;
  EXPECT_EQ(vell_init(&second), VELL_STATUS_ALREADY_INITIALIZED);
  EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);

  testing::internal::CaptureStdout();
  const vell_status stopped = vell_uninit();
  const bool thread_left = !ThreadGone("vell_ui_thread");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(stopped, VELL_STATUS_OK);
  EXPECT_FALSE(thread_left);
  EXPECT_EQ(CountOf(out, kExitLine), 1u) << out;
  std::vector<void*> users;
  EXPECT_EQ(ReportedStates(&users), (std::vector<int32_t>{1, 4, 0}));
  for (void* user : users)
    EXPECT_EQ(user, c_host_user());
  EXPECT_EQ(vell_get_state(), VELL_STATE_STOPPED);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_NOT_RUNNING);
  EXPECT_EQ(vell_init(&config), VELL_STATUS_ALREADY_INITIALIZED);
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         OwnThreadLifecycleTest,
                         testing::Values(0, 3),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

TEST_F(LifecycleTest, ModeZeroWithAnEmptyCidReportsTheFailureByState) {
  int argc = 0;
  char** argv = LeakedArguments({"host", "--cid="}, &argc);
  vell_config config = c_host_config(0, argc, argv);
  EXPECT_EQ(vell_init(&config), VELL_STATUS_OK);
  EXPECT_EQ(vell_get_state(), VELL_STATE_FAILED);
  ASSERT_TRUE(c_host_wait_state(VELL_STATE_FAILED, kWaitMs));
  EXPECT_EQ(ReportedStates(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(vell_init(&config), VELL_STATUS_ALREADY_INITIALIZED);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_NOT_RUNNING);
}

// The host exits while the library runs: the exit stops it and ends with code 0.
TEST_F(LifecycleTest, ModeZeroHostExitsWithoutUninit) {
  vell_config config = c_host_config(0, 0, nullptr);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  ASSERT_TRUE(c_host_wait_state(VELL_STATE_RUNNING, kWaitMs));
  EXPECT_TRUE(HasThread("vell_ui_thread"));
}

TEST_F(LifecycleTest, ServiceDirectoryStartsThatCopyOfTheService) {
  const std::string folder = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                             "/service-copy-" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p '" + folder + "' && cp '" + vell_test::BinDir() +
                    "/pilot/pilot.exe' '" + folder + "/pilot.exe'")
                       .c_str()),
            0);
  vell_config config = c_host_config(0, 0, nullptr);
  config.service_directory = folder.c_str();
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  ASSERT_TRUE(c_host_wait_state(VELL_STATE_RUNNING, kWaitMs));
  EXPECT_GT(ProcessRunning(folder + "/pilot.exe"), 0);
  EXPECT_EQ(ProcessRunning(vell_test::BinDir() + "/pilot/pilot.exe"), 0);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// vell_init and vell_uninit called from the state callback and from the log callback are
// refused and change nothing.
TEST_F(LifecycleTest, CallsFromInsideCallbacksAreRefused) {
  vell_config config = c_host_config(0, 0, nullptr);
  c_host_reenter(&config);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  ASSERT_TRUE(c_host_wait_state(VELL_STATE_RUNNING, kWaitMs));
  vell_status state_init = -1, state_uninit = -1, log_init = -1, log_uninit = -1;
  for (int i = 0; i < kWaitMs / 10 && state_uninit == -1; ++i) {
    c_host_reentry_results(&state_init, &state_uninit, &log_init, &log_uninit);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(state_init, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(state_uninit, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(log_init, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(log_uninit, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);
  EXPECT_TRUE(HasThread("vell_ui_thread"));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  EXPECT_EQ(ReportedStates(), (std::vector<int32_t>{1, 4, 0}));
}

}  // namespace
