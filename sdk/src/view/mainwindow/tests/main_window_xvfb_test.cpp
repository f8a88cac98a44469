// The bring-to-front after the first painted tile on a real X display (run under Xvfb): the
// host's window comes up over a window that covered it and its focus widget keeps the focus;
// a main window under a foreign native window is only raised, so the keyboard stays where it
// was. Without a display the cases are skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "base/at_exit_manager.h"
#include "support/x11_windows.h"
#include "view/base/state_machine.h"
#include "view/mainwindow/bring_to_front.h"
#include "view/mainwindow/main_window.h"

namespace {

// The test main picks the offscreen platform unless one is chosen: with a display, this
// program wants the real one.
const bool kUsesDisplay = [] {
  if (std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
    setenv("QT_QPA_PLATFORM", "xcb", 0);
  return true;
}();

constexpr int kFirstTilePainted = 0x80;

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The children of the root window, bottom to top.
std::vector<xcb_window_t> Stacking() {
  xcb_connection_t* connection = Connection();
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  return vell_test::ChildWindows(connection, root);
}

// Whether `upper` lies above `lower` among the root's children.
bool Above(QWidget* upper, QWidget* lower) {
  const std::vector<xcb_window_t> order = Stacking();
  int upper_index = -1;
  int lower_index = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == static_cast<xcb_window_t>(upper->winId()))
      upper_index = static_cast<int>(i);
    if (order[i] == static_cast<xcb_window_t>(lower->winId()))
      lower_index = static_cast<int>(i);
  }
  return upper_index >= 0 && lower_index >= 0 && upper_index > lower_index;
}

bool Settle(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 20000);
}

class BringToFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_TRUE(vell::StateMachine::Instance()->Initialize());
  }
  void TearDown() override {
    if (vell::StateMachine* states = vell::StateMachine::InstanceIfExists())
      states->Uninitialize();
  }

  // A top-level window at `geometry` with a line edit on top.
  static std::unique_ptr<QWidget> MakeWindow(const QRect& geometry, QLineEdit** edit) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    *edit = new QLineEdit(window.get());
    layout->addWidget(*edit);
    window->setGeometry(geometry);
    return window;
  }

  static bool ShowActive(QWidget* window, QLineEdit* edit) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
      return false;
    window->raise();
    window->activateWindow();
    edit->setFocus();
    return Settle([&] { return window->isActiveWindow() && edit->hasFocus(); });
  }

  vell::AtExitManager exit_manager_;
};

TEST_F(BringToFrontTest, TheHostsWindowComesAboveTheCoverAndKeepsItsFocusWidget) {
  QLineEdit* host_edit = nullptr;
  std::unique_ptr<QWidget> host = MakeWindow(QRect(100, 100, 900, 600), &host_edit);
  auto* main_window = new vell::MainWindow(host.get());
  host->layout()->addWidget(main_window);
  ASSERT_TRUE(ShowActive(host.get(), host_edit));

  QLineEdit* cover_edit = nullptr;
  std::unique_ptr<QWidget> cover = MakeWindow(QRect(100, 100, 900, 600), &cover_edit);
  ASSERT_TRUE(ShowActive(cover.get(), cover_edit));
  ASSERT_TRUE(Settle([&] { return Above(cover.get(), host.get()); }));
  EXPECT_FALSE(vell::HasForeignNativeParent(main_window));

  vell::StateMachine::Instance()->AddFlags(vell::StateMachine::View, kFirstTilePainted);
  ASSERT_TRUE(Settle([&] { return Above(host.get(), cover.get()); }));
  ASSERT_TRUE(Settle([&] { return host->isActiveWindow(); }));
  EXPECT_EQ(QApplication::focusWidget(), host_edit);
  EXPECT_TRUE(host_edit->hasFocus());
  EXPECT_EQ(host->focusWidget(), host_edit);
}

TEST_F(BringToFrontTest, UnderAForeignNativeParentTheWindowIsOnlyRaised) {
  // A window this process shows through a foreign handle, as a host's native window is.
  QLineEdit* owner_edit = nullptr;
  std::unique_ptr<QWidget> owner = MakeWindow(QRect(50, 50, 900, 600), &owner_edit);
  owner->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
  QWindow* foreign = QWindow::fromWinId(owner->winId());
  ASSERT_NE(foreign, nullptr);

  auto main_window = std::make_unique<vell::MainWindow>(nullptr);
  main_window->resize(400, 300);
  main_window->winId();
  main_window->windowHandle()->setParent(foreign);
  main_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main_window.get()));
  EXPECT_TRUE(vell::HasForeignNativeParent(main_window.get()));

  // The keyboard is with another window of the host.
  QLineEdit* other_edit = nullptr;
  std::unique_ptr<QWidget> other = MakeWindow(QRect(600, 400, 300, 200), &other_edit);
  ASSERT_TRUE(ShowActive(other.get(), other_edit));
  QTest::qWait(500);
  ASSERT_TRUE(other->isActiveWindow()) << "before";

  vell::StateMachine::Instance()->AddFlags(vell::StateMachine::View, kFirstTilePainted);
  // The device-mode task follows the bring-to-front: once it is queued, the raise has run.
  QTest::qWait(500);
  EXPECT_TRUE(other->isActiveWindow());
  EXPECT_FALSE(main_window->isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), other_edit);
  main_window.reset();
  delete foreign;
}

}  // namespace
