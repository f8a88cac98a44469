/*
 * The setters store state and schedule a repaint; paintEvent draws from it.
 */
#include "view/base/animation_image_view.h"

#include <QPainter>

namespace vell {

AnimationImageView::AnimationImageView(QWidget* parent) : QFrame(parent) {}

void AnimationImageView::SetOpacity(double opacity) {
  opacity_ = opacity;
  // Repeats on every animated write, covering siblings raised mid-fade.
  raise();
  update();
}

void AnimationImageView::SetImage(const QImage& image) {
  image_ = image;
  update();
}

void AnimationImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  // Scales to the widget's rectangle without keeping the aspect ratio.
  painter.drawImage(rect(), image_);
}

}  // namespace vell
