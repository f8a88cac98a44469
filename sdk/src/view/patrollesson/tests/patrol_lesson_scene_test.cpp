// The patrol lesson scene in a plain graphics view against the simulator's classroom, in desk
// and folder scenarios: the tiles of each layout, their reuse and removal, the fused frame as
// the background (scaled by the real workers), the device-mode change and capture statuses.
#include "view/patrollesson/patrol_lesson_scene.h"

#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/classroom_fixture.h"
#include "view/base/document/document_image_process_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/base/state_machine.h"
#include "view/base/tests/state_change_recorder.h"
#include "view/base/ui_config.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/selected_items_view.h"

namespace vell {
namespace {

using vell_test::ClassroomFixture;

constexpr int kViewWidth = 1000;
constexpr int kViewHeight = 800;
const QRgb kBlank = qRgb(255, 0, 255);

// Counts the scaling tasks that finish and keeps their tokens, in order.
class TaskObserver : public DocumentImageProcessManager::Observer {
 public:
  TaskObserver() { DocumentImageProcessManager::Instance()->AddObserver(this); }
  ~TaskObserver() override { DocumentImageProcessManager::Instance()->RemoveObserver(this); }

  void OnImageProcessed(std::shared_ptr<DocumentImage>,
                        const QSize& size,
                        std::shared_ptr<DocumentImageProcessManager::Token> token,
                        DocumentImage::Flag,
                        double,
                        const QSize&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tokens_.push_back(token);
    sizes_.push_back(size);
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tokens_.size();
  }
  std::shared_ptr<DocumentImageProcessManager::Token> token(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return tokens_.at(index);
  }
  QSize size(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_.at(index);
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<DocumentImageProcessManager::Token>> tokens_;
  std::vector<QSize> sizes_;
};

std::shared_ptr<DocumentImage> SolidImage(const QSize& size, QRgb colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return std::make_shared<DocumentImage>(image, size);
}

constexpr char kDeskScenario[] =
    R"({"seats": 3, "grid": {"rows": 2, "columns": 2},
        "timings": {"queue_ms": 100, "capture_ms": 300, "frame_interval_ms": 100}})";
constexpr char kFolderScenario[] =
    R"({"seats": 4, "grid": {"rows": 2, "columns": 2}, "device_mode": 1,
        "timings": {"queue_ms": 100, "capture_ms": 300, "frame_interval_ms": 50}})";

// The simulator's classroom, a view of 1000 x 800 and the scene in it.
class PatrolLessonSceneTest : public ::testing::Test {
 protected:
  void Start(pilot::DeviceMode mode, const char* scenario) {
    ClassroomFixture::Options options;
    options.scenario_json = scenario;
    options.device_mode = mode;
    options.item_layout = true;
    options.state_machine = true;
    classroom_ = std::make_unique<ClassroomFixture>(options);
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    ASSERT_EQ(UIConfig::Instance()->GetDeviceMode(), mode);
    // The first answer may be empty (the service client has not fetched a layout yet); the
    // real one follows.
    ASSERT_TRUE(ClassroomFixture::WaitFor([] { return PresentItems() > 0; }));

    view_ = std::make_unique<QGraphicsView>();
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->resize(kViewWidth, kViewHeight);
    scene_ = new PatrolLessonScene(view_.get(), view_.get());
    view_->setScene(scene_);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    ASSERT_EQ(view_->viewport()->size(), QSize(kViewWidth, kViewHeight));
  }

