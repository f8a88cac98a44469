// The Qt-side host in-process (the static parts): what the start-up hands to the library's own
// owners (UI settings, memory cache, facade), the start-up step that throws, and the
// configuration copy read while a start stores it. Each case is its own process (one start per
// process) against the service the start-up launches from <bin>/pilot.
#include "vell_ui_thread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/logging.h"
#include "spin_lock.h"
#include "support/hang_guard.h"
#include "support/test_isolation.h"
#include "tests/qt_side_host_test_util.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/ui_config.h"

namespace vell {
namespace {

// 200 * 1024 * 1024 bytes, the limit expected when the block gives zero or a negative number.
constexpr int64_t kDefaultCacheLimit = 209715200;

// The block's readings as their owners hold them after a mode-1 start.
struct Readings {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int32_t preferred_device_mode;
  uint32_t eco_idle_seconds;
  int32_t document_cache_limit;
  int expected_device_mode;
  // Seconds times ticks per second: 60 s gives 600000000, so a tick is 100 ns. Zero seconds
  // becomes 27000000000 ticks, which is 2700 s or 45 minutes and too large for 32 bits.
  int64_t expected_eco_ticks;
  int64_t expected_cache_limit;
};

class StartReadingsTest : public testing::TestWithParam<Readings> {};

TEST_P(StartReadingsTest, OwnersHoldTheNormalisedBlock) {
  const Readings& readings = GetParam();
  std::unique_ptr<QApplication> app = MakeHostApplication();
  // No case expects -2, so a step that never ran fails the check below.
  int mode_before_start_up = -2;
  // The step runs inside vell_init and reads the device mode at that moment, which proves that the
  // UI settings are filled before this point of the start-up. It captures a local by reference, so
  // it is cleared once the start has returned.
  VellUIThread::SetStartUpStepForTesting(
      [&] { mode_before_start_up = UIConfig::Instance()->GetDeviceMode(); });
  vell_config config = HostConfig(1);
  config.preferred_device_mode = readings.preferred_device_mode;
  config.eco_idle_seconds = readings.eco_idle_seconds;
  config.document_cache_limit = readings.document_cache_limit;
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  VellUIThread::SetStartUpStepForTesting(nullptr);

  EXPECT_EQ(mode_before_start_up, readings.expected_device_mode);
  EXPECT_EQ(UIConfig::Instance()->GetDeviceMode(), readings.expected_device_mode);
  EXPECT_EQ(UIConfig::Instance()->GetEcoIdleTime(), readings.expected_eco_ticks);
  EXPECT_EQ(DocumentCacheManager::Instance()->memory_limit(), readings.expected_cache_limit);
  // The library keeps the normalised block, not the one passed in: a device mode of -1 or 7 reads
  // back as 1, and zero idle seconds as 2700.
  const vell_config stored = VellUIThread::Instance()->GetConfig();
  EXPECT_EQ(stored.preferred_device_mode, readings.expected_device_mode);
  // The cast widens before the multiplication, because 2700 * 10000000 does not fit in 32 bits.
  EXPECT_EQ(static_cast<int64_t>(stored.eco_idle_seconds) * VellUIThread::kTicksPerSecond,
            readings.expected_eco_ticks);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// Device modes -1 and 7 fall back to 1 while 2 is kept; cache limits 0 and -1 fall back to the
// default while 100 MiB is kept.
INSTANTIATE_TEST_SUITE_P(
    Blocks,
    StartReadingsTest,
    testing::Values(Readings{"MinusOneModeZeroEcoZeroCache", -1, 0, 0, 1, 27000000000,
                             kDefaultCacheLimit},
                    Readings{"SevenModeSixtySecondsHundredMiB", 7, 60, 100 * 1024 * 1024, 1,
                             600000000, 100 * 1024 * 1024},
                    Readings{"DorvDeskNegativeCache", 2, 60, -1, 2, 600000000, kDefaultCacheLimit}),
    [](const testing::TestParamInfo<Readings>& info) { return std::string(info.param.name); });

// The eco-mode answer the facade gives the client: the host's query with the block's user.
struct EcoHost {
  // The fields are atomic so that the query may run on another thread than the test that sets and
  // reads them.
  std::atomic<bool> answer{true};
  std::atomic<int> calls{0};
  std::atomic<void*> seen_user{nullptr};
  // Stays -1 until the query has tried to stop the library, which keeps "not tried" apart from a
  // status.
  std::atomic<int> uninit_result{-1};
  std::atomic<bool> call_uninit{false};
};

// A C callback can't capture anything, so the host object arrives through the block's user
// pointer. With call_uninit set, the stop is tried while the library is still waiting for this
// answer.
uint8_t AnswerEco(void* user) {
  auto* host = static_cast<EcoHost*>(user);
  host->seen_user = user;
  ++host->calls;
  if (host->call_uninit.load())
    host->uninit_result = vell_uninit();
  return host->answer.load() ? 1 : 0;
}

TEST(UIThreadTest, TheFacadesEcoAnswerIsTheHostsQuery) {
  std::unique_ptr<QApplication> app = MakeHostApplication();
  EcoHost eco;
  vell_config config = HostConfig(1);
  config.user = &eco;
  config.eco_mode_query = &AnswerEco;
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  // The facade's function takes no argument, so the library itself has to supply the stored user
  // pointer when it passes the question on.
  bool (*ask)() = vell_app::ZAppInterface::CallbackTable().can_enter_eco_mode;
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(ask());
  eco.answer = false;
  EXPECT_FALSE(ask());
  // Two questions gave two calls, so the answer is fetched afresh and not cached.
  EXPECT_EQ(eco.calls.load(), 2);
  EXPECT_EQ(eco.seen_user.load(), &eco);

  // Stopping from inside the query is refused; the library goes on.
  eco.call_uninit = true;
  ask();
  EXPECT_EQ(eco.uninit_result.load(), VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);

  // The facade's own log domain reaches the host's log callback too.
  LogMessage(__FILE__, __LINE__, LOG_ERROR, LogDomain::kAppBase).stream() << "facade line 47";
  // There is no wait before these checks: the line must have reached the host's callback by the
  // time the log statement ends. The prefix carries the file name without its folders.
  EXPECT_TRUE(Logged(":ERROR:ui_thread_test.cpp("));
  EXPECT_TRUE(Logged("facade line 47"));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

TEST(UIThreadTest, WithoutAQueryTheEcoAnswerIsNo) {
  std::unique_ptr<QApplication> app = MakeHostApplication();
  vell_config config = HostConfig(1);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  // HostConfig leaves the query null, yet the table entry must still be callable.
  EXPECT_FALSE(vell_app::ZAppInterface::CallbackTable().can_enter_eco_mode());
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// A start-up step that throws: a critical Qt message, state 2, result 1; no second start.
struct QtMessages {
  std::mutex mutex;
  std::vector<std::pair<QtMsgType, std::string>> messages;
  QtMessageHandler previous = nullptr;
};

QtMessages& Messages() {
  // Never freed, so a Qt message that arrives during exit still finds the record.
  static QtMessages* const messages = new QtMessages();
  return *messages;
}

void RecordQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  {
    // The lock covers only the recording. Held across the call to the previous handler, it would
    // deadlock if that handler logged through Qt again, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(Messages().mutex);
    Messages().messages.emplace_back(type, text.toStdString());
  }
  if (Messages().previous)
    Messages().previous(type, context, text);
}

TEST(UIThreadTest, AThrowingStartUpStepFailsTheStart) {
  std::unique_ptr<QApplication> app = MakeHostApplication();
  Messages().previous = qInstallMessageHandler(&RecordQtMessage);
  VellUIThread::SetStartUpStepForTesting([] { throw std::runtime_error("step failed"); });
  vell_config config = HostConfig(1);
  // The exception must not leave vell_init, which is a C interface; it comes back as a status.
  EXPECT_EQ(vell_init(&config), VELL_STATUS_FAILED);
  VellUIThread::SetStartUpStepForTesting(nullptr);
  qInstallMessageHandler(Messages().previous);
  EXPECT_EQ(vell_get_state(), VELL_STATE_FAILED);
  // Read without a wait, so both states must have been delivered before vell_init returned.
  EXPECT_EQ(States(), (std::vector<int32_t>{1, 2}));
  bool critical = false;
  {
    std::lock_guard<std::mutex> lock(Messages().mutex);
    for (const auto& message : Messages().messages)
      critical |= message.first == QtCriticalMsg && message.second == "vell_ui_thread exception.";
  }
  EXPECT_TRUE(critical);
  // A failed start also uses up the process's only start.
  EXPECT_EQ(vell_init(&config), VELL_STATUS_INVALID_STATE);
}

// Readers copying the configuration while a start (mode 0) stores it see either the empty
// block or the whole stored one, never a mix.
TEST(UIThreadTest, ConfigurationCopiesAreWhole) {
  // In mode 0 the test makes no QApplication, so it sets the platform itself, before the library
  // starts.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int user = 0;
  vell_config config = HostConfig(0);
  config.user = &user;
  config.argc = 0;
  // These values must differ from zero, to tell a stored block from an empty one, and must pass
  // normalisation unchanged, because the readers compare them exactly.
  config.document_cache_limit = 4096;
  config.preferred_device_mode = 2;
  config.eco_idle_seconds = 77;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> whole{0};
  vell_test::RunWithHangGuard("copies during a start", [&] {
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
      readers.emplace_back([&] {
        while (!stop.load()) {
          const vell_config copy = VellUIThread::Instance()->GetConfig();
          const bool empty = copy.mode == 0 && copy.user == nullptr &&
                             copy.document_cache_limit == 0 && copy.eco_idle_seconds == 0 &&
                             copy.state_callback == nullptr && copy.log_callback == nullptr;
          // A copy that is neither fully stored nor empty mixes two states and counts as torn;
          // empty copies are not counted.
          const bool stored = copy.user == &user && copy.document_cache_limit == 4096 &&
                              copy.preferred_device_mode == 2 && copy.eco_idle_seconds == 77 &&
                              copy.state_callback == &OnState && copy.log_callback == &OnLog;
          if (stored)
            ++whole;
          else if (!empty)
            ++torn;
        }
      });
    }
    // EXPECT and not ASSERT: an early return would destroy threads that are still joinable, which
    // ends the process. The readers run on past the stop, so copies made during and after it must
    // be whole too.
    EXPECT_EQ(vell_init(&config), VELL_STATUS_OK);
    EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);
    EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
    stop = true;
    for (std::thread& reader : readers)
      reader.join();
  });
  EXPECT_EQ(torn.load(), 0);
  // Guards against an empty success, where no reader ever saw the stored block.
  EXPECT_GT(whole.load(), 0);
}

// Four threads poll the state while the library starts and stops (mode 0).
TEST(UIThreadTest, StatePolledFromFourThreadsDuringStartAndStop) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> running{0};
  vell_test::RunWithHangGuard("state polls during a start and a stop", [&] {
    std::vector<std::thread> pollers;
    for (int i = 0; i < 4; ++i) {
      pollers.emplace_back([&] {
        while (!stop.load()) {
          const vell_state state = vell_get_state();
          // A value outside these four, 3 included, counts as bad.
          if (state != 0 && state != 1 && state != 2 && state != 4)
            ++bad;
          if (state == VELL_STATE_RUNNING)
            ++running;
        }
      });
    }
    vell_config config = HostConfig(0);
    EXPECT_EQ(vell_init(&config), VELL_STATUS_OK);
    EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);
    EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
    stop = true;
    for (std::thread& poller : pollers)
      poller.join();
  });
  EXPECT_EQ(bad.load(), 0);
  // Shows that the polling really overlapped the running phase.
  EXPECT_GT(running.load(), 0);
  EXPECT_EQ(vell_get_state(), VELL_STATE_STOPPED);
  EXPECT_EQ(States(), (std::vector<int32_t>{1, 4, 0}));
}

// The lock itself: writers and readers of a block of eight words under it; a reader never sees
// a half-written block and no increment is lost.
TEST(SpinLockTest, GuardsABlockAcrossThreads) {
  struct Block {
    int64_t words[8] = {};
  } block;
  SpinLock lock;
  // Deliberately not atomic: the lock is its only protection, so a lost increment shows in the
  // final sum.
  int64_t counter = 0;
  std::atomic<int> torn{0};
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  vell_test::RunWithHangGuard("spin lock", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          Block copy;
          {
            SpinLock::Scope hold(lock);
            // Takes the previous writer's block before overwriting it, so each round both reads
            // and writes under one hold.
            copy = block;
            // The value is unique to thread and round: thread 2 in round 5 writes 40005 to all
            // eight words, so a mix of two writes can't look uniform.
            for (int64_t& word : block.words)
              word = t * kRounds + round;
            ++counter;
          }
          // The copy is private to the thread, so it is checked after the lock is released, which
          // keeps the hold short.
          for (int64_t word : copy.words)
            torn += word != copy.words[0];
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
  });
  EXPECT_EQ(torn.load(), 0);
  // 4 * 20000 = 80000 increments.
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

}  // namespace
}  // namespace vell
