/*
 * Checks the process-wide UI settings: their defaults, how an unset device mode is filled in on
 * the first read, when and on which thread a mode change is signalled, and reading and writing
 * from several threads at once. Each test declares an AtExitManager before it first asks for the
 * instance. Most signal checks use direct connections, so the receiver runs inside the setter's
 * call and its result can be read as soon as that call returns. Work off the main thread goes
 * through a helper that turns a deadlock into an abort, except in the last test, which runs its
 * own four threads.
 */
#include "view/base/ui_config.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "support/log_capture.h"

namespace vell {
namespace {

// Counts DeviceModeChanged emissions, whatever thread they come on.
struct SignalCounter {
  // The direct connection counts inside the emitting call, so no event loop is needed. The
  // connection hangs on `config` but the lambda holds `this`, so the counter must outlive the last
  // emission.
  explicit SignalCounter(UIConfig* config) {
    QObject::connect(
        config, &UIConfig::DeviceModeChanged, config, [this](pilot::DeviceMode) { ++count; },
        Qt::DirectConnection);
  }
  std::atomic<int> count{0};
};

// Runs `task` on a plain thread and waits for it; a task that does not end (a deadlock) ends
// the test program.
template <typename Task>
void RunOnThread(Task task) {
  std::packaged_task<void()> packaged(task);
  std::future<void> done = packaged.get_future();
  std::thread thread(std::move(packaged));
  // A std::thread cannot be joined with a time limit, so the wait is on the future. Leaving with
  // the thread still joinable would end the program anyway, but without the message.
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "task on a thread did not finish: deadlock\n");
    std::abort();
  }
  // Once joined, whatever the task wrote can be read by the caller without a lock.
  thread.join();
}

TEST(UIConfigTest, Defaults) {
  AtExitManager at_exit;
  UIConfig* config = UIConfig::Instance();
  EXPECT_EQ(config->GetBackgroundColor(), QColor(27, 48, 95, 255));
  // Red is in the lowest byte and blue in the third: 27 is 0x1B, 48 is 0x30 and 95 is 0x5F, giving
  // 0x5F301B.
  EXPECT_EQ(config->GetBackgroundColorRef(), 0x5F301Bu);
  EXPECT_EQ(config->GetRowSpacing(), 8);
  EXPECT_EQ(config->GetColumnSpacing(), 8);
  EXPECT_TRUE(config->IsItemSelectionByClick());
  EXPECT_TRUE(config->IsFitLiveVideoToTile());
  EXPECT_FALSE(config->IsDrawSubItemOutline());
  EXPECT_EQ(config->GetPreferredDeviceMode(), pilot::kDeviceModeUnknown);
  EXPECT_EQ(config->GetSize(), QSize(800, 400));
  EXPECT_EQ(config->GetMinimumObjectSize(), QSize(120, 85));
  EXPECT_EQ(config->GetMargins(), QMargins(15, 15, 15, 15));
  EXPECT_EQ(config->GetEcoIdleTime(), 0);
  EXPECT_EQ(UIConfig::InstanceIfExists(), config);
  EXPECT_EQ(config->thread(), QCoreApplication::instance()->thread());
}

TEST(UIConfigTest, FreshStoreFillsFolderModeWithoutSignal) {
  AtExitManager at_exit;
  UIConfig* config = UIConfig::Instance();
  SignalCounter spy(config);
  // Neither a mode nor a preferred mode has been set, so the first read settles on folder mode.
  EXPECT_EQ(config->GetDeviceMode(), pilot::kDeviceModeFolder);
  // The filled mode is stored: a preferred mode set later does not change it.
  config->SetPreferredDeviceMode(pilot::kDeviceModeDorvDesk);
  EXPECT_EQ(config->GetDeviceMode(), pilot::kDeviceModeFolder);
  EXPECT_EQ(config->GetDeviceMode(), pilot::kDeviceModeFolder);
  EXPECT_EQ(spy.count.load(), 0);
}