  // The folder classroom at scale level 0 with its frames flowing and the scaling tasks
  // watched (observer_), once the first fused frame is the background.
  void StartWithFusedFrames() {
    ASSERT_NO_FATAL_FAILURE(Start(pilot::kDeviceModeFolder, kFolderScenario));
    observer_.emplace();
    scene_->SetScaleLevel(0);
    ASSERT_TRUE(ItemVideoFrameManager::Instance()->Start());
    StateMachine::Instance()->SetState(StateMachine::Connection, 4);
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return scene_->fusion_image() != nullptr; }));
  }

  void TearDown() override {
    observer_.reset();
    view_.reset();
    classroom_.reset();
  }

  // Asks the service for the layout again and waits until the item `id` is present in it.
  void Relayout(const std::string& id) {
    ItemLayoutManager::Instance()->RequestLayout();
    ASSERT_TRUE(ClassroomFixture::WaitFor(
        [&] { return ItemLayoutManager::Instance()->GetItem(id).present; }));
  }

  static int PresentItems() {
    int present = 0;
    for (const Item& item : ItemLayoutManager::Instance()->GetItems())
      present += item.present && !item.id.empty() ? 1 : 0;
    return present;
  }

  std::set<std::string> TileIds() {
    std::set<std::string> ids;
    for (ItemView* tile : scene_->ItemViews())
      ids.insert(tile->GetItemId());
    return ids;
  }

  // The scene painted onto a blank image the size of the view.
  QImage Render() {
    QImage image(kViewWidth, kViewHeight, QImage::Format_RGB32);
    image.fill(kBlank);
    QPainter painter(&image);
    scene_->render(&painter, QRectF(image.rect()), QRectF(0, 0, kViewWidth, kViewHeight));
    return image;
  }

  std::unique_ptr<ClassroomFixture> classroom_;
  std::optional<TaskObserver> observer_;
  std::unique_ptr<QGraphicsView> view_;
  PatrolLessonScene* scene_ = nullptr;  // owned by the view
};


TEST_F(PatrolLessonSceneTest, DeskTilesFollowTheLayoutAndAreReused) {
  ASSERT_NO_FATAL_FAILURE(Start(pilot::kDeviceModeDesk, kDeskScenario));
  ChangeRecorder recorder(StateMachine::Instance());
  scene_->SetScaleLevel(0);

  // Three desks in a 2 x 2 grid: the empty cell has no tile.
  EXPECT_EQ(TileIds(), (std::set<std::string>{"desk-01", "desk-02", "desk-03"}));
  ASSERT_EQ(scene_->item_views().size(), 3u);
  PatrolLessonScene::GridInput input;
  input.viewport = QSize(kViewWidth, kViewHeight);
  input.margins = UIConfig::Instance()->GetMargins();
  input.column_spacing = UIConfig::Instance()->GetColumnSpacing();
  input.row_spacing = UIConfig::Instance()->GetRowSpacing();
  input.max_item_size = ItemLayoutManager::Instance()->GetMaxItemSize();
  input.grid_size = ItemLayoutManager::Instance()->GetGridSize();
  const PatrolLessonScene::GridGeometry grid = PatrolLessonScene::ComputeGridGeometry(input);
  ASSERT_EQ(grid.tile_size, QSize(481, 381));  // (970 - 8) / 2 by (770 - 8) / 2
  std::map<std::string, ItemView*> first;
  for (const auto& [key, tile] : scene_->item_views()) {
    const auto& [col, row, id] = key;
    EXPECT_TRUE(id.empty());
    const Item item = ItemLayoutManager::Instance()->GetItem(tile->GetItemId());
    EXPECT_EQ(col, item.grid_col);
    EXPECT_EQ(row, item.grid_row);
    EXPECT_EQ(tile->pos(),
              QPointF(grid.origin.x() + (481 + 8) * col, grid.origin.y() + (381 + 8) * row));
    EXPECT_EQ(tile->GetDisplayRect(), QRectF(0, 0, 481, 381));
    first[tile->GetItemId()] = tile;
  }
  EXPECT_EQ(scene_->sceneRect(), QRectF(0, 0, kViewWidth, kViewHeight));

  // The third desk takes another id: its seat is absent now, and its cell's tile shows the new
  // item; every tile is the one of the first layout.
  ASSERT_TRUE(classroom_->sim().Do("layout id 2 desk-moved"));
  ASSERT_NO_FATAL_FAILURE(Relayout("desk-moved"));
  scene_->SetScaleLevel(0);
  EXPECT_EQ(TileIds(), (std::set<std::string>{"desk-01", "desk-02", "desk-moved"}));
  EXPECT_EQ(scene_->FindItemView("desk-01"), first["desk-01"]);
  EXPECT_EQ(scene_->FindItemView("desk-02"), first["desk-02"]);
  EXPECT_EQ(scene_->FindItemView("desk-moved"), first["desk-03"]);
  EXPECT_EQ(scene_->FindItemView("desk-03"), nullptr);

  // Flag 0x20 of key 5 was added once, by the first layout.
  int added = 0;
  int last = 0;
  for (const auto& [key, value] : recorder.changes()) {
    if (key != StateMachine::View)
      continue;
    if ((value & PatrolLessonScene::kFirstLayoutPlacedFlag) &&
        !(last & PatrolLessonScene::kFirstLayoutPlacedFlag))
      ++added;
    last = value;
  }
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(StateMachine::Instance()->GetState(StateMachine::View) &
              PatrolLessonScene::kFirstLayoutPlacedFlag);
}

