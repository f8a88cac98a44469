// The tile of one classroom item in the patrol overview: the item's live picture, its name
// badge, a frame while selected, and while the item is being captured a 1.3 times zoom with a
// white glow and a closing and reopening shutter over the picture. A click toggles the
// selection.
//
//   auto* tile = new vell::ItemView(nullptr);
//   scene->addItem(tile);                                // the scene owns and deletes it
//   tile->SetDeskDisplayInfo(item, QRect(16, 15, 236, 251), col, row);   // desk mode
//   tile->SetFusedDisplayInfo(item, top_left, outline);  // folder and dorv desk modes
//   tile->SetCaptureStatus(1, 0);                        // zoom in; another status zooms back
//
// Layout calls made while the tile is zoomed are only recorded; the last one is applied when
// the tile is back at its normal size. The scene that holds the tile may record its capture
// status overlay (a QGraphicsObject) as the dynamic property kCaptureStatusViewProperty, a
// QPointer<QGraphicsObject>; each step of the zoom then repaints it.
//
// Qt main thread only. The pictures come from the desk and item video frame managers, whose
// getters lock internally; the process-wide background image and device-colour map are touched
// only by paint and layout code on the main thread.
#ifndef SDK_SRC_VIEW_PATROLLESSON_ITEM_VIEW_H_
#define SDK_SRC_VIEW_PATROLLESSON_ITEM_VIEW_H_

#include <QGraphicsItem>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPolygon>
#include <QRect>
#include <QRectF>
#include <QString>

#include <string>

#include "view/base/item.h"

class QPropertyAnimation;
class QSequentialAnimationGroup;

namespace vell {

class ItemView : public QObject, public QGraphicsItem {
  Q_OBJECT
  Q_INTERFACES(QGraphicsItem)
  Q_PROPERTY(QRectF zoomGeometry READ zoomGeometry WRITE setZoomGeometry)
  Q_PROPERTY(QPointF position READ position WRITE setPosition)
  Q_PROPERTY(QRectF shutterGeometry READ shutterGeometry WRITE setShutterGeometry)

 public:
  static constexpr int kType = QGraphicsItem::UserType + 1;
  // The scene's dynamic property holding its capture status overlay.
  static constexpr char kCaptureStatusViewProperty[] = "captureStatusItemView";
  // Scale of the capture zoom and the durations of its animations, in ms.
  static constexpr double kZoomFactor = 1.3;
  static constexpr int kZoomDuration = 200;
  static constexpr int kZoomBackDuration = 100;
  static constexpr int kShutterDuration = 1200;

  explicit ItemView(QGraphicsItem* parent);
  ~ItemView() override;

  ItemView(const ItemView&) = delete;
  ItemView& operator=(const ItemView&) = delete;

  // `rect` in scene coordinates.
  void SetDeskDisplayInfo(const Item& item, const QRect& rect, const int& col, const int& row);
  // `top_left` in scene coordinates, `outline` in the tile's.
  void SetFusedDisplayInfo(const Item& item, const QPoint& top_left, const QPolygon& outline);
  // 1 (capturing) zooms in; any other status zooms back when zoomed.
  void SetCaptureStatus(const int& status, const int& queue_index);
  // Stored for the next paint; nothing is repainted.
  void SetOpacity(const double& opacity);
  double GetOpacity() const { return opacity_; }

  std::string GetItemId() const;
  QString GetItemName() const;
  void SetItemName(const QString& name);

  QRectF GetDisplayRect() const { return display_rect_; }
  QPointF GetDisplayPosition() const { return display_position_; }
  // In scene coordinates: the outline, or the corners of the video rectangle (top-left,
  // bottom-left, bottom-right, top-right), moved by the tile's position.
  QPolygonF GetDisplayPolygon() const;

  bool IsSelected() const { return selected_; }
  // Sets the selected flag and repaints; no sigSelectedChanged (for the selection popup).
  void SetSelected(bool selected);
  bool IsZoomed() const { return zoomed_; }
  // The grid cell of a desk tile; -1 for folder and dorv desk tiles.
  int col() const { return col_; }
  int row() const { return row_; }
  int capture_status() const { return capture_status_; }
  int queue_index() const { return queue_index_; }

  // Where the picture is drawn, in the tile's coordinates.
  QRect VideoRect() const;
  // The cached name badge and where the last paint put it (null before a paint with a name).
  QImage BadgeImage() const { return badge_image_; }
  QRect BadgeRect() const { return badge_rect_; }
  // The frame image shared by the desk tiles of the current size.
  static QImage BackgroundImage();

  QRectF zoomGeometry() const;
  void setZoomGeometry(const QRectF& rect);
  QPointF position() const;
  void setPosition(const QPointF& position);
  QRectF shutterGeometry() const;
  void setShutterGeometry(const QRectF& rect);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  int type() const override { return kType; }

 signals:
  void sigSelectedChanged(bool bSelected);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void SetupZoomAnimation(const QRectF& rect);
  void ResetDisplayInfo();
  void PaintContent(QPainter* painter);
  void PaintNameBadge(QPainter* painter);
  void PaintDeviceColor(QPainter* painter);
  void PaintFolderDebug(QPainter* painter);
  // The tile's own updates repaint its rectangle only, and the selection frame reaches outside
  // it: while the frame is drawn (or `even_unselected`, when it was just removed), the scene
  // repaints the rectangle with the frame's reach around it.
  void RepaintSelectionFrameArea(bool even_unselected = false);
  void RepaintCaptureStatusView();
  static void RebuildBackgroundImage(const QSize& size);

  QRectF frame_rect_;
  Item item_;
  int capture_status_ = 0;
  int queue_index_ = 0;
  bool selected_ = false;
  double opacity_ = 1.0;
  int col_ = -1;
  int row_ = -1;
  bool badge_dirty_ = true;
  QRect badge_rect_;
  QImage badge_image_;
  QPolygon outline_;
  QSequentialAnimationGroup* zoom_group_ = nullptr;
  QPropertyAnimation* zoom_animation_ = nullptr;
  QPropertyAnimation* position_animation_ = nullptr;
  QPropertyAnimation* shutter_animation_ = nullptr;
  bool zoomed_ = false;
  QRectF zoom_geometry_;
  QRectF display_rect_;
  QPointF display_position_;
  int pending_row_ = -1;
  int pending_col_ = -1;
  QRect pending_desk_rect_;
  Item pending_desk_item_;
  QPolygon pending_outline_;
  QPoint pending_top_left_;
  Item pending_fused_item_;
  bool resetting_ = false;
  QMetaObject::Connection reset_connection_;
  QRectF shutter_geometry_;
  QString name_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PATROLLESSON_ITEM_VIEW_H_
