// The button family: the pressed scale, the hover overlay, the disabled opacity, checkable
// buttons, touches and mouse moves the system synthesised from them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QTransform>

#include <cmath>
#include <memory>
#include <optional>

#include "view/base/scalable_transable_button.h"
#include "view/base/tools_view_button.h"

namespace vell {
namespace {

const char kRedSheet[] = "QPushButton { background-color: rgb(255, 0, 0); border: none; }";
const char kBlackSheet[] = "QPushButton { background-color: rgb(0, 0, 0); border: none; }";

// Records the painter's transform after PrePaint and its opacity before PostPaint.
template <typename Button>
class Probe : public Button {
 public:
  using Button::Button;
  std::optional<QTransform> transform;
  double opacity = -1;

 protected:
  void PrePaint(QPainter* painter) override {
    Button::PrePaint(painter);
    transform = painter->worldTransform();
  }
  void PostPaint(QPainter* painter) override {
    opacity = painter->opacity();
    Button::PostPaint(painter);
  }
};

void SendMouse(QWidget* widget,
               QEvent::Type type,
               QPoint at,
               Qt::MouseEventSource source = Qt::MouseEventNotSynthesized,
               bool* accepted = nullptr,
               bool* handled = nullptr) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(widget->mapToGlobal(at)), button,
                    buttons, Qt::NoModifier, source);
  const bool result = QApplication::sendEvent(widget, &event);
  if (accepted)
    *accepted = event.isAccepted();
  if (handled)
    *handled = result;
}

bool IsScaled(const QTransform& transform) {
  return std::abs(transform.m11() - 0.85) < 1e-6 && std::abs(transform.m22() - 0.85) < 1e-6 &&
         std::abs(transform.dx() - 3.4) < 1e-5 && std::abs(transform.dy() - 3.4) < 1e-5;
}

// A black window holding one button at (0, 0), so that what the button paints shows against a
// known background.
struct BlackHost {
  BlackHost() {
    window.setObjectName("host");
    window.setAttribute(Qt::WA_StyledBackground);
    window.setStyleSheet("QWidget#host { background-color: black; }");
    window.resize(100, 100);
  }
  QImage Grab() { return window.grab().toImage(); }
  QWidget window;
};

// How much of a pixel the red sheet background covers, over black.
double Coverage(const QImage& image, int x, int y) {
  return image.pixelColor(x, y).redF();
}

TEST(ButtonsTest, PressedToolsViewButtonScalesAboutItsCentre) {
  BlackHost host;
  Probe<ToolsViewButton> button(&host.window);
  button.resize(50, 60);
  button.setStyleSheet(kRedSheet);
  button.grab();
  ASSERT_TRUE(button.transform.has_value());
  EXPECT_TRUE(button.transform->isIdentity());

  SendMouse(&button, QEvent::MouseButtonPress, QPoint(25, 30));
  ASSERT_TRUE(button.IsPressed());
  button.transform.reset();
  // Scaled by 0.85, then moved by (4, 4), the corner of the centred 42 x 51 rectangle.
  const QImage image = host.Grab();
  ASSERT_TRUE(button.transform.has_value());
  EXPECT_TRUE(IsScaled(*button.transform))
      << button.transform->m11() << " " << button.transform->dx();
  const QTransform expected = QTransform().scale(0.85, 0.85).translate(4, 4);
  EXPECT_NEAR(button.transform->map(QPointF(50, 60)).x(), expected.map(QPointF(50, 60)).x(), 1e-5);

  // The sheet background spans 0.85 x (4 .. 54) by 0.85 x (4 .. 64): x 3.4 to 45.9 and y 3.4 to
  // 54.4. The uncovered parts of the middle row and column give the edges.
  double left = 0, right = 0, top = 0, bottom = 0;
  for (int x = 0; x < 25; ++x)
    left += 1 - Coverage(image, x, 30);
  for (int x = 25; x < 50; ++x)
    right += Coverage(image, x, 30);
  for (int y = 0; y < 30; ++y)
    top += 1 - Coverage(image, 25, y);
  for (int y = 30; y < 60; ++y)
    bottom += Coverage(image, 25, y);
  EXPECT_NEAR(left, 3.4, 0.15);
  EXPECT_NEAR(25 + right, 45.9, 0.15);
  EXPECT_NEAR(top, 3.4, 0.15);
  EXPECT_NEAR(30 + bottom, 54.4, 0.15);

  SendMouse(&button, QEvent::MouseButtonRelease, QPoint(25, 30));
  EXPECT_FALSE(button.IsPressed());
  button.grab();
  EXPECT_TRUE(button.transform->isIdentity());
}

