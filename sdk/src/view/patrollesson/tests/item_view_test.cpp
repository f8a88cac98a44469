// The item tile in a plain graphics scene on the offscreen platform: its geometry, the capture
// zoom with its shutter and zoom back, clicks, and what it paints (grabbed from the scene) with
// pictures from the real desk and item video frame managers fed through their own input.
#include "view/patrollesson/item_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "application.h"
#include "base/at_exit_manager.h"
#include "support/item_layout_manager_peer.h"
#include "view/base/desk_video_frame_manager.h"
#include "view/base/graphics_shadow_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"

namespace vell {
namespace {

using vell_test::ItemLayoutManagerPeer;

// At this size a 16:9 picture 232 wide is 130 high, and centring it leaves (251 - 130) / 2 = 60
// rows above it, the numbers the desk tests expect.
constexpr int kTileWidth = 236;
constexpr int kTileHeight = 251;
const QRgb kDeskColour = qRgb(220, 30, 30);
const QRgb kFolderColour = qRgb(30, 200, 40);

// Clockwise on screen from the top-left corner, as y grows downwards.
std::vector<pilot::Point> Corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

// The row comes before the column here, and the device id is derived from the seat's id, so seats
// with different ids belong to different devices.
pilot::LayoutItem Seat(const std::string& id,
                       int32_t row,
                       int32_t col,
                       std::vector<pilot::Point> points) {
  pilot::LayoutItem seat;
  seat.id = id;
  seat.device_id = "device-" + id;
  seat.type = pilot::kItemTypeDesk;
  seat.valid = true;
  seat.grid_row = row;
  seat.grid_col = col;
  seat.geometry.type = 2;
  seat.geometry.points = std::move(points);
  return seat;
}

// The sizes have fractions on purpose: the debug text test expects them cut to 123 and 45, not
// rounded to 124.
Item MakeItem(const std::string& id, const std::string& device_ip = "10.0.0.1") {
  Item item;
  item.id = id;
  item.device_ip = device_ip;
  item.width = 123.7f;
  item.height = 45.2f;
  item.angle = 12.5f;
  return item;
}

// Compares channel by channel; the tolerance absorbs small shifts from scaling and blending.
bool Near(QRgb pixel, QRgb expected, int tolerance = 12) {
  return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
         std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
         std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// The threshold is below 255 so that slightly blended edges of text and pens still count as white.
bool IsWhite(QRgb pixel) {
  return qRed(pixel) > 230 && qGreen(pixel) > 230 && qBlue(pixel) > 230;
}

// Waits for a condition, with a hang guard only.
bool WaitFor(const std::function<bool()>& done) {
  // Events are processed while waiting, so animations, timers and queued signals advance, and the
  // wait ends as soon as the condition holds.
  return QTest::qWaitFor(done, 20000);
}

class ItemViewTest : public ::testing::Test {
 protected:
  // The debug variables are removed first, since a value inherited from the shell would change
  // what tiles paint. The scene rectangle is fixed because the zoom tests compute their expected
  // positions from its 1000 x 800, and desk mode is the starting point that other tests switch
  // away from.
  void SetUp() override {
    unsetenv(Application::kShowItemDeviceColorVariable);
    unsetenv(Application::kShowFolderDebugVariable);
    ASSERT_TRUE(vell_app::ZAppInterface::Create());
    ItemLayoutManager::Instance();
    scene_.setSceneRect(0, 0, 1000, 800);
    SetMode(pilot::kDeviceModeDesk);
  }
  void TearDown() override { vell_app::ZAppInterface::Destroy(); }

  void SetMode(pilot::DeviceMode mode) { UIConfig::Instance()->SetDeviceMode(mode); }

  // A desk layout whose seat (0, 0) covers a whole 1280 x 720 frame, and that frame.
  void FeedDeskFrame() {
    // The single seat spans the whole frame and the frame has one colour, so a pixel of that
    // colour in a rendering can be taken as part of the picture.
    pilot::Layout layout;
    layout.kind = pilot::kLayoutKindDesk;
    layout.width = 1280;
    layout.height = 720;
    layout.items = {Seat("desk-01", 0, 0, Corners(0, 0, 1280, 720))};
    ItemLayoutManagerPeer::ApplyLayout(layout);
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(kDeskColour);
    DeskVideoFrameManager::Instance()->OnVideoImage(frame);
  }

  // A folder layout with one rectangular seat "folder-01" of 200 x 160, and its crop.
  void FeedFolderFrame() {
    pilot::Layout layout;
    layout.kind = pilot::kLayoutKindFolder;
    layout.width = 640;
    layout.height = 480;
    layout.items = {Seat("folder-01", -1, -1, Corners(100, 100, 300, 260))};
    ItemLayoutManagerPeer::ApplyLayout(layout);
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(kFolderColour);
    // A failing ASSERT leaves just this helper, not the test that called it; the calling test
    // carries on without a picture.
    ASSERT_TRUE(ItemVideoFrameManager::Instance()->ExtractItemImage(frame, "folder-01", Qt::black));
  }

  // The scene owns the tile. A test may still delete it early, because a graphics item takes
  // itself out of its scene when destroyed.
  ItemView* AddTile() {
    auto* tile = new ItemView(nullptr);
    scene_.addItem(tile);
    return tile;
  }

  // The column comes before the row here, the opposite of Seat, matching the order of
  // SetDeskDisplayInfo.
  ItemView* AddDeskTile(const QRect& rect, int col = 0, int row = 0) {
    ItemView* tile = AddTile();
    tile->SetDeskDisplayInfo(MakeItem("desk-01"), rect, col, row);
    return tile;
  }

  // The scene's area `source` painted onto black.
  QImage Render(const QRect& source) {
    // The image has the size of the source, so the scale is 1:1 and pixel (x, y) shows the scene
    // point source.topLeft() + (x, y). Places nothing paints on stay black, which the blending
    // checks count on.
    QImage image(source.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    scene_.render(&painter, QRectF(image.rect()), QRectF(source));
    painter.end();
    return image;
  }

  static QSequentialAnimationGroup* Group(ItemView* tile) {
    // Found through the object tree, so these helpers depend on the animations being children or
    // deeper descendants of the tile.
    return tile->findChild<QSequentialAnimationGroup*>();
  }
  static QPropertyAnimation* Animation(ItemView* tile, const char* property) {
    // Two animations are told apart by the property they drive. The result is null for an unknown
    // property, and most callers use it without a check.
    for (QPropertyAnimation* animation : tile->findChildren<QPropertyAnimation*>()) {
      if (animation->propertyName() == property)
        return animation;
    }
    return nullptr;
  }
  // Zooms the tile in and waits until the zoom has finished.
  static bool ZoomIn(ItemView* tile) {
    // A stopped group alone proves nothing, because a group that has not started is stopped too.
    // The shutter running as well shows that the zoom has ended and the capture phase has begun.
    tile->SetCaptureStatus(1, 0);
    return WaitFor([tile] {
      return Group(tile)->state() == QAbstractAnimation::Stopped &&
             Animation(tile, "shutterGeometry")->state() == QAbstractAnimation::Running;
    });
  }
  // Holds the shutter still at a square of `side`.
  static void HoldShutter(ItemView* tile, double side) {
    // The animation has to stop first; its next tick would otherwise overwrite the side set here.
    Animation(tile, "shutterGeometry")->stop();
    tile->setProperty("shutterGeometry", QRectF(0, 0, side, side));
  }

  // Declared before scene_ and therefore destroyed after it, so tiles still in the scene are gone
  // by the time this object is.
  AtExitManager exit_manager_;
  QGraphicsScene scene_;
};

TEST_F(ItemViewTest, DeskTileGeometryAndDisplayPolygon) {
  FeedDeskFrame();
  ItemView* tile = AddDeskTile(QRect(100, 50, kTileWidth, kTileHeight));
  // 65537 is QGraphicsItem::UserType (65536) plus 1.
  EXPECT_EQ(tile->type(), 65537);
  EXPECT_EQ(tile->boundingRect(), QRectF(0, 0, kTileWidth, kTileHeight));
  EXPECT_EQ(tile->pos(), QPointF(100, 50));
  EXPECT_EQ(tile->GetDisplayRect(), QRectF(0, 0, kTileWidth, kTileHeight));
  EXPECT_EQ(tile->GetDisplayPosition(), QPointF(100, 50));
  EXPECT_EQ(tile->GetItemId(), "desk-01");

  // The video rectangle (2, 60, 232, 130), its corners anticlockwise from the top-left.
  const QRect video = tile->VideoRect();
  EXPECT_EQ(video, QRect(2, 60, 232, 130));
  const QPolygonF polygon = tile->GetDisplayPolygon();
  ASSERT_EQ(polygon.size(), 4);
  // The conversion to QRectF matters: its bottom-right corner is (234, 190), while QRect would
  // report (233, 189). Moved by the tile's position it becomes (334, 240).
  const QRectF moved = QRectF(video).translated(100, 50);
  EXPECT_EQ(polygon[0], moved.topLeft());
  EXPECT_EQ(polygon[1], moved.bottomLeft());
  EXPECT_EQ(polygon[2], moved.bottomRight());
  EXPECT_EQ(polygon[3], moved.topRight());
}

TEST_F(ItemViewTest, FusedTileGeometryAndBoundingRectFallbacks) {
  SetMode(pilot::kDeviceModeFolder);
  ItemView* tile = AddTile();
  EXPECT_TRUE(tile->boundingRect().isNull()) << "a tile with no layout yet has no extent";

  // The outline spans x 0 to 90 and y 0 to 70. An integer bounding rectangle includes both ends,
  // so it measures 91 x 71.
  const QPolygon outline({QPoint(0, 10), QPoint(80, 0), QPoint(90, 60), QPoint(5, 70)});
  tile->SetFusedDisplayInfo(MakeItem("folder-01"), QPoint(300, 200), outline);
  EXPECT_EQ(tile->pos(), QPointF(300, 200));
  EXPECT_EQ(tile->boundingRect(), QRectF(outline.boundingRect()));
  // A fused tile reports this rectangle at its scene position, unlike a desk tile, whose rectangle
  // starts at (0, 0).
  EXPECT_EQ(tile->GetDisplayRect(),
            QRectF(QPointF(300, 200), QSizeF(outline.boundingRect().size())));
  EXPECT_EQ(tile->GetDisplayPolygon(), QPolygonF(outline).translated(300, 200));

  // With no valid frame rectangle the outline's bounds stand in.
  tile->setProperty("zoomGeometry", QRectF(300, 200, 0, 0));
  EXPECT_EQ(tile->boundingRect(), QRectF(outline.boundingRect()));
}

struct CornerCase {
  QPoint top_left;
  QPointF zoomed_top_left;
};

TEST_F(ItemViewTest, CaptureZoomStaysInsideTheSceneAtEveryCorner) {
  // 236 x 251 grows to 306.8 x 326.3; the scene is 1000 x 800.
  const std::vector<CornerCase> cases = {
      {QPoint(0, 0), QPointF(0, 0)},
      {QPoint(764, 0), QPointF(1000 - 306.8, 0)},
      {QPoint(0, 549), QPointF(0, 800 - 326.3)},
      {QPoint(764, 549), QPointF(1000 - 306.8, 800 - 326.3)},
  };
  // The zoom factor is 1.3, so a centred zoom would reach 35.4 pixels past the tile on the left
  // and right. At x = 0 that would start at -35.4 and is held at 0; at x = 764 it would end at
  // 1035.4 and is pushed back to end at 1000, starting at 693.2. The vertical cases work the same
  // way with 37.65.
  for (const CornerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top_left.x() << "," << c.top_left.y());
    ItemView* tile = AddDeskTile(QRect(c.top_left, QSize(kTileWidth, kTileHeight)));
    EXPECT_EQ(tile->shutterGeometry(), QRectF(0, 0, 489, 489));
    QPropertyAnimation* zoom = Animation(tile, "zoomGeometry");
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->duration(), 200);
    EXPECT_EQ(zoom->easingCurve().type(), QEasingCurve::OutCubic);
    QPropertyAnimation* shutter = Animation(tile, "shutterGeometry");
    EXPECT_EQ(shutter->duration(), 1200);
    EXPECT_EQ(shutter->easingCurve().type(), QEasingCurve::OutInCubic);
    // The middle key is an empty rectangle and the end is full size again, so one run closes the
    // shutter and reopens it.
    EXPECT_EQ(shutter->keyValueAt(0.5).toRectF(), QRectF(0, 0, 0, 0));
    EXPECT_EQ(shutter->endValue().toRectF(), QRectF(0, 0, 489, 489));

    ASSERT_TRUE(ZoomIn(tile));
    EXPECT_TRUE(tile->IsZoomed());
    // The raised z value puts the enlarged tile above its neighbours, which stay at 0.
    EXPECT_EQ(tile->zValue(), 1);
    EXPECT_NEAR(tile->boundingRect().width(), 306.8, 1e-6);
    EXPECT_NEAR(tile->boundingRect().height(), 326.3, 1e-6);
    EXPECT_NEAR(tile->pos().x(), c.zoomed_top_left.x(), 1e-6);
    EXPECT_NEAR(tile->pos().y(), c.zoomed_top_left.y(), 1e-6);
    // The layout's record of the tile is untouched by the zoom.
    EXPECT_EQ(tile->GetDisplayPosition(), QPointF(c.top_left));
    // The property has to equal its own rounding to whole pixels, although the bounding rectangle
    // checked above keeps the fraction 306.8.
    EXPECT_EQ(tile->zoomGeometry(), QRectF(tile->zoomGeometry().toRect()));
    // Deleted so that the next corner starts with a scene free of zoomed tiles.
    delete tile;
  }
}

TEST_F(ItemViewTest, ZoomInTheMiddleIsCentredOnTheTile) {
  ItemView* tile = AddDeskTile(QRect(400, 300, kTileWidth, kTileHeight));
  // The centre is (518, 425.5). Far from the scene's edges nothing limits the zoom, so the centre
  // must not move.
  const QPointF centre = QRectF(400, 300, kTileWidth, kTileHeight).center();
  ASSERT_TRUE(ZoomIn(tile));
  EXPECT_NEAR(tile->sceneBoundingRect().center().x(), centre.x(), 1e-6);
  EXPECT_NEAR(tile->sceneBoundingRect().center().y(), centre.y(), 1e-6);
}

TEST_F(ItemViewTest, ZoomBackAppliesTheLayoutRecordedMeanwhile) {
  ItemView* tile = AddDeskTile(QRect(400, 300, kTileWidth, kTileHeight));
  ASSERT_TRUE(ZoomIn(tile));
  const QPointF zoomed_at = tile->pos();

  // A layout while zoomed is recorded and changes nothing yet.
  tile->SetDeskDisplayInfo(MakeItem("desk-01"), QRect(50, 60, 200, 180), 1, 2);
  EXPECT_EQ(tile->pos(), zoomed_at);
  EXPECT_NEAR(tile->boundingRect().width(), 306.8, 1e-6);
  EXPECT_EQ(tile->GetDisplayPosition(), QPointF(400, 300));

  QElapsedTimer timer;
  timer.start();
  // The way back takes half the time of the zoom in and plays the same group backwards. The lower
  // limit of 90 ms leaves some room for timer granularity below the nominal 100.
  tile->SetCaptureStatus(2, 1);
  EXPECT_EQ(Animation(tile, "zoomGeometry")->duration(), 100);
  EXPECT_EQ(Group(tile)->direction(), QAbstractAnimation::Backward);
  ASSERT_TRUE(WaitFor([tile] { return !tile->IsZoomed(); }));
  EXPECT_GE(timer.elapsed(), 90);
  EXPECT_EQ(tile->zValue(), 0);
  EXPECT_EQ(tile->pos(), QPointF(50, 60));
  EXPECT_EQ(tile->boundingRect(), QRectF(0, 0, 200, 180));
  EXPECT_EQ(tile->GetDisplayPosition(), QPointF(50, 60));
  EXPECT_EQ(Animation(tile, "zoomGeometry")->duration(), 200) << "the next zoom is 200 ms again";

  // A second capture zooms the new rectangle.
  ASSERT_TRUE(ZoomIn(tile));
  // 200 x 1.3 = 260, so the second zoom starts from the layout that was recorded during the first
  // one.
  EXPECT_NEAR(tile->boundingRect().width(), 260, 1e-6);
}

TEST_F(ItemViewTest, StatusChangeWhileZoomingInTurnsRound) {
  ItemView* tile = AddDeskTile(QRect(400, 300, kTileWidth, kTileHeight));
  tile->SetCaptureStatus(1, 0);
  // The pause of 50 ms is meant to land inside the 200 ms zoom, so the next status meets a running
  // animation and has to reverse it.
  QTest::qWait(50);
  tile->SetCaptureStatus(5, 0);
  tile->SetCaptureStatus(0, 0);  // a further status while zooming back changes nothing
  ASSERT_TRUE(WaitFor([tile] { return !tile->IsZoomed(); }));
  EXPECT_EQ(tile->pos(), QPointF(400, 300));
  EXPECT_EQ(tile->boundingRect(), QRectF(0, 0, kTileWidth, kTileHeight));
  EXPECT_EQ(tile->zValue(), 0);
  // The shutter follows a completed zoom, so an interrupted one must not leave it running.
  EXPECT_NE(Animation(tile, "shutterGeometry")->state(), QAbstractAnimation::Running);
}

// Adds a real, exposed view, because clicks have to travel from the viewport through the scene to
// the tile as they do for a user.
class ItemViewMouseTest : public ItemViewTest {
 protected:
  void SetUp() override {
    ItemViewTest::SetUp();
    view_ = std::make_unique<QGraphicsView>(&scene_);
    // With a fixed size equal to the scene, no frame and no scroll bars, viewport and scene
    // coordinates coincide.
    view_->setFixedSize(1000, 800);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setFrameShape(QFrame::NoFrame);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    tile_ = AddDeskTile(QRect(100, 50, kTileWidth, kTileHeight));
  }
  void TearDown() override {
    // The view goes before the base class destroys the facade, so no view is left to paint tiles
    // after that.
    view_.reset();
    ItemViewTest::TearDown();
  }
  // Computed anew at each call, since a zoom changes where the tile is.
  QPoint TileCentre() { return view_->mapFromScene(tile_->sceneBoundingRect().center()); }

