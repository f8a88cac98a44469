/*
 * Places one tile per present seat item, on an equal grid or over a fused classroom picture, and
 * paints that picture behind the tiles. SetScaleLevel starts both layouts, which reuse tiles from
 * item_views_ by key and drop those they did not place. Frames take another path: OnVideoUpdate
 * posts a scaling task, a worker hands the result to OnImageProcessed, and a queued update leads
 * to drawBackground. Both paths share scale_level_ and ContentOrigin, which keeps outlines and
 * picture aligned. The picture and its newest task are touched under fusion_image_mutex_.
 */
#include "view/patrollesson/patrol_lesson_scene.h"

#include <QGraphicsObject>
#include <QGraphicsView>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/geometry_utils.h"
#include "view/base/item.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/base/state_machine.h"
#include "view/base/state_task_manager.h"
#include "view/base/ui_config.h"
#include "view/base/view_meta_types.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/selected_items_view.h"

namespace vell {
namespace {

// The factors of the scale levels 0 to 9, single-precision constants as the layout has
// always used them (so 1000 px at level 1 become 899 px).
constexpr float kScaleFactors[PatrolLessonScene::kMaxScaleLevel + 1] = {
    1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};

constexpr int kConnectedState = 4;

// Empty or null: no layout is possible at this size.
bool Unusable(const QSize& size) {
  // isEmpty() is true as soon as one side is zero or negative, so this also catches the invalid
  // QSize() that ViewportSize returns without a view.
  return size.isEmpty() || size.isNull();
}

}  // namespace

// If `parent` is not a QGraphicsView the cast leaves view_ null; ViewportSize is then invalid and
// neither layout places a tile.
PatrolLessonScene::PatrolLessonScene(QObject* parent, QWidget* popup_parent)
    : QGraphicsScene(parent), view_(qobject_cast<QGraphicsView*>(parent)) {
  RegisterViewMetaTypes();
  // Results may arrive on a worker from here on; they are dropped while pending_fusion_task_ is
  // null, that is, until UpdateFusionImage has posted a task.
  DocumentImageProcessManager::Instance()->AddObserver(this);

  selected_items_view_ = new SelectedItemsView(popup_parent, view_);
  selected_items_view_->hide();
  // The layouts move the tiles again and again, so there is no index to keep up to date; the price
  // is that lookups by position go through the items linearly.
  setItemIndexMethod(QGraphicsScene::NoIndex);

  connect(selected_items_view_.data(), &SelectedItemsView::CaptureItemsDocument, this,
          [this](std::vector<std::string> item_ids) { emit CaptureItemsDocument(item_ids); });
  connect(selected_items_view_.data(), &SelectedItemsView::sigNoneSelectedItems,
          selected_items_view_.data(), &QWidget::hide);
  connect(
      this, &PatrolLessonScene::DocumentImageUpdate, this, [this] { update(); },
      Qt::QueuedConnection);
  connect(UIConfig::Instance(), &UIConfig::DeviceModeChanged, this,
          &PatrolLessonScene::OnDeviceModeChanged);

  // The posted task can run after the scene is gone, so it holds a guarded pointer and not a bare
  // `this`.
  QPointer<PatrolLessonScene> self(this);
  StateTaskManager::Instance()->PostTask(
      StateMachine::Connection, kConnectedState,
      [self] {
        if (self)
          self->OnConnected();
      },
      true);
}

PatrolLessonScene::~PatrolLessonScene() {
  // A scaling worker may be inside OnImageProcessed: removing the observer waits for it.
  if (DocumentImageProcessManager* manager = DocumentImageProcessManager::InstanceIfExists())
    manager->RemoveObserver(this);
  // The popup holds plain pointers to the tiles, which die with the scene: it goes first.
  delete selected_items_view_.data();
  {
    std::lock_guard<std::mutex> lock(fusion_image_mutex_);
    fusion_image_.reset();
    pending_fusion_task_.reset();
  }
  // Clears just the pointers. The tiles belong to the scene, and the QGraphicsScene destructor
  // deletes them.
  item_views_.clear();
}

// --- Geometry ---

QSize PatrolLessonScene::ScaledSize(const QSize& size, int level) {
  if (level < 0 || level > kMaxScaleLevel)
    return QSize(0, 0);
  // Widening to double keeps the rounding error of the float: 0.7f lies just below 0.7, so 1000 px
  // at level 3 become 699, while level 5 gives exactly 500.
  const double factor = kScaleFactors[level];
  return QSize(static_cast<int>(size.width() * factor), static_cast<int>(size.height() * factor));
}

// A side turns zero or negative when the margins use up the viewport; callers have to test the
// result before dividing by it.
QSize PatrolLessonScene::AvailableSize(const QSize& viewport, const QMargins& margins) {
  return QSize(viewport.width() - margins.left() - margins.right(),
               viewport.height() - margins.top() - margins.bottom());
}

// Example: viewport 1040x640, margins of 20, spacings of 10, 4 columns by 3 rows, largest item
// 300x200, level 0. The available area is 1000x600 and a cell 242x193. The natural width 4 * 300 +
// 30 = 1230 exceeds 1000, so the tile takes the item's aspect: 242 wide and 242 / 1.5 = 161 high.
// The total is 998x503 and the origin (21, 68).
PatrolLessonScene::GridGeometry PatrolLessonScene::ComputeGridGeometry(const GridInput& input) {
  GridGeometry geometry;
  geometry.column_spacing = input.column_spacing;
  geometry.row_spacing = input.row_spacing;
  const QSize available = AvailableSize(input.viewport, input.margins);
  const QSize scaled = ScaledSize(available, input.scale_level);
  const int columns = input.grid_size.width();
  const int rows = input.grid_size.height();
  const int max_width = input.max_item_size.width();
  const int max_height = input.max_item_size.height();
  // Has to come before the divisions below: it guarantees at least one column and row, a non-zero
  // item height and a non-zero available width. The geometry returned here has an invalid tile
  // size, which LayoutDeskItems recognises as empty.
  if (available.isEmpty() || Unusable(input.viewport) || input.max_item_size.isEmpty() ||
      input.grid_size.isEmpty()) {
    return geometry;
  }
  // 64-bit, so that a huge grid cannot overflow the natural size.
  const int64_t natural_width =
      int64_t{columns} * max_width + int64_t{columns - 1} * input.column_spacing;
  const int64_t natural_height = int64_t{rows} * max_height + int64_t{rows - 1} * input.row_spacing;
  // Integer division leaves the remainder unused: (1000 - 30) / 4 = 242, with 2 px to spare.
  // Spacings wider than the area give a cell of zero or less, which ends up as an empty tile size.
  const int cell_width = (available.width() - (columns - 1) * input.column_spacing) / columns;
  const int cell_height = (available.height() - (rows - 1) * input.row_spacing) / rows;
  int tile_width = cell_width;
  int tile_height = cell_height;
  // When the grid at its natural size fits the scaled area, the tile stays as large as the cell
  // and the item's aspect is not applied.
  if (natural_width > scaled.width() || natural_height > scaled.height()) {
    const double factor = static_cast<double>(scaled.width()) / available.width();
    const double aspect = static_cast<double>(max_width) / max_height;
    // The longer side of the item is scaled first and the other follows from the aspect, cut to
    // the cell so that rows or columns cannot overlap. In the example above at level 5 the factor
    // is 0.5, the width 121 and the height 121 / 1.5 = 80. Square items take the second branch.
    if (max_width > max_height) {
      tile_width = static_cast<int>(cell_width * factor);
      tile_height = std::min(cell_height, static_cast<int>(tile_width / aspect));
    } else {
      tile_height = static_cast<int>(cell_height * factor);
      tile_width = std::min(cell_width, static_cast<int>(tile_height * aspect));
    }
  }
  geometry.tile_size = QSize(tile_width, tile_height);
  // Summed from the final tiles, not the cells, so that ContentOrigin centres what is really
  // shown.
  geometry.total_size = QSize(columns * tile_width + (columns - 1) * input.column_spacing,
                              rows * tile_height + (rows - 1) * input.row_spacing);
  geometry.origin =
      ContentOrigin(input.viewport, geometry.total_size, input.scale_level, input.margins.bottom());
  return geometry;
}

QSize PatrolLessonScene::FusionTargetSize(const QSize& available,
                                          pilot::DeviceMode mode,
                                          const QSize& layout_size,
                                          int level) {
  if (Unusable(available))
    return QSize();
  if (mode != pilot::kDeviceModeFolder)
    return ScaledSize(available, level);
  // isValid() accepts a height of 0, which the aspect below would divide by.
  if (!layout_size.isValid() || layout_size.height() == 0)
    return QSize();
  const double aspect = static_cast<double>(layout_size.width()) / layout_size.height();
  int width = 0;
  int height = 0;
  if (layout_size.width() >= available.width()) {
    width = available.width();
    height = static_cast<int>(width / aspect);
  } else if (aspect > 1.0) {
    width = available.width();
    height = static_cast<int>(width / aspect);
    // Shrinks pixel by pixel, deriving the height anew with the same truncation. Available
    // 1000x600 and layout 800x600: the width starts at 1000 with height 750 and stops at 801,
    // where 801 / 1.333 truncates to 600. Level 5 then makes 400x300 of it.
    while (height > available.height() && width > 0) {
      --width;
      height = static_cast<int>(width / aspect);
    }
  } else {
    height = available.height();
    width = static_cast<int>(height * aspect);
    // The same for upright or square layouts, led by the height. Available 500x900 and layout
    // 400x500: the height starts at 900 with width 720 and stops at 626, where 626 * 0.8 truncates
    // to 500.
    while (width > available.width() && height > 0) {
      --height;
      width = static_cast<int>(height * aspect);
    }
  }
  // A layout of width 0, or an extreme aspect, can truncate a side to zero; the whole available
  // area is used then.
  if (width <= 0 || height <= 0)
    return ScaledSize(available, level);
  return ScaledSize(QSize(width, height), level);
}

QPoint PatrolLessonScene::ContentOrigin(const QSize& viewport,
                                        const QSize& content,
                                        int level,
                                        int bottom_margin) {
  const int x = (viewport.width() - content.width()) / 2;
  // Level 0 ignores the bottom margin and centres in the full viewport. For a viewport 640 high,
  // content 260 high and a margin of 20, y is 190 at level 0 and 360 at the other levels. Content
  // larger than the viewport gets a negative origin.
  const int y = level == 0 ? (viewport.height() - content.height()) / 2
                           : viewport.height() - bottom_margin - content.height();
  return QPoint(x, y);
}

QPolygon PatrolLessonScene::MapOutline(const std::vector<pilot::Point>& points,
                                       const QPoint& origin,
                                       double ratio) {
  const QPolygon outline = PointsToPolygon(points);
  QPolygon mapped;
  mapped.reserve(outline.size());
  for (const QPoint& point : outline) {
    // Rounded after adding the origin: with origin (100, 50) and ratio 0.5 the point (301, 200)
    // lands on (250.5, 150) and becomes (251, 150).
    mapped.append(
        QPoint(qRound(origin.x() + point.x() * ratio), qRound(origin.y() + point.y() * ratio)));
  }
  return mapped;
}

// --- The scene ---

ItemView* PatrolLessonScene::FindItemView(const std::string& item_id) const {
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    // The scene also holds items of other classes, such as the capture status overlay, so the type
    // must be checked before the static_cast.
    if (item->type() != ItemView::kType)
      continue;
    auto* tile = static_cast<ItemView*>(item);
    // Compares the id the tile shows, not its key in item_views_: desk keys carry no id.
    if (tile->GetItemId() == item_id)
      return tile;
  }
  return nullptr;
}

