// The throbber's arc geometry, what a stopped or sheet-coloured throbber draws, that it stops
// asking for paints once stopped, and the progress line that holds one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QTest>

#include <cmath>

#include "view/base/indicator_progress_view.h"
#include "view/base/throbber.h"
#include "view/base/z_style_manager.h"

namespace vell {
namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      ++count;
    return false;
  }
};

bool IsColour(const QImage& image, QPoint at, QColor colour) {
  const QColor pixel = image.pixelColor(at);
  return std::abs(pixel.red() - colour.red()) < 40 &&
         std::abs(pixel.green() - colour.green()) < 40 &&
         std::abs(pixel.blue() - colour.blue()) < 40 && pixel.alpha() > 200;
}

TEST(ThrobberTest, PenAndArcFollowTheTimeAndTheWidth) {
  struct Case {
    int64_t elapsed_ms;
    int width;
    double pen_width;
    int inset;
    int start_angle;
    double sweep_angle;
  };
  const Case cases[] = {
      // Pen widths at the 28 px threshold, just below it and above it.
      {0, 28, 3, 2, -270, 270},
      {0, 27, 2.9375, 2, -270, 270},
      {0, 40, 4, 2, -270, 270},
      {0, 20, 2.5, 2, -270, 270},
      {0, 80, 7, 4, -270, 270},
      // Half a second in, the length 0 is clamped to the 5 degree minimum.
      {500, 28, 3, 2, -445, -5},
      {999, 28, 3, 2, -629, -269.46},
      // A quarter turn into the first half second: the arc has shrunk by half.
      {250, 28, 3, 2, -360, 135},
      // Each second the start moves on by one span, over four seconds.
      {1000, 28, 3, 2, -900, 270},
      {3000, 28, 3, 2, -2160, 270},
      {4000, 28, 3, 2, -1710, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.elapsed_ms << " width=" << c.width);
    const ThrobberArc arc = ThrobberArcAt(c.elapsed_ms, 270, c.width);
    EXPECT_DOUBLE_EQ(arc.pen_width, c.pen_width);
    EXPECT_EQ(arc.inset, c.inset);
    EXPECT_EQ(arc.start_angle, c.start_angle);
    EXPECT_NEAR(arc.sweep_angle, c.sweep_angle, 1e-9);
  }
}

TEST(ThrobberTest, ArcNeverShorterThanFiveDegrees) {
  for (int64_t t = 0; t < 8000; ++t) {
    const ThrobberArc arc = ThrobberArcAt(t, 270, 28);
    ASSERT_GE(std::abs(arc.sweep_angle), 5.0) << t;
    ASSERT_LE(std::abs(arc.sweep_angle), 270.0) << t;
  }
}

TEST(ThrobberTest, StoppedThrobberDrawsTheArcOfTimeZero) {
  Throbber throbber;
  throbber.resize(40, 40);
  throbber.SetColor(QColor(255, 0, 0));
  ASSERT_FALSE(throbber.IsRunning());
  const QImage image = throbber.grab().toImage();
  // Start at 12 o'clock, 270 degrees counter-clockwise: the circle of radius 18 about (20, 20)
  // is drawn from the top over the left and the bottom to 3 o'clock; the upper right is open.
  EXPECT_TRUE(IsColour(image, QPoint(2, 20), Qt::red));
  EXPECT_TRUE(IsColour(image, QPoint(20, 37), Qt::red));
  EXPECT_TRUE(IsColour(image, QPoint(32, 32), Qt::red));
  EXPECT_TRUE(IsColour(image, QPoint(7, 7), Qt::red));
  EXPECT_FALSE(IsColour(image, QPoint(32, 7), Qt::red));
  // No line from the centre to the arc's start.
  EXPECT_FALSE(IsColour(image, QPoint(20, 20), Qt::red));
  EXPECT_FALSE(IsColour(image, QPoint(20, 12), Qt::red));
}