  std::unique_ptr<QGraphicsView> view_;
  ItemView* tile_ = nullptr;
};

TEST_F(ItemViewMouseTest, ClickTogglesTheSelection) {
  QSignalSpy spy(tile_, &ItemView::sigSelectedChanged);
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, TileCentre());
  EXPECT_TRUE(tile_->IsSelected());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  // The press makes the tile the mouse grabber; a grab left behind would send the following clicks
  // to this tile wherever they land.
  EXPECT_EQ(scene_.mouseGrabberItem(), nullptr);
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, TileCentre());
  EXPECT_FALSE(tile_->IsSelected());
  ASSERT_EQ(spy.count(), 2);
  EXPECT_FALSE(spy.at(1).at(0).toBool());
}

TEST_F(ItemViewMouseTest, ClickOnAZoomedTileChangesNothing) {
  // The spy is created after the zoom, so it counts just what the click causes.
  ASSERT_TRUE(ZoomIn(tile_));
  QSignalSpy spy(tile_, &ItemView::sigSelectedChanged);
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, TileCentre());
  EXPECT_FALSE(tile_->IsSelected());
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(ItemViewMouseTest, WithSelectionOffAClickGrabsAndReleasesOnly) {
  UIConfig::Instance()->SetItemSelectionByClick(false);
  QSignalSpy spy(tile_, &ItemView::sigSelectedChanged);
  // Press and release are sent separately so that the grab can be seen between them.
  QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, TileCentre());
  EXPECT_EQ(scene_.mouseGrabberItem(), tile_);
  QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, TileCentre());
  EXPECT_EQ(scene_.mouseGrabberItem(), nullptr);
  EXPECT_FALSE(tile_->IsSelected());
  EXPECT_EQ(spy.count(), 0);
  // The setting lives in a shared object and is put back here. The checks above are all EXPECTs,
  // so a failing one still lets the test reach this line.
  UIConfig::Instance()->SetItemSelectionByClick(true);
}

