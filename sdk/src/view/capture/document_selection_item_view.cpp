/*
 * Draws a frame and a ready-made glow image around a rectangle given in scene coordinates. SetRect
 * does the measuring and builds the image, so painting only copies it. The destructor makes an
 * owner that is still linked forget its pointer.
 */
#include "view/capture/document_selection_item_view.h"

#include <QPainter>
#include <QPen>

#include "view/base/drop_shadow_image.h"
#include "view/capture/document_item_view.h"

namespace vell {

const QColor& DocumentSelectionItemView::Colour() {
  static const QColor kColour(16, 119, 249);
  return kColour;
}

DocumentSelectionItemView::DocumentSelectionItemView() : QGraphicsItem(nullptr) {
  setZValue(2);
  hide();
}

DocumentSelectionItemView::~DocumentSelectionItemView() {
  if (owner_)
    owner_->selection_item_ = nullptr;
}

void DocumentSelectionItemView::SetRect(const QRectF& rect) {
  prepareGeometryChange();
  const QRectF own(0, 0, rect.width(), rect.height());
  // For a 240 x 340 page this is (-30, -25) with size 300 x 400: a spread of 30 on each side,
  // shifted down by 5.
  bounding_rect_ = own.united(own.translated(0, 5).adjusted(-30, -30, 30, 30));
  const QSize size = own.toRect().size();
  glow_image_ = size.isEmpty() ? QImage() : MakeDropShadowImage(QPoint(0, 5), 30, Colour(), size);
  image_size_ = bounding_rect_.size().toSize();
  // Read before the origin is reset below: the page sits at (30, 25) inside the item, so a
  // rectangle at (40, 40) puts the item at (10, 15).
  frame_rect_ = QRect(-bounding_rect_.topLeft().toPoint(), size);
  bounding_rect_.moveTopLeft(QPointF(0, 0));
  setPos(rect.topLeft() - QPointF(frame_rect_.topLeft()));
}

QRectF DocumentSelectionItemView::boundingRect() const {
  return bounding_rect_;
}

void DocumentSelectionItemView::paint(QPainter* painter,
                                      const QStyleOptionGraphicsItem*,
                                      QWidget*) {
  if (glow_image_.isNull())
    return;
  painter->save();
  painter->setPen(QPen(Colour(), 5));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(frame_rect_);
  painter->drawImage(QPointF(0, 0), glow_image_);
  painter->restore();
}

}  // namespace vell
