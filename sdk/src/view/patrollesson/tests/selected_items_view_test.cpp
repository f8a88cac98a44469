// The selection popup over a patrol lesson scene in a plain graphics view, on the offscreen
// platform with the library's style sheets: tiles are selected by clicks on the view, the
// layouts come straight into the seat layout and the pictures from the video frame managers'
// own input.
#include "view/patrollesson/selected_items_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "support/item_layout_manager_peer.h"
#include "view/base/desk_video_frame_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/base/scalable_transable_button.h"
#include "view/base/ui_config.h"
#include "view/base/z_style_manager.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/patrol_lesson_scene.h"
#include "view/patrollesson/selected_item_view.h"

namespace vell {
namespace {

using vell_test::ItemLayoutManagerPeer;

// CentredTarget() computes with these same two numbers, so the view's real size has to match them;
// SetUp checks the viewport for that before any test runs.
constexpr int kViewWidth = 1000;
constexpr int kViewHeight = 800;
const QRgb kPictureColour = qRgb(220, 30, 30);

// Keeps the event loop turning while it polls, so timers and animations advance. It returns true
// as soon as `done` holds and false after 20 seconds.
bool WaitFor(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 20000);
}

// A 16 : 9 seat of 160 x 90 frame pixels in cell (row, col) of a 1280 x 720 frame.
pilot::LayoutItem Seat(const std::string& id,
                       int32_t row,
                       int32_t col,
                       const std::string& device = std::string()) {
  pilot::LayoutItem seat;
  seat.id = id;
  // Without an explicit device each seat gets one derived from its id ("desk-01" gives
  // "device-desk-01"), so two seats share a device only when a test asks for it.
  seat.device_id = device.empty() ? "device-" + id : device;
  seat.type = pilot::kItemTypeDesk;
  seat.valid = true;
  seat.grid_row = row;
  seat.grid_col = col;
  seat.geometry.type = 2;
  // The pitch of 200 leaves 40 pixels between neighbours across and 110 down. Cell (1, 2) starts
  // at (400, 200) and ends at (560, 290), well inside the 1280 x 720 frame. A cell of (-1, -1)
  // would start at (-200, -200), so a caller that passes it has to set its own points.
  const int32_t x = col * 200;
  const int32_t y = row * 200;
  seat.geometry.points = {{x, y}, {x + 160, y}, {x + 160, y + 90}, {x, y + 90}};
  seat.geometry.width = 160;
  seat.geometry.height = 90;
  return seat;
}

// Each test gets a new facade, window, view and scene with six tiles. A failed ASSERT in SetUp
// skips the test body but still runs TearDown, which copes with a window that was never made.
class SelectedItemsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vell_app::ZAppInterface::Create());
    ASSERT_TRUE(ZStyleManager::Instance()->LoadStyleSheets());
    UIConfig::Instance()->SetDeviceMode(pilot::kDeviceModeDesk);
    // Six desks in 3 columns by 2 rows; desk-05 and desk-06 share one device.
    pilot::Layout layout;
    layout.kind = pilot::kLayoutKindDesk;
    layout.width = 1280;
    layout.height = 720;
    layout.items = {Seat("desk-01", 0, 0),
                    Seat("desk-02", 0, 1),
                    Seat("desk-03", 0, 2),
                    Seat("desk-04", 1, 0),
                    Seat("desk-05", 1, 1, "device-shared"),
                    Seat("desk-06", 1, 2, "device-shared")};
    // The layout goes in before the scene exists; SetScaleLevel(0) further down is followed by the
    // check that there is one tile for each of the six seats.
    ItemLayoutManagerPeer::ApplyLayout(layout);

    window_ = std::make_unique<QWidget>();
    window_->resize(kViewWidth, kViewHeight);
    view_ = new QGraphicsView(window_.get());
    // Without a frame and scroll bars the viewport fills the whole view. Otherwise the click
    // points and the card's expected position would be off by the frame or bar width.
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setGeometry(0, 0, kViewWidth, kViewHeight);
    scene_ = new PatrolLessonScene(view_, window_.get());
    view_->setScene(scene_);
    window_->show();
    // Clicks and visibility checks need a window that is really shown, so the setup stops here if
    // it is not exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_EQ(view_->viewport()->size(), QSize(kViewWidth, kViewHeight));
    scene_->SetScaleLevel(0);
    ASSERT_EQ(scene_->ItemViews().size(), 6);
    popup_ = scene_->selected_items_view();
  }

  void TearDown() override {
    // The window takes the view, the scene and the card with it while the facade still exists.
    // From here on view_, scene_ and popup_ dangle.
    window_.reset();
    vell_app::ZAppInterface::Destroy();
  }

  ItemView* Tile(const std::string& id) { return scene_->FindItemView(id); }

  // A click on the tile in the view, as the teacher selects it.
  void Click(ItemView* tile) {
    // A fatal assertion returns from this helper only: the calling test goes on after a missing
    // tile, and its later checks then fail too.
    ASSERT_NE(tile, nullptr);
    // The tile's centre is in scene coordinates, while the simulated click needs viewport
    // coordinates; mapping it here keeps the helper right at whatever scale the scene uses.
    const QPoint at = view_->mapFromScene(tile->sceneBoundingRect().center());
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // Clicks in the order given, which the tests rely on as the order of selection.
  void Click(const std::vector<std::string>& ids) {
    for (const std::string& id : ids)
      Click(Tile(id));
  }

  QPoint CentredTarget() const {
    // Centred across the view and 80 pixels above its last row. QRect::bottom() is 799 for a
    // height of 800, so a card of 400 x 200 would belong at (300, 519).
    return QPoint((kViewWidth - popup_->width()) / 2,
                  view_->geometry().bottom() - popup_->height() - 80);
  }

  void SendMouse(QEvent::Type type, const QPoint& at) {
    // `at` is in the card's own coordinates, and the window and global points are mapped from
    // where the card stands now. Once a move has shifted the card, the release maps from the new
    // place, so its global point lies a further `delta` away; the drag test expects that to shift
    // nothing more. On a release the left button is the cause but no longer held, hence NoButton.
    QMouseEvent event(type, QPointF(at), QPointF(popup_->mapTo(window_.get(), at)),
                      QPointF(popup_->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    // Sent straight to the card, so no child under the point can take the press, and points far
    // outside the card still reach it.
    QApplication::sendEvent(popup_, &event);
  }
  // Presses at (20, 20) of the card, moves by `delta` and releases.
  void Drag(const QPoint& delta) {
    SendMouse(QEvent::MouseButtonPress, QPoint(20, 20));
    SendMouse(QEvent::MouseMove, QPoint(20, 20) + delta);
    SendMouse(QEvent::MouseButtonRelease, QPoint(20, 20) + delta);
  }

  // Declared first and therefore destroyed last, after the window and everything it owns.
  AtExitManager exit_manager_;
  std::unique_ptr<QWidget> window_;
  // These three are borrowed: window_ owns the view, and the scene and card go when the view is
  // deleted, as the last test shows.
  QGraphicsView* view_ = nullptr;
  PatrolLessonScene* scene_ = nullptr;
  SelectedItemsView* popup_ = nullptr;
};

TEST_F(SelectedItemsViewTest, AFifthSelectionUnselectsTheFirst) {
  Click({"desk-01", "desk-02", "desk-03", "desk-04"});
  EXPECT_TRUE(popup_->isVisible());
  Click(Tile("desk-05"));
  EXPECT_FALSE(Tile("desk-01")->IsSelected());
  // The oldest selection drops out and the others move up one place, so desk-05 ends in the fourth
  // slot and the order of clicks is kept.
  const std::vector<std::string> expected = {"desk-02", "desk-03", "desk-04", "desk-05"};
  ASSERT_EQ(popup_->selected_items().size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(popup_->selected_items()[i]->GetItemId(), expected[i]);
    EXPECT_TRUE(popup_->selected_items()[i]->IsSelected());
    SelectedItemView* thumbnail = popup_->thumbnails()[i];
    EXPECT_TRUE(thumbnail->isVisible()) << i;
    ASSERT_NE(thumbnail->item_view(), nullptr);
    EXPECT_EQ(thumbnail->item_view()->GetItemId(), expected[i]);
    EXPECT_EQ(thumbnail->size(), QSize(198, 135)) << "the sheet's thumbnail size";
    // Inside the 198 x 135 thumbnail this leaves 2 pixels on the left, 14 above, 8 on the right
    // and 6 below.
    EXPECT_EQ(thumbnail->image_rect(), QRect(2, 14, 188, 115));
    EXPECT_EQ(thumbnail->remove_button()->geometry(), QRect(198 - 36, 0, 36, 36));
  }
  // A click on a selected tile unselects it and closes the gap.
  Click(Tile("desk-03"));
  // Left are desk-02, desk-04 and desk-05. The last one moves from slot 3 to slot 2, and slot 3
  // must let go of its tile as well as hide.
  ASSERT_EQ(popup_->selected_items().size(), 3);
  EXPECT_FALSE(popup_->thumbnails()[3]->isVisible());
  EXPECT_EQ(popup_->thumbnails()[3]->item_view(), nullptr);
  EXPECT_EQ(popup_->thumbnails()[2]->item_view(), Tile("desk-05"));
}

TEST_F(SelectedItemsViewTest, TwoTilesOfOneDeviceDisableLiveButNotScan) {
  // With nothing selected both buttons start disabled.
  EXPECT_FALSE(popup_->live_button()->isEnabled());
  EXPECT_FALSE(popup_->scan_button()->isEnabled());
  // desk-04 has a device of its own and desk-05 the shared one, so the two devices differ and live
  // is allowed.
  Click({"desk-04", "desk-05"});
  EXPECT_TRUE(popup_->live_button()->isEnabled());
  EXPECT_TRUE(popup_->scan_button()->isEnabled());
  Click(Tile("desk-06"));
  EXPECT_FALSE(popup_->live_button()->isEnabled());
  EXPECT_TRUE(popup_->scan_button()->isEnabled());
  // With desk-05 gone, desk-04 and desk-06 remain on different devices, so live comes back without
  // starting a new selection.
  Click(Tile("desk-05"));
  EXPECT_TRUE(popup_->live_button()->isEnabled());
}

TEST_F(SelectedItemsViewTest, RemovingTheLastTileDisablesBothAndHidesTheCard) {
  // The count runs across both halves of the test: one signal each time the selection becomes
  // empty, whichever way the last tile is removed.
  QSignalSpy none(popup_, &SelectedItemsView::sigNoneSelectedItems);
  // By the thumbnail's remove button.
  Click(Tile("desk-02"));
  // The remove button is clicked directly next, so the card has to be on screen first.
  ASSERT_TRUE(popup_->isVisible());
  QTest::mouseClick(popup_->thumbnails()[0]->remove_button(), Qt::LeftButton);
  EXPECT_EQ(none.count(), 1);
  EXPECT_FALSE(Tile("desk-02")->IsSelected());
  EXPECT_TRUE(popup_->selected_items().isEmpty());
  EXPECT_FALSE(popup_->live_button()->isEnabled());
  EXPECT_FALSE(popup_->scan_button()->isEnabled());
  EXPECT_FALSE(popup_->isVisible());
  // By a second click on the tile.
  Click(Tile("desk-03"));
  ASSERT_TRUE(popup_->isVisible());
  Click(Tile("desk-03"));
  EXPECT_EQ(none.count(), 2);
  EXPECT_FALSE(popup_->isVisible());
  EXPECT_FALSE(popup_->scan_button()->isEnabled());
}

TEST_F(SelectedItemsViewTest, AnEmptyNameShowsNoPlate) {
  // The name is set before the tile is selected, and desk-01 is given none, so one card shows both
  // cases side by side.
  Tile("desk-02")->SetItemName(QString::fromUtf8("张三"));
  Click({"desk-01", "desk-02"});
  EXPECT_FALSE(popup_->thumbnails()[0]->name_label()->isVisible());
  EXPECT_TRUE(popup_->thumbnails()[1]->name_label()->isVisible());
  EXPECT_EQ(popup_->thumbnails()[1]->name_label()->text(), QString::fromUtf8("张三"));
}

TEST_F(SelectedItemsViewTest, APictureCoversTheImageRectangle) {
  // 16 : 9 in the thumbnail's 188 x 115: the height fills, the sides are cut.
  EXPECT_EQ(SelectedItemView::PictureRect(QSize(1280, 720), QRect(2, 14, 188, 115)),
            QRect(-6, 14, 204, 115));
  // A tall picture fills the width instead: 188 * 1280 / 720 gives 334 rows, and centring puts the
  // top at 14 + (115 - 334) / 2 = -95. For the wide one above, 115 * 1280 / 720 gives 204 columns,
  // and the left edge is 2 + (188 - 204) / 2 = -6.
  EXPECT_EQ(SelectedItemView::PictureRect(QSize(720, 1280), QRect(2, 14, 188, 115)),
            QRect(2, -95, 188, 334));
  // A picture without a size must give an empty rectangle and not a division by zero.
  EXPECT_TRUE(SelectedItemView::PictureRect(QSize(0, 0), QRect(2, 14, 188, 115)).isEmpty());

  // One colour over the whole frame, so whichever part belongs to desk-05 the expected pixel is
  // the same.
  QImage frame(1280, 720, QImage::Format_RGB32);
  frame.fill(kPictureColour);
  DeskVideoFrameManager::Instance()->OnVideoImage(frame);
  Click(Tile("desk-05"));
  SelectedItemView* thumbnail = popup_->thumbnails()[0];
  // grab() paints the child widgets too. The remove button covers x from 162 and y up to 35, which
  // is why the image's top-right corner (189, 14) is not sampled, while the point at x = 102 is.
  const QImage grabbed = thumbnail->grab().toImage();
  const QRect image = thumbnail->image_rect();
  // (The remove button lies over the top-right corner.)
  for (const QPoint& at : {image.topLeft(), image.bottomLeft(), image.bottomRight(), image.center(),
                           QPoint(image.left() + 100, image.top())}) {
    EXPECT_EQ(grabbed.pixel(at), kPictureColour) << at.x() << "," << at.y();
  }
  // Above the image rectangle the frame's own look stays.
  EXPECT_NE(grabbed.pixel(image.center().x(), 5), kPictureColour);
}

TEST_F(SelectedItemsViewTest, ADragPastAnEdgeDoesNotMoveTheCardAndPlacingCentresIt) {
  Click(Tile("desk-01"));
  // The card may still be gliding to its place after the click; the drags below need a settled
  // starting position.
  ASSERT_TRUE(WaitFor([&] { return popup_->pos() == CentredTarget(); }));
  const QPropertyAnimation* animation = nullptr;
  for (QPropertyAnimation* child : popup_->findChildren<QPropertyAnimation*>())
    animation = child;
  // The animation is checked only if one is still a child of the card at this point; otherwise the
  // position checks alone count.
  if (animation) {
    EXPECT_EQ(animation->duration(), 300);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
  }

  // The view is 1000 x 800, so a shift of 1000 along either axis carries the card past an edge
  // from wherever it stands.
  const QPoint edges[] = {QPoint(1000, 0), QPoint(-1000, 0), QPoint(0, -1000), QPoint(0, 1000)};
  for (const QPoint& edge : edges) {
    // A drag inside the view moves the card, and the user's place is kept.
    Drag(QPoint(-40, -30));
    // Every pass ends with the card centred again, so the same expected position serves all four
    // edges.
    const QPoint placed = CentredTarget() + QPoint(-40, -30);
    ASSERT_EQ(popup_->pos(), placed);
    EXPECT_EQ(popup_->user_offset(), QPoint(-40, -30));
    popup_->PlacePopup();
    // Longer than the 300 ms animation, so a placement that wrongly ignored the user's offset
    // would have moved the card by now.
    QTest::qWait(350);
    EXPECT_EQ(popup_->pos(), placed);

    // Past the edge: the card stays, and the next placement centres it again.
    Drag(edge);
    // The refused drag leaves the card where it was but clears the stored offset, so only the next
    // PlacePopup() moves it back to the centre.
    EXPECT_EQ(popup_->pos(), placed) << edge.x() << "," << edge.y();
    EXPECT_EQ(popup_->user_offset(), QPoint(0, 0));
    popup_->PlacePopup();
    EXPECT_TRUE(WaitFor([&] { return popup_->pos() == CentredTarget(); }))
        << edge.x() << "," << edge.y();
  }
}

TEST_F(SelectedItemsViewTest, ScanEmitsTheIdsThroughTheSceneAndEndsTheSelection) {
  Click({"desk-03", "desk-01"});
  // The spy is on the scene and not on the card, so the test also covers the scene passing the ids
  // on.
  QSignalSpy captured(scene_, &PatrolLessonScene::CaptureItemsDocument);
  QTest::mouseClick(popup_->scan_button(), Qt::LeftButton);
  ASSERT_EQ(captured.count(), 1);
  // Click order, not layout order: desk-03 was selected first.
  EXPECT_EQ(captured[0][0].value<std::vector<std::string>>(),
            (std::vector<std::string>{"desk-03", "desk-01"}));
  EXPECT_TRUE(popup_->selected_items().isEmpty());
  EXPECT_FALSE(Tile("desk-03")->IsSelected());
  EXPECT_FALSE(Tile("desk-01")->IsSelected());
  EXPECT_FALSE(popup_->isVisible());
}

TEST_F(SelectedItemsViewTest, LiveEmitsTheIdsInOrderAndHidesTheCard) {
  Click({"desk-06", "desk-02"});
  // Here the signal is watched on the card itself, and the ids again follow the clicks: desk-06
  // before desk-02.
  QSignalSpy live(popup_, &SelectedItemsView::ItemsLive);
  QTest::mouseClick(popup_->live_button(), Qt::LeftButton);
  ASSERT_EQ(live.count(), 1);
  EXPECT_EQ(live[0][0].value<std::vector<std::string>>(),
            (std::vector<std::string>{"desk-06", "desk-02"}));
  EXPECT_FALSE(popup_->isVisible());
  EXPECT_TRUE(popup_->selected_items().isEmpty());
  EXPECT_FALSE(Tile("desk-06")->IsSelected());
}

TEST_F(SelectedItemsViewTest, AnEmptyAreaClickClearsTheSelection) {
  Click({"desk-01", "desk-04"});
  // Called directly, so the test does not depend on where the view has free space.
  scene_->OnEmptyAreaClicked();
  EXPECT_TRUE(popup_->selected_items().isEmpty());
  EXPECT_FALSE(Tile("desk-01")->IsSelected());
  EXPECT_FALSE(Tile("desk-04")->IsSelected());
  EXPECT_FALSE(popup_->isVisible());
}

TEST_F(SelectedItemsViewTest, AFolderThumbnailReleasesEveryItemImageItAcquired) {
  UIConfig::Instance()->SetDeviceMode(pilot::kDeviceModeFolder);
  // Changing the device mode alone already drops the desk tiles, before any folder layout arrives.
  EXPECT_TRUE(scene_->ItemViews().isEmpty());
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindFolder;
  layout.width = 1280;
  layout.height = 720;
  layout.items = {Seat("folder-01", -1, -1), Seat("folder-02", -1, -1)};
  // Folder seats have no grid cell, so their corners are given by hand, still 160 x 90 to match
  // the width and height set by Seat(): 260 - 100 and 190 - 100.
  layout.items[0].geometry.points = {{100, 100}, {260, 100}, {260, 190}, {100, 190}};
  layout.items[1].geometry.points = {{400, 300}, {560, 300}, {560, 390}, {400, 390}};
  ItemLayoutManagerPeer::ApplyLayout(layout);
  QImage frame(1280, 720, QImage::Format_RGB32);
  frame.fill(kPictureColour);
  // Twice, so that both of the seat's buffers hold the picture.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(ItemVideoFrameManager::Instance()->ExtractItemImage(frame, "folder-01", Qt::black));
  // The new layout's tiles are looked up only after this call.
  scene_->SetScaleLevel(0);
  ASSERT_EQ(scene_->ItemViews().size(), 2);

  Click(Tile("folder-01"));
  SelectedItemView* thumbnail = popup_->thumbnails()[0];
  ASSERT_EQ(thumbnail->item_view(), Tile("folder-01"));
  // Two paints: a buffer kept by each would leave none free.
  QImage grabbed;
  for (int i = 0; i < 2; ++i)
    grabbed = thumbnail->grab().toImage();
  EXPECT_EQ(grabbed.pixel(thumbnail->image_rect().center()), kPictureColour);
  std::shared_ptr<ItemVideoFrameManager::ItemImage> image =
      ItemVideoFrameManager::Instance()->GetItemImage("folder-01");
  ASSERT_NE(image, nullptr);
  // A non-null image means that a buffer was still free, so both paints gave theirs back.
  EXPECT_FALSE(image->Acquire().isNull());
  // Pairs with the Acquire() in the check above, so the test does not hold a buffer itself.
  image->Release();
}

TEST_F(SelectedItemsViewTest, ItemsWithoutAnIdGetNoTile) {
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindDesk;
  layout.width = 1280;
  layout.height = 720;
  layout.items = {Seat("desk-01", 0, 0), Seat("", 0, 1), Seat("desk-03", 0, 2)};
  ItemLayoutManagerPeer::ApplyLayout(layout);
  // A QPointer turns null when its tile is deleted, so the later comparison can pass only if the
  // very same object survived.
  QPointer<ItemView> first = Tile("desk-01");
  // desk-04 is no longer in the layout but still has its tile; it goes only with the
  // SetScaleLevel(0) below. That makes it a selected tile that vanishes under the card.
  Click(Tile("desk-04"));
  ASSERT_EQ(popup_->selected_items().size(), 1);
  scene_->SetScaleLevel(0);
  // desk-02 and desk-04 to desk-06 are gone from the layout, and the unnamed seat has no tile.
  QStringList ids;
  for (ItemView* tile : scene_->ItemViews())
    ids << QString::fromStdString(tile->GetItemId());
  // Sorted because the order of ItemViews() is not part of what is tested.
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"desk-01", "desk-03"}));
  EXPECT_EQ(Tile("desk-01"), first.data()) << "the tile is reused";
  EXPECT_TRUE(popup_->selected_items().isEmpty()) << "a dropped tile leaves the popup";
  EXPECT_FALSE(popup_->isVisible());
}

