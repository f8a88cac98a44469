// The library's window on a real X display (run under Xvfb; skipped without one), through the C
// interface against the simulator, each case its own process: in mode 3 a sibling window that
// covers the library's window is below it again after a few keep-on-top ticks; in mode 1 the
// main window follows the host's top-level window, once per show and hide, also after a
// second window call, while the host's own handling runs too.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <vell/vell.h>

#include "support/x11_windows.h"
#include "tests/export_host.h"

namespace {

constexpr unsigned kProcessAlarmSeconds = 100;

bool HasDisplay() {
  return std::getenv("DISPLAY") && *std::getenv("DISPLAY");
}

void UseSmallClassroom() {
  vell_test::UseSimScenario("window-xvfb-scenario.json",
                            R"({"seats": 4, "grid": {"rows": 2, "columns": 2}})");
}

vell_window_parameters Window(QWidget* parent_widget, uintptr_t handle) {
  return vell_test::WindowParameters(20, 10, 400, 300, 0, parent_widget, handle);
}

using vell_test::ChildWindows;

int StackIndex(const std::vector<xcb_window_t>& order, xcb_window_t window) {
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == window)
      return static_cast<int>(i);
  }
  return -1;
}

class WindowXvfbTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HasDisplay())
      GTEST_SKIP() << "no X display";
    alarm(kProcessAlarmSeconds);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    UseSmallClassroom();
  }
};

TEST_F(WindowXvfbTest, ModeThreeKeepsTheWindowAboveACoveringSibling) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(connection));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t host = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, host, screen->root, 0, 0, 600, 400, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(connection, host);
  xcb_flush(connection);

  vell_config config = vell_test::ExportHostConfig(3);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  const vell_window_parameters parameters = Window(nullptr, host);
  ASSERT_EQ(vell_ui_create_window(&parameters), VELL_STATUS_OK);
  const auto main_window =
      static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(vell_ui_get_window()));
  ASSERT_NE(main_window, 0u);
  // Embedded: a child of the host's window, at the geometry asked for.
  ASSERT_TRUE(vell_test::WaitUntil(
      [&] { return StackIndex(ChildWindows(connection, host), main_window) >= 0; }, 20000));
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, main_window), nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->x, 20);
  EXPECT_EQ(geometry->y, 10);
  EXPECT_EQ(geometry->width, 400);
  EXPECT_EQ(geometry->height, 300);
  free(geometry);

  // The first painted tile brings the window to the front once; the cover comes after it.
  ASSERT_TRUE(vell_test::WaitUntil([] { return vell_test::LayoutCount() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // A sibling over the whole host window, on top.
  const xcb_window_t cover = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, cover, host, 0, 0, 600, 400, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(connection, cover);
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection, cover, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(connection);
  ASSERT_TRUE(vell_test::WaitUntil([&] {
    const std::vector<xcb_window_t> order = ChildWindows(connection, host);
    return StackIndex(order, cover) >= 0;
  }));
  const std::vector<xcb_window_t> covered = ChildWindows(connection, host);
  EXPECT_GT(StackIndex(covered, cover), StackIndex(covered, main_window));
  // The keep-on-top tick brings the library's window back above it.
  EXPECT_TRUE(vell_test::WaitUntil(
      [&] {
        const std::vector<xcb_window_t> order = ChildWindows(connection, host);
        return StackIndex(order, main_window) > StackIndex(order, cover);
      },
      5000));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  xcb_disconnect(connection);
}

class Counter : public QObject {
 public:
  explicit Counter(QObject* watched) { watched->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show)
      ++shows;
    else if (event->type() == QEvent::Hide)
      ++hides;
    return false;
  }
  int shows = 0;
  int hides = 0;
};

TEST_F(WindowXvfbTest, ModeOneWindowFollowsTheHostsTopLevel) {
  std::unique_ptr<QApplication> app = [] {
    static int argc = 1;
    static char program[] = "host";
    static char* argv[] = {program, nullptr};
    return std::make_unique<QApplication>(argc, argv);
  }();
  vell_config config = vell_test::ExportHostConfig(1);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  QWidget top_level;
  top_level.resize(600, 400);
  auto* frame = new QWidget(&top_level);
  frame->setGeometry(0, 0, 600, 400);
  top_level.show();
  ASSERT_TRUE(vell_test::WaitUntil([&] { return top_level.windowHandle()->isExposed(); }));
  Counter host_events(&top_level);
  const vell_window_parameters parameters = Window(frame, frame->winId());
  ASSERT_EQ(vell_ui_create_window(&parameters), VELL_STATUS_OK);
  ASSERT_EQ(vell_ui_create_window(&parameters), VELL_STATUS_OK);
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  ASSERT_NE(main_window, nullptr);
  EXPECT_EQ(main_window->geometry(), QRect(20, 10, 400, 300));
  Counter main_events(main_window);

  top_level.hide();
  EXPECT_TRUE(vell_test::WaitUntil([&] { return main_window->isHidden(); }));
  top_level.show();
  EXPECT_TRUE(vell_test::WaitUntil([&] { return main_window->isVisible(); }));
  EXPECT_EQ(main_events.hides, 1);
  EXPECT_EQ(main_events.shows, 1);
  EXPECT_EQ(host_events.hides, 1);
  EXPECT_EQ(host_events.shows, 1);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

}  // namespace