QList<ItemView*> PatrolLessonScene::ItemViews() const {
  QList<ItemView*> tiles;
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    if (item->type() == ItemView::kType)
      tiles.append(static_cast<ItemView*>(item));
  }
  return tiles;
}

void PatrolLessonScene::SetScaleLevel(const int& level) {
  // Stored before the layout because both layouts and FusionTargetSize() read it. It stays stored
  // even if nothing can be placed. The background picture keeps its old pixel size until a later
  // frame has been scaled; its origin follows at the next repaint.
  scale_level_ = level;
  bool placed = false;
  if (IsDorvDeskMode(-1) || IsFolderMode(-1))
    placed = LayoutFusedItems();
  else if (IsDeskMode(-1))
    placed = LayoutDeskItems();
  else
    return;
  if (!placed)
    return;
  StateMachine* states = StateMachine::Instance();
  if (!(states->GetState(StateMachine::View) & kFirstLayoutPlacedFlag))
    states->AddFlags(StateMachine::View, kFirstLayoutPlacedFlag);
  update();
}

// The stored value also serves tiles made later, in TileFor, and the picture in drawBackground.
void PatrolLessonScene::SetOpacity(const double& opacity) {
  opacity_ = opacity;
  for (const auto& entry : item_views_)
    entry.second->SetOpacity(opacity);
}

