// The toast over a real host: placement and size from the sheet, replacement and its timer,
// types that keep the text, the exam-paper silence, clicks through the toast, and a host
// destroyed under it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "base/at_exit_manager.h"
#include "view/base/toast.h"
#include "view/base/toast_view.h"
#include "view/base/ui_model.h"
#include "view/base/z_style_manager.h"

namespace {

using vell::Toast;
using vell::ToastView;

// An upper limit for waits that normally end much sooner, so a slow machine doesn't fail the test.
constexpr int kHangGuardMs = 20000;

class ToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded before any toast is shown, because the sizes and positions expected below come from
    // the sheet.
    ASSERT_TRUE(vell::ZStyleManager::Instance()->LoadStyleSheets());
    host_.resize(1000, 800);
    host_.show();
    toast_ = Toast::Instance();
    toast_->SetHostWidget(&host_);
  }

  // Members are destroyed in reverse order, so host_ and its child widgets go before this one.
  vell::AtExitManager at_exit_;
  QWidget host_;
  Toast* toast_ = nullptr;
};

TEST_F(ToastTest, AShortToastLandsAtTheBottomCentre) {
  // A position of (0, 0) asks for the default placement rather than the top left corner.
  toast_->Show("Saved", 1, 3000, QPoint(0, 0));
  ToastView* view = toast_->View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), &host_);
  EXPECT_EQ(view->objectName(), "toastFrame");
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->Text(), "Saved");
  EXPECT_EQ(view->size(), QSize(424, 100));
  // Centred across the host: (1000 - 424) / 2 = 288. The bottom edge is at 679 + 100 = 779, which
  // leaves 21 pixels below it.
  EXPECT_EQ(view->pos(), QPoint(288, 679));
  ASSERT_NE(view->graphicsEffect(), nullptr);
  // The card is drawn: its centre is white.
  const QImage image = view->grab().toImage();
  EXPECT_EQ(image.pixelColor(30, 50), QColor(Qt::white));
}

TEST_F(ToastTest, ALongTextStopsAt1500PixelsWide) {
  toast_->Show(QString(400, QChar('W')), 2, 3000, QPoint(0, 0));
  ToastView* view = toast_->View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), QSize(1500, 100));
  // The centring isn't clamped to the host: x is -250, so the toast overhangs the 1000 pixel host
  // by 250 on both sides.
  EXPECT_EQ(view->pos(), QPoint(500 - 750, 679));
}

TEST_F(ToastTest, ASecondToastReplacesTheTextAndRestartsTheFullDuration) {
  toast_->Show("first", 1, 400, QPoint(0, 0));
  // Leaves about 150 ms of the first toast's 400, so a remaining time above 200 is possible only
  // if the second Show restarted the timer.
  QTest::qWait(250);
  toast_->Show("second", 2, 400, QPoint(0, 0));
  ToastView* view = toast_->View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Text(), "second");
  EXPECT_TRUE(toast_->HideTimer()->isActive());
  EXPECT_EQ(toast_->HideTimer()->interval(), 400);
  // Well over what the first toast had left.
  EXPECT_GT(toast_->HideTimer()->remainingTime(), 200);
  // Now at least 450 ms after the first Show, past the point where the first toast would have
  // hidden.
  QTest::qWait(200);
  EXPECT_TRUE(view->isVisible()) << "still within the second toast's time";
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }, kHangGuardMs));
  EXPECT_FALSE(toast_->HideTimer()->isActive());
}

TEST_F(ToastTest, OtherTypesKeepTheEarlierTextAndSize) {
  // Long enough to need more than the 424 pixels of a short toast; otherwise a wrong resize for
  // "other" would go unnoticed.
  const QString earlier(80, QChar('x'));
  toast_->Show(earlier, 1, 3000, QPoint(0, 0));
  const QSize size = toast_->View()->size();
  ASSERT_GT(size.width(), 424);
  for (const int type : {5, 3, -1}) {
    toast_->Show("other", type, 3000, QPoint(0, 0));
    EXPECT_EQ(toast_->View()->Text(), earlier) << type;
    EXPECT_EQ(toast_->View()->size(), size) << type;
    EXPECT_TRUE(toast_->View()->isVisible()) << type;
  }
  // Type 0 takes the new text, as 1 and 2 do in the other tests.
  toast_->Show("zero", 0, 3000, QPoint(0, 0));
  EXPECT_EQ(toast_->View()->Text(), "zero");
}