TEST_F(ItemViewTest, DeskPictureKeepsItsAspectOrFillsTheTile) {
  FeedDeskFrame();
  AddDeskTile(QRect(0, 0, kTileWidth, kTileHeight));
  const QRect tile(0, 0, kTileWidth, kTileHeight);

  QImage image = Render(tile);
  // 232 x 130 at (2, 60).
  EXPECT_TRUE(Near(image.pixel(3, 61), kDeskColour));
  // The picture covers x 2 to 233 and y 60 to 189, so this point lies just inside its bottom-right
  // corner, as (3, 61) does at the top-left. The rows 57 and 193 checked next are just outside.
  EXPECT_TRUE(Near(image.pixel(232, 188), kDeskColour));
  EXPECT_TRUE(Near(image.pixel(118, 125), kDeskColour));
  EXPECT_FALSE(Near(image.pixel(118, 57), kDeskColour));
  EXPECT_FALSE(Near(image.pixel(118, 193), kDeskColour));

  UIConfig::Instance()->SetFitLiveVideoToTile(false);
  image = Render(tile);
  // With fitting off the picture fills the tile, so rows 5 and 246, outside the 16:9 area, now
  // have its colour.
  EXPECT_TRUE(Near(image.pixel(118, 5), kDeskColour));
  EXPECT_TRUE(Near(image.pixel(3, 246), kDeskColour));
  UIConfig::Instance()->SetFitLiveVideoToTile(true);
}