TEST(ThrobberTest, PaletteColourComesFromTheStyleSheet) {
  Throbber throbber;
  throbber.resize(40, 40);
  throbber.SetColor(QColor(255, 0, 0));
  throbber.SetPaletteColor(true);
  throbber.setStyleSheet("QFrame { color: #00ff00; }");
  const QImage image = throbber.grab().toImage();
  EXPECT_TRUE(IsColour(image, QPoint(2, 20), QColor(0, 255, 0)));
  EXPECT_EQ(throbber.Color(), QColor(0, 255, 0));
}

TEST(ThrobberTest, StoppedThrobberAsksForNoFurtherPaints) {
  Throbber throbber;
  throbber.resize(40, 40);
  throbber.SetPaletteColor(true);
  PaintCounter paints(&throbber);
  throbber.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&throbber));

  throbber.Start();
  ASSERT_TRUE(throbber.IsRunning());
  // Running, the timer keeps it painting.
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count >= 5; }, 10000));

  throbber.Stop();
  EXPECT_FALSE(throbber.IsRunning());
  QTest::qWait(50);  // a paint already asked for may still come
  paints.count = 0;
  QTest::qWait(300);
  EXPECT_EQ(paints.count, 0);

  // A second Start is a fresh run; a Start while running changes nothing.
  throbber.Start();
  throbber.Start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count >= 3; }, 10000));
  throbber.Stop();
}

TEST(IndicatorProgressViewTest, HidingStopsTheThrobberShowingDoesNotStartIt) {
  IndicatorProgressView view;
  view.resize(200, 40);
  ASSERT_NE(view.GetThrobber(), nullptr);
  ASSERT_NE(view.TextLabel(), nullptr);
  EXPECT_EQ(view.GetThrobber()->objectName(), "throbberView");
  EXPECT_EQ(view.TextLabel()->objectName(), "progressTextLabel");
  EXPECT_TRUE(view.GetThrobber()->PaletteColor());

  view.show();
  EXPECT_FALSE(view.GetThrobber()->IsRunning());
  view.GetThrobber()->Start();
  EXPECT_TRUE(view.GetThrobber()->IsRunning());
  view.hide();
  EXPECT_FALSE(view.GetThrobber()->IsRunning());
  view.show();
  EXPECT_FALSE(view.GetThrobber()->IsRunning());
}

TEST(IndicatorProgressViewTest, LibrarySheetSizesAndColoursTheTileThrobber) {
  ASSERT_TRUE(ZStyleManager::Instance()->LoadStyleSheets());
  QFrame tile;
  tile.resize(300, 60);
  auto* view = new IndicatorProgressView(&tile);
  view->setObjectName("documentItemViewProgressView");
  view->resize(300, 60);
  view->TextLabel()->setText("上传中");
  Throbber* throbber = view->GetThrobber();
  tile.ensurePolished();
  view->ensurePolished();
  throbber->ensurePolished();
  view->grab();
  EXPECT_EQ(throbber->minimumSize(), QSize(20, 20));
  EXPECT_EQ(throbber->maximumSize(), QSize(20, 20));
  EXPECT_EQ(throbber->Color(), QColor(255, 255, 255));
  EXPECT_EQ(view->TextLabel()->font().pixelSize(), 20);

  throbber->setProperty("failed", true);
  throbber->style()->unpolish(throbber);
  throbber->style()->polish(throbber);
  view->grab();
  EXPECT_EQ(throbber->Color(), QColor(255, 0, 0));

  // The document preview's progress line: a larger throbber and text.
  QWidget preview;
  preview.setObjectName("documentPreviewView");
  auto* preview_progress = new IndicatorProgressView(&preview);
  preview_progress->resize(400, 60);
  preview.ensurePolished();
  preview_progress->ensurePolished();
  preview_progress->grab();
  EXPECT_EQ(preview_progress->GetThrobber()->maximumSize(), QSize(30, 30));
  EXPECT_EQ(preview_progress->TextLabel()->font().pixelSize(), 28);
}

}  // namespace
}  // namespace vell
