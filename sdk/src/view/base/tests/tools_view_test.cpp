// The floating tool bar: auto-fade (and its absence), opacity passed to its children, dragging,
// layouts per orientation; and the image view's opacity, which raises it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "view/base/animation_image_view.h"
#include "view/base/tools_view.h"
#include "view/base/tools_view_button.h"

namespace vell {
namespace {

// Hands the event straight to the widget with sendEvent, so its handler has run by the time this
// returns and the real cursor plays no part. `at` is in the widget's own coordinates; the global
// position is worked out from where the widget stands at that moment, which changes during a drag.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
  // Qt reports the buttons held after the event, so a release has none left. A move names its
  // button only here, while button() is Qt::NoButton.
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)),
                    type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void SendEnter(QWidget* widget) {
  QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(widget->mapToGlobal(QPoint(5, 5))));
  QApplication::sendEvent(widget, &event);
}

// Three bars are shown together for the same time, so the two that must stay opaque are checked
// only after the third has certainly faded.
TEST(ToolsViewTest, AutoFadeFadesAfterFiveSecondsAndEnterRestores) {
  ToolsView fading(nullptr, Qt::Horizontal);
  auto* child = new AnimationImageView(&fading);
  fading.AddWidget(child);
  fading.SetAutoFade(true);
  // Left without auto-fade, and switched on then off again: neither ever fades.
  ToolsView steady(nullptr, Qt::Horizontal);
  ToolsView switched_off(nullptr, Qt::Horizontal);
  switched_off.SetAutoFade(true);
  switched_off.SetAutoFade(false);
  EXPECT_FALSE(switched_off.AutoFade());

  // The bars lie away from the mouse, which would otherwise enter one of them.
  QCursor::setPos(1500, 1000);
  QElapsedTimer clock;
  clock.start();
  int y = 100;
  for (ToolsView* bar : {&fading, &steady, &switched_off}) {
    bar->setGeometry(100, y, 300, 60);
    y += 100;
    bar->show();
  }
  // Asserted, not just expected: the lines below use graphicsEffect() without a null check.
  ASSERT_TRUE(fading.graphicsEffect() && fading.graphicsEffect()->isEnabled());

  // qWaitFor runs the event loop, which the fade needs for its timer and animation. The 20 s is
  // only an upper limit for a fade that never starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fading.Opacity() < 1.0; }, 20000));
  // Counted from just before the bars were shown. Five seconds less 5 % is 4750 ms, the bound
  // below.
  const qint64 fade_started = clock.elapsed();
  // Coarse timers may fire up to 5 % early.
  EXPECT_GE(fade_started, 4750);
  EXPECT_FALSE(fading.graphicsEffect()->isEnabled());

  // The fade start was read when the drop was noticed, not when it began, so the span measured
  // here can be shorter than the animation itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fading.Opacity() <= 0.5; }, 10000));
  EXPECT_GE(clock.elapsed() - fade_started, 400);
  EXPECT_DOUBLE_EQ(fading.Opacity(), 0.5);
  EXPECT_DOUBLE_EQ(child->Opacity(), 0.5);
  // Shows that 0.5 is where the fade ends and not a value it passes through.
  QTest::qWait(100);
  EXPECT_DOUBLE_EQ(fading.Opacity(), 0.5);

  for (ToolsView* bar : {&steady, &switched_off}) {
    EXPECT_DOUBLE_EQ(bar->Opacity(), 1.0);
    EXPECT_TRUE(bar->graphicsEffect()->isEnabled());
  }

  // The checks that follow run without the event loop in between, so the bar, its child and the
  // effect must all be restored inside the enter handler.
  SendEnter(&fading);
  EXPECT_DOUBLE_EQ(fading.Opacity(), 1.0);
  EXPECT_DOUBLE_EQ(child->Opacity(), 1.0);
  EXPECT_TRUE(fading.graphicsEffect()->isEnabled());
  QTest::qWait(100);  // the animation was stopped, not left running
  EXPECT_DOUBLE_EQ(fading.Opacity(), 1.0);
}