// The middle column of a black 50 x 60 ToolsViewButton: the overlay, (200, 200, 200) at alpha
// 128, is about 100 grey.
bool OverlayCovers(const QImage& image, int first_row, int end_row) {
  for (int y = 0; y < image.height(); ++y) {
    const int grey = image.pixelColor(25, y).red();
    const bool inside = y >= first_row && y < end_row;
    if (inside != (std::abs(grey - 100) <= 4)) {
      ADD_FAILURE() << "row " << y << " grey " << grey;
      return false;
    }
  }
  return true;
}

TEST(ButtonsTest, HoverAndCheckedLayTheOverlayFromFiveToFiftyFive) {
  struct Case {
    const char* name;
    bool hover;
    bool press;
    bool check;
    bool overlay;
  };
  const Case cases[] = {
      {"plain", false, false, false, false},
      {"hovered", true, false, false, true},
      {"hovered and pressed (the overlay is not scaled)", true, true, false, true},
      {"checked", false, false, true, true},
      {"pressed only", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolsViewButton button;
    button.resize(50, 60);
    button.setStyleSheet(kBlackSheet);
    if (c.check) {
      button.setCheckable(true);
      button.setChecked(true);
    }
    if (c.hover)
      SendMouse(&button, QEvent::MouseMove, QPoint(25, 30));
    if (c.press)
      SendMouse(&button, QEvent::MouseButtonPress, QPoint(25, 30));
    const QImage image = button.grab().toImage();
    if (c.overlay) {
      EXPECT_TRUE(OverlayCovers(image, 5, 55));
    } else {
      EXPECT_TRUE(OverlayCovers(image, 0, 0));
    }
  }

  // Leaving ends the hover.
  ToolsViewButton button;
  button.resize(50, 60);
  button.setStyleSheet(kBlackSheet);
  SendMouse(&button, QEvent::MouseMove, QPoint(25, 30));
  ASSERT_TRUE(button.IsHovered());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.IsHovered());
  EXPECT_TRUE(OverlayCovers(button.grab().toImage(), 0, 0));
}

TEST(ButtonsTest, DisabledScalableTransableButtonDrawsAtEightyPercent) {
  BlackHost host;
  Probe<ScalableTransableButton> button("x", &host.window);
  button.resize(50, 60);
  button.setStyleSheet(kRedSheet);
  // Sampled beside the text in the middle.
  EXPECT_EQ(host.Grab().pixelColor(5, 30), QColor(255, 0, 0));
  EXPECT_DOUBLE_EQ(button.opacity, 1.0);

  button.setEnabled(false);
  const QImage image = host.Grab();
  EXPECT_NEAR(button.opacity, 0.8, 1e-6);
  EXPECT_TRUE(button.transform->isIdentity());
  EXPECT_NEAR(image.pixelColor(5, 30).red(), 204, 2);
  EXPECT_NEAR(image.pixelColor(2, 2).red(), 204, 2);
  EXPECT_EQ(image.pixelColor(5, 30).green(), 0);
}