TEST_F(SelectedItemsViewTest, TheCardGoesWithTheSceneOrBeforeIt) {
  // The scene goes first: it takes the card, which holds its tiles, with it.
  Click({"desk-01", "desk-02"});
  QPointer<SelectedItemsView> popup = popup_;
  // The window drops a deleted child from its list, so TearDown does not delete the view again.
  // scene_ and popup_ must not be used after this line.
  delete view_;
  EXPECT_TRUE(popup.isNull());
  // Delivers whatever is still queued, so an event that reaches for the deleted card or its tiles
  // shows up in this test.
  QApplication::processEvents();

  // The card's parent goes first: the scene then has no card to delete.
  auto parent = std::make_unique<QWidget>();
  auto view = std::make_unique<QGraphicsView>();
  // Owned by neither smart pointer: the scene goes with the view, the card with `parent`.
  auto* scene = new PatrolLessonScene(view.get(), parent.get());
  view->setScene(scene);
  popup = scene->selected_items_view();
  ASSERT_FALSE(popup.isNull());
  parent.reset();
  EXPECT_TRUE(popup.isNull());
  // The accessor must report the lost card as null, and the empty-area click and the scene's own
  // destruction below must both cope with that.
  EXPECT_EQ(scene->selected_items_view(), nullptr);
  scene->OnEmptyAreaClicked();
  view.reset();
}

}  // namespace
}  // namespace vell
