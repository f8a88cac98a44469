// The graphics scene of the classroom overview: one tile (vell::ItemView) per item of the seat
// layout, laid out as an equal grid in desk mode, or over the fused classroom frame in folder
// and dorv desk modes, where that frame, scaled off the main thread, is the scene's
// background. It owns the selection popup, passes the popup's capture request on, hands each
// item's capture status to its tile, and drops every tile when the device mode changes.
//
//   auto* scene = new vell::PatrolLessonScene(view, main_window);  // view: the QGraphicsView
//   view->setScene(scene);
//   scene->SetCaptureStatusItemView(overlay);   // when the overlay joins the scene
//   scene->SetScaleLevel(0);                    // lays the tiles out (again)
//   connect(scene, &vell::PatrolLessonScene::CaptureItemsDocument, ...);
//
// The scene reads only its parent view's viewport size and visibility; the popup's parent
// widget is the second argument (the main window) and the view bounds its placement. The
// geometry computations are static and need nothing but their arguments.
//
// Qt main thread only, except OnImageProcessed, which runs on a scaling worker of
// vell::DocumentImageProcessManager: it and UpdateFusionImage, drawBackground and the
// device-mode change take the fusion-image mutex around the fused image and the newest
// scaling task; DocumentImageUpdate is emitted under that lock and reaches the scene queued.
// The item video frames' VideoUpdate reaches OnVideoUpdate queued. The scene deletes its
// tiles and its popup (which holds plain pointers to selected tiles).
#ifndef SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_SCENE_H_
#define SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_SCENE_H_

#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QPolygon>
#include <QSize>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "pilot_types.h"
#include "view/base/document/document_image.h"
#include "view/base/document/document_image_process_manager.h"
#include "view/patrollesson/selected_items_view.h"

class QGraphicsView;
class QWidget;

namespace vell {

class ItemView;

class PatrolLessonScene : public QGraphicsScene, public DocumentImageProcessManager::Observer {
  Q_OBJECT

 public:
  // The flag of state key 5 set once the first layout placed a tile.
  static constexpr int kFirstLayoutPlacedFlag = 0x20;
  static constexpr int kMaxScaleLevel = 9;

  // (col, row, item id), ordered by col, then row, then id. Desk tiles use (grid column,
  // grid row, ""), folder and dorv desk tiles (-1, -1, item id).
  using ItemViewKey = std::tuple<int, int, std::string>;

  // Where the desk grid goes; an empty tile size when no grid can be laid out.
  struct GridGeometry {
    QSize tile_size;
    int column_spacing = 0;
    int row_spacing = 0;
    QPoint origin;
    QSize total_size;
  };

  // What the desk grid is computed from.
  struct GridInput {
    QSize viewport;  // the view's viewport
    QMargins margins;
    int column_spacing = 0;
    int row_spacing = 0;
    QSize max_item_size;  // the largest item's width and height
    QSize grid_size;      // (columns, rows)
    int scale_level = 0;
  };

  // `parent`: the QGraphicsView that shows the scene (its viewport is measured);
  // `popup_parent`: the parent widget of the selection popup (the main window).
  PatrolLessonScene(QObject* parent, QWidget* popup_parent);
  ~PatrolLessonScene() override;

  PatrolLessonScene(const PatrolLessonScene&) = delete;
  PatrolLessonScene& operator=(const PatrolLessonScene&) = delete;

  // --- The geometry, free of any state ---
  // (trunc(w * f), trunc(h * f)) with f = 1.0, 0.9, ..., 0.1 (single precision) for levels
  // 0 to 9; (0, 0) for any other level.
  static QSize ScaledSize(const QSize& size, int level);
  // The viewport minus the margins.
  static QSize AvailableSize(const QSize& viewport, const QMargins& margins);
  static GridGeometry ComputeGridGeometry(const GridInput& input);
  // The displayed size of the fused image: `available` (the viewport minus the margins)
  // fitted to `layout_size` (folder mode) or taken whole (other modes), then scaled by the
  // level. Invalid when `available` is empty, or in folder mode when `layout_size` is invalid.
  static QSize FusionTargetSize(const QSize& available,
                                pilot::DeviceMode mode,
                                const QSize& layout_size,
                                int level);
  // Top-left corner of a `content` sized area in the viewport: centred at level 0; at any
  // other level centred across and standing on the bottom margin.
  static QPoint ContentOrigin(const QSize& viewport,
                              const QSize& content,
                              int level,
                              int bottom_margin);
  // An outline of the fused image's pixels in scene coordinates: p becomes
  // (origin.x + p.x * ratio, origin.y + p.y * ratio), rounded.
  static QPolygon MapOutline(const std::vector<pilot::Point>& points,
                             const QPoint& origin,
                             double ratio);

