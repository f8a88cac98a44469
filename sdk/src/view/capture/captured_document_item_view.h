// The captured page of one desk in the capture status overlay: a document card over the desk's
// seat that shows the desk's newest page (or the red "failed_document" placeholder) with a
// white halo, reports hover, click, double-click and its corner close button, and, zoomed to
// the whole overlay by the overlay, shows the page on a dark backdrop where it zooms from 1.0
// to 3.0 in steps of 0.1 (wheel or pinch) and drags.
//
//   auto* page = new vell::CapturedDocumentItemView(overlay);  // the overlay item is the parent
//   page->SetItemData("desk-03");
//   page->SetItemGeometry(QRectF(10, 10, 216, 306), false);
//   page->AddDocument(metadata, true, true);
//   QObject::connect(page, &vell::CapturedDocumentItemView::ItemClicked, ...);
//
// The close button sits in a proxy item that is a child of the overlay (so it stays above the
// pages); the page deletes it. Qt main thread only; cache notifications arrive queued.
#ifndef SDK_SRC_VIEW_CAPTURE_CAPTURED_DOCUMENT_ITEM_VIEW_H_
#define SDK_SRC_VIEW_CAPTURE_CAPTURED_DOCUMENT_ITEM_VIEW_H_

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>

#include <memory>

#include "view/capture/document_item_view.h"

class QEvent;
#include <QGraphicsProxyWidget>
#include <QPropertyAnimation>

namespace vell {

class CapturedDocumentItemContentView;

class CapturedDocumentItemView : public DocumentItemView {
  Q_OBJECT
  Q_PROPERTY(QRectF geometry READ GetGeometry WRITE SetAnimatedGeometry)
  Q_PROPERTY(double opacity READ GetBackdropOpacity WRITE SetBackdropOpacity)

 public:
  static constexpr double kMinZoom = 1.0;
  static constexpr double kMaxZoom = 3.0;
  static constexpr double kZoomStep = 0.1;
  static constexpr double kBackdropOpacity = 0.9;
  static constexpr int kBackdropFadeMs = 100;
  static constexpr double kHaloBlur = 50;

  // What one pinch update asks for.
  enum class PinchStep { kNone, kZoomIn, kZoomOut, kUnhandled };
  // The pinch rule: an ended gesture forgets the last total; a scale change against the last
  // total (the first one only sets it) zooms in when it grew and out when it shrank, a repeated
  // total is unhandled; an update without a scale change zooms out.
  static PinchStep StepForPinch(Qt::GestureState state,
                                bool scale_changed,
                                double total_scale,
                                double* last_scale);

  explicit CapturedDocumentItemView(QGraphicsItem* overlay = nullptr);
  ~CapturedDocumentItemView() override;

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  bool SetSelected(bool selected) override;
  bool AddDocument(std::shared_ptr<DocumentMetadata> metadata, bool relayout, bool trim) override;
  void Relayout() override;
  void Clear() override;

  void SetFailed(bool failed);
  void SetItemGeometry(QRectF rect, bool animate);
  void SetHomeGeometry(QRectF rect) { home_geometry_ = rect; }
  void SetCloseButtonVisible(bool visible);
  void SetRelayoutEnabled(bool enabled) { relayout_enabled_ = enabled; }
  void SetZoomAnimating(bool animating);
  void SetZoomed(bool zoomed);
  // Asks the cache for the newest page at the size it will have in `rect`.
  void PreloadImage(QRect rect);

  double GetBackdropOpacity() const { return opacity_; }
  void SetBackdropOpacity(double opacity);

  // Zoom steps of 0.1, only while zoomed.
  void ZoomIn();
  void ZoomOut();

  virtual bool GestureEvent(QEvent* event);

  bool highlighted = false;

  QRectF home_geometry() const { return home_geometry_; }
  double zoom_factor() const { return zoom_factor_; }
  QPoint pan() const { return pan_; }
  bool zoomed() const { return zoomed_; }
  bool zoom_animating() const { return zoom_animating_; }
  bool failed() const { return failed_; }
  QRect anchor_rect() const { return anchor_rect_; }
  // Where the page is drawn now, in item coordinates (moved by the pan while zoomed).
  QRect PageRect() const;
  QGraphicsProxyWidget* close_proxy() const { return close_proxy_; }
  CapturedDocumentItemContentView* content_view() const { return content_view_; }

 signals:
  void ItemClicked(vell::CapturedDocumentItemView* item);
  void ItemDoubleClicked(vell::CapturedDocumentItemView* item);
  void ItemHovered(vell::CapturedDocumentItemView* item, bool hovered);
  void CloseBtnClicked(vell::CapturedDocumentItemView* item);

 protected:
  bool sceneEvent(QEvent* event) override;
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  void wheelEvent(QGraphicsSceneWheelEvent* event) override;

 private:
  void SetAnimatedGeometry(QRectF rect) { SetItemGeometry(rect, true); }
  void PlaceCloseButton();
  void OnCacheUpdated(const std::shared_ptr<DocumentCache>& cache);
  // The failed entry made for the current geometry.
  void MakeFailedEntry();
  // The entry the page shows (the failed placeholder's once failed, else the newest) and its
  // metadata.
  std::shared_ptr<DocumentMetadata> ShownEntry(std::shared_ptr<DocumentCacheUI>* entry) const;
  void RefreshImage();
  void RefreshZoomImage();
  // Fills `slot` with the page fitted into `target`, centred, and its display copy when ready.
  void FillSlot(const std::shared_ptr<DocumentMetadata>& metadata,
                const QSize& target,
                DocumentCacheUI* slot);
  bool OverCloseButton(const QPointF& pos) const;
  void ClearHover();
  void HoverAt(const QPointF& pos);

  bool zoom_animating_ = false;
  QRectF home_geometry_;
  bool relayout_enabled_ = true;
  double zoom_factor_ = kMinZoom;
  std::shared_ptr<DocumentCacheUI> zoom_slot_;
  std::shared_ptr<DocumentCacheUI> normal_slot_;
  QImage zoom_image_;
  QImage normal_image_;
  QRect anchor_rect_;
  QPoint pan_;
  bool zoomed_ = false;
  bool pressed_ = false;
  QPointF last_position_;
  double opacity_ = 1.0;
  QPointer<QPropertyAnimation> opacity_animation_;
  QPointer<QGraphicsProxyWidget> close_proxy_;
  CapturedDocumentItemContentView* content_view_ = nullptr;
  bool hovered_ = false;
  bool failed_ = false;
  std::shared_ptr<DocumentMetadata> failed_metadata_;
  std::shared_ptr<DocumentCacheUI> failed_entry_;
  double last_pinch_scale_ = -1;
};

}  // namespace vell

Q_DECLARE_METATYPE(vell::CapturedDocumentItemView*)

#endif  // SDK_SRC_VIEW_CAPTURE_CAPTURED_DOCUMENT_ITEM_VIEW_H_
