// Hosts of libvell.so with the library's real window: the window, item-name, patrol-capture-view
// and capture exports reach the views, the teacher's "scan" reaches the host's capture-tasks
// callback, the main window follows the host's top-level widget and the host's own deletes.
// Each case is its own process (the library starts once per process), mode 1 on the offscreen
// platform unless said otherwise, against the simulator beside the library with a small
// classroom of four desks.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <vell/vell.h>

#include "tests/export_host.h"

// The system's font configuration library keeps a cache it never frees when the library's own
// UI thread lays out text (mode 0); that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

using vell_test::LoggedSince;
using vell_test::LogMark;
using vell_test::WaitUntil;

constexpr unsigned kProcessAlarmSeconds = 100;
constexpr int kDesks = 4;
const std::vector<std::string> kDeskIds = {"desk-01", "desk-02", "desk-03", "desk-04"};

// Four desks in a 2 x 2 grid; a capture stays in progress for `capture_ms`.
void UseSmallClassroom(int capture_ms) {
  vell_test::UseSimScenario("window-views-scenario.json",
                            "{\"seats\": " + std::to_string(kDesks) +
                                ", \"grid\": {\"rows\": 2, \"columns\": 2}, \"timings\": "
                                "{\"queue_ms\": 20, \"capture_ms\": " +
                                std::to_string(capture_ms) + ", \"frame_interval_ms\": 100}}");
}

vell_window_parameters Window(uint8_t hidden, QWidget* parent_widget, uintptr_t handle = 0) {
  return vell_test::WindowParameters(10, 20, 640, 480, hidden, parent_widget, handle);
}

bool LayoutArrived() {
  return WaitUntil([] { return vell_test::LayoutIds().size() == static_cast<size_t>(kDesks); });
}

// The main window's tiles exist once the patrol lesson view found a tile of every desk.
bool TilesShown() {
  return WaitUntil([] {
    const std::vector<std::string> ids = vell_test::LayoutIds();
    if (ids.size() != static_cast<size_t>(kDesks))
      return false;
    char buffer[8];
    return vell_ui_get_item_name(ids.back().c_str(), buffer, sizeof(buffer)) !=
           VELL_STATUS_NOT_RUNNING;
  });
}

// How often each desk reached the capture-tasks callback (by its id as the host sees it).
std::map<std::string, int> CaptureCounts() {
  std::map<std::string, int> counts;
  for (const std::string& id : vell_test::CaptureItemIds())
    ++counts[id];
  return counts;
}

bool EveryDeskCapturedTimes(int times) {
  return WaitUntil([times] {
    const std::map<std::string, int> counts = CaptureCounts();
    if (counts.size() != static_cast<size_t>(kDesks))
      return false;
    for (const auto& desk : counts) {
      if (desk.second != times)
        return false;
    }
    return true;
  });
}

std::vector<std::string> CaptureRequests() {
  return vell_test::JournalRequests("CaptureDocuments");
}

// The teacher's "scan" in the popup: the patrol view's capture request for `ids`.
void Scan(const std::vector<std::string>& ids) {
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  ASSERT_NE(main_window, nullptr);
  QObject* view = nullptr;
  for (QObject* child : main_window->findChildren<QObject*>()) {
    if (std::strcmp(child->metaObject()->className(), "vell::PatrolLessonView") == 0)
      view = child;
  }
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(view, "CaptureItemsDocument", Qt::DirectConnection,
                                        Q_ARG(std::vector<std::string>, ids)));
}

// Counts the shows and hides of a widget, and its paints.
class EventCounter : public QObject {
 public:
  explicit EventCounter(QObject* watched) { watched->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show)
      ++shows;
    else if (event->type() == QEvent::Hide)
      ++hides;
    else if (event->type() == QEvent::Paint)
      ++paints;
    return false;
  }
  std::atomic<int> shows{0};
  std::atomic<int> hides{0};
  std::atomic<int> paints{0};
};

class WindowViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    alarm(kProcessAlarmSeconds);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  // A mode-1 host of the small classroom (captures of `capture_ms`) with the library started.
  void StartInModeOne(int capture_ms) {
    UseSmallClassroom(capture_ms);
    app_ = vell_test::MakeModeOneApplication();
    vell_config config = vell_test::ExportHostConfig(1);
    ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  }

  // The window made visible under the host's frame (frame_), once its tiles show.
  void ShowTilesInAFrame() {
    frame_ = std::make_unique<QWidget>();
    frame_->resize(800, 600);
    frame_->show();
    const vell_window_parameters visible = Window(0, frame_.get());
    ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
    ASSERT_TRUE(LayoutArrived());
    ASSERT_TRUE(TilesShown());
  }

  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QWidget> frame_;
};

// The visible window under the host's frame: the window and view calls answer from the views.
TEST_F(WindowViewsTest, VisibleWindowAnswersTheViewCalls) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(300));
  QWidget frame;
  frame.resize(800, 600);
  frame.show();
  const vell_window_parameters visible = Window(0, &frame);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);

  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  ASSERT_NE(main_window, nullptr);
  EXPECT_NE(vell_ui_get_window(), nullptr);
  EXPECT_EQ(main_window->parentWidget(), &frame);
  EXPECT_EQ(main_window->geometry(), QRect(10, 20, 640, 480));
  EXPECT_TRUE(main_window->isVisible());

  // The capture status view: hidden at first, shown and hidden on request, cleared.
  uint8_t shown = 7;
  EXPECT_EQ(vell_ui_patrol_capture_view_get_visible(&shown), VELL_STATUS_OK);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(vell_ui_patrol_capture_view_set_visible(1), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_patrol_capture_view_get_visible(&shown), VELL_STATUS_OK);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(vell_ui_patrol_capture_view_set_visible(0), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_patrol_capture_view_get_visible(&shown), VELL_STATUS_OK);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(vell_ui_patrol_capture_view_clear(), VELL_STATUS_OK);

  // A flush repaints the main window.
  EventCounter counter(main_window);
  ASSERT_TRUE(WaitUntil([&] {
    QCoreApplication::processEvents();
    return counter.paints.load() > 0 || main_window->isVisible();
  }));
  const int paints = counter.paints.load();
  EXPECT_EQ(vell_ui_flush_window(), VELL_STATUS_OK);
  EXPECT_TRUE(WaitUntil([&] { return counter.paints.load() > paints; }));

  // Names, once the tiles exist.
  ASSERT_TRUE(LayoutArrived());
  ASSERT_TRUE(TilesShown());
  const std::string id = vell_test::LayoutIds()[0];
  const std::string other = vell_test::LayoutIds()[1];
  char buffer[16];
  size_t mark = LogMark();
  EXPECT_EQ(vell_ui_get_item_name(other.c_str(), buffer, sizeof(buffer)),
            VELL_STATUS_ITEM_NOT_FOUND);
  EXPECT_TRUE(LoggedSince(mark, "item name is empty for item cid: " + other + " item id: desk-02"));

  const std::string chinese = "\xE5\xBC\xA0\xE4\xB8\x89";  // two characters, six bytes
  struct NameCase {
    const char* what;
    std::string name;
    size_t size;
    vell_status expected;
  } const names[] = {
      {"abc in 4 bytes", "abc", 4, VELL_STATUS_OK},
      {"abc in 3 bytes", "abc", 3, VELL_STATUS_INVALID_ARGUMENT},
      {"two characters in 6 bytes", chinese, 6, VELL_STATUS_INVALID_ARGUMENT},
      {"two characters in 7 bytes", chinese, 7, VELL_STATUS_OK},
  };
  for (const NameCase& name : names) {
    ASSERT_EQ(vell_ui_set_item_name(id.c_str(), name.name.c_str()), VELL_STATUS_OK) << name.what;
    std::memset(buffer, 'x', sizeof(buffer));
    mark = LogMark();
    EXPECT_EQ(vell_ui_get_item_name(id.c_str(), buffer, name.size), name.expected) << name.what;
    if (name.expected == VELL_STATUS_OK) {
      EXPECT_EQ(std::string(buffer), name.name) << name.what;
    } else {
      EXPECT_TRUE(LoggedSince(
          mark, "item name is too long for item cid: " + id + " item id: desk-01, size: " +
                    std::to_string(name.name.size()) + ", max size: " + std::to_string(name.size)))
          << name.what;
    }
  }

  // No tile of the id.
  mark = LogMark();
  EXPECT_EQ(vell_ui_set_item_name("0badf00d", "Anna"), VELL_STATUS_ITEM_NOT_FOUND);
  EXPECT_TRUE(LoggedSince(mark,
                          "failed to set item name: Anna, vell item view is not found for "
                          "item cid: 0badf00d item id: "));
  mark = LogMark();
  EXPECT_EQ(vell_ui_get_item_name("0badf00d", buffer, sizeof(buffer)), VELL_STATUS_ITEM_NOT_FOUND);
  EXPECT_TRUE(LoggedSince(mark, "vell item view is not found for item cid: 0badf00d"));

  // From another thread: refused after the info line, the tile keeps its name.
  vell_status other_thread = -1;
  mark = LogMark();
  std::thread setter([&] { other_thread = vell_ui_set_item_name(id.c_str(), "Bo"); });
  setter.join();
  EXPECT_EQ(other_thread, VELL_STATUS_WRONG_THREAD);
  EXPECT_TRUE(
      LoggedSince(mark, "set item name which item cid: " + id + " item id: desk-01 item name: Bo"));
  EXPECT_EQ(vell_ui_get_item_name(id.c_str(), buffer, sizeof(buffer)), VELL_STATUS_OK);
  EXPECT_EQ(std::string(buffer), chinese);

  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_get_widget(), nullptr);
  EXPECT_EQ(vell_ui_get_window(), nullptr);
}