void PatrolLessonScene::SetCaptureStatusItemView(QGraphicsObject* view) {
  capture_status_item_view_ = view;
  // The tiles read it from here to repaint it while they zoom.
  setProperty(ItemView::kCaptureStatusViewProperty,
              QVariant::fromValue(QPointer<QGraphicsObject>(view)));
}

std::shared_ptr<DocumentImage> PatrolLessonScene::fusion_image() {
  // The lock covers copying the pointer; the caller's share then keeps the image alive when a
  // worker replaces it.
  std::lock_guard<std::mutex> lock(fusion_image_mutex_);
  return fusion_image_;
}

QSize PatrolLessonScene::ViewportSize() const {
  if (!view_ || !view_->viewport())
    return QSize();
  return view_->viewport()->size();
}

// Used by LayoutFusedItems for the outlines and by UpdateFusionImage for the picture, so both come
// out at the same scale.
QSize PatrolLessonScene::FusionTargetSize() const {
  return FusionTargetSize(AvailableSize(ViewportSize(), UIConfig::Instance()->GetMargins()),
                          UIConfig::Instance()->GetDeviceMode(),
                          ItemLayoutManager::Instance()->GetLayoutSize(), scale_level_);
}

// item_views_ and the scene must stay in step: a new tile enters both here, and the scene owns it.
// The selection signal is connected on creation alone, so a reused tile does not report twice.
ItemView* PatrolLessonScene::TileFor(const ItemViewKey& key) {
  auto found = item_views_.find(key);
  if (found != item_views_.end())
    return found->second;
  auto* tile = new ItemView(nullptr);
  tile->SetOpacity(opacity_);
  item_views_.emplace(key, tile);
  addItem(tile);
  connect(tile, &ItemView::sigSelectedChanged, this, &PatrolLessonScene::OnItemSelectedChanged);
  return tile;
}

