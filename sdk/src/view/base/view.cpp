/*
 * Paints through the current style's widget primitive and exposes the geometry as a settable
 * property.
 */
#include "view/base/view.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace vell {

View::View(QWidget* parent) : QWidget(parent) {}

QRect View::GetGeometry() const {
  return geometry();
}

void View::SetGeometry(const QRect& geometry) {
  // Replaces the old size limits first; otherwise setGeometry would clamp to them.
  setFixedSize(geometry.size());
  setGeometry(geometry);
}

void View::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace vell