// One mode with a column the selection pen must cover and one it must leave alone, on opposite
// sides of the tile's left edge or of the pen's band.
struct SelectionCase {
  pilot::DeviceMode mode;
  int white_x;  // columns left of the tile's left edge (negative) or inside it
  int dark_x;
};

TEST_F(ItemViewTest, SelectionFrameByMode) {
  // An 8 px pen on the rectangle: desk covers -4..4, folder -8..0, dorv desk 0..8.
  const std::vector<SelectionCase> cases = {
      {pilot::kDeviceModeDesk, 2, -6},
      {pilot::kDeviceModeFolder, -6, 2},
      {pilot::kDeviceModeDorvDesk, 6, -2},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SetMode(c.mode);
    ItemView* tile = AddTile();
    if (c.mode == pilot::kDeviceModeDesk)
      tile->SetDeskDisplayInfo(MakeItem("desk-01"), QRect(40, 40, 200, 160), 3, 3);
    else
      tile->SetFusedDisplayInfo(MakeItem("folder-01"), QPoint(40, 40),
                                QPolygon(QRect(0, 0, 200, 160)));
    // Half-way down the left edge, well away from the corners, so the pen's vertical stroke alone
    // decides the colour.
    const int y = 40 + 80;
    EXPECT_FALSE(IsWhite(Render(QRect(0, 0, 300, 260)).pixel(40 + c.white_x, y)));
    // Select through a scene press, as a click does.
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    // The event carries both positions, and they must agree: scene (140, 120) less the tile's
    // origin (40, 40) is (100, 80) in the tile.
    press.setScenePos(QPointF(140, 120));
    press.setPos(QPointF(100, 80));
    scene_.sendEvent(tile, &press);
    ASSERT_TRUE(tile->IsSelected());
    const QImage image = Render(QRect(0, 0, 300, 260));
    EXPECT_TRUE(IsWhite(image.pixel(40 + c.white_x, y)));
    EXPECT_FALSE(IsWhite(image.pixel(40 + c.dark_x, y)));
    // No release follows the press, so the grab is given up by hand before the tile is deleted.
    tile->ungrabMouse();
    delete tile;
  }
}

