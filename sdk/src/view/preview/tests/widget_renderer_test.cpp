/*
 * Renders a small four-colour frame through the widget and checks both the geometry it reports and
 * the pixels it paints. A subclass counts hook calls on top of the base drawing, so a test can
 * tell how often a paint or a size change reached the hooks. The parameterised test covers the
 * four orientations by sampling a grab near the corners of the display rectangle. The second test
 * is one long sequence on a single widget: its counters accumulate, so a step inserted in the
 * middle shifts the numbers expected after it.
 */
#include "view/preview/widget_renderer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <string>

namespace vell {
namespace media {
namespace {

const QColor kTopLeft(255, 0, 0);
const QColor kTopRight(0, 255, 0);
const QColor kBottomLeft(0, 0, 255);
const QColor kBottomRight(255, 255, 0);

// 40 x 20, one colour per quadrant, so every turn and mirror is told apart.
QImage QuadrantFrame() {
  QImage image(40, 20, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, 20, 10, kTopLeft);
  painter.fillRect(20, 0, 20, 10, kTopRight);
  painter.fillRect(0, 10, 20, 10, kBottomLeft);
  painter.fillRect(20, 10, 20, 10, kBottomRight);
  return image;
}

class CountingRenderer : public WidgetRenderer {
 public:
  int backgrounds = 0;
  int frames_drawn = 0;  // DrawFrame calls with an active painter and a frame
  int display_rect_changes = 0;
  int frame_size_changes = 0;

 protected:
  void DrawBackground() override {
    ++backgrounds;
    WidgetRenderer::DrawBackground();
  }
  // Counts after the base call and repeats two of its early-return conditions, so a paint without
  // a frame is not counted as drawn.
  void DrawFrame() override {
    WidgetRenderer::DrawFrame();
    if (painter() && !frame_image().isNull())
      ++frames_drawn;
  }
  void OnDisplayRectChanged() override { ++display_rect_changes; }
  void OnVideoFrameSizeChanged() override { ++frame_size_changes; }
};

QColor At(const QImage& image, QPoint point) {
  return QColor(image.pixel(point));
}

struct TurnCase {
  int orientation;
  QRect display_rect;  // in an 80 x 40 widget
  QColor top_left, top_right, bottom_left, bottom_right;
};

class WidgetRendererTurnTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(WidgetRendererTurnTest, DrawsTheFrameTurnedClockwiseAndFitted) {
  const TurnCase& turn = GetParam();
  CountingRenderer renderer;
  // The widget stays hidden here, so its resize event may still be pending; ReceiveFrame and
  // SetOrientation fit the frame against size(), which is already 80 x 40.
  renderer.resize(80, 40);
  renderer.ReceiveFrame(QuadrantFrame());
  ASSERT_TRUE(renderer.SetOrientation(turn.orientation));
  EXPECT_EQ(renderer.orientation(), turn.orientation);
  EXPECT_EQ(renderer.display_rect(), turn.display_rect);