// The write reaches only direct children that already have an "opacity" property, declared or
// dynamic. The grandchild keeps 1.0, and the label and the button do not gain a property.
TEST(ToolsViewTest, WrittenOpacityReachesDirectChildrenWithAnOpacityProperty) {
  ToolsView bar(nullptr, Qt::Horizontal);
  auto* image = new AnimationImageView(&bar);
  auto* button = new ToolsViewButton("x", &bar);
  auto* label = new QLabel("y", &bar);
  auto* dynamic = new QWidget(&bar);
  dynamic->setProperty("opacity", 1.0);
  auto* container = new QWidget(&bar);
  auto* grandchild = new AnimationImageView(container);

  // QObject::setProperty returns true only for a property declared in the class; for a dynamic one
  // it returns false.
  EXPECT_TRUE(bar.setProperty("opacity", 0.3));
  EXPECT_DOUBLE_EQ(bar.Opacity(), 0.3);
  EXPECT_DOUBLE_EQ(image->Opacity(), 0.3);
  EXPECT_DOUBLE_EQ(dynamic->property("opacity").toDouble(), 0.3);
  EXPECT_DOUBLE_EQ(grandchild->Opacity(), 1.0);
  EXPECT_FALSE(label->property("opacity").isValid());
  EXPECT_FALSE(button->property("opacity").isValid());
}

