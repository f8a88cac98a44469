// The main window on the offscreen platform: the one-window check, its page and getters, the
// show and hide signal, a detected device error, and the state tasks that follow the first
// painted tile: the bring-to-front and the one device-mode toast.
#include "view/mainwindow/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEasingCurve>
#include <QImage>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>
#include <string>

#include "base/at_exit_manager.h"
#include "support/log_capture.h"
#include "view/base/animation_image_view.h"
#include "view/base/graphics_drop_shadow_effect.h"
#include "view/base/state_machine.h"
#include "view/base/state_task_manager.h"
#include "view/base/toast.h"
#include "view/base/toast_view.h"
#include "view/base/ui_config.h"
#include "view/base/ui_text.h"
#include "view/device/device_manager.h"
#include "view/patrollesson/patrol_lesson_frame.h"
#include "view/patrollesson/patrol_lesson_view.h"

namespace vell {
namespace {

// Both are separate bits in the View flag set, so a test can raise them in either order and check
// that one alone is not enough for the device-mode toast.
constexpr int kFirstTilePainted = 0x80;
constexpr int kDeviceModeChanged = 0x100;
// A few rounds of the state tasks' 100 ms poll: long enough for a task that could run to run.
constexpr int kTaskRoundsMs = 450;

// Each case starts with an initialised state machine and uninitialises it afterwards. As a member,
// the exit manager is built before SetUp and destroyed after TearDown, so it outlives both of
// those calls.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StateMachine::Instance()->Initialize()); }
  void TearDown() override { StateMachine::Instance()->Uninitialize(); }

  // Gives null both when no toast view exists and when the view is hidden, so the tests can use it
  // as a "nothing on screen" check and as the condition of a wait.
  static ToastView* VisibleToast() {
    ToastView* view = Toast::Instance()->View();
    return view && view->isVisible() ? view : nullptr;
  }

  AtExitManager exit_manager_;
};

// The windows are held by unique_ptr so that the test decides when each one dies and can look at
// the slot in between.
TEST_F(MainWindowTest, OnlyOneMainWindowAndInstanceFollowsIt) {
  EXPECT_EQ(MainWindow::Instance(), nullptr);
  auto first = std::make_unique<MainWindow>(nullptr);
  EXPECT_EQ(MainWindow::Instance(), first.get());
  {
    vell_test::ScopedLogCapture log;
    // The check only logs: construction goes on and the newer window takes the slot from the
    // first. Declared after the capture, this window is also destroyed before it.
    auto second = std::make_unique<MainWindow>(nullptr);
    EXPECT_EQ(log.Count("Check failed: s_main_window == NULL. only one main window can be created"),
              1u);
    EXPECT_EQ(MainWindow::Instance(), second.get());
  }
  // The second window is gone: the slot names no dead window.
  EXPECT_EQ(MainWindow::Instance(), nullptr);
  // The first window was alive all this time, yet the slot stayed null once the second had gone:
  // it is not handed back to an older window.
  first.reset();
  EXPECT_EQ(MainWindow::Instance(), nullptr);

  vell_test::ScopedLogCapture log;
  // With the slot null again, a new window takes it without the check failing, so creating windows
  // one after another is allowed.
  auto again = std::make_unique<MainWindow>(nullptr);
  EXPECT_EQ(MainWindow::Instance(), again.get());
  EXPECT_EQ(log.Count("Check failed"), 0u);
  again.reset();
  EXPECT_EQ(MainWindow::Instance(), nullptr);
}

TEST_F(MainWindowTest, ThePatrolFrameIsItsOnlyPageAndItHostsTheToasts) {
  MainWindow window(nullptr);
  EXPECT_EQ(window.objectName(), "mainFrame");
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  PatrolLessonFrame* frame = window.GetPatrolLessonFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->parentWidget(), &window);
  EXPECT_EQ(window.GetPatrolLessonView(), frame->GetPatrolLessonView());
  EXPECT_NE(window.GetPatrolLessonView(), nullptr);
  auto* stacked = window.findChild<QStackedLayout*>();
  ASSERT_NE(stacked, nullptr);
  EXPECT_EQ(stacked->count(), 1);
  EXPECT_EQ(stacked->currentWidget(), frame);

  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(frame->isVisible());
  // A child's geometry is relative to its parent, so equality with rect() means the page starts at
  // (0, 0) and fills the whole 800 by 600 with no margin.
  EXPECT_EQ(frame->geometry(), window.rect());

  Toast::Instance()->Show("hello", 1, 3000, QPoint(0, 0));
  ToastView* toast = VisibleToast();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->parentWidget(), &window);
}