TEST_F(ItemViewTest, ShutterLeavesACircleOfItsHeight) {
  FeedDeskFrame();
  ItemView* tile = AddDeskTile(QRect(300, 200, kTileWidth, kTileHeight));
  ASSERT_TRUE(ZoomIn(tile));
  // A side of 100 gives a circle of radius 50, so the points 45 and 55 to the right of the centre
  // fall on either side of its edge.
  HoldShutter(tile, 100);
  const QRect video = tile->VideoRect().translated(tile->pos().toPoint());
  const QImage image = Render(QRect(0, 0, 1000, 800));
  const QPoint centre = video.center();
  EXPECT_TRUE(Near(image.pixel(centre), kDeskColour)) << "the circle is open";
  EXPECT_TRUE(Near(image.pixel(centre + QPoint(45, 0)), kDeskColour));
  // Outside the circle (radius 50) the picture is darkened by (0, 0, 0, 230).
  const QRgb dark = image.pixel(centre + QPoint(55, 0));
  // Alpha 230 leaves 25/255 of the picture, so red 220 drops to about 22. The lower limit of 10
  // shows that the picture is darkened, not missing.
  EXPECT_LT(qRed(dark), 40);
  EXPECT_GT(qRed(dark), 10);
  EXPECT_LT(qRed(image.pixel(video.topLeft() + QPoint(3, 3))), 40);

  // Back to idle: no shutter.
  tile->SetCaptureStatus(0, 0);
  ASSERT_TRUE(WaitFor([tile] { return !tile->IsZoomed(); }));
  const QImage idle = Render(QRect(0, 0, 1000, 800));
  const QRect normal = tile->VideoRect().translated(tile->pos().toPoint());
  EXPECT_TRUE(Near(idle.pixel(normal.topLeft() + QPoint(3, 3)), kDeskColour));
}

TEST_F(ItemViewTest, FusedPicturesShowOnlyWhileZoomed) {
  for (pilot::DeviceMode mode : {pilot::kDeviceModeFolder, pilot::kDeviceModeDorvDesk}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SetMode(mode);
    FeedFolderFrame();
    ItemView* tile = AddTile();
    tile->SetFusedDisplayInfo(MakeItem("folder-01"), QPoint(300, 200),
                              QPolygon(QRect(0, 0, 201, 161)));
    // Not zoomed, the picture's place is fitted inside the tile all the same.
    const QRect normal_video = tile->VideoRect();
    EXPECT_FALSE(normal_video.isEmpty());
    EXPECT_TRUE(QRect(0, 0, 201, 161).contains(normal_video)) << normal_video.width();
    QImage image = Render(QRect(0, 0, 1000, 800));
    // (400, 280) is the middle of the tile, where the picture would certainly show if it were
    // painted.
    EXPECT_FALSE(Near(image.pixel(400, 280), kFolderColour));

    ASSERT_TRUE(ZoomIn(tile));
    // A circle of radius 1000 reaches far beyond the tile, so the shutter darkens nothing and the
    // picture can be checked alone.
    HoldShutter(tile, 2000);
    const QRect video = tile->VideoRect().translated(tile->pos().toPoint());
    ASSERT_FALSE(video.isEmpty());
    image = Render(QRect(0, 0, 1000, 800));
    EXPECT_TRUE(Near(image.pixel(video.center()), kFolderColour));
    delete tile;
  }
}