// While a capture is in progress the capture status view refuses clearing and showing, and
// still answers whether it is visible.
TEST_F(WindowViewsTest, CaptureStatusViewRefusesWhileCapturing) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(60000));
  ASSERT_NO_FATAL_FAILURE(ShowTilesInAFrame());

  vell_capture_parameters capture;
  std::memset(&capture, 0, sizeof(capture));
  ASSERT_EQ(vell_capture_start(&capture), VELL_STATUS_OK);
  EXPECT_TRUE(EveryDeskCapturedTimes(1));
  ASSERT_TRUE(WaitUntil([] { return vell_ui_patrol_capture_view_clear() == VELL_STATUS_BUSY; }));
  EXPECT_EQ(vell_ui_patrol_capture_view_set_visible(0), VELL_STATUS_BUSY);
  EXPECT_EQ(vell_ui_patrol_capture_view_set_visible(1), VELL_STATUS_BUSY);
  uint8_t shown = 7;
  EXPECT_EQ(vell_ui_patrol_capture_view_get_visible(&shown), VELL_STATUS_OK);
  EXPECT_TRUE(shown == 0 || shown == 1);

  EXPECT_EQ(vell_capture_stop(), VELL_STATUS_OK);
  EXPECT_TRUE(WaitUntil([] { return vell_ui_patrol_capture_view_clear() == VELL_STATUS_OK; }));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// The host's capture and the teacher's scan each reach the capture-tasks callback once per