TEST_F(MainWindowTest, VisibleChangedOnEveryShowAndHideAndADeviceErrorChangesNothing) {
  MainWindow window(nullptr);
  QSignalSpy visible(&window, &MainWindow::visibleChanged);
  for (int round = 0; round < 2; ++round) {
    window.show();
    window.hide();
  }
  // Two rounds of show and hide give four signals. This must be an ASSERT, because the loop below
  // indexes all four: 0 and 2 are shows and carry true, 1 and 3 are hides and carry false.
  ASSERT_EQ(visible.count(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(visible.at(i).at(0).toBool(), i % 2 == 0) << i;

  window.show();
  // The baseline is taken after show(), so whatever showing creates is already counted and only
  // the error's effects could make a difference.
  const QWidgetList before = QApplication::topLevelWidgets();
  const int children = window.findChildren<QObject*>().size();
  visible.clear();
  Device device;
  device.name = "device-01";
  emit DeviceManager::Instance()->DetectedDeviceError(device);
  // Lets queued slots and posted events run first; otherwise a dialog opened with a delay would be
  // missed by the comparisons.
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::topLevelWidgets(), before);
  EXPECT_EQ(window.findChildren<QObject*>().size(), children);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(visible.count(), 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowTest, TheDeviceModeToastComesOnceAfterTheFirstPaint) {
  UIConfig* config = UIConfig::Instance();
  config->SetPreferredDeviceMode(pilot::kDeviceModeDesk);
  config->SetDeviceMode(pilot::kDeviceModeFolder);
  MainWindow window(nullptr);
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // The mode changed before any tile painted: nothing yet.
  StateMachine::Instance()->AddFlags(StateMachine::View, kDeviceModeChanged);
  // qWait keeps the event loop running, so the poll gets about four rounds in 450 ms. No toast
  // after that means that the task is still waiting, not that it had no time to run.
  QTest::qWait(kTaskRoundsMs);
  EXPECT_EQ(VisibleToast(), nullptr);

  // The mode flag raised earlier still counts, so adding this one completes the pair. The 20000 ms
  // below is only an upper limit, as the wait ends as soon as the toast is visible.
  StateMachine::Instance()->AddFlags(StateMachine::View, kFirstTilePainted);
  ASSERT_TRUE(QTest::qWaitFor([] { return VisibleToast() != nullptr; }, 20000));
  ToastView* toast = VisibleToast();
  // The device's mode comes first and the preferred mode second: here Folder is 1 and Desk is 0.
  // The sentence itself names them the other way round.
  const QString expected = MainWindow::DeviceModeMismatchText(1, 0);
  EXPECT_EQ(toast->Text(), expected);
  // The comparison above uses the same helper as the window, so it would also pass if the helper
  // dropped a name. These two lines make sure that both modes are really in the text.
  EXPECT_TRUE(toast->Text().contains(DeviceModeText(1)));
  EXPECT_TRUE(toast->Text().contains(DeviceModeText(0)));
  EXPECT_EQ(Toast::Instance()->HideTimer()->interval(), 3000);
  // Bottom centre of the main window.
  EXPECT_EQ(toast->x(), window.width() / 2 - toast->width() / 2);
  // For a height of 600 the toast's bottom edge must lie below 450 and above 600, that is, in the
  // lowest quarter without touching the window's edge.
  EXPECT_GT(toast->y() + toast->height(), window.height() * 3 / 4);
  EXPECT_LT(toast->y() + toast->height(), window.height());

  // Once: later changes of the mode bring no second toast.
  toast->hide();
  // This third mode still differs from the preferred Desk, so the silence that follows comes from
  // the once-only rule and not from the modes agreeing.
  config->SetDeviceMode(pilot::kDeviceModeDorvDesk);
  StateMachine::Instance()->AddFlags(StateMachine::View, kDeviceModeChanged);
  QTest::qWait(kTaskRoundsMs);
  EXPECT_EQ(VisibleToast(), nullptr);
}

TEST_F(MainWindowTest, TheToastWaitsForTheModeChangeWhenTheTileCameFirst) {
  UIConfig* config = UIConfig::Instance();
  config->SetPreferredDeviceMode(pilot::kDeviceModeFolder);
  config->SetDeviceMode(pilot::kDeviceModeDorvDesk);
  MainWindow window(nullptr);
  window.show();
  StateMachine::Instance()->AddFlags(StateMachine::View, kFirstTilePainted);
  QTest::qWait(kTaskRoundsMs);
  EXPECT_EQ(VisibleToast(), nullptr);
  StateMachine::Instance()->AddFlags(StateMachine::View, kDeviceModeChanged);
  ASSERT_TRUE(QTest::qWaitFor([] { return VisibleToast() != nullptr; }, 20000));
  // Device mode DorvDesk is 2 and preferred mode Folder is 1, in the same argument order as in the
  // test above.
  EXPECT_EQ(VisibleToast()->Text(), MainWindow::DeviceModeMismatchText(2, 1));
}

TEST_F(MainWindowTest, TheDeviceModeTextInBothCatalogues) {
  struct Case {
    const char* catalogue;
    QString text;
  };
  const Case cases[] = {
      {":/languages/vell.ui_zh_CN.qm",
       QString::fromUtf8("警告：无法设置工作模式“文件夹模式”，应用设备工作模式“课桌模式”")},
      {":/languages/vell.ui_en_EN.qm",
       QString::fromUtf8(
           "Warning: cannot set the work mode “Folder mode”, the device's work mode “Desk mode” "
           "is used")},
  };
  for (const Case& c : cases) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(c.catalogue)) << c.catalogue;
    QCoreApplication::installTranslator(&translator);
    // Device mode 0 is Desk and preferred mode 1 is Folder, which is why both expected texts name
    // Folder first, as the mode that could not be set.
    const QString text = MainWindow::DeviceModeMismatchText(0, 1);
    // Removed before the check, so the catalogue is out of use whatever the result and the next
    // round starts without it.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(text, c.text) << c.catalogue;
  }
}