TEST_F(ItemViewTest, NameBadgeOnlyWithANameAndCachedUntilNameOrLayoutChange) {
  ItemView* tile = AddDeskTile(QRect(0, 0, kTileWidth, kTileHeight));
  const QRect area(0, 0, kTileWidth, kTileHeight);
  // Painting is what builds the badge, so each check of BadgeImage needs a rendering before it.
  Render(area);
  EXPECT_TRUE(tile->BadgeImage().isNull());

  tile->SetItemName(QStringLiteral("Anna Li"));
  EXPECT_EQ(tile->GetItemName(), QStringLiteral("Anna Li"));
  QImage image = Render(area);
  const QImage badge = tile->BadgeImage();
  ASSERT_FALSE(badge.isNull());
  const QRect tile_rect(0, 0, kTileWidth, kTileHeight);
  // Centred horizontally, with its bottom 5 % of the tile's height above the tile's. A badge 30
  // high, for example, would start at 250 - 30 - 12.55 = 207.45, cut to 207.
  const QRect expected(tile_rect.x() + (kTileWidth - badge.width()) / 2,
                       static_cast<int>(tile_rect.bottom() - badge.height() - kTileHeight * 0.05),
                       badge.width(), badge.height());
  EXPECT_EQ(tile->BadgeRect(), expected);
  // The left margin of the badge is its colour (0, 75, 255) at 0.6 over the tile.
  const QRgb margin = image.pixel(expected.left() + 4, expected.center().y());
  // Over black, 255 at 0.6 gives a blue of 153 and no red; the limits leave room for the tile's
  // own colour beneath.
  EXPECT_GT(qBlue(margin), 140);
  EXPECT_LT(qRed(margin), 40);
  // White text somewhere in the middle.
  bool white = false;
  // The outer 10 columns are skipped, so the white has to come from the text and not from the
  // badge's ends.
  for (int x = expected.left() + 10; x < expected.right() - 10 && !white; ++x)
    for (int y = expected.top(); y <= expected.bottom() && !white; ++y)
      white = IsWhite(image.pixel(x, y));
  EXPECT_TRUE(white);

  // A QImage's cache key stays the same while its content is shared unchanged, so equal keys mean
  // that no new badge was drawn.
  const qint64 key = badge.cacheKey();
  Render(area);
  EXPECT_EQ(tile->BadgeImage().cacheKey(), key) << "reused while nothing changes";
  tile->SetItemName(QStringLiteral("Bo"));
  Render(area);
  EXPECT_NE(tile->BadgeImage().cacheKey(), key) << "rebuilt for a new name";
  const qint64 renamed = tile->BadgeImage().cacheKey();
  // The rectangle is the same as before, so this shows that the layout call itself drops the
  // cached badge, not a change of size.
  tile->SetDeskDisplayInfo(MakeItem("desk-01"), QRect(0, 0, kTileWidth, kTileHeight), 0, 0);
  Render(area);
  EXPECT_NE(tile->BadgeImage().cacheKey(), renamed) << "rebuilt after a layout";
}

// Qt's message handler is a plain function pointer and carries no state, so the collector finds
// its list and the earlier handler in globals.
QtMessageHandler g_previous_handler = nullptr;
QStringList* g_qt_warnings = nullptr;

// Collects warnings and worse, and passes every message on when there is an earlier handler, so
// nothing vanishes from the test's output.
void CollectQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_qt_warnings && type != QtDebugMsg && type != QtInfoMsg)
    g_qt_warnings->append(text);
  if (g_previous_handler)
    g_previous_handler(type, context, text);
}

TEST_F(ItemViewTest, NameTooWideForAnySizeDrawsNoBadgeAndNoWarning) {
  ItemView* tile = AddDeskTile(QRect(0, 0, 12, 40));
  tile->SetItemName(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWW"));
  QStringList warnings;
  g_qt_warnings = &warnings;
  g_previous_handler = qInstallMessageHandler(CollectQtMessage);
  const QImage image = Render(QRect(0, 0, 12, 40));
  // The earlier handler is restored and the pointer cleared before the local list goes out of
  // scope; a later message would otherwise be written to a dead list.
  qInstallMessageHandler(g_previous_handler);
  g_qt_warnings = nullptr;
  EXPECT_TRUE(tile->BadgeImage().isNull());
  EXPECT_TRUE(tile->BadgeRect().isNull());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  // A badge over black would make blue exceed red by 153, so a limit of 120 at every pixel rules
  // it out without knowing where it would have been.
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      EXPECT_LT(qBlue(image.pixel(x, y)) - qRed(image.pixel(x, y)), 120) << x << "," << y;
}

TEST_F(ItemViewTest, DeviceColoursByModeRepeatAfterFour) {
  setenv(Application::kShowItemDeviceColorVariable, "1", 1);
  // There are four colours; the fifth entry repeats the first because the fifth device starts the
  // table again.
  const QRgb table[] = {qRgb(255, 22, 22), qRgb(25, 220, 22), qRgb(25, 22, 202), qRgb(250, 212, 20),
                        qRgb(255, 22, 22)};
  SetMode(pilot::kDeviceModeDorvDesk);
  std::vector<ItemView*> tiles;
  for (int i = 0; i < 5; ++i) {
    ItemView* tile = AddTile();
    // The address differs from tile to tile, which makes five devices out of five tiles.
    tile->SetFusedDisplayInfo(MakeItem("dorv-" + std::to_string(i), "10.0.0." + std::to_string(i)),
                              QPoint(10 + i * 120, 10), QPolygon(QRect(0, 0, 100, 100)));
    tiles.push_back(tile);
  }
  QImage image = Render(QRect(0, 0, 1000, 800));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Half of (255, 22, 22) over black is (127, 11, 11). Integer division can be off by one from
    // the painter's rounding, which the tolerance of 6 covers.
    const QRgb half = qRgb(qRed(table[i]) / 2, qGreen(table[i]) / 2, qBlue(table[i]) / 2);
    // The whole frame, at half strength over black.
    EXPECT_TRUE(Near(image.pixel(10 + i * 120 + 50, 60), half, 6));
    // A point 3 pixels from the corner shows that the fill reaches the edges and is not limited to
    // the middle.
    EXPECT_TRUE(Near(image.pixel(10 + i * 120 + 3, 13), half, 6));
  }
  for (ItemView* tile : tiles)
    delete tile;

  // Folder mode fills the outline only; a known device keeps its colour.
  SetMode(pilot::kDeviceModeFolder);
  ItemView* folder = AddTile();
  // The address is that of the second dorv desk tile, so the second colour is expected, although
  // the item id and the mode are new.
  folder->SetFusedDisplayInfo(MakeItem("folder-x", "10.0.0.1"), QPoint(10, 10),
                              QPolygon({QPoint(0, 0), QPoint(100, 0), QPoint(0, 100)}));
  image = Render(QRect(0, 0, 1000, 800));
  EXPECT_TRUE(Near(image.pixel(30, 30), qRgb(12, 110, 11), 6));
  // The triangle ends where the two distances from (10, 10) add up to 100. At (95, 95) they add up
  // to 170, so the point is outside the outline yet inside its bounding rectangle.
  EXPECT_TRUE(Near(image.pixel(95, 95), qRgb(0, 0, 0), 2)) << "outside the outline";
  delete folder;

  // Desk mode: nothing.
  SetMode(pilot::kDeviceModeDesk);
  AddDeskTile(QRect(10, 10, 100, 100), 5, 5);
  image = Render(QRect(0, 0, 1000, 800));
  EXPECT_FALSE(Near(image.pixel(60, 60), qRgb(127, 11, 11), 20));
  unsetenv(Application::kShowItemDeviceColorVariable);
}