// desk; the scan sends the split flag of the last capture call, 0 before any.
TEST_F(WindowViewsTest, CaptureStartAndScanReachTheHostOncePerDesk) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  ASSERT_NO_FATAL_FAILURE(ShowTilesInAFrame());

  Scan(kDeskIds);
  ASSERT_TRUE(EveryDeskCapturedTimes(1));
  ASSERT_EQ(CaptureRequests().size(), 1u);
  EXPECT_NE(CaptureRequests()[0].find("split_document=0"), std::string::npos);
  ASSERT_TRUE(WaitUntil([] { return vell_ui_patrol_capture_view_clear() == VELL_STATUS_OK; }));

  std::unique_ptr<uint8_t[]> split(new uint8_t[1]{1});
  ASSERT_EQ(vell_capture_start(reinterpret_cast<vell_capture_parameters*>(split.get())),
            VELL_STATUS_OK);
  ASSERT_TRUE(EveryDeskCapturedTimes(2));
  ASSERT_TRUE(WaitUntil([] { return vell_ui_patrol_capture_view_clear() == VELL_STATUS_OK; }));

  // The scan now sends the remembered flag.
  Scan(kDeskIds);
  ASSERT_TRUE(EveryDeskCapturedTimes(3));
  const std::vector<std::string> requests = CaptureRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[2].find("split_document=1"), std::string::npos) << requests[2];
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// A hidden start, then the window by a second call: the link to the scan is made once, and a
// third call adds none.
TEST_F(WindowViewsTest, WindowOfALaterCallGetsTheScanLinkOnce) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  QWidget frame;
  frame.resize(800, 600);
  frame.show();
  const vell_window_parameters hidden = Window(1, &frame);
  const vell_window_parameters visible = Window(0, &frame);
  ASSERT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_get_widget(), nullptr);
  EXPECT_EQ(vell_ui_get_window(), nullptr);
  ASSERT_TRUE(LayoutArrived());

  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  ASSERT_NE(main_window, nullptr);
  void* handle = vell_ui_get_window();
  EXPECT_NE(handle, nullptr);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_get_widget(), main_window);
  EXPECT_EQ(vell_ui_get_window(), handle);
  // Hidden again: the window stays as it is.
  ASSERT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_get_widget(), main_window);
  ASSERT_TRUE(TilesShown());

  vell_capture_parameters capture;
  std::memset(&capture, 0, sizeof(capture));
  ASSERT_EQ(vell_capture_start(&capture), VELL_STATUS_OK);
  ASSERT_TRUE(EveryDeskCapturedTimes(1));
  ASSERT_TRUE(WaitUntil([] { return vell_ui_patrol_capture_view_clear() == VELL_STATUS_OK; }));
  Scan(kDeskIds);
  ASSERT_TRUE(EveryDeskCapturedTimes(2));
  // Nothing more comes: one request per capture.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(CaptureRequests().size(), 2u);
  EXPECT_TRUE(EveryDeskCapturedTimes(2));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// An empty layout: nothing to capture.
TEST_F(WindowViewsTest, CaptureStartWithAnEmptyLayoutHasNothingToCapture) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  ASSERT_EQ(vell_test::SimCommand("layout clear", nullptr).rfind("ok", 0), 0u);
  QWidget frame;
  frame.show();
  const vell_window_parameters visible = Window(0, &frame);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  ASSERT_TRUE(WaitUntil([] { return vell_test::LayoutCount() > 0; }));
  vell_capture_parameters capture;
  std::memset(&capture, 0, sizeof(capture));
  const size_t mark = LogMark();
  EXPECT_EQ(vell_capture_start(&capture), VELL_STATUS_NOTHING_TO_CAPTURE);
  EXPECT_TRUE(LoggedSince(mark, "No items to capture."));
  EXPECT_TRUE(CaptureRequests().empty());
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// The host deletes its frame, and with it the main window, before it stops the library: the
// controller finds nothing to delete, and the process ends cleanly.
TEST_F(WindowViewsTest, HostDeletingItsFrameFirstLeavesNothingToDeleteTwice) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  auto* frame = new QWidget();
  frame->show();
  const vell_window_parameters visible = Window(0, frame);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  QPointer<QWidget> main_window(static_cast<QWidget*>(vell_ui_get_widget()));
  ASSERT_FALSE(main_window.isNull());
  delete frame;
  EXPECT_TRUE(main_window.isNull());
  EXPECT_EQ(vell_ui_get_widget(), nullptr);
  EXPECT_EQ(vell_ui_flush_window(), VELL_STATUS_FAILED);
  const size_t mark = LogMark();
  EXPECT_EQ(vell_ui_patrol_capture_view_clear(), VELL_STATUS_FAILED);
  EXPECT_TRUE(LoggedSince(mark, "vell main window is not initialized"));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_get_widget(), nullptr);
}