TEST_F(PatrolLessonSceneTest, AnEmptyViewStopsTheLayoutAndKeepsTheTiles) {
  ASSERT_NO_FATAL_FAILURE(Start(pilot::kDeviceModeDesk, kDeskScenario));
  scene_->SetScaleLevel(0);
  const QList<ItemView*> tiles = scene_->ItemViews();
  ASSERT_EQ(tiles.size(), 3);
  const QPointF position = tiles[0]->pos();
  view_->resize(20, 20);  // within the margins
  QTest::qWait(1);
  ASSERT_EQ(view_->viewport()->size(), QSize(20, 20));
  scene_->SetScaleLevel(0);
  EXPECT_EQ(scene_->ItemViews(), tiles);
  EXPECT_EQ(tiles[0]->pos(), position);
  scene_->SetScaleLevel(12);  // no such level: no scaled size
  EXPECT_EQ(scene_->ItemViews(), tiles);
}

TEST_F(PatrolLessonSceneTest, CaptureStatusesApplyInOrderAndTheOthersGoIdle) {
  ASSERT_NO_FATAL_FAILURE(Start(pilot::kDeviceModeDesk, kDeskScenario));
  scene_->SetScaleLevel(0);
  for (ItemView* tile : scene_->ItemViews())
    tile->SetCaptureStatus(5, 7);

  std::vector<pilot::CaptureStatusData> statuses(4);
  statuses[0].item_id = "desk-01";
  statuses[0].status = pilot::kCaptureStatusQueued;
  statuses[0].queue_index = 1;
  statuses[1].item_id = "desk-02";
  statuses[1].status = pilot::kCaptureStatusQueued;
  statuses[1].queue_index = 2;
  statuses[2].item_id = "desk-unknown";
  statuses[2].status = pilot::kCaptureStatusQueued;
  statuses[3].item_id = "desk-01";
  statuses[3].status = static_cast<pilot::CaptureStatus>(4);
  statuses[3].queue_index = 0;
  scene_->OnCaptureStatus(statuses);

  ItemView* first = scene_->FindItemView("desk-01");
  ItemView* second = scene_->FindItemView("desk-02");
  ItemView* third = scene_->FindItemView("desk-03");
  EXPECT_EQ(first->capture_status(), 4);
  EXPECT_EQ(first->queue_index(), 0);
  EXPECT_EQ(second->capture_status(), 2);
  EXPECT_EQ(second->queue_index(), 2);
  EXPECT_EQ(third->capture_status(), 0);
  EXPECT_EQ(third->queue_index(), 0);
}

TEST_F(PatrolLessonSceneTest, TheOverlayIsRecordedWhereTheTilesLookForIt) {
  ASSERT_NO_FATAL_FAILURE(Start(pilot::kDeviceModeDesk, kDeskScenario));
  auto* overlay = new QGraphicsRectItem(0, 0, 10, 10);
  auto* object = new QGraphicsTextItem;  // a QGraphicsObject as the overlay is
  scene_->addItem(overlay);
  scene_->addItem(object);
  scene_->SetCaptureStatusItemView(object);
  EXPECT_EQ(scene_->GetCaptureStatusItemView(), object);
  const QVariant value = scene_->property(ItemView::kCaptureStatusViewProperty);
  ASSERT_TRUE(value.canConvert<QPointer<QGraphicsObject>>());
  EXPECT_EQ(value.value<QPointer<QGraphicsObject>>().data(), object);
  delete object;
  EXPECT_EQ(scene_->GetCaptureStatusItemView(), nullptr);
}