// The popup must let go of its plain pointer before the tile is deleted. The entry in item_views_
// is left in place; the caller has to erase it.
void PatrolLessonScene::DropTile(ItemView* tile) {
  if (selected_items_view_)
    selected_items_view_->RemoveItem(tile);
  removeItem(tile);
  delete tile;
}

void PatrolLessonScene::DropUnseenTiles(const std::vector<ItemViewKey>& seen) {
  for (auto it = item_views_.begin(); it != item_views_.end();) {
    // Desk keys have an empty id, so the key is rebuilt with the id the tile shows now. A tile
    // stored under (2, 1, "") that shows "a" survives only if `seen` holds (2, 1, "a"). Tiles left
    // from the other kind of layout match nothing and go as well.
    const ItemViewKey own(std::get<0>(it->first), std::get<1>(it->first), it->second->GetItemId());
    if (std::find(seen.begin(), seen.end(), own) != seen.end()) {
      ++it;
      continue;
    }
    DropTile(it->second);
    // erase() returns the next entry, so the loop must not advance the iterator in this case.
    it = item_views_.erase(it);
  }
}

bool PatrolLessonScene::LayoutDeskItems() {
  const QSize viewport = ViewportSize();
  UIConfig* config = UIConfig::Instance();
  ItemLayoutManager* layout = ItemLayoutManager::Instance();
  GridInput input;
  input.viewport = viewport;
  input.margins = config->GetMargins();
  input.column_spacing = config->GetColumnSpacing();
  input.row_spacing = config->GetRowSpacing();
  input.max_item_size = layout->GetMaxItemSize();
  input.grid_size = layout->GetGridSize();
  input.scale_level = scale_level_;
  const QSize available = AvailableSize(viewport, input.margins);
  // Returning here leaves the present tiles as they are, for example while the view has no usable
  // size yet.
  if (Unusable(viewport) || Unusable(ScaledSize(available, scale_level_)))
    return false;
  const GridGeometry grid = ComputeGridGeometry(input);
  if (grid.tile_size.isEmpty())
    return false;

  // The grid's origin is measured in the viewport, so the scene covers the viewport (as in
  // folder mode): a scene of the available size would be centred in the viewport by the view
  // and move the grid right by the left margin, onto the right edge.
  setSceneRect(0, 0, viewport.width(), viewport.height());
  std::vector<ItemViewKey> seen;
  bool placed = false;
  for (const Item& item : layout->GetItems()) {
    if (item.id.empty() || !item.present)
      continue;
    const int col = item.grid_col;
    const int row = item.grid_row;
    // A desk tile belongs to its cell and is reused when another item takes the seat, hence the
    // empty id in its key.
    ItemView* tile = TileFor(ItemViewKey(col, row, std::string()));
    seen.emplace_back(col, row, item.id);
    // The present item of the cell: an absent seat that shared the cell earlier in the list
    // must not lend the tile its id (the tile would be dropped right away).
    Item cell_item = layout->GetItemByGrid(row, col);
    // GetItemByGrid takes (row, col), whereas the tile keys are (col, row). If the cell reports
    // another id than the one entered in `seen`, the item of this pass is shown.
    if (cell_item.id != item.id)
      cell_item = item;
    // With origin (21, 68), tiles of 242x161 and spacings of 10, column 1 and row 2 give x = 21 +
    // 252 = 273 and y = 68 + 2 * 171 = 410. Columns and rows count from 0.
    const QRect rect(grid.origin.x() + (grid.tile_size.width() + grid.column_spacing) * col,
                     grid.origin.y() + (grid.tile_size.height() + grid.row_spacing) * row,
                     grid.tile_size.width(), grid.tile_size.height());
    tile->SetDeskDisplayInfo(cell_item, rect, col, row);
    placed = true;
  }
  // Has to follow the loop, since it compares the ids the tiles have just been given. With no
  // present item `seen` is empty, so the remaining tiles are dropped and the result is false.
  DropUnseenTiles(seen);
  return placed;
}