TEST(UIConfigTest, UnknownModeTakesThePreferredOne) {
  AtExitManager at_exit;
  UIConfig* config = UIConfig::Instance();
  SignalCounter spy(config);
  config->SetPreferredDeviceMode(pilot::kDeviceModeDorvDesk);
  // This first read turns the preferred mode into the stored one; from then on the preference can
  // change without moving the mode.
  EXPECT_EQ(config->GetDeviceMode(), pilot::kDeviceModeDorvDesk);
  config->SetPreferredDeviceMode(pilot::kDeviceModeDesk);
  EXPECT_EQ(config->GetDeviceMode(), pilot::kDeviceModeDorvDesk);
  EXPECT_EQ(config->GetPreferredDeviceMode(), pilot::kDeviceModeDesk);
  EXPECT_EQ(spy.count.load(), 0);
  // Setting the filled value again is no change.
  config->SetDeviceMode(pilot::kDeviceModeDorvDesk);
  EXPECT_EQ(spy.count.load(), 0);
}

TEST(UIConfigTest, SetDeviceModeSignalsOncePerChangeAfterTheLock) {
  AtExitManager at_exit;
  UIConfig* config = UIConfig::Instance();
  struct Emission {
    int mode;
    int read_in_slot;
    std::thread::id thread;
  };
  // A plain vector is enough although the slot runs on other threads: RunOnThread joins each one
  // before the vector is read here.
  std::vector<Emission> emissions;
  // A direct receiver that reads the settings: it would deadlock if the signal came under the
  // lock.
  QObject::connect(
      config, &UIConfig::DeviceModeChanged, config,
      [&](pilot::DeviceMode mode) {
        emissions.push_back({mode, config->GetDeviceMode(), std::this_thread::get_id()});
        config->GetMargins();
      },
      Qt::DirectConnection);

  // Every step starts from the mode the one before it left, so the order matters: the first 1 is a
  // change and the second is not. The 7 is signalled like the rest, so the setter does not limit
  // the range.
  const struct {
    int set;
    bool emits;
  } steps[] = {{1, true}, {1, false}, {0, true}, {0, false}, {2, true}, {7, true}, {-1, true}};
  size_t expected = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.set);
    std::thread::id setter;
    RunOnThread([&] {
      setter = std::this_thread::get_id();
      config->SetDeviceMode(static_cast<pilot::DeviceMode>(step.set));
    });
    if (step.emits)
      ++expected;
    // Asserted because back() below must not be called on an empty vector.
    ASSERT_EQ(emissions.size(), expected);
    if (step.emits) {
      EXPECT_EQ(emissions.back().mode, step.set);
      EXPECT_EQ(emissions.back().thread, setter);
      // For -1 the value read in the slot is not compared, since GetDeviceMode replaces an unknown
      // mode when it reads it.
      if (step.set != -1) {
        EXPECT_EQ(emissions.back().read_in_slot, step.set);
      }
    }
  }
}