TEST_F(PatrolLessonSceneTest, FolderTilesSitOnTheFusedImageAndLeaveWithTheirItems) {
  ASSERT_NO_FATAL_FAILURE(Start(pilot::kDeviceModeFolder, kFolderScenario));
  scene_->SetScaleLevel(0);
  ASSERT_EQ(TileIds(), (std::set<std::string>{"desk-01", "desk-02", "desk-03", "desk-04"}));
  const QSize layout = ItemLayoutManager::Instance()->GetLayoutSize();
  const QSize target =
      PatrolLessonScene::FusionTargetSize(QSize(970, 770), pilot::kDeviceModeFolder, layout, 0);
  ASSERT_FALSE(target.isEmpty());
  EXPECT_DOUBLE_EQ(scene_->image_to_scene_ratio(),
                   static_cast<double>(target.width()) / layout.width());
  const QPoint origin =
      PatrolLessonScene::ContentOrigin(QSize(kViewWidth, kViewHeight), target, 0, 15);
  for (const auto& [key, tile] : scene_->item_views()) {
    const auto& [col, row, id] = key;
    EXPECT_EQ(col, -1);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(id, tile->GetItemId());
    const Item item = ItemLayoutManager::Instance()->GetItem(id);
    const QRect bounds =
        PatrolLessonScene::MapOutline(item.points, origin, scene_->image_to_scene_ratio())
            .boundingRect();
    EXPECT_EQ(tile->pos(), QPointF(bounds.topLeft())) << id;
    EXPECT_EQ(tile->GetDisplayRect().size(), QSizeF(bounds.size())) << id;
  }
  EXPECT_EQ(scene_->sceneRect(), QRectF(0, 0, kViewWidth, kViewHeight));

  // A selected tile whose item leaves the layout leaves the popup and is deleted.
  QPointer<ItemView> leaving = scene_->FindItemView("desk-03");
  QPointer<ItemView> staying = scene_->FindItemView("desk-01");
  SelectedItemsView* popup = scene_->selected_items_view();
  popup->AddItem(leaving);
  popup->AddItem(staying);
  ASSERT_TRUE(classroom_->sim().Do("layout id 2 folder-new"));
  ASSERT_NO_FATAL_FAILURE(Relayout("folder-new"));
  scene_->SetScaleLevel(0);
  EXPECT_TRUE(leaving.isNull());
  EXPECT_FALSE(staying.isNull());
  EXPECT_EQ(popup->selected_items(), QList<ItemView*>{staying.data()});
  EXPECT_EQ(TileIds(), (std::set<std::string>{"desk-01", "desk-02", "folder-new", "desk-04"}));
  popup->OnReceiveVideoImage(QImage());  // the thumbnails hold no deleted tile
  popup->grab();
}

TEST_F(PatrolLessonSceneTest, TheFusedFrameBecomesTheBackgroundAndStaleResultsAreDropped) {
  ASSERT_NO_FATAL_FAILURE(StartWithFusedFrames());
  TaskObserver& observer = *observer_;

  const QSize target = PatrolLessonScene::FusionTargetSize(
      QSize(970, 770), pilot::kDeviceModeFolder, ItemLayoutManager::Instance()->GetLayoutSize(), 0);
  EXPECT_EQ(scene_->fusion_image()->GetSize(), target);
  ASSERT_GE(observer.count(), 1u);
  EXPECT_EQ(observer.size(0), target);

  // Drawn centred: the view's corner stays blank, the image's area is painted.
  QTest::qWait(50);
  const QImage rendered = Render();
  const QPoint origin =
      PatrolLessonScene::ContentOrigin(QSize(kViewWidth, kViewHeight), target, 0, 15);
  EXPECT_EQ(rendered.pixel(2, 2), kBlank);
  EXPECT_NE(rendered.pixel(origin + QPoint(3, 3)), kBlank);
  EXPECT_NE(rendered.pixel(origin + QPoint(target.width() - 4, target.height() - 4)), kBlank);

  // Once the frames stop, a result of an earlier task, or of no task of the scene, is dropped.
  ASSERT_TRUE(classroom_->sim().Do("frames pause"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return observer.count() >= 2; }));
  QTest::qWait(300);
  const std::shared_ptr<DocumentImage> kept = scene_->fusion_image();
  QSignalSpy updates(scene_, &PatrolLessonScene::DocumentImageUpdate);
  scene_->OnImageProcessed(SolidImage(target, qRgb(1, 2, 3)), target, observer.token(0),
                           DocumentImage::kSmooth, 0, target);
  scene_->OnImageProcessed(SolidImage(target, qRgb(1, 2, 3)), target,
                           std::make_shared<DocumentImageProcessManager::Token>(),
                           DocumentImage::kSmooth, 0, target);
  EXPECT_EQ(scene_->fusion_image(), kept);
  EXPECT_EQ(updates.count(), 0);
  // The newest one is kept.
  const size_t newest = observer.count() - 1;
  auto replacement = SolidImage(target, qRgb(1, 2, 3));
  scene_->OnImageProcessed(replacement, target, observer.token(newest), DocumentImage::kSmooth, 0,
                           target);
  EXPECT_EQ(scene_->fusion_image(), replacement);
  EXPECT_EQ(updates.count(), 1);
}