  // --- The scene ---
  // The first tile in descending stacking order with that item id; null when none.
  ItemView* FindItemView(const std::string& item_id) const;
  // Every tile of the scene (graphics item type 65537).
  QList<ItemView*> ItemViews() const;
  // Stores the level (0 to 9) and lays the tiles out by the current device mode.
  void SetScaleLevel(const int& level);
  int scale_level() const { return scale_level_; }
  // Stored, and set on every tile; nothing is repainted at once.
  void SetOpacity(const double& opacity);
  double opacity() const { return opacity_; }
  // The capture status overlay, once the view has added it; the tiles repaint it as they zoom.
  void SetCaptureStatusItemView(QGraphicsObject* view);
  QGraphicsObject* GetCaptureStatusItemView() const { return capture_status_item_view_.data(); }
  // The statuses in order (for a repeated id the last wins); every other tile gets (0, 0).
  void OnCaptureStatus(const std::vector<pilot::CaptureStatusData>& statuses);
  // A click on an empty part of the overview: nothing stays selected.
  void OnEmptyAreaClicked();

  SelectedItemsView* selected_items_view() const { return selected_items_view_.data(); }
  const std::map<ItemViewKey, ItemView*>& item_views() const { return item_views_; }
  double image_to_scene_ratio() const { return image_to_scene_ratio_; }
  // The last scaled fused image (empty before the first one and after a mode change).
  std::shared_ptr<DocumentImage> fusion_image();

  // A finished scaling task, on a worker of the scaling manager: kept when it is the newest
  // task this scene posted, else dropped.
  void OnImageProcessed(std::shared_ptr<DocumentImage> result,
                        const QSize& size,
                        std::shared_ptr<DocumentImageProcessManager::Token> token,
                        DocumentImage::Flag flag,
                        double rotation,
                        const QSize& source_size) override;

 signals:
  // A newer scaled fused image is kept; emitted on a scaling worker.
  void DocumentImageUpdate();
  // The items chosen for capture in the popup.
  void CaptureItemsDocument(std::vector<std::string> item_ids);

 public slots:
  void OnItemSelectedChanged(bool bSelected);
  void OnDeviceModeChanged(pilot::DeviceMode device_mode);

 protected:
  void drawBackground(QPainter* painter, const QRectF& rect) override;

 private slots:
  void OnVideoUpdate();

 private:
  // The viewport of the parent view; an invalid size without a view.
  QSize ViewportSize() const;
  QSize FusionTargetSize() const;
  // Each returns whether a tile was placed; empty sizes stop them without touching the tiles.
  bool LayoutDeskItems();
  bool LayoutFusedItems();
  // The tile under `key`, made and added to the scene when there is none.
  ItemView* TileFor(const ItemViewKey& key);
  // Removes the tile from the popup and the scene and deletes it.
  void DropTile(ItemView* tile);
  // Drops every tile whose (col, row, own item id) is not in `seen`.
  void DropUnseenTiles(const std::vector<ItemViewKey>& seen);
  void OnConnected();
  void ConnectVideoUpdate();
  void UpdateFusionImage(const QImage& frame);

  // Guarded: the main window may have deleted it (as its child) before the scene goes.
  QPointer<SelectedItemsView> selected_items_view_;
  int scale_level_ = 0;
  QPointer<QGraphicsView> view_;
  std::mutex fusion_image_mutex_;
  std::shared_ptr<DocumentImage> fusion_image_;                              // guarded
  std::shared_ptr<DocumentImageProcessManager::Token> pending_fusion_task_;  // guarded
  double opacity_ = 1.0;
  std::map<ItemViewKey, ItemView*> item_views_;
  double image_to_scene_ratio_ = 1.0;
  QPointer<QGraphicsObject> capture_status_item_view_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_SCENE_H_