TEST(UIConfigTest, ReceiverOnMainThreadGetsItQueued) {
  AtExitManager at_exit;
  UIConfig* config = UIConfig::Instance();
  // Set before connecting, so that the later switch to desk mode is a real change and the only one
  // the receiver hears of.
  config->SetDeviceMode(pilot::kDeviceModeFolder);
  QObject receiver;
  std::vector<int> modes;
  bool on_main = true;
  // With the default connection type Qt compares threads at the emission: the receiver lives on
  // this thread and the setter runs on another, so the call is queued.
  QObject::connect(config, &UIConfig::DeviceModeChanged, &receiver, [&](pilot::DeviceMode mode) {
    modes.push_back(mode);
    on_main = on_main && QThread::currentThread() == receiver.thread();
  });
  RunOnThread([&] { config->SetDeviceMode(pilot::kDeviceModeDesk); });
  // The setter has returned, but the queued call waits until this thread handles its events.
  EXPECT_TRUE(modes.empty());
  // Ends the loop after 30 s if nothing arrives; the comparison below then fails instead of the
  // test hanging.
  QDeadlineTimer guard(30000);
  while (modes.empty() && !guard.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(modes, std::vector<int>{pilot::kDeviceModeDesk});
  EXPECT_TRUE(on_main);
}

TEST(UIConfigTest, BackgroundColorRefDropsAlpha) {
  AtExitManager at_exit;
  UIConfig* config = UIConfig::Instance();
  config->SetBackgroundColor(QColor(1, 2, 3, 4));
  // 3 * 65536 + 2 * 256 + 1 is 0x30201. The alpha of 4 has no place in it but is kept in the
  // colour itself.
  EXPECT_EQ(config->GetBackgroundColorRef(), 0x30201u);
  EXPECT_EQ(config->GetBackgroundColor(), QColor(1, 2, 3, 4));
  config->SetMargins(QMargins(1, 2, 3, 4));
  EXPECT_EQ(config->GetMargins(), QMargins(1, 2, 3, 4));
  // Larger than 32 bits can hold (4294967295 at most), so a narrower field would not give it back.
  config->SetEcoIdleTime(27000000000);
  EXPECT_EQ(config->GetEcoIdleTime(), 27000000000);
}

TEST(UIConfigTest, CreatedOffTheMainThreadMovesThere) {
  AtExitManager at_exit;
  vell_test::ScopedLogCapture capture;
  UIConfig* config = nullptr;
  RunOnThread([&] { config = UIConfig::Instance(); });
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->thread(), QCoreApplication::instance()->thread());
  // The check on the creating thread is logged once and the run goes on, with the object moved to
  // the main thread.
  EXPECT_EQ(capture.Count("Check failed: "), 1u);
}

TEST(UIConfigTest, ReadersAndWritersOnFourThreads) {
  AtExitManager at_exit;
  UIConfig* config = UIConfig::Instance();
  std::atomic<int> emitted{0};
  QObject::connect(
      config, &UIConfig::DeviceModeChanged, config,
      [&](pilot::DeviceMode) {
        // Both writers can be inside this slot at once, hence the atomic counter. Reading the mode
        // here would deadlock if the signal were sent under the lock.
        ++emitted;
        config->GetDeviceMode();
      },
      Qt::DirectConnection);
  constexpr int kRounds = 2000;
  // The readers only raise this flag; the test judges it once all the threads are joined.
  std::atomic<bool> bad{false};
  auto writer = [&](int seed) {
    for (int i = 0; i < kRounds; ++i) {
      // Seed 0 gives 0, 1, 2, 0 and seed 1 gives 1, 2, 0, 1, so each writer asks for a different
      // mode on each round.
      config->SetDeviceMode(static_cast<pilot::DeviceMode>((i + seed) % 3));
      config->SetPreferredDeviceMode(static_cast<pilot::DeviceMode>(i % 3));
      config->SetBackgroundColor(QColor(i % 256, seed, 0));
      // All four sides are equal, so a reader that caught a half-written value could see a left
      // side that differs from the bottom.
      config->SetMargins(QMargins(i, i, i, i));
      config->SetEcoIdleTime(i);
    }
  };
  auto reader = [&] {
    for (int i = 0; i < kRounds; ++i) {
      const int mode = config->GetDeviceMode();
      const QMargins margins = config->GetMargins();
      if (mode < 0 || mode > 2 || margins.left() != margins.bottom())
        bad = true;
      config->GetPreferredDeviceMode();
      config->GetBackgroundColorRef();
      config->GetRowSpacing();
      config->GetColumnSpacing();
      config->IsItemSelectionByClick();
      config->IsFitLiveVideoToTile();
      config->GetSize();
      config->GetMinimumObjectSize();
      config->GetEcoIdleTime();
    }
  };
  std::thread threads[] = {std::thread(writer, 0), std::thread(writer, 1), std::thread(reader),
                           std::thread(reader)};
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_FALSE(bad);
  // How many calls are real changes depends on how the writers interleave, so only a lower bound
  // can be checked.
  EXPECT_GT(emitted.load(), 0);
}

}  // namespace
}  // namespace vell
