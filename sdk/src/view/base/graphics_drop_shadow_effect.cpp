#include "view/base/graphics_drop_shadow_effect.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include "view/base/pixmap_drop_shadow_filter.h"

namespace base {

QGraphicsDropShadowEffect::QGraphicsDropShadowEffect(QObject* parent)
    : QGraphicsEffect(parent), filter_(new QPixmapDropShadowFilter(this)) {}

QGraphicsDropShadowEffect::~QGraphicsDropShadowEffect() = default;

QRectF QGraphicsDropShadowEffect::boundingRectFor(const QRectF& rect) const {
  return filter_->boundingRectFor(rect);
}

QPointF QGraphicsDropShadowEffect::offset() const {
  return filter_->offset();
}

qreal QGraphicsDropShadowEffect::blurRadius() const {
  return filter_->blurRadius();
}

QColor QGraphicsDropShadowEffect::color() const {
  return filter_->color();
}

void QGraphicsDropShadowEffect::setCornerRadius(qreal x, qreal y) {
  filter_->setCornerRadius(x, y);
}

void QGraphicsDropShadowEffect::setOffset(const QPointF& offset) {
  if (filter_->offset() == offset)  // fuzzy
    return;
  filter_->setOffset(offset);
  updateBoundingRect();
  emit offsetChanged(offset);
}

void QGraphicsDropShadowEffect::setBlurRadius(qreal blur_radius) {
  if (qFuzzyCompare(filter_->blurRadius(), blur_radius))
    return;
  filter_->setBlurRadius(blur_radius);
  updateBoundingRect();
  emit blurRadiusChanged(blur_radius);
}

void QGraphicsDropShadowEffect::setColor(const QColor& color) {
  if (filter_->color() == color)
    return;
  filter_->setColor(color);
  update();
  emit colorChanged(color);
}

void QGraphicsDropShadowEffect::sourceChanged(ChangeFlags flags) {
  if (flags & (SourceAttached | SourceDetached)) {
    source_widget_.clear();
    source_looked_up_ = false;
  }
  QGraphicsEffect::sourceChanged(flags);
}

QWidget* QGraphicsDropShadowEffect::SourceWidget() {
  if (source_widget_ && source_widget_->graphicsEffect() == this)
    return source_widget_;
  if (source_looked_up_ && !source_widget_)
    return nullptr;
  source_looked_up_ = true;
  source_widget_.clear();
  // Usually the effect's parent is the widget it is set on; otherwise look among all widgets.
  auto* parent_widget = qobject_cast<QWidget*>(parent());
  if (parent_widget && parent_widget->graphicsEffect() == this) {
    source_widget_ = parent_widget;
  } else {
    for (QWidget* widget : QApplication::allWidgets()) {
      if (widget->graphicsEffect() == this) {
        source_widget_ = widget;
        break;
      }
    }
  }
  return source_widget_;
}

void QGraphicsDropShadowEffect::draw(QPainter* painter) {
  if (filter_->blurRadius() <= 0 && filter_->offset().isNull()) {
    drawSource(painter);
    return;
  }

  QPoint offset;
  const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, PadToEffectiveBoundingRect);
  if (pixmap.isNull())
    return;

  // The pixmap and its offset are in the source's logical coordinates, which the painter's
  // transform maps to the device: it stays as it is (reset, it would put the shadow and the
  // source at the device's origin instead of the widget's place).
  QRect cut_rect;
  if (QWidget* widget = SourceWidget()) {
    const QRect bounds = filter_->boundingRectFor(QRectF(widget->rect())).toAlignedRect();
    cut_rect = QRect(-bounds.x(), -bounds.y(), widget->width(), widget->height());
  }

  filter_->setSize(pixmap.size());
  // The key says whether the shadow has the cut-out, which only a widget source gets.
  filter_->setCutOut(cut_rect.isValid());
  QImage shadow = filter_->CachedShadow();
  if (shadow.isNull())
    shadow = filter_->RenderShadow(pixmap, cut_rect, true);
  painter->drawImage(offset, shadow);
  painter->drawPixmap(offset, pixmap);
}

}  // namespace base