bool PatrolLessonScene::LayoutFusedItems() {
  const QList<QGraphicsView*> graphics_views = views();
  if (graphics_views.isEmpty() || !graphics_views.first()->viewport())
    return false;
  ItemLayoutManager* layout = ItemLayoutManager::Instance();
  const QSize layout_size = layout->GetLayoutSize();
  const QSize target = FusionTargetSize();
  if (target.isEmpty() || layout_size.width() <= 0)
    return false;
  // Scene pixels per pixel of the fused layout, taken from the widths: a layout 800 wide shown 400
  // wide gives 0.5. The check above keeps the divisor positive.
  image_to_scene_ratio_ = static_cast<double>(target.width()) / layout_size.width();
  const QSize viewport = ViewportSize();
  if (Unusable(viewport))
    return false;
  const QPoint origin =
      ContentOrigin(viewport, target, scale_level_, UIConfig::Instance()->GetMargins().bottom());

  std::vector<ItemViewKey> seen;
  bool placed = false;
  for (const Item& item : layout->GetItems()) {
    if (item.id.empty() || !item.present)
      continue;
    const ItemViewKey key(-1, -1, item.id);
    ItemView* tile = TileFor(key);
    seen.push_back(key);
    QPolygon outline = MapOutline(item.points, origin, image_to_scene_ratio_);
    const QRect bounds = outline.boundingRect();
    // The tile's position carries the offset, so its outline is made relative to the top-left
    // corner: with bounds starting at (251, 150), the point (300, 200) becomes (49, 50).
    outline.translate(-bounds.topLeft());
    tile->SetFusedDisplayInfo(item, bounds.topLeft(), outline);
    placed = true;
  }
  DropUnseenTiles(seen);
  // A changed rectangle emits sceneRectChanged, on which PatrolLessonView fits its overlay to the
  // viewport again.
  setSceneRect(0, 0, viewport.width(), viewport.height());
  return placed;
}

