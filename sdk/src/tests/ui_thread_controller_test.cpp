// The Qt-side host with the view controller in-process: the stop in mode 1 deletes the
// controller the window call left with the host. Its own process, against the service the
// start-up launches from <bin>/pilot.
#include "vell_ui_thread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

#include "tests/qt_side_host_test_util.h"
#include "view/base/vell_action_manager.h"

namespace vell {
namespace {

// Mode 1: the stop deletes the view controller the window call left with the host, whose
// shut-down runs once; the host's loop is asked to quit.
TEST(QtSideHostControllerTest, StoppingDeletesTheViewController) {
  std::unique_ptr<QApplication> app = MakeHostApplication();
  vell_config config = HostConfig(1);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  auto* controller = new VellActionManager(static_cast<QWidget*>(nullptr), QRect(0, 0, 800, 600));
  VellUIThread::Instance()->SetViewController(controller);
  EXPECT_EQ(VellActionManager::Instance(), controller);
  EXPECT_FALSE(VellActionManager::Exited());
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  EXPECT_EQ(VellActionManager::Instance(), nullptr);
  EXPECT_TRUE(VellActionManager::Exited());
  EXPECT_EQ(VellUIThread::Instance()->view_controller(), nullptr);
  EXPECT_EQ(States(), (std::vector<int32_t>{1, 4, 0}));
}

}  // namespace
}  // namespace vell