  const QImage shot = renderer.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(80, 40));
  const QRect r = turn.display_rect;
  // Samples lie two pixels inside the rectangle, clear of the edges where smooth scaling could
  // blend colours.
  EXPECT_EQ(At(shot, r.topLeft() + QPoint(2, 2)), turn.top_left);
  EXPECT_EQ(At(shot, r.topRight() + QPoint(-2, 2)), turn.top_right);
  EXPECT_EQ(At(shot, r.bottomLeft() + QPoint(2, -2)), turn.bottom_left);
  EXPECT_EQ(At(shot, r.bottomRight() + QPoint(-2, -2)), turn.bottom_right);
  // Upright and upside-down frames fill the widget, leaving no background to sample.
  if (r.left() > 0) {
    EXPECT_EQ(At(shot, QPoint(0, 20)), QColor(Qt::black));  // background beside the frame
  }
  EXPECT_GE(renderer.frames_drawn, 1);
  EXPECT_GE(renderer.backgrounds, 1);
}

// A quarter turn makes the 40 x 20 frame 20 x 40, which already fits the height of 40, so its left
// edge is (80 - 20) / 2 = 30. Turning clockwise by 90 brings the bottom-left colour to the top
// left.
INSTANTIATE_TEST_SUITE_P(
    Orientations,
    WidgetRendererTurnTest,
    ::testing::Values(
        TurnCase{0, QRect(0, 0, 80, 40), kTopLeft, kTopRight, kBottomLeft, kBottomRight},
        TurnCase{90, QRect(30, 0, 20, 40), kBottomLeft, kTopLeft, kBottomRight, kTopRight},
        TurnCase{180, QRect(0, 0, 80, 40), kBottomRight, kBottomLeft, kTopRight, kTopLeft},
        TurnCase{270, QRect(30, 0, 20, 40), kTopRight, kBottomRight, kTopLeft, kBottomLeft}),
    [](const ::testing::TestParamInfo<TurnCase>& info) {
      return "Degrees" + std::to_string(info.param.orientation);
    });

TEST(WidgetRendererTest, HooksFollowFrameSizeAndDisplayRectChanges) {
  CountingRenderer renderer;
  renderer.resize(80, 40);
  renderer.show();  // a shown widget gets its resize events at once
  EXPECT_TRUE(renderer.display_rect().isEmpty());

  // Without a frame a paint draws the background and no frame.
  renderer.grab();
  EXPECT_EQ(renderer.frames_drawn, 0);
  EXPECT_GE(renderer.backgrounds, 1);

  renderer.ReceiveFrame(QImage());  // ignored
  EXPECT_EQ(renderer.frames_received(), 0);

  renderer.ReceiveFrame(QuadrantFrame());
  EXPECT_EQ(renderer.frame_size_changes, 1);
  // Still the first change: the earlier resize found no frame, so the rectangle stayed empty and
  // the hook was not called.
  EXPECT_EQ(renderer.display_rect_changes, 1);
  EXPECT_EQ(renderer.video_frame_size(), QSize(40, 20));

  renderer.ReceiveFrame(QuadrantFrame());  // same size: no hook
  EXPECT_EQ(renderer.frame_size_changes, 1);
  EXPECT_EQ(renderer.display_rect_changes, 1);
  EXPECT_EQ(renderer.frames_received(), 2);

  EXPECT_FALSE(renderer.SetOrientation(45));
  EXPECT_EQ(renderer.orientation(), 0);
  // -90 reduces to 270, and the rectangle goes from the full 80 x 40 to 20 x 40 at x = 30.
  EXPECT_TRUE(renderer.SetOrientation(-90));
  EXPECT_EQ(renderer.orientation(), 270);
  EXPECT_EQ(renderer.display_rect_changes, 2);
  EXPECT_TRUE(renderer.SetOrientation(630));  // 630 = 270 + 360: no change
  EXPECT_EQ(renderer.display_rect_changes, 2);

  renderer.resize(160, 40);
  // The height still limits the frame to 20 x 40, so just the centring moves: (160 - 20) / 2 = 70.
  EXPECT_EQ(renderer.display_rect(), QRect(70, 0, 20, 40));
  EXPECT_EQ(renderer.display_rect_changes, 3);

  // The pixels are left unset because only the size matters: a square fits as 40 x 40 at x = (160
  // - 40) / 2 = 60.
  renderer.ReceiveFrame(QImage(10, 10, QImage::Format_RGB32));
  EXPECT_EQ(renderer.frame_size_changes, 2);
  EXPECT_EQ(renderer.display_rect(), QRect(60, 0, 40, 40));

  renderer.grab();
  // update() merely schedules a paint and no event loop runs here, so this grab is the first paint
  // that has a frame.
  EXPECT_EQ(renderer.frames_drawn, 1);
}

}  // namespace
}  // namespace media
}  // namespace vell