TEST(ButtonsTest, CheckableButtonTogglesOnReleaseInside) {
  Probe<ToolsViewButton> button;
  button.resize(50, 60);
  button.setCheckable(true);
  QSignalSpy toggled(&button, &QPushButton::toggled);

  SendMouse(&button, QEvent::MouseButtonPress, QPoint(25, 30));
  EXPECT_FALSE(button.isChecked());
  SendMouse(&button, QEvent::MouseButtonRelease, QPoint(25, 30));
  EXPECT_TRUE(button.isChecked());
  EXPECT_TRUE(button.IsChecked());
  EXPECT_EQ(toggled.count(), 1);
  // Checked, it stays scaled after the release.
  button.grab();
  EXPECT_TRUE(IsScaled(*button.transform));

  SendMouse(&button, QEvent::MouseButtonPress, QPoint(25, 30));
  SendMouse(&button, QEvent::MouseButtonRelease, QPoint(25, 30));
  EXPECT_FALSE(button.isChecked());
  EXPECT_FALSE(button.IsChecked());
  button.grab();
  EXPECT_TRUE(button.transform->isIdentity());

  // A press dragged off the button before the release toggles nothing, and it is not drawn
  // as checked.
  SendMouse(&button, QEvent::MouseButtonPress, QPoint(25, 30));
  SendMouse(&button, QEvent::MouseButtonRelease, QPoint(200, 200));
  EXPECT_FALSE(button.isChecked());
  EXPECT_FALSE(button.IsChecked());
  button.grab();
  EXPECT_TRUE(button.transform->isIdentity());

  // Checked from code, the flag follows as well.
  button.setChecked(true);
  EXPECT_TRUE(button.IsChecked());
}

// Counts the mouse events a widget receives.
class MouseCounter : public QObject {
 public:
  explicit MouseCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::MouseButtonDblClick:
        ++count;
        break;
      default:
        break;
    }
    return false;
  }
};

TEST(ButtonsTest, TouchHighlightsWithoutMouseEvents) {
  // Deleted after the button, which unregisters it.
  std::unique_ptr<QPointingDevice> touchscreen(QTest::createTouchDevice());
  Probe<ToolsViewButton> button;
  button.resize(50, 60);
  button.setStyleSheet(kBlackSheet);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  MouseCounter mouse(&button);

  QTest::touchEvent(&button, touchscreen.get()).press(0, QPoint(25, 30));
  QCoreApplication::processEvents();
  EXPECT_TRUE(button.IsPressed());
  EXPECT_TRUE(button.IsHovered());
  const QImage image = button.grab().toImage();
  EXPECT_TRUE(IsScaled(*button.transform));
  EXPECT_TRUE(OverlayCovers(image, 5, 55));

  QTest::touchEvent(&button, touchscreen.get()).release(0, QPoint(25, 30));
  QCoreApplication::processEvents();
  EXPECT_FALSE(button.IsPressed());
  EXPECT_FALSE(button.IsHovered());
  EXPECT_EQ(mouse.count, 0);

  // A touch the system cancels ends the highlight too.
  QTest::touchEvent(&button, touchscreen.get()).press(0, QPoint(25, 30));
  QCoreApplication::processEvents();
  ASSERT_TRUE(button.IsPressed());
  QTouchEvent cancel(QEvent::TouchCancel, touchscreen.get());
  QApplication::sendEvent(&button, &cancel);
  EXPECT_FALSE(button.IsPressed());
  EXPECT_FALSE(button.IsHovered());
  EXPECT_EQ(mouse.count, 0);
}

TEST(ButtonsTest, MouseMoveSynthesisedBySystemIsSwallowed) {
  ToolsViewButton button;
  button.resize(50, 60);
  button.setStyleSheet(kBlackSheet);
  bool accepted = true;
  bool handled = false;
  SendMouse(&button, QEvent::MouseMove, QPoint(25, 30), Qt::MouseEventSynthesizedBySystem,
            &accepted, &handled);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(button.IsHovered());
  EXPECT_TRUE(OverlayCovers(button.grab().toImage(), 0, 0));

  // Moves Qt synthesised itself, or real ones, still hover.
  SendMouse(&button, QEvent::MouseMove, QPoint(25, 30), Qt::MouseEventSynthesizedByQt);
  EXPECT_TRUE(button.IsHovered());

  // As its own event filter it swallows the same moves, and only those.
  QMouseEvent system_move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), QPointF(1, 1),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier,
                          Qt::MouseEventSynthesizedBySystem);
  QMouseEvent real_move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), QPointF(1, 1),
                        Qt::NoButton, Qt::NoButton, Qt::NoModifier, Qt::MouseEventNotSynthesized);
  QObject other;
  EXPECT_TRUE(button.eventFilter(&button, &system_move));
  EXPECT_FALSE(button.eventFilter(&button, &real_move));
  EXPECT_FALSE(button.eventFilter(&other, &system_move));
}

}  // namespace
}  // namespace vell