// Each move places the bar at its present position plus the mouse position less the press point,
// both in the bar's coordinates.
TEST(ToolsViewTest, DragMovesTheBarByTheMouseDelta) {
  QWidget window;
  window.resize(600, 400);
  ToolsView bar(&window, Qt::Horizontal);
  bar.setGeometry(50, 50, 200, 60);

  SendMouse(&bar, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
  // Pressed at (10, 10) and now at (30, 25), the mouse has gone (20, 15), which takes the bar from
  // (50, 50) to (70, 65).
  SendMouse(&bar, QEvent::MouseMove, QPoint(30, 25), Qt::LeftButton);
  EXPECT_EQ(bar.pos(), QPoint(70, 65));
  // The bar moved under the mouse: the next position is again relative to the press point.
  SendMouse(&bar, QEvent::MouseMove, QPoint(5, 12), Qt::LeftButton);
  // The offset from the press point is (5, 12) - (10, 10) = (-5, 2), added to (70, 65).
  EXPECT_EQ(bar.pos(), QPoint(65, 67));
  // No bounds: it may leave its parent.
  SendMouse(&bar, QEvent::MouseMove, QPoint(-200, -200), Qt::LeftButton);
  EXPECT_EQ(bar.pos(), QPoint(-145, -143));
  SendMouse(&bar, QEvent::MouseButtonRelease, QPoint(-200, -200), Qt::LeftButton);
  // The release ended the drag, so this move leaves the bar where it is.
  SendMouse(&bar, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton);
  EXPECT_EQ(bar.pos(), QPoint(-145, -143));

  // Any button drags.
  bar.move(0, 0);
  SendMouse(&bar, QEvent::MouseButtonPress, QPoint(20, 20), Qt::RightButton);
  SendMouse(&bar, QEvent::MouseMove, QPoint(25, 30), Qt::RightButton);
  EXPECT_EQ(bar.pos(), QPoint(5, 10));
}

TEST(ToolsViewTest, LayoutFollowsTheOrientationOthersLayOutHorizontally) {
  struct Case {
    // An int, so that the table can hold 0 and 3, which are not single orientations:
    // Qt::Horizontal is 1 and Qt::Vertical is 2.
    int orientation;
    Qt::Orientation laid_out;
    QMargins margins;
  };
  const Case cases[] = {
      {Qt::Horizontal, Qt::Horizontal, QMargins(40, 6, 40, 6)},
      {Qt::Vertical, Qt::Vertical, QMargins(15, 15, 15, 15)},
      {0, Qt::Horizontal, QMargins(40, 6, 40, 6)},
      {3, Qt::Horizontal, QMargins(40, 6, 40, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    ToolsView bar(nullptr, static_cast<Qt::Orientation>(c.orientation));
    // The bar reports the orientation it laid out, not the one passed in: 0 and 3 read back as
    // Qt::Horizontal.
    EXPECT_EQ(bar.Orientation(), c.laid_out);
    EXPECT_EQ(bar.contentsMargins(), c.margins);
    auto* layout = qobject_cast<QBoxLayout*>(bar.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->direction(),
              c.laid_out == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    EXPECT_EQ(layout->spacing(), 10);
    auto* first = new ToolsViewButton("a", &bar);
    auto* second = new ToolsViewButton("b", &bar);
    bar.AddWidget(first);
    bar.AddWidget(second);
    bar.resize(400, 400);
    // The bar is never shown, so the layout is made to place the buttons now instead of waiting
    // for an event.
    layout->activate();
    if (c.laid_out == Qt::Vertical)
      EXPECT_GT(second->y(), first->y());
    else
      EXPECT_GT(second->x(), first->x());
  }
}

TEST(ToolsViewTest, PaintsAWhitePanelAtItsOpacity) {
  QWidget window;
  // The rule names the window by its object name; a plain QWidget rule would colour the bar inside
  // it too.
  window.setStyleSheet("QWidget#window { background-color: black; }");
  window.setObjectName("window");
  window.setAttribute(Qt::WA_StyledBackground);
  window.resize(400, 200);
  ToolsView bar(&window, Qt::Horizontal);
  bar.setGeometry(50, 50, 300, 80);
  QImage image = window.grab().toImage();
  // The middle of the bar in window coordinates: 50 + 300 / 2 and 50 + 80 / 2.
  EXPECT_EQ(image.pixelColor(200, 90), QColor(255, 255, 255));
  bar.SetOpacity(0.5);
  image = window.grab().toImage();
  // White at half opacity over black gives 255 * 0.5, about 128; the tolerance takes up rounding.
  EXPECT_NEAR(image.pixelColor(200, 90).red(), 128, 3);
}

TEST(AnimationImageViewTest, WritingTheOpacityRaisesItAndDrawsAtThatOpacity) {
  QWidget window;
  window.setStyleSheet("QWidget#window { background-color: black; }");
  window.setObjectName("window");
  window.setAttribute(Qt::WA_StyledBackground);
  window.resize(100, 100);
  QImage red(10, 10, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QImage blue(10, 10, QImage::Format_ARGB32);
  blue.fill(Qt::blue);
  auto* lower = new AnimationImageView(&window);
  lower->SetImage(red);
  lower->setGeometry(0, 0, 100, 100);
  auto* upper = new AnimationImageView(&window);
  upper->SetImage(blue);
  upper->setGeometry(0, 0, 100, 100);
  // Of two siblings in the same place, the one created later is drawn on top, so blue hides red.
  EXPECT_EQ(window.grab().toImage().pixelColor(50, 50), QColor(0, 0, 255));

  // An untouched view already reads 1.0, like the grandchild in the test above, so it is the write
  // that raises the view, not a change of value.
  EXPECT_TRUE(lower->setProperty("opacity", 1.0));
  EXPECT_EQ(window.grab().toImage().pixelColor(50, 50), QColor(255, 0, 0));

  lower->SetOpacity(0.5);
  // The red view stays on top after the second write, and half of it mixes with the blue below:
  // about 127.5 of each.
  const QColor blended = window.grab().toImage().pixelColor(50, 50);
  EXPECT_NEAR(blended.red(), 128, 3);
  EXPECT_NEAR(blended.blue(), 127, 3);

  // A null image draws nothing: the view below shows through.
  lower->SetImage(QImage());
  EXPECT_EQ(window.grab().toImage().pixelColor(50, 50), QColor(0, 0, 255));
}

}  // namespace
}  // namespace vell