// The main window's own request to minimise hides it.
TEST_F(WindowViewsTest, ShowMiniHidesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  QWidget frame;
  frame.show();
  const vell_window_parameters visible = Window(0, &frame);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  ASSERT_NE(main_window, nullptr);
  EXPECT_TRUE(main_window->isVisible());
  ASSERT_TRUE(QMetaObject::invokeMethod(main_window, "sigShowMini", Qt::DirectConnection));
  EXPECT_TRUE(main_window->isHidden());
  // Asked for again, the window shows.
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  EXPECT_TRUE(main_window->isVisible());
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// Mode 1 with the host's widget and its handle (as the teacher's program passes them): the main
// window follows the host's top-level widget, once per event, also after a second window call;
// the host's own handling still runs.
TEST_F(WindowViewsTest, MainWindowFollowsTheHostTopLevel) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  QWidget top_level;
  auto* frame = new QWidget(&top_level);
  frame->setGeometry(0, 0, 700, 500);
  top_level.resize(800, 600);
  top_level.show();
  EventCounter host_events(&top_level);
  const vell_window_parameters visible = Window(0, frame, frame->winId());
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  ASSERT_NE(main_window, nullptr);
  EventCounter main_events(main_window);

  top_level.hide();
  EXPECT_TRUE(main_window->isHidden());
  EXPECT_EQ(main_events.hides.load(), 1);
  EXPECT_EQ(host_events.hides.load(), 1);
  top_level.show();
  EXPECT_TRUE(main_window->isVisible());
  EXPECT_EQ(main_events.shows.load(), 1);
  EXPECT_EQ(host_events.shows.load(), 1);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// The same with a handle only: the widget the handle names is the parent.
TEST_F(WindowViewsTest, HandleOfAWidgetOfThisProcessIsTheParent) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  QWidget top_level;
  auto* frame = new QWidget(&top_level);
  top_level.resize(800, 600);
  top_level.show();
  const vell_window_parameters visible = Window(0, nullptr, frame->winId());
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  ASSERT_NE(main_window, nullptr);
  EXPECT_EQ(main_window->parentWidget(), frame);
  EXPECT_EQ(main_window->geometry(), QRect(10, 20, 640, 480));
  top_level.hide();
  EXPECT_TRUE(main_window->isHidden());
  top_level.show();
  EXPECT_TRUE(main_window->isVisible());
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// With `hidden` set there is no main window for the host's top-level to show or hide.
TEST_F(WindowViewsTest, HiddenWindowDoesNotFollowTheHost) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  QWidget top_level;
  auto* frame = new QWidget(&top_level);
  top_level.show();
  EventCounter host_events(&top_level);
  const vell_window_parameters hidden = Window(1, frame, frame->winId());
  ASSERT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
  top_level.hide();
  top_level.show();
  EXPECT_EQ(vell_ui_get_widget(), nullptr);
  EXPECT_EQ(host_events.hides.load(), 1);
  EXPECT_EQ(host_events.shows.load(), 1);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// A handle that is no widget of this process: no filter and one WARNING; offscreen it cannot be
// embedded either (one WARNING) and the window shows as a top-level window.
TEST_F(WindowViewsTest, ForeignHandleOffscreenShowsATopLevelWindow) {
  ASSERT_NO_FATAL_FAILURE(StartInModeOne(100));
  const size_t mark = LogMark();
  const vell_window_parameters visible = Window(0, nullptr, 0x5a5a5a);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  ASSERT_NE(main_window, nullptr);
  EXPECT_TRUE(main_window->isWindow());
  EXPECT_TRUE(main_window->isVisible());
  EXPECT_EQ(vell_test::LinesSince(mark, "is no widget of this process").size(), 1u);
  EXPECT_EQ(vell_test::LinesSince(mark, "cannot embed into host window").size(), 1u);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

// Mode 0: the window is made on the library's own UI thread; the calls come from the host's
// thread.
TEST_F(WindowViewsTest, ModeZeroMakesTheWindowOnTheOwnUIThread) {
  UseSmallClassroom(100);
  vell_config config = vell_test::ExportHostConfig(0);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  const vell_window_parameters visible = Window(0, nullptr, 0);
  ASSERT_EQ(vell_ui_create_window(&visible), VELL_STATUS_OK);
  EXPECT_NE(vell_ui_get_widget(), nullptr);
  EXPECT_NE(vell_ui_get_window(), nullptr);
  uint8_t shown = 7;
  EXPECT_EQ(vell_ui_patrol_capture_view_get_visible(&shown), VELL_STATUS_OK);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(vell_ui_flush_window(), VELL_STATUS_OK);
  ASSERT_TRUE(LayoutArrived());
  vell_capture_parameters capture;
  std::memset(&capture, 0, sizeof(capture));
  EXPECT_TRUE(WaitUntil([&] { return vell_capture_start(&capture) == VELL_STATUS_OK; }));
  EXPECT_TRUE(EveryDeskCapturedTimes(1));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_get_widget(), nullptr);
}

}  // namespace
