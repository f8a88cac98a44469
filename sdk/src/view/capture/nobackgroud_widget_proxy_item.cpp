/*
 * Paints the embedded widget straight through QWidget::render(), limited to the exposed area,
 * bypassing the base class's painting.
 */
#include "view/capture/nobackgroud_widget_proxy_item.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWidget>

namespace vell {

NobackgroudWidgetProxyItem::NobackgroudWidgetProxyItem(QWidget* widget, QGraphicsItem* parent)
    : QGraphicsProxyWidget(parent), widget_(widget) {
  setWidget(widget);
}

void NobackgroudWidgetProxyItem::paint(QPainter* painter,
                                       const QStyleOptionGraphicsItem* option,
                                       QWidget*) {
  if (!widget_ || !widget_->isVisible() || !option)
    return;
  const QRect exposed = option->exposedRect.intersected(rect()).toAlignedRect();
  if (exposed.isEmpty())
    return;
  // render() puts the region's top-left corner at this offset, so a partial repaint from (30, 10)
  // lands there instead of at the origin.
  widget_->render(painter, exposed.topLeft(), QRegion(exposed), QWidget::DrawChildren);
}

}  // namespace vell
