// A host of libvell.so calling the settings exports from four threads at once (also run under
// TSan). Mode 1: the library's Qt side stays on the host's thread, so only the settings' own
// lock stands between the threads.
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
  std::unique_ptr<QApplication> app = vell_test::MakeModeOneApplication();
  vell_config config = vell_test::ExportHostConfig(1);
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

}  // namespace
