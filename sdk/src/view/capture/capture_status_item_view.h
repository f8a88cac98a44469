// The capture status overlay: a graphics item over the whole patrol scene that darkens the
// classroom while and after it is captured, keeps one captured page per desk of the current
// capture over that desk's seat, draws per device the path through its queue of desks (an
// arrowhead towards the desk that is next) and a glow per desk status, zooms a page to the
// whole overlay and back, closes single pages and hides itself. While a capture runs it
// refuses zooming and closing with toasts.
//
//   auto* overlay = new vell::CaptureStatusItemView();   // hidden; no parent item
//   overlay->SetView(patrol_view);                       // its SizeChanged moves the pages
//   scene->addItem(overlay);                             // the scene owns it
//   overlay->SetPatrolWidgetView(tool_widget);           // "showCaptureStatusBtn" toggles it
//   overlay->SetRect(QRectF(viewport->rect()));          // at every resize of the view
//
// The pages are child items of the overlay and die with it; a page the teacher closes is
// deleted later with its close button. The seat records it paints are the capture-document
// manager's; the overlay writes their geometry (at a resize), their wobble angle and offset
// (while a page is hovered) and their status (0 when a page is closed). Qt main thread only:
// the model's signals from worker threads arrive queued.
#ifndef SDK_SRC_VIEW_CAPTURE_CAPTURE_STATUS_ITEM_VIEW_H_
#define SDK_SRC_VIEW_CAPTURE_CAPTURE_STATUS_ITEM_VIEW_H_

#include <QGraphicsObject>
#include <QList>
#include <QMetaObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "view/base/capture_document_manager.h"
#include "view/base/capture_type.h"

class QGraphicsView;
class QPropertyAnimation;

namespace vell {

class CapturedDocumentItemView;
class ItemView;
class PatrolWidgetView;
struct Document;

class CaptureStatusItemView : public QGraphicsObject {
  Q_OBJECT

 public:
  using CaptureStatus = CaptureDocumentManager::CaptureStatus;
  using CaptureStatusData = CaptureDocumentManager::CaptureStatusData;
  using CaptureDocumentTasks = CaptureDocumentManager::CaptureDocumentTasks;

  static constexpr int kGlowSize = 20;
  static constexpr double kGlowBlur = 15;
  static constexpr int kHoverIntervalMs = 100;
  static constexpr int kZoomDurationMs = 300;
  static constexpr int kAngleStep = 40;
  // A page covers this share of its desk's rectangle.
  static constexpr double kPageScale = 0.9;
  static constexpr double kPageZ = 0.5;
  static constexpr double kZoomedZ = 1.0;
  static constexpr int kToastType = 2;
  static constexpr int kToastMs = 3000;

  explicit CaptureStatusItemView(QGraphicsItem* parent = nullptr);
  ~CaptureStatusItemView() override;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  // The view whose tiles GetItemViews lists; a view with a SizeChanged(QSize) signal (the
  // patrol lesson view) also moves the pages to their desks when it resizes.
  void SetView(QGraphicsView* view);
  // Connects the tool widget's "showCaptureStatusBtn" to the toggle.
  void SetPatrolWidgetView(PatrolWidgetView* patrol_widget_view);
  // The area to cover, in scene coordinates; the overlay moves to (0, 0).
  void SetRect(const QRectF& rect);
  // Empties every page and forgets the capture id; the pages stay.
  void Clear();
  // The item tiles (graphics item type 65537) of the view, in its item order.
  QList<ItemView*> GetItemViews() const;
  bool IsCapturing() const { return capturing_; }

  // Tries to hide the overlay: refused with a toast while a desk of the capture is still in
  // progress.
  void TryClose();

  // What a test or the C interface may read.
  const std::string& capture_id() const { return capture_id_; }
  uint32_t test_uid() const { return test_uid_; }
  bool gesture_capturing() const { return gesture_capturing_; }
  CapturedDocumentItemView* hovered_item() const { return hovered_item_; }
  CapturedDocumentItemView* ItemFor(const std::string& item_id) const;
  const std::map<std::string, CapturedDocumentItemView*>& items() const { return items_; }
  QPropertyAnimation* zoom_animation() const { return zoom_animation_; }
  QTimer* hover_timer() { return &hover_timer_; }

  // The device paths of a capture: the records grouped by their layout item's device id (in
  // ascending order; records without one are left out), each group by queue index.
  static std::vector<std::vector<std::shared_ptr<CaptureStatusData>>> GroupStatusDatas(
      const std::shared_ptr<CaptureStatus>& capture_status);
  // The path of one segment from `p1` to `p2`, its control points from its neighbours.
  static QPainterPath MakeSegmentPath(const QPointF& p0,
                                      const QPointF& p1,
                                      const QPointF& p2,
                                      const QPointF& p3);
  // The arrowhead near the end of a segment.
  static QPainterPath MakeArrowPath(const QPainterPath& segment);
  // The page rectangle for a desk rectangle: 90 % of its size, halves away from zero, about
  // the desk's integer centre.
  static QRectF PageGeometry(const QRectF& desk_rect);

 public slots:
  void OnCaptureDocumentTasksStatusChanged(
      std::string capture_id,
      std::shared_ptr<vell::CaptureDocumentManager::CaptureStatus> capture_status);
  void OnCaptureDocumentTasksStarted(
      std::string capture_id,
      std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
      vell::CaptureType capture_type,
      uint32_t test_uid);
  void OnCaptureDocumentTasksEnded(
      std::string capture_id,
      std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
      vell::CaptureType capture_type,
      uint32_t test_uid);
  void OnReceivedDocument(std::shared_ptr<vell::Document> document);
  void OnSheetCreated(int sheet_index, uint32_t test_uid);
  void OnSheetIndexChanged(int sheet_index, uint32_t test_uid);
  void OnItemClicked(vell::CapturedDocumentItemView* item);
  void OnItemHovered(vell::CapturedDocumentItemView* item, bool hovered);
  void OnCloseBtnClicked(vell::CapturedDocumentItemView* item);
  void OnHoverTimeout();
  void OnShowCaptureStatusClicked();
  void OnViewSizeChanged(QSize size);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void PaintCapturePaths(QPainter* painter, const std::shared_ptr<CaptureStatus>& status);
  void PlaceItem(CapturedDocumentItemView* item, const QRectF& desk_rect);
  // Whether the desk's page shows the document of a desk in status 3.
  bool HoldsCapturedPage(const CaptureStatusData& data) const;
  void ShowToast(const char* text);
  void HideAndStopHover();
  void StopHoverTimer();
  // Forgets `item` wherever the overlay names it.
  void Forget(CapturedDocumentItemView* item);

  QRectF rect_;
  CapturedDocumentItemView* hovered_item_ = nullptr;
  QPointer<QGraphicsView> view_;
  int glow_size_ = kGlowSize;
  bool capturing_ = false;
  bool gesture_capturing_ = false;
  QTimer hover_timer_;
  std::map<std::string, CapturedDocumentItemView*> items_;
  std::string capture_id_;
  uint32_t test_uid_ = 0;
  QPropertyAnimation* zoom_animation_ = nullptr;
  QMetaObject::Connection finished_connection_;
  QPointer<PatrolWidgetView> patrol_widget_view_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_CAPTURE_CAPTURE_STATUS_ITEM_VIEW_H_