TEST_F(ItemViewTest, FolderDebugTextSitsAboveTheTopLeftCorner) {
  SetMode(pilot::kDeviceModeFolder);
  ItemView* tile = AddTile();
  tile->SetFusedDisplayInfo(MakeItem("folder-01"), QPoint(100, 200),
                            QPolygon(QRect(0, 0, 200, 150)));
  // Counts the rows that have at least one white pixel across the tile's width, which finds text
  // without depending on the font's exact shapes.
  auto white_rows = [this](int top, int bottom) {
    const QImage image = Render(QRect(0, 0, 1000, 800));
    int rows = 0;
    for (int y = top; y < bottom; ++y) {
      bool found = false;
      for (int x = 100; x < 300 && !found; ++x)
        found = IsWhite(image.pixel(x, y));
      rows += found ? 1 : 0;
    }
    return rows;
  };
  EXPECT_EQ(white_rows(130, 200), 0);
  // Set after the tile was built and laid out, so the variable must take effect at the next paint.
  setenv(Application::kShowFolderDebugVariable, "1", 1);
  const int near_rows = white_rows(175, 200);  // "w=123,h=45"
  const int far_rows = white_rows(130, 175);   // "12.5°" above it
  unsetenv(Application::kShowFolderDebugVariable);
  // The two lines of text are looked for in separate bands above the tile's top at 200; more than
  // 5 rows in each means real letters and not a stray pixel.
  EXPECT_GT(near_rows, 5);
  EXPECT_GT(far_rows, 5);
  EXPECT_EQ(white_rows(205, 340), 0) << "nothing inside the tile";
  (void)tile;
}

TEST_F(ItemViewTest, FirstPaintOfAnyTileSetsTheViewFlagOnce) {
  StateMachine* states = StateMachine::Instance();
  ItemView* first = AddDeskTile(QRect(0, 0, 100, 100), 0, 0);
  AddDeskTile(QRect(200, 0, 100, 100), 1, 0);
  (void)first;
  EXPECT_EQ(states->GetState(StateMachine::View) & 0x80, 0) << "no paint yet";
  // The spy starts before the first rendering, so its final count covers both.
  QSignalSpy changes(states, &StateMachine::StateChanged);
  Render(QRect(0, 0, 100, 100));
  EXPECT_EQ(states->GetState(StateMachine::View) & 0x80, 0x80);
  // This rendering covers both tiles, so it brings the second tile's first paint and a repeat for
  // the first one, and neither may report a change again.
  Render(QRect(0, 0, 400, 200));
  EXPECT_EQ(changes.count(), 1);
}

TEST_F(ItemViewTest, TilesOfOneSizeShareOneBackgroundImage) {
  AddDeskTile(QRect(0, 0, 120, 90), 0, 0);
  // The key is kept to show that an equal size reuses the image, for another tile and for another
  // position. The size 150 x 90 then has to replace it.
  const qint64 first = ItemView::BackgroundImage().cacheKey();
  EXPECT_EQ(ItemView::BackgroundImage().size(), QSize(120, 90));
  ItemView* second = AddDeskTile(QRect(200, 0, 120, 90), 1, 0);
  second->SetDeskDisplayInfo(MakeItem("desk-01"), QRect(300, 100, 120, 90), 1, 0);
  EXPECT_EQ(ItemView::BackgroundImage().cacheKey(), first);
  AddDeskTile(QRect(0, 200, 150, 90), 0, 1);
  EXPECT_NE(ItemView::BackgroundImage().cacheKey(), first);
  EXPECT_EQ(ItemView::BackgroundImage().size(), QSize(150, 90));
  // The frame: the border colour at the edge, the tile colour inside cleared.
  const QImage image = ItemView::BackgroundImage();
  // The centre has to be fully transparent while the edge is not, so the shared image holds a
  // frame and leaves the inside open.
  EXPECT_EQ(qAlpha(image.pixel(75, 45)), 0);
  EXPECT_GT(qAlpha(image.pixel(75, 0)), 0);
}

