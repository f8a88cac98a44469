/*
 * Fills a rounded overlay in PostPaint while the button is hovered or checked and the colour is
 * valid; the setters only store its look and ask for a repaint, so their order does not matter.
 */
#include "view/base/scalable_transable_bgdfillable_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QRect>

namespace vell {

ScalableTransableBgdfillableButton::ScalableTransableBgdfillableButton(QWidget* parent)
    : ScalableTransableButton(parent) {}

ScalableTransableBgdfillableButton::ScalableTransableBgdfillableButton(const QString& text,
                                                                       QWidget* parent)
    : ScalableTransableButton(text, parent) {}

void ScalableTransableBgdfillableButton::SetBackgroundColor(const QColor& color) {
  color_ = color;
  update();
}

void ScalableTransableBgdfillableButton::SetBackgroundMargins(int left,
                                                              int top,
                                                              int right,
                                                              int bottom) {
  margin_left_ = left;
  margin_top_ = top;
  margin_right_ = right;
  margin_bottom_ = bottom;
  update();
}

void ScalableTransableBgdfillableButton::SetBackgroundRadius(double x, double y) {
  radius_x_ = x;
  radius_y_ = y;
  update();
}

void ScalableTransableBgdfillableButton::PostPaint(QPainter* painter) {
  if ((!hovered_ && !checked_) || !color_.isValid())
    return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Drops a scale such as the one ScalableButton::PrePaint sets, so the overlay keeps its full
  // size. The opacity is not reset by this.
  painter->resetTransform();
  // The margins are added to the edges: (0, 5, 0, -5) on a 100 x 40 button gives a 100 x 30
  // overlay at (0, 5).
  const QRect overlay = QRect(0, 0, width(), height())
                            .adjusted(margin_left_, margin_top_, margin_right_, margin_bottom_);
  QPainterPath path;
  path.addRoundedRect(QRectF(overlay), radius_x_, radius_y_, Qt::AbsoluteSize);
  painter->fillPath(path, color_);
  painter->restore();
}

}  // namespace vell
