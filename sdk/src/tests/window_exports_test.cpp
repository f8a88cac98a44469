// Hosts of libvell.so driving the window, view, capture and device-mode exports, each case its
// own process (the library starts once per process): mode 1 calls on the host's GUI thread,
// where every task runs inside the call; mode 0 calls from a plain host thread, handing the
// work to the library's own UI thread. Before the window, or with only the hidden one, every
// call that needs a view stops at the missing link (the real window: window_views_test.cpp).
#include <unistd.h>

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <set>

#include <string>
#include <thread>
#include <vector>

#include <vell/vell.h>

#include "support/hang_guard.h"
#include "tests/export_host.h"

namespace {

using vell_test::LoggedSince;
using vell_test::LogMark;

constexpr unsigned kProcessAlarmSeconds = 100;
constexpr char kNoController[] = "vell action manager is not initialized";
constexpr char kNoMainWindow[] = "vell main window is not initialized";
constexpr char kNoCaptureView[] = "Failed to get capture status item view.";

vell_window_parameters Window(uint8_t hidden, QObject* parent_widget = nullptr) {
  return vell_test::WindowParameters(10, 20, 640, 480, hidden, parent_widget);
}

bool ControllerStarted() {
  return vell_test::WaitUntil([] { return vell_test::JournalCount("Login") > 0; });
}

class WindowExportsTest : public testing::Test {
 protected:
  void SetUp() override {
    alarm(kProcessAlarmSeconds);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

// Mode 1, every call on the GUI thread.
TEST_F(WindowExportsTest, WindowCallsFollowTheStateAndMakeOneController) {
  std::unique_ptr<QApplication> app = vell_test::MakeModeOneApplication();
  const vell_window_parameters hidden = Window(1);
  const vell_window_parameters visible = Window(0);

  // Before the running state.
  EXPECT_EQ(vell_ui_create_window(nullptr), VELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_INVALID_STATE);
  EXPECT_EQ(vell_ui_flush_window(), VELL_STATUS_NOT_RUNNING);
  EXPECT_EQ(vell_ui_get_window(), nullptr);
  EXPECT_EQ(vell_ui_get_widget(), nullptr);

  vell_config config = vell_test::ExportHostConfig(1);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  ASSERT_EQ(vell_get_state(), VELL_STATE_RUNNING);

  // A parent that is no widget: nothing made.
  QObject plain;
  const vell_window_parameters plain_parent = Window(1, &plain);
  struct Refusal {
    const char* what;
    const vell_window_parameters* parameters;
    vell_status expected;
  } const refusals[] = {
      {"null", nullptr, VELL_STATUS_INVALID_ARGUMENT},
      {"QObject parent", &plain_parent, VELL_STATUS_INVALID_PARENT},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(vell_ui_create_window(refusal.parameters), refusal.expected) << refusal.what;
    const size_t mark = LogMark();
    EXPECT_EQ(vell_ui_patrol_capture_view_clear(), VELL_STATUS_NOT_RUNNING) << refusal.what;
    EXPECT_TRUE(LoggedSince(mark, kNoController)) << refusal.what;
  }
  // Inline, with no main window to repaint.
  EXPECT_EQ(vell_ui_flush_window(), VELL_STATUS_FAILED);

  // Hidden: the controller starts the model and the connection.
  EXPECT_EQ(vell_test::LayoutCount(), 0);
  EXPECT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
  EXPECT_TRUE(ControllerStarted());
  EXPECT_TRUE(vell_test::WaitUntil([] { return vell_test::LayoutCount() > 0; }));
  size_t mark = LogMark();
  EXPECT_EQ(vell_ui_patrol_capture_view_clear(), VELL_STATUS_FAILED);
  EXPECT_TRUE(LoggedSince(mark, kNoMainWindow));
  EXPECT_EQ(vell_ui_get_window(), nullptr);
  EXPECT_EQ(vell_ui_get_widget(), nullptr);

  // Hidden asks the same controller again; visible then makes the window.
  EXPECT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
  mark = LogMark();
  EXPECT_EQ(vell_ui_patrol_capture_view_clear(), VELL_STATUS_FAILED);
  EXPECT_TRUE(LoggedSince(mark, kNoMainWindow));
  EXPECT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  EXPECT_NE(vell_ui_get_window(), nullptr);
  EXPECT_NE(vell_ui_get_widget(), nullptr);
  EXPECT_EQ(vell_ui_patrol_capture_view_clear(), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_flush_window(), VELL_STATUS_OK);

  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  // The controller's shut-down ran; no second one is ever made.
  EXPECT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_INVALID_STATE);
  EXPECT_EQ(vell_ui_flush_window(), VELL_STATUS_NOT_RUNNING);
  EXPECT_EQ(vell_ui_get_window(), nullptr);
  EXPECT_EQ(vell_ui_get_widget(), nullptr);
}

// The calls that need a view, before and after the (hidden) window, on the GUI thread.
TEST_F(WindowExportsTest, ViewCallsStopAtTheMissingLink) {
  std::unique_ptr<QApplication> app = vell_test::MakeModeOneApplication();
  vell_config config = vell_test::ExportHostConfig(1);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  const char kId[] = "0badf00d";
  char buffer[64] = {};
  uint8_t visible = 7;
  vell_capture_parameters capture;
  std::memset(&capture, 0, sizeof(capture));

  struct Call {
    const char* what;
    std::function<vell_status()> call;
    vell_status before_window;
    vell_status after_window;
    bool reaches_views;  // logs the missing link
  };
  const std::vector<Call> calls = {
      {"get_item_name", [&] { return vell_ui_get_item_name(kId, buffer, sizeof(buffer)); },
       VELL_STATUS_NOT_RUNNING, VELL_STATUS_NOT_RUNNING, true},
      {"set_item_name", [&] { return vell_ui_set_item_name(kId, "Anna"); }, VELL_STATUS_NOT_RUNNING,
       VELL_STATUS_NOT_RUNNING, true},
      {"clear", [] { return vell_ui_patrol_capture_view_clear(); }, VELL_STATUS_NOT_RUNNING,
       VELL_STATUS_FAILED, true},
      {"get_visible", [&] { return vell_ui_patrol_capture_view_get_visible(&visible); },
       VELL_STATUS_NOT_RUNNING, VELL_STATUS_FAILED, true},
      {"set_visible 1", [] { return vell_ui_patrol_capture_view_set_visible(1); },
       VELL_STATUS_NOT_RUNNING, VELL_STATUS_FAILED, true},
      {"set_visible 0", [] { return vell_ui_patrol_capture_view_set_visible(0); },
       VELL_STATUS_NOT_RUNNING, VELL_STATUS_FAILED, true},
      {"capture_start", [&] { return vell_capture_start(&capture); },
       VELL_STATUS_NOTHING_TO_CAPTURE, VELL_STATUS_NOTHING_TO_CAPTURE, true},
      // Argument refusals come first and log nothing of the views.
      {"get_item_name null buffer", [&] { return vell_ui_get_item_name(kId, nullptr, 4); },
       VELL_STATUS_INVALID_ARGUMENT, VELL_STATUS_INVALID_ARGUMENT, false},
      {"get_item_name null id", [&] { return vell_ui_get_item_name(nullptr, buffer, 4); },
       VELL_STATUS_INVALID_ARGUMENT, VELL_STATUS_INVALID_ARGUMENT, false},
      {"set_item_name null id", [] { return vell_ui_set_item_name(nullptr, "Anna"); },
       VELL_STATUS_INVALID_ARGUMENT, VELL_STATUS_INVALID_ARGUMENT, false},
      {"get_visible null", [] { return vell_ui_patrol_capture_view_get_visible(nullptr); },
       VELL_STATUS_INVALID_ARGUMENT, VELL_STATUS_INVALID_ARGUMENT, false},
      {"set_visible 2", [] { return vell_ui_patrol_capture_view_set_visible(2); },
       VELL_STATUS_INVALID_ARGUMENT, VELL_STATUS_INVALID_ARGUMENT, false},
      {"set_visible -1", [] { return vell_ui_patrol_capture_view_set_visible(-1); },
       VELL_STATUS_INVALID_ARGUMENT, VELL_STATUS_INVALID_ARGUMENT, false},
      {"capture_start null", [] { return vell_capture_start(nullptr); },
       VELL_STATUS_INVALID_ARGUMENT, VELL_STATUS_INVALID_ARGUMENT, false},
  };
  for (int phase = 0; phase < 2; ++phase) {
    if (phase == 1) {
      const vell_window_parameters hidden = Window(1);
      ASSERT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
    }
    const char* missing = phase == 0 ? kNoController : kNoMainWindow;
    for (const Call& call : calls) {
      const size_t mark = LogMark();
      EXPECT_EQ(call.call(), phase == 0 ? call.before_window : call.after_window)
          << call.what << " phase " << phase;
      EXPECT_EQ(LoggedSince(mark, missing), call.reaches_views) << call.what << " " << phase;
      EXPECT_EQ(visible, 7) << call.what;
    }
  }
  size_t mark = LogMark();
  EXPECT_EQ(vell_capture_start(&capture), VELL_STATUS_NOTHING_TO_CAPTURE);
  EXPECT_TRUE(LoggedSince(mark, kNoCaptureView));

  // Names: the info line first (a null name printed as "null"), then the refusal.
  struct NameCase {
    const char* id;
    const char* name;
    const char* info;
  } const names[] = {
      {kId, nullptr, "set item name which item cid: 0badf00d item id:  item name: null"},
      {kId, "", "set item name which item cid: 0badf00d item id:  item name: "},
      {nullptr, "Bo", "set item name which item cid: null item id:  item name: Bo"},
  };
  for (const NameCase& name : names) {
    mark = LogMark();
    EXPECT_EQ(vell_ui_set_item_name(name.id, name.name), VELL_STATUS_INVALID_ARGUMENT);
    EXPECT_TRUE(LoggedSince(mark, name.info)) << name.info;
    EXPECT_EQ(LoggedSince(mark, "item name is empty"), name.name == nullptr || !*name.name);
  }

  // Off the GUI thread the item names refuse before looking at any view.
  vell_status get_result = -1;
  vell_status set_result = -1;
  mark = LogMark();
  std::thread other([&] {
    get_result = vell_ui_get_item_name(kId, buffer, sizeof(buffer));
    set_result = vell_ui_set_item_name(kId, "Anna");
  });
  other.join();
  EXPECT_EQ(get_result, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(set_result, VELL_STATUS_WRONG_THREAD);
  EXPECT_TRUE(LoggedSince(mark, "item name: Anna"));
  EXPECT_FALSE(LoggedSince(mark, kNoMainWindow));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// The device mode follows the block, then the service; changes go to the controller.
TEST_F(WindowExportsTest, DeviceModeIsReadAndQueued) {
  std::unique_ptr<QApplication> app = vell_test::MakeModeOneApplication();
  vell_config config = vell_test::ExportHostConfig(1);
  config.preferred_device_mode = 7;
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  EXPECT_EQ(vell_get_device_mode(), 1);

  size_t mark = LogMark();
  EXPECT_EQ(vell_set_device_mode(1), VELL_STATUS_FAILED);
  EXPECT_TRUE(
      LoggedSince(mark, "device mode is the same as before, current mode: 1 preferred mode: 1"));
  for (int32_t bad : {-1, 3, 7}) {
    EXPECT_EQ(vell_set_device_mode(bad), VELL_STATUS_INVALID_ARGUMENT) << bad;
  }
  mark = LogMark();
  EXPECT_EQ(vell_set_device_mode(0), VELL_STATUS_NOT_RUNNING);
  EXPECT_TRUE(LoggedSince(mark, kNoController));

  EXPECT_EQ(vell_enum_device(), VELL_STATUS_WRONG_THREAD);
  vell_status elsewhere = -1;
  std::thread other([&] { elsewhere = vell_enum_device(); });
  other.join();
  EXPECT_EQ(elsewhere, VELL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(vell_device_config_wifi(), VELL_STATUS_NOT_SUPPORTED);

  const vell_window_parameters hidden = Window(1);
  ASSERT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
  ASSERT_TRUE(ControllerStarted());
  // The service reports desk mode (0) once connected.
  EXPECT_TRUE(vell_test::WaitUntil([] { return vell_get_device_mode() == 0; }));
  EXPECT_EQ(vell_set_device_mode(2), VELL_STATUS_OK);
  EXPECT_TRUE(vell_test::WaitUntil([] {
    for (const std::string& line : vell_test::JournalRequests("SetDeviceMode")) {
      if (line.find('2') != std::string::npos)
        return true;
    }
    return false;
  }));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

TEST_F(WindowExportsTest, EnumDeviceWithoutApplication) {
  EXPECT_EQ(vell_enum_device(), VELL_STATUS_NO_APPLICATION);
  EXPECT_EQ(vell_device_config_wifi(), VELL_STATUS_NOT_SUPPORTED);
}

// Mode 0: the calls come from a plain host thread and wait for the library's UI thread.
TEST_F(WindowExportsTest, ModeZeroHandsTheWorkToTheOwnUIThread) {
  vell_config config = vell_test::ExportHostConfig(0);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  ASSERT_EQ(vell_get_state(), VELL_STATE_RUNNING);
  vell_capture_parameters capture;
  std::memset(&capture, 0, sizeof(capture));
  const vell_window_parameters hidden = Window(1);

  size_t mark = LogMark();
  EXPECT_EQ(vell_capture_start(&capture), VELL_STATUS_NOTHING_TO_CAPTURE);
  EXPECT_TRUE(LoggedSince(mark, kNoCaptureView));
  // Before the connection exists the model refuses a capture.
  vell_id_t none;
  std::memset(&none, 0, sizeof(none));
  mark = LogMark();
  EXPECT_EQ(vell_capture_items_start(&none, 1, &capture), VELL_STATUS_FAILED);
  EXPECT_TRUE(LoggedSince(mark, "Failed to capture document all with no connection build yet"));

  EXPECT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
  ASSERT_TRUE(ControllerStarted());
  mark = LogMark();
  EXPECT_EQ(vell_ui_patrol_capture_view_clear(), VELL_STATUS_FAILED);
  EXPECT_TRUE(LoggedSince(mark, kNoMainWindow));
  // Posted: the call does not learn what the task found.
  EXPECT_EQ(vell_ui_flush_window(), VELL_STATUS_OK);
  char buffer[8];
  EXPECT_EQ(vell_ui_get_item_name("0badf00d", buffer, sizeof(buffer)), VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(vell_enum_device(), VELL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// Every export called over and over from a second host thread while the first one stops the
// library: each call returns (4 when its task never ran), nothing hangs.
TEST_F(WindowExportsTest, ExportsDuringUninitAllReturn) {
  vell_config config = vell_test::ExportHostConfig(0);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  const vell_window_parameters hidden = vell_test::WindowParameters(0, 0, 0, 0, 1);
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