TEST_F(ItemViewTest, GlowIsDrawnOnlyOnceTheShadowIsReady) {
  FeedDeskFrame();
  ItemView* tile = AddDeskTile(QRect(300, 200, kTileWidth, kTileHeight));
  ASSERT_TRUE(ZoomIn(tile));
  HoldShutter(tile, 2000);
  const QRect video = tile->VideoRect().translated(tile->pos().toPoint());
  // Four pixels above the picture, where just the glow can brighten the black background.
  const QPoint above = QPoint(video.center().x(), video.top() - 4);

  QImage image = Render(QRect(0, 0, 1000, 800));
  EXPECT_LT(qRed(image.pixel(above)), 10) << "the first zoomed paint has no glow";

  const QRect local = tile->VideoRect();
  // The shadow is not ready at the first request, so the wait polls until its image is there. The
  // rectangle starts at (0, 0) because only the picture's size is wanted.
  ASSERT_TRUE(WaitFor([&local] {
    return !GraphicsShadowManager::Instance()
                ->GetShadow(QRect(0, 0, local.width(), local.height()), QPoint(0, 0), 30, Qt::white,
                            0, 0, true)
                .image.isNull();
  }));
  image = Render(QRect(0, 0, 1000, 800));
  EXPECT_GT(qRed(image.pixel(above)), 40) << "a later paint has the glow";
  // Equal red and blue mean a grey shade, which is what white light over black gives.
  EXPECT_EQ(qRed(image.pixel(above)), qBlue(image.pixel(above))) << "white";
}

TEST_F(ItemViewTest, ZoomStepsRepaintTheOverlayTheSceneRecorded) {
  class Overlay : public QGraphicsObject {
   public:
    // Far from the tile, so that only an update of its own repaints it.
    QRectF boundingRect() const override { return QRectF(900, 700, 50, 50); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override { ++paints; }
    int paints = 0;
  };
  QGraphicsView view(&scene_);
  view.setFixedSize(1000, 800);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setFrameShape(QFrame::NoFrame);
  view.show();
  // Repaints reach items through an exposed view, so the overlay's counter would stay at 0 without
  // one.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ItemView* tile = AddDeskTile(QRect(300, 200, kTileWidth, kTileHeight));
  // In a plain scene with no overlay recorded the zoom runs all the same.
  ASSERT_TRUE(ZoomIn(tile));
  tile->SetCaptureStatus(0, 0);
  ASSERT_TRUE(WaitFor([tile] { return !tile->IsZoomed(); }));

  auto* overlay = new Overlay;
  overlay->setZValue(-1);
  scene_.addItem(overlay);
  // The scene property holds a QPointer, so it turns null when the overlay is deleted, and the
  // last step of this test relies on that.
  scene_.setProperty(ItemView::kCaptureStatusViewProperty,
                     QVariant::fromValue(QPointer<QGraphicsObject>(overlay)));
  QApplication::processEvents();
  ASSERT_TRUE(WaitFor([overlay] { return overlay->paints > 0; }));
  const int before = overlay->paints;
  // A quiet stretch of 50 ms with an unchanged count makes sure that the next paint is due to the
  // zoom step.
  QTest::qWait(50);
  EXPECT_EQ(overlay->paints, before) << "nothing else repaints the overlay";
  // Setting the property by hand stands in for one step of the zoom animation.
  tile->setProperty("zoomGeometry", QRectF(0, 0, 50, 50));
  ASSERT_TRUE(WaitFor([overlay, before] { return overlay->paints > before; }));
  delete overlay;
  // A deleted overlay is not touched.
  tile->setProperty("zoomGeometry", QRectF(0, 0, 60, 60));
  QApplication::processEvents();
}

}  // namespace
}  // namespace vell

namespace vell {
namespace {

// Counts paints and then does the normal painting, so the tile behaves as usual while being
// observed.
class CountingTile : public ItemView {
 public:
  CountingTile() : ItemView(nullptr) {}
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
    ++paints;
    ItemView::paint(painter, option, widget);
  }
  int paints = 0;
};

TEST_F(ItemViewTest, EveryNewDeskFrameRepaintsTheTile) {
  FeedDeskFrame();
  QGraphicsView view(&scene_);
  view.setFixedSize(1000, 800);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto* tile = new CountingTile;
  scene_.addItem(tile);
  tile->SetDeskDisplayInfo(MakeItem("desk-01"), QRect(100, 50, kTileWidth, kTileHeight), 0, 0);
  ASSERT_TRUE(WaitFor([tile] { return tile->paints > 0; }));
  // Lets repaints caused by showing and laying out the tile settle before the count is taken.
  QTest::qWait(50);
  const int before = tile->paints;
  QImage frame(1280, 720, QImage::Format_RGB32);
  frame.fill(Qt::blue);
  // Nothing on the tile itself is touched here, so a further paint has to come from the arrival of
  // the new frame.
  DeskVideoFrameManager::Instance()->OnVideoImage(frame);
  ASSERT_TRUE(WaitFor([tile, before] { return tile->paints > before; }));
}

}  // namespace
}  // namespace vell