TEST_F(MainWindowTest, TheFramePaintsTheColourReadAtItsFirstPaintAndKeepsItsIdleAnimation) {
  UIConfig* config = UIConfig::Instance();
  const QColor first(40, 90, 160);
  // Has to be set before the window is shown, because the frame takes its colour at its first
  // paint.
  config->SetBackgroundColor(first);
  MainWindow window(nullptr);
  window.resize(600, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  PatrolLessonFrame* frame = window.GetPatrolLessonFrame();
  // Inside the margin, where no tile lies.
  EXPECT_EQ(frame->grab().toImage().pixelColor(3, 200).rgb(), first.rgb());
  // Read once per process: a later colour is not picked up.
  config->SetBackgroundColor(QColor(200, 30, 30));
  frame->update();
  // grab() renders the frame anew, so the result does not depend on when the repaint requested by
  // update() happens.
  EXPECT_EQ(frame->grab().toImage().pixelColor(3, 200).rgb(), first.rgb());

  // The show animation: built on the hidden image view over the main window, never started.
  AnimationImageView* image_view = frame->GetAnimationImageView();
  ASSERT_NE(image_view, nullptr);
  EXPECT_EQ(image_view->parentWidget(), &window);
  EXPECT_FALSE(image_view->isVisible());
  EXPECT_EQ(image_view->size(), frame->size());
  QParallelAnimationGroup* group = frame->GetAnimationGroup();
  ASSERT_EQ(group->animationCount(), 2);
  EXPECT_EQ(group->state(), QAbstractAnimation::Stopped);
  QStringList properties;
  for (int i = 0; i < group->animationCount(); ++i) {
    // The cast gives null for any other kind of animation, so the ASSERT guards the property
    // checks that follow.
    auto* animation = qobject_cast<QPropertyAnimation*>(group->animationAt(i));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->targetObject(), image_view);
    EXPECT_EQ(animation->duration(), 300);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::Linear);
    properties << QString::fromLatin1(animation->propertyName());
  }
  // The list keeps the group's own order, so adding the two animations the other way round would
  // fail here.
  EXPECT_EQ(properties, (QStringList{"geometry", "opacity"}));
  base::QGraphicsDropShadowEffect* shadow = frame->GetShadowEffect();
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->offset(), QPointF(0, 2));
  EXPECT_DOUBLE_EQ(shadow->blurRadius(), 120);
  // The shadow effect exists and is configured but is not installed on the frame.
  EXPECT_EQ(frame->graphicsEffect(), nullptr);
  // Its state changes are passed on, should anything ever play it.
  QSignalSpy states(frame, &PatrolLessonFrame::AnimationStateChanged);
  // start() and stop() change the state within the call, so both signals are there without running
  // the event loop or waiting out the 300 ms.
  group->start();
  group->stop();
  ASSERT_EQ(states.count(), 2);
  EXPECT_EQ(states.at(0).at(0).value<QAbstractAnimation::State>(), QAbstractAnimation::Running);
  EXPECT_EQ(states.at(1).at(0).value<QAbstractAnimation::State>(), QAbstractAnimation::Stopped);
}

}  // namespace
}  // namespace vell
