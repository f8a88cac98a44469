/*
 * Draws one page in two modes, normal and zoomed, each with its own slot (place and cached copy)
 * and its own held image. Painting pulls the image in: paint calls the refresh method of the
 * current mode, which fills the slot from the document cache and keeps the result once there is
 * one. Setters and zoom steps only set needs_image_, which both modes share, and ask for a
 * repaint; a cache notification asks for one too. The mouse and hover handlers test points against
 * PageRect, the same place paint draws to, and stand still while zoom_animating_ is set.
 */
#include "view/capture/captured_document_item_view.h"

#include <QGestureEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QPainter>
#include <QPanGesture>
#include <QPinchGesture>
#include <QPropertyAnimation>
#include <QPushButton>

#include <cmath>

#include "base/geometry_utils.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/document_resource_manager.h"
#include "view/base/failed_document.h"
#include "view/base/graphics_shadow_manager.h"
#include "view/capture/captured_document_item_content_view.h"
#include "view/capture/nobackgroud_widget_proxy_item.h"

namespace vell {

namespace {

// Zoom factors are kept on the 0.1 grid, so twenty steps from 1.0 land on 3.0 exactly.
double OnZoomGrid(double factor) {
  // Rounding at each step stops binary error from piling up: 1.1 + 0.1 gives 1.2000000000000002,
  // which becomes 1.2 again.
  return std::round(factor * 10.0) / 10.0;
}

}  // namespace

CapturedDocumentItemView::PinchStep CapturedDocumentItemView::StepForPinch(Qt::GestureState state,
                                                                           bool scale_changed,
                                                                           double total_scale,
                                                                           double* last_scale) {
  if (state == Qt::GestureFinished || state == Qt::GestureCanceled)
    *last_scale = -1;
  if (scale_changed) {
    // -1 means that no total is known yet. The first total is stored and then equals itself below,
    // so it causes no zoom: totals of 1.0, 1.2 and 1.1 give unhandled, zoom in and zoom out.
    if (*last_scale == -1)
      *last_scale = total_scale;
    if (total_scale == *last_scale)
      return PinchStep::kUnhandled;
    const bool grew = total_scale > *last_scale;
    *last_scale = total_scale;
    return grew ? PinchStep::kZoomIn : PinchStep::kZoomOut;
  }
  if (state == Qt::GestureUpdated)
    return PinchStep::kZoomOut;
  return PinchStep::kNone;
}

CapturedDocumentItemView::CapturedDocumentItemView(QGraphicsItem* overlay)
    : DocumentItemView(overlay),
      zoom_slot_(std::make_shared<DocumentCacheUI>()),
      normal_slot_(std::make_shared<DocumentCacheUI>()),
      failed_entry_(std::make_shared<DocumentCacheUI>()) {
  setZValue(0.5);
  setAcceptHoverEvents(true);
  grabGesture(Qt::PinchGesture);
  grabGesture(Qt::PanGesture);
  connect(DocumentCacheManager::Instance(), &DocumentCacheManager::DocumentCacheUpdated, this,
          [this](std::shared_ptr<DocumentCache> cache, DocumentCacheManager::Flag, double) {
            if (!destroying_)
              OnCacheUpdated(cache);
          });
  content_view_ = new CapturedDocumentItemContentView();
  connect(content_view_->close_button(), &QPushButton::clicked, this,
          [this] { emit CloseBtnClicked(this); });
  // The proxy takes over content_view_, so that pointer is good only as long as the proxy lives.
  close_proxy_ = new QGraphicsProxyWidget(overlay);
  close_proxy_->setWidget(content_view_);
  close_proxy_->setZValue(0.5);
  close_proxy_->hide();
  // The button is a sibling of the page and not its child, so it doesn't move along by itself:
  // each change of place or size has to put it back on the corner.
  connect(this, &QGraphicsObject::xChanged, this, [this] { PlaceCloseButton(); });
  connect(this, &QGraphicsObject::yChanged, this, [this] { PlaceCloseButton(); });
  connect(this, &QGraphicsObject::widthChanged, this, [this] { PlaceCloseButton(); });
  connect(this, &QGraphicsObject::heightChanged, this, [this] { PlaceCloseButton(); });
  failed_metadata_ = DocumentResourceManager::Instance()->GetDocumentMetadata(kFailedDocumentId);
  connect(this, &QGraphicsObject::zChanged, this, [this] {
    if (progress_proxy())
      progress_proxy()->setZValue(zValue());
  });
}

// close_proxy_ is a QPointer: if the overlay has already deleted the proxy it reads null, and
// deleting null does nothing.
CapturedDocumentItemView::~CapturedDocumentItemView() {
  // The close proxy belongs to the overlay's children but serves this page only.
  delete close_proxy_.data();
  if (opacity_animation_)
    opacity_animation_->stop();
}

// A captured page takes no selection: the argument is ignored and no state changes.
bool CapturedDocumentItemView::SetSelected(bool) {
  return false;
}

// With relayout switched off this does nothing, and that holds for the call from AddDocument as
// well.
void CapturedDocumentItemView::Relayout() {
  if (relayout_enabled_)
    DocumentItemView::Relayout();
}

// Returns false for invalid metadata or a page already held, leaving the anchor and the button as
// they were.
bool CapturedDocumentItemView::AddDocument(std::shared_ptr<DocumentMetadata> metadata,
                                           bool relayout,
                                           bool trim) {
  if (!IsValidMetadata(metadata) || Contains(metadata))
    return false;
  AppendEntry(metadata);
  if (relayout) {
    Relayout();
    if (trim)
      TrimCaches(3);
    emit DocumentMetadataChanged(metadata);
    Update();
  }
  std::shared_ptr<DocumentCacheUI> newest = NewestEntry();
  if (!newest)
    return false;
  // Read after Relayout, so that the button is placed by the newest page's latest rectangle.
  anchor_rect_ = newest->rect;
  PlaceCloseButton();
  SetCloseButtonVisible(true);
  return true;
}

void CapturedDocumentItemView::Clear() {
  DocumentItemView::Clear();
  // paint draws no page while its image is null, so dropping both images takes the old page off
  // the screen. failed_ is kept, so a failed page still chooses its placeholder.
  zoom_image_ = QImage();
  normal_image_ = QImage();
  if (close_proxy_)
    close_proxy_->hide();
}

void CapturedDocumentItemView::MakeFailedEntry() {
  std::shared_ptr<DocumentCacheUI> made = MakeCacheEntry(failed_metadata_, MarginTarget());
  // An empty entry stands in when none could be made, so failed_entry_ is never null and its rect
  // can be read without a check.
  failed_entry_ = made ? made : std::make_shared<DocumentCacheUI>();
}

void CapturedDocumentItemView::SetItemGeometry(QRectF rect, bool animate) {
  // A page that came before any geometry has no display copy yet: it is laid out now.
  std::shared_ptr<DocumentCacheUI> newest = NewestEntry();
  const bool unlaid = newest && !newest->cache;
  // Taken before the base class changes geometry_, because the area the page leaves must be
  // repainted too.
  const QRectF before = geometry_;
  if (!DocumentItemView::SetGeometry(rect, animate || unlaid, false))
    return;
  if (failed_) {
    MakeFailedEntry();
    anchor_rect_ = failed_entry_->rect;
  }
  if (unlaid && !animate) {
    newest = NewestEntry();
    if (newest && !failed_)
      anchor_rect_ = newest->rect;
  }
  PlaceCloseButton();
  // The halo and the highlight frame reach beyond the page.
  if (scene()) {
    // The old geometry is in the parent's coordinates and boundingRect in the item's own, hence
    // the two mappings. With the parent at the scene's origin, an old 216 by 306 page at (10, 10)
    // repaints 316 by 406 from (-40, -40).
    const QRectF old_area = parentItem() ? parentItem()->mapRectToScene(before) : before;
    scene()->update(old_area.adjusted(-50, -50, 50, 50));
    scene()->update(mapRectToScene(boundingRect()).adjusted(-50, -50, 50, 50));
  }
}

void CapturedDocumentItemView::SetCloseButtonVisible(bool visible) {
  if (close_proxy_)
    close_proxy_->setVisible(visible);
}

// With an empty geometry the placeholder can't be sized yet; SetItemGeometry then makes it when a
// geometry comes.
void CapturedDocumentItemView::SetFailed(bool failed) {
  failed_ = failed;
  if (failed) {
    // Built here too, so a desk marked failed after its geometry shows its placeholder now.
    if (!geometry_.isEmpty())
      MakeFailedEntry();
    if (failed_entry_)
      anchor_rect_ = failed_entry_->rect;
    SetCloseButtonVisible(true);
    PlaceCloseButton();
  }
  // Without this the refresh would keep the image it already holds and the switch between page and
  // placeholder would not show.
  needs_image_ = true;
  update();
}

// Start and end of the animation both reset the zoom, so each zoom begins at 1.0. Called after
// SetZoomed(true), it drops the image made there and the next zoomed paint has to fetch it again.
void CapturedDocumentItemView::SetZoomAnimating(bool animating) {
  zoom_animating_ = animating;
  zoom_factor_ = kMinZoom;
  zoom_image_ = QImage();
}

void CapturedDocumentItemView::SetZoomed(bool zoomed) {
  zoomed_ = zoomed;
  // A drag from an earlier zoom must not shift the page in this one.
  pan_ = QPoint(0, 0);
  if (!zoomed)
    return;
  needs_image_ = true;
  RefreshZoomImage();
  if (opacity_animation_) {
    opacity_animation_->stop();
    opacity_animation_->deleteLater();
  }
  // Set at once, so a paint before the animation's first step doesn't show a full backdrop.
  opacity_ = 0;
  // The class declares its own "opacity" property, which hides the one of QGraphicsObject: the
  // animation drives SetBackdropOpacity and so darkens the backdrop without fading the page.
  auto* animation = new QPropertyAnimation(this, "opacity", this);
  animation->setDuration(kBackdropFadeMs);
  animation->setStartValue(0.0);
  animation->setEndValue(kBackdropOpacity);
  opacity_animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CapturedDocumentItemView::SetBackdropOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

void CapturedDocumentItemView::PreloadImage(QRect rect) {
  std::shared_ptr<DocumentCacheUI> newest = NewestEntry();
  if (!newest)
    return;
  // The right and bottom margins are added to the edges, so negative values pull them in: a left
  // margin of 10 and a right one of -20 turn a width of 200 into 170. Uneven margins shift the
  // centre, which the next line restores.
  QRect target = rect.adjusted(margin_left_, margin_top_, margin_right_, margin_bottom_);
  target.moveCenter(rect.center());
  // The entry itself is dropped; the call is made for the request it sends to the cache.
  MakeCacheEntry(newest->metadata, target);
}

void CapturedDocumentItemView::PlaceCloseButton() {
  if (!close_proxy_)
    return;
  const QSizeF size = close_proxy_->size();
  // QRect::right() is the last pixel inside, hence the + 1. Adding pos() turns item coordinates
  // into the overlay's. For an anchor of 200 by 300 at (0, 0), a page at (10, 10) and a 32 by 32
  // proxy, the corner is (210, 10) and the proxy goes to (194, -6).
  const QPointF corner = QPointF(anchor_rect_.right() + 1, anchor_rect_.top()) + pos();
  close_proxy_->setPos(corner - QPointF(size.width() / 2, size.height() / 2));
}

void CapturedDocumentItemView::OnCacheUpdated(const std::shared_ptr<DocumentCache>& cache) {
  std::shared_ptr<DocumentCacheUI> newest = NewestEntry();
  if (!newest || !newest->metadata || !cache)
    return;
  std::shared_ptr<DocumentData> data = cache->GetDocumentData();
  // Only the newest page's id counts here. The repaint then picks up the copy through the refresh
  // methods.
  if (data && data->metadata && data->metadata->document_id == newest->metadata->document_id)
    update();
}

void CapturedDocumentItemView::FillSlot(const std::shared_ptr<DocumentMetadata>& metadata,
                                        const QSize& target,
                                        DocumentCacheUI* slot) {
  QRect fitted;
  // A page without a size, or one that can't be fitted, leaves the slot with its former place and
  // copy.
  if (metadata->size.isNull() || !FitRectChecked(metadata->size, target, &fitted))
    return;
  slot->metadata = metadata;
  fitted.moveCenter(boundingRect().toRect().center());
  slot->rect = fitted;
  slot->cache = DocumentCacheManager::Instance()->GetDocumentCache(
      metadata->item_id, metadata->document_id, fitted.size(), DocumentCacheManager::kDocumentView,
      0);
  if (slot->cache)
    PlaceCloseButton();
}

// Once failed, the placeholder wins over any page that has arrived. Without pages the entry comes
// back null, so callers must check it.
std::shared_ptr<DocumentMetadata> CapturedDocumentItemView::ShownEntry(
    std::shared_ptr<DocumentCacheUI>* entry) const {
  if (failed_) {
    *entry = failed_entry_;
    return failed_metadata_;
  }
  *entry = NewestEntry();
  return *entry ? (*entry)->metadata : nullptr;
}

void CapturedDocumentItemView::RefreshImage() {
  std::shared_ptr<DocumentCacheUI> entry;
  const std::shared_ptr<DocumentMetadata> metadata = ShownEntry(&entry);
  // This runs on every normal paint, so it ends here when an image is held and none is asked for,
  // or when the copy isn't ready.
  if (!IsValidMetadata(metadata) || !(normal_image_.isNull() || needs_image_) || !entry ||
      !entry->cache || !entry->cache->IsReady())
    return;
  const QSize target = geometry_.size().toSize();
  if (target.isEmpty())
    return;
  FillSlot(metadata, target, normal_slot_.get());
  const QImage image = normal_slot_->GetImage();
  if (!image.isNull()) {
    normal_image_ = image;
    needs_image_ = false;
  }
}

void CapturedDocumentItemView::RefreshZoomImage() {
  std::shared_ptr<DocumentCacheUI> entry;
  const std::shared_ptr<DocumentMetadata> metadata = ShownEntry(&entry);
  if (!IsValidMetadata(metadata) || !(zoom_image_.isNull() || needs_image_) || !entry)
    return;
  // The zoom is measured from the page as fitted into its card: an image of 400 by 600 at factor
  // 1.5 asks for 600 by 900.
  const QSize fitted = entry->GetImage().size();
  const QSize target(static_cast<int>(fitted.width() * zoom_factor_),
                     static_cast<int>(fitted.height() * zoom_factor_));
  if (target.isEmpty())
    return;
  FillSlot(metadata, target, zoom_slot_.get());
  const QImage image = zoom_slot_->GetImage();
  // On a null image the old one and the flag both stay: paint stretches the old image into the
  // slot's new rectangle, and the next paint tries again.
  if (!image.isNull()) {
    zoom_image_ = image;
    needs_image_ = false;
  }
}

void CapturedDocumentItemView::ZoomIn() {
  if (!zoomed_)
    return;
  zoom_factor_ = OnZoomGrid(zoom_factor_ + kZoomStep);
  // At 3.0 a step gives 3.1, which is set back to 3.0 and needs no new image or repaint.
  if (zoom_factor_ > kMaxZoom) {
    zoom_factor_ = kMaxZoom;
    return;
  }
  needs_image_ = true;
  update();
}

void CapturedDocumentItemView::ZoomOut() {
  if (!zoomed_)
    return;
  zoom_factor_ = OnZoomGrid(zoom_factor_ - kZoomStep);
  // The same at the lower end: 1.0 would become 0.9 and is held at 1.0.
  if (zoom_factor_ < kMinZoom) {
    zoom_factor_ = kMinZoom;
    return;
  }
  needs_image_ = true;
  update();
}

// Hit tests and drawing must agree, so the pan counts here as it does in paint.
QRect CapturedDocumentItemView::PageRect() const {
  if (zoomed_)
    return zoom_slot_->rect.translated(pan_);
  return normal_slot_->rect;
}

bool CapturedDocumentItemView::GestureEvent(QEvent* event) {
  auto* gesture_event = static_cast<QGestureEvent*>(event);
  // A pan is looked at only when the event carries no pinch, so one event makes at most one zoom
  // step.
  if (QGesture* gesture = gesture_event->gesture(Qt::PinchGesture)) {
    auto* pinch = static_cast<QPinchGesture*>(gesture);
    const PinchStep step = StepForPinch(
        pinch->state(), pinch->changeFlags().testFlag(QPinchGesture::ScaleFactorChanged),
        pinch->totalScaleFactor(), &last_pinch_scale_);
    switch (step) {
      case PinchStep::kUnhandled:
        return false;
      case PinchStep::kZoomIn:
        ZoomIn();
        break;
      case PinchStep::kZoomOut:
        ZoomOut();
        break;
      case PinchStep::kNone:
        break;
    }
  } else if (gesture_event->gesture(Qt::PanGesture)) {
    ZoomOut();
  }
  return QGraphicsItem::sceneEvent(event);
}

// Everything but gestures goes straight to QGraphicsItem, which hands it to the hover, mouse and
// wheel handlers below.
bool CapturedDocumentItemView::sceneEvent(QEvent* event) {
  if (event->type() == QEvent::Gesture)
    return GestureEvent(event);
  return QGraphicsItem::sceneEvent(event);
}

bool CapturedDocumentItemView::OverCloseButton(const QPointF& pos) const {
  if (!close_proxy_ || !close_proxy_->isVisible())
    return false;
  // The button lives in the overlay's coordinates and lies partly over the page's corner, so a
  // point can be on both; callers ask about the button first.
  const QRectF area = mapRectFromItem(close_proxy_.data(), close_proxy_->boundingRect());
  return area.contains(pos);
}

// The check makes the end of a hover go out once, however many leaves and moves follow.
void CapturedDocumentItemView::ClearHover() {
  if (!hovered_)
    return;
  hovered_ = false;
  emit ItemHovered(this, false);
}

// Each move over the page reports the hover again, so receivers must accept repeats. A point on
// the close button changes nothing.
void CapturedDocumentItemView::HoverAt(const QPointF& pos) {
  if (zoom_animating_ || zoomed_ || OverCloseButton(pos))
    return;
  if (PageRect().contains(pos.toPoint())) {
    hovered_ = true;
    emit ItemHovered(this, true);
  } else {
    ClearHover();
  }
}

void CapturedDocumentItemView::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
  HoverAt(event->pos());
}

void CapturedDocumentItemView::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  HoverAt(event->pos());
}