void PatrolLessonScene::OnConnected() {
  if (IsFolderMode(-1) || IsDorvDeskMode(-1))
    ConnectVideoUpdate();
}

// Reached from OnConnected and from each mode change. The unique connection keeps a second call
// from having every frame scaled twice; Qt supports that for member function slots, not for
// lambdas.
void PatrolLessonScene::ConnectVideoUpdate() {
  connect(ItemVideoFrameManager::Instance(), &ItemVideoFrameManager::VideoUpdate, this,
          &PatrolLessonScene::OnVideoUpdate,
          static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
}

void PatrolLessonScene::OnVideoUpdate() {
  const QImage frame = ItemVideoFrameManager::Instance()->GetLatestFrame();
  if (frame.isNull())
    return;
  UpdateFusionImage(frame);
}

void PatrolLessonScene::UpdateFusionImage(const QImage& frame) {
  const QSize target = FusionTargetSize();
  if (Unusable(target) || !view_ || !view_->isVisible())
    return;
  // Held until the new token is stored: a worker that finishes at once waits in OnImageProcessed
  // and then compares with this task, not with its predecessor.
  std::lock_guard<std::mutex> lock(fusion_image_mutex_);
  auto image = std::make_shared<DocumentImage>(frame, frame.size());
  // The aspect is kept by the target size itself; the workers scale to exactly that size.
  pending_fusion_task_ = DocumentImageProcessManager::Instance()->PostTask(
      image, target, DocumentImage::kSmooth, 0, nullptr);
}

void PatrolLessonScene::OnImageProcessed(std::shared_ptr<DocumentImage> result,
                                         const QSize&,
                                         std::shared_ptr<DocumentImageProcessManager::Token> token,
                                         DocumentImage::Flag,
                                         double,
                                         const QSize&) {
  if (!token)
    return;
  std::lock_guard<std::mutex> lock(fusion_image_mutex_);
  // Null before the first task and after a mode change, so a result still on its way for the
  // previous mode is dropped.
  if (!pending_fusion_task_)
    return;
  int32_t pending = 0;
  int32_t finished = 0;
  {
    std::lock_guard<std::mutex> pending_lock(pending_fusion_task_->mutex);
    pending = pending_fusion_task_->sequence;
  }
  // Tasks are compared by sequence number. The two token mutexes are taken one after the other,
  // never nested, and the second is skipped when both pointers name the same token, whose number
  // has just been read.
  if (token != pending_fusion_task_) {
    std::lock_guard<std::mutex> token_lock(token->mutex);
    finished = token->sequence;
  } else {
    finished = pending;
  }
  if (finished != pending)
    return;
  fusion_image_ = std::move(result);
  emit DocumentImageUpdate();
}

void PatrolLessonScene::drawBackground(QPainter* painter, const QRectF& rect) {
  QGraphicsScene::drawBackground(painter, rect);
  const QSize viewport = ViewportSize();
  const int bottom_margin = UIConfig::Instance()->GetMargins().bottom();
  std::shared_ptr<DocumentImage> image;
  {
    std::lock_guard<std::mutex> lock(fusion_image_mutex_);
    image = fusion_image_;
  }
  // The image's pixels never change once made, so it is drawn outside the lock.
  if (!image || !image->IsValid() || Unusable(viewport) ||
      Unusable(ScaledSize(viewport, scale_level_))) {
    return;
  }
  painter->save();
  painter->setOpacity(opacity_);
  const QImage& picture = *image->image();
  // The origin comes from the picture's own size, so a picture scaled for an earlier level is
  // still centred across and placed by the current level's rule.
  painter->drawImage(ContentOrigin(viewport, picture.size(), scale_level_, bottom_margin), picture);
  painter->restore();
}

void PatrolLessonScene::OnItemSelectedChanged(bool bSelected) {
  // sender() is set only while a signal is being delivered to this slot; a direct call finds no
  // tile and does nothing.
  auto* tile = qobject_cast<ItemView*>(sender());
  if (!tile || !selected_items_view_)
    return;
  if (bSelected) {
    selected_items_view_->AddItem(tile);
    if (selected_items_view_->isHidden())
      selected_items_view_->show();
    selected_items_view_->raise();
  } else {
    selected_items_view_->RemoveItem(tile);
    // An empty selection needs no placing; hiding the popup is left to its sigNoneSelectedItems
    // signal, connected in the constructor.
    if (selected_items_view_->selected_items().isEmpty())
      return;
    selected_items_view_->show();
  }
  selected_items_view_->PlacePopup();
}

void PatrolLessonScene::OnCaptureStatus(const std::vector<pilot::CaptureStatusData>& statuses) {
  // Starts with the full set of tiles and strikes out those that get a status; what remains is
  // reset below. If two tiles show the same id, the first one found gets the status and the other
  // is reset.
  QList<ItemView*> tiles = ItemViews();
  for (const pilot::CaptureStatusData& status : statuses) {
    ItemView* tile = FindItemView(status.item_id);
    if (!tile)
      continue;
    tile->SetCaptureStatus(static_cast<int>(status.status), status.queue_index);
    tiles.removeAll(tile);
  }
  for (ItemView* tile : tiles)
    tile->SetCaptureStatus(0, 0);
  update();
}

void PatrolLessonScene::OnEmptyAreaClicked() {
  if (selected_items_view_)
    selected_items_view_->ClearSelection();
}

void PatrolLessonScene::OnDeviceModeChanged(pilot::DeviceMode) {
  // DropTile leaves the map alone, so iterating over it is valid; the dangling pointers are
  // cleared right after. New tiles come with the next SetScaleLevel.
  for (const auto& entry : item_views_)
    DropTile(entry.second);
  item_views_.clear();

  // No local event loop here (it could run a second queued mode change inside this one): a
  // VideoUpdate already queued runs later and scales only the newest frame, for the new mode.
  disconnect(ItemVideoFrameManager::Instance(), &ItemVideoFrameManager::VideoUpdate, this,
             &PatrolLessonScene::OnVideoUpdate);
  DocumentImageProcessManager::Instance()->ClearTasks();
  {
    std::lock_guard<std::mutex> lock(fusion_image_mutex_);
    fusion_image_.reset();
    // Without a pending token OnImageProcessed rejects what a worker may still deliver after
    // ClearTasks.
    pending_fusion_task_.reset();
  }
  ConnectVideoUpdate();
  update();
}

}  // namespace vell