TEST_F(PatrolLessonSceneTest, AModeChangeDropsEveryTileAndTheResultUnderWay) {
  ASSERT_NO_FATAL_FAILURE(StartWithFusedFrames());
  TaskObserver& observer = *observer_;
  ASSERT_TRUE(classroom_->sim().Do("frames pause"));
  QTest::qWait(300);
  const size_t last = observer.count() - 1;
  QPointer<ItemView> tile = scene_->FindItemView("desk-01");
  scene_->selected_items_view()->AddItem(tile);

  UIConfig::Instance()->SetDeviceMode(pilot::kDeviceModeDorvDesk);
  EXPECT_TRUE(scene_->ItemViews().isEmpty());
  EXPECT_TRUE(scene_->item_views().empty());
  EXPECT_TRUE(tile.isNull());
  EXPECT_TRUE(scene_->selected_items_view()->selected_items().isEmpty());
  EXPECT_EQ(scene_->fusion_image(), nullptr);
  // The task that was the newest before the change comes back late: dropped.
  const QSize size = observer.size(last);
  scene_->OnImageProcessed(SolidImage(size, qRgb(1, 2, 3)), size, observer.token(last),
                           DocumentImage::kSmooth, 0, size);
  EXPECT_EQ(scene_->fusion_image(), nullptr);
  // The next layout brings the tiles back.
  ASSERT_NO_FATAL_FAILURE(Relayout("desk-01"));
  scene_->SetScaleLevel(0);
  EXPECT_EQ(scene_->ItemViews().size(), 4);
}

TEST_F(PatrolLessonSceneTest, TwoQueuedModeChangesLeaveOneScalingTaskPerFrame) {
  ASSERT_NO_FATAL_FAILURE(Start(pilot::kDeviceModeFolder, kFolderScenario));
  scene_->SetScaleLevel(0);
  ASSERT_TRUE(ItemVideoFrameManager::Instance()->Start());
  // One frame a minute: from here on the test sends each frame itself.
  ASSERT_TRUE(classroom_->sim().Do("frames rate 60000"));
  QTest::qWait(300);

  // Both changes wait in the queue together and run one after the other; then the connection
  // task connects the frames once more.
  QMetaObject::invokeMethod(scene_, "OnDeviceModeChanged", Qt::QueuedConnection,
                            Q_ARG(pilot::DeviceMode, pilot::kDeviceModeFolder));
  QMetaObject::invokeMethod(scene_, "OnDeviceModeChanged", Qt::QueuedConnection,
                            Q_ARG(pilot::DeviceMode, pilot::kDeviceModeFolder));
  QTest::qWait(50);
  EXPECT_TRUE(scene_->ItemViews().isEmpty());
  StateMachine::Instance()->SetState(StateMachine::Connection, 4);
  QTest::qWait(400);  // the state task looks every 100 ms

  TaskObserver observer;
  ASSERT_TRUE(classroom_->sim().Do("frames burst 1"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return observer.count() >= 1; }));
  QTest::qWait(300);
  EXPECT_EQ(observer.count(), 1u);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return scene_->fusion_image() != nullptr; }));
}

}  // namespace
}  // namespace vell