void CapturedDocumentItemView::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  if (zoom_animating_)
    return;
  ClearHover();
}

void CapturedDocumentItemView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (zoom_animating_)
    return;
  // While zoomed, a press on the backdrop counts as well, which lets its release become a click.
  pressed_ = true;
  last_position_ = event->pos();
  if (zoomed_)
    return;
  // A press beside the page goes on to the items beneath.
  if (!PageRect().contains(event->pos().toPoint())) {
    pressed_ = false;
    event->ignore();
    return;
  }
  DocumentItemView::mousePressEvent(event);
}

void CapturedDocumentItemView::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (zoom_animating_)
    return;
  if (OverCloseButton(event->pos())) {
    ClearHover();
    return;
  }
  if (zoomed_ && pressed_ && PageRect().contains(event->pos().toPoint())) {
    // Each move adds just the distance since the last one, so last_position_ must be renewed each
    // time: a move of (3.4, -2.6) shifts the pan by (3, -3).
    const QPointF moved = event->pos() - last_position_;
    pan_ +=
        QPoint(static_cast<int>(std::round(moved.x())), static_cast<int>(std::round(moved.y())));
    last_position_ = event->pos();
    update();
  }
}

void CapturedDocumentItemView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (zoom_animating_)
    return;
  // Over the zoomed page a release only ends the drag. Beside it the code goes on and, after a
  // press, reports a click.
  if (zoomed_ && PageRect().contains(event->pos().toPoint())) {
    pressed_ = false;
    return;
  }
  if (!pressed_)
    return;
  pressed_ = false;
  last_position_ = QPointF(0, 0);
  DocumentItemView::mouseReleaseEvent(event);
  // The hover ends before the click goes out, so receivers see the two in that order.
  ClearHover();
  emit ItemClicked(this);
}

