// Hosts of libvell.so calling exports from several threads at once (also run under TSan):
// the UI settings read and written from four threads, and the hand-off exports called from a
// second host thread while vell_uninit stops the library. Mode 0, each case its own process.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <vell/vell.h>

#include "support/hang_guard.h"
#include "tests/export_host.h"

namespace {

constexpr unsigned kProcessAlarmSeconds = 100;

class ExportsThreadsTest : public testing::Test {
 protected:
  void SetUp() override {
    alarm(kProcessAlarmSeconds);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

TEST_F(ExportsThreadsTest, SettingsReadBackAndStayWholeAcrossThreads) {
  vell_config config = vell_test::ExportHostConfig(0);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);

  vell_ui_config read;
  std::memset(&read, 0, sizeof(read));
  ASSERT_EQ(vell_ui_get_config(&read), &read);
  EXPECT_EQ(read.background_color, 0xFF1B305Fu);
  EXPECT_EQ(std::vector<int32_t>(read.margins, read.margins + 4),
            (std::vector<int32_t>{15, 15, 15, 15}));
  EXPECT_EQ(vell_ui_get_config(nullptr), nullptr);
  EXPECT_EQ(vell_ui_set_config(nullptr), VELL_STATUS_INVALID_ARGUMENT);

  const vell_ui_config written = {0x801B305Fu, {1, 2, 3, 4}};
  EXPECT_EQ(vell_ui_set_config(&written), VELL_STATUS_OK);
  ASSERT_EQ(vell_ui_get_config(&read), &read);
  EXPECT_EQ(read.background_color, 0x801B305Fu);
  EXPECT_EQ(std::vector<int32_t>(read.margins, read.margins + 4),
            (std::vector<int32_t>{1, 2, 3, 4}));

  // Two writers of whole settings, two readers: every reading is one of the written wholes
  // (colour and margins may come from different writes, each part is whole).
  const vell_ui_config first = {0xFF000000u, {5, 5, 5, 5}};
  const vell_ui_config second = {0x10FFFFFFu, {9, 9, 9, 9}};
  std::atomic<bool> torn{false};
  vell_test::RunWithHangGuard("settings from four threads", [&] {
    std::vector<std::thread> threads;
    for (const vell_ui_config* value : {&first, &second}) {
      threads.emplace_back([value] {
        for (int i = 0; i < 500; ++i)
          vell_ui_set_config(value);
      });
    }
    for (int reader = 0; reader < 2; ++reader) {
      threads.emplace_back([&] {
        const std::set<uint32_t> colours = {0x801B305Fu, 0xFF000000u, 0x10FFFFFFu};
        for (int i = 0; i < 500; ++i) {
          vell_ui_config seen;
          vell_ui_get_config(&seen);
          if (!colours.count(seen.background_color))
            torn = true;
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
  });
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// Every export called over and over from a second host thread while the first one stops the
// library: each call returns (4 when its task never ran), nothing hangs.
TEST_F(ExportsThreadsTest, ExportsDuringUninitAllReturn) {
  vell_config config = vell_test::ExportHostConfig(0);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  vell_window_parameters hidden;
  std::memset(&hidden, 0, sizeof(hidden));
  hidden.hidden = 1;
  ASSERT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::atomic<bool> unexpected{false};
  std::string what;
  std::thread caller([&] {
    vell_capture_parameters capture;
    std::memset(&capture, 0, sizeof(capture));
    uint8_t visible = 0;
    while (!stop.load()) {
      const vell_status results[] = {
          vell_ui_create_window(&hidden),
          vell_ui_patrol_capture_view_clear(),
          vell_ui_patrol_capture_view_get_visible(&visible),
          vell_ui_patrol_capture_view_set_visible(1),
          vell_capture_start(&capture),
          vell_capture_items_start(nullptr, 0, &capture),
          vell_capture_stop(),
          vell_ui_flush_window(),
      };
      // Running: the missing views and the model's refusals; stopping: 4 (6 for the window).
      const std::set<vell_status> allowed = {VELL_STATUS_OK, VELL_STATUS_FAILED,
                                             VELL_STATUS_NOT_RUNNING, VELL_STATUS_INVALID_STATE,
                                             VELL_STATUS_NOTHING_TO_CAPTURE};
      for (vell_status result : results) {
        if (!allowed.count(result))
          unexpected = true;
      }
      ++rounds;
      if (vell_get_state() != VELL_STATE_RUNNING && rounds.load() > 2)
        break;
    }
  });
  ASSERT_TRUE(vell_test::WaitUntil([&] { return rounds.load() > 0; }));
  vell_status stopped = -1;
  vell_test::RunWithHangGuard("vell_uninit beside the exports", [&] { stopped = vell_uninit(); });
  vell_test::RunWithHangGuard("the exports after the stop", [&] {
    stop = true;
    caller.join();
  });
  EXPECT_EQ(stopped, VELL_STATUS_OK);
  EXPECT_FALSE(unexpected.load());
  // After the stop every hand-off refuses at once.
  vell_capture_parameters capture;
  std::memset(&capture, 0, sizeof(capture));
  EXPECT_EQ(vell_capture_start(&capture), VELL_STATUS_NOT_RUNNING);
  EXPECT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_INVALID_STATE);
}

}  // namespace