TEST_F(ToastTest, AGivenPositionIsUsedAsGiven) {
  // Only both coordinates being zero selects the default placement. Two of these have a single
  // zero, and the third is negative and must not be clamped.
  for (const QPoint place : {QPoint(0, 10), QPoint(40, 0), QPoint(-5, 300)}) {
    toast_->Show("here", 1, 3000, place);
    EXPECT_EQ(toast_->View()->pos(), place);
  }
}

TEST_F(ToastTest, DurationZeroHidesAtTheNextEventLoopPass) {
  toast_->Show("gone", 1, 0, QPoint(0, 0));
  ToastView* view = toast_->View();
  ASSERT_NE(view, nullptr);
  // Still visible here because the hide timer can fire only once the event loop runs.
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }, kHangGuardMs));
}

TEST_F(ToastTest, TheExamPaperFlagSilencesEveryToast) {
  QSignalSpy shown(toast_, &Toast::Shown);
  vell::UIModel::Instance()->SetExamPaperStandalone(true);
  for (const int type : {0, 1, 2, 5})
    toast_->Show("silent", type, 3000, QPoint(0, 0));
  // The silenced calls return before a view is even created, so there is nothing hidden to find
  // under the host either.
  EXPECT_EQ(toast_->View(), nullptr);
  EXPECT_TRUE(host_.findChildren<ToastView*>().isEmpty());
  EXPECT_EQ(shown.count(), 0);
  vell::UIModel::Instance()->SetExamPaperStandalone(false);
  toast_->Show("heard", 2, 3000, QPoint(0, 0));
  ASSERT_NE(toast_->View(), nullptr);
  EXPECT_TRUE(toast_->View()->isVisible());
  // Exactly one signal: the silenced toasts aren't replayed when the flag is cleared.
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toString(), "heard");
  EXPECT_EQ(shown[0][1].toInt(), 2);
}

TEST_F(ToastTest, AClickOnTheToastReachesTheWidgetBelow) {
  auto* below = new QPushButton("below", &host_);
  // Spans y from 600 to 799, so it lies behind the whole toast at 679 to 778.
  below->setGeometry(0, 600, 1000, 200);
  below->show();
  QSignalSpy clicked(below, &QPushButton::clicked);
  toast_->Show("over the button", 1, 3000, QPoint(0, 0));
  ToastView* view = toast_->View();
  ASSERT_NE(view, nullptr);
  const QPoint on_toast = view->geometry().center();
  ASSERT_TRUE(below->geometry().contains(on_toast));
  // childAt skips widgets that are transparent for mouse events; without that the toast, being on
  // top, would be returned.
  ASSERT_EQ(host_.childAt(on_toast), below);
  // Sent to the window rather than the button, so Qt's own hit test chooses the receiver.
  QTest::mouseClick(host_.windowHandle(), Qt::LeftButton, Qt::NoModifier, on_toast);
  EXPECT_EQ(clicked.count(), 1);

  // The view itself passes the events on.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Sending directly bypasses the hit test. Mouse events start out accepted, so the view has to
  // ignore this one itself.
  QApplication::sendEvent(view, &press);
  EXPECT_FALSE(press.isAccepted());
}

TEST_F(ToastTest, AShowAfterTheHostWasDestroyedIsIgnoredUntilANewHost) {
  // On the heap so that the test can destroy it while its toast is showing.
  auto* host = new QWidget();
  host->resize(600, 400);
  host->show();
  toast_->SetHostWidget(host);
  toast_->Show("on the old host", 1, 3000, QPoint(0, 0));
  ASSERT_NE(toast_->View(), nullptr);
  delete host;
  // The view died with its parent, so View has to give null instead of a dangling pointer, and the
  // timer must not fire for it.
  EXPECT_EQ(toast_->View(), nullptr);
  EXPECT_FALSE(toast_->HideTimer()->isActive());
  toast_->Show("nowhere", 1, 3000, QPoint(0, 0));
  EXPECT_EQ(toast_->View(), nullptr);
  EXPECT_FALSE(toast_->HideTimer()->isActive());

  QWidget next;
  next.resize(1000, 800);
  next.show();
  toast_->SetHostWidget(&next);
  toast_->Show("new", 2, 3000, QPoint(0, 0));
  ASSERT_NE(toast_->View(), nullptr);
  EXPECT_EQ(toast_->View()->parentWidget(), &next);
  EXPECT_TRUE(toast_->View()->isVisible());
  // The new host has the fixture host's size, so the default placement gives the same point.
  EXPECT_EQ(toast_->View()->pos(), QPoint(288, 679));
}

}  // namespace