void CapturedDocumentItemView::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  if (zoom_animating_ || !zoomed_)
    return;
  if (PageRect().contains(event->pos().toPoint()))
    emit ItemDoubleClicked(this);
}

void CapturedDocumentItemView::wheelEvent(QGraphicsSceneWheelEvent* event) {
  if (event->delta() > 0)
    ZoomIn();
  else
    ZoomOut();
  // QGraphicsItem ignores the wheel event by default, which passes it on to the items beneath.
  QGraphicsItem::wheelEvent(event);
}

void CapturedDocumentItemView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (zoomed_) {
    // Painted first so that the page lies on top of it. At the full opacity of 0.9 the alpha is
    // 229 (229.5 cut down).
    painter->fillRect(boundingRect(), QColor(0, 0, 0, static_cast<int>(opacity_ * 255)));
    RefreshZoomImage();
    if (!zoom_image_.isNull()) {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(zoom_slot_->rect.translated(pan_), zoom_image_);
      painter->restore();
    }
    return;
  }
  RefreshImage();
  if (normal_image_.isNull())
    return;
  const QRect page = normal_slot_->rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(page, normal_image_);
  painter->restore();
  // The halo and the frame are left out while the page is moving between its two sizes.
  if (zoom_animating_)
    return;
  // Asked for at the origin, so the result depends on the page's size and not its place; the
  // page's corner is added when drawing.
  const ShadowImage halo = GraphicsShadowManager::Instance()->GetShadow(
      QRect(QPoint(0, 0), page.size()), QPoint(0, 0), kHaloBlur, Qt::white, 0, 0, true);
  if (!halo.rect.isNull() && !halo.image.isNull())
    painter->drawImage(page.topLeft() + halo.rect.topLeft(), halo.image);
  if (highlighted) {
    painter->save();
    painter->setPen(QPen(Qt::green, 4));
    painter->setBrush(Qt::NoBrush);
    // The frame follows the card's geometry and not the fitted page: for 216 by 306 it is 226 by
    // 316 from (-5, -5).
    painter->drawRect(QRectF(QPointF(0, 0), geometry_.size()).adjusted(-5, -5, 5, 5));
    painter->restore();
  }
}

}  // namespace vell
