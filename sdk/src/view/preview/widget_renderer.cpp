/*
 * Caches the newest frame and the rectangle it is fitted into, and recomputes that rectangle when
 * the frame size, the orientation or the widget size changes. Painting uses the cached rectangle
 * and lends its painter to the drawing hooks for the length of one paint event.
 */
#include "view/preview/widget_renderer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace vell {
namespace media {

namespace {

constexpr int kFullTurn = 360;
constexpr int kQuarterTurn = 90;

bool IsSideways(int orientation) {
  return orientation == 90 || orientation == 270;
}

}  // namespace

WidgetRenderer::WidgetRenderer(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

WidgetRenderer::~WidgetRenderer() = default;

void WidgetRenderer::ReceiveFrame(const QImage& frame) {
  if (frame.isNull())
    return;
  ++frames_received_;
  // Compared before frame_ is replaced; the first frame counts as a change because a null image
  // has size 0 x 0.
  const bool size_changed = frame.size() != frame_.size();
  frame_ = frame;
  if (size_changed) {
    // This hook runs before the rectangle is refitted, so an override sees the new frame but the
    // old display_rect().
    OnVideoFrameSizeChanged();
    UpdateDisplayRect();
  }
  update();
}

bool WidgetRenderer::SetOrientation(int degrees) {
  if (degrees % kQuarterTurn != 0)
    return false;
  // The remainder keeps the sign in C++, hence the added turn: -90 becomes -90 + 360 = 270.
  const int reduced = ((degrees % kFullTurn) + kFullTurn) % kFullTurn;
  if (reduced == orientation_)
    return true;
  orientation_ = reduced;
  UpdateDisplayRect();
  update();
  return true;
}

void WidgetRenderer::DrawBackground() {
  if (painter_)
    painter_->fillRect(rect(), Qt::black);
}

void WidgetRenderer::DrawFrame() {
  if (!painter_ || frame_.isNull() || display_rect_.isEmpty())
    return;
  // Draw the unturned frame into a rectangle centred on the origin, turned into place.
  QSize upright = display_rect_.size();
  // The display rectangle has the turned size, so a 20 x 40 one needs a 40 x 20 target before
  // rotation.
  if (IsSideways(orientation_))
    upright.transpose();
  painter_->save();
  painter_->setRenderHint(QPainter::SmoothPixmapTransform);
  // QRectF gives the exact centre: for (30, 0, 20, 40) it is (40, 20), where QRect's integer
  // centre would be (39, 19).
  painter_->translate(QRectF(display_rect_).center());
  painter_->rotate(orientation_);
  const QRectF target(-upright.width() / 2.0, -upright.height() / 2.0, upright.width(),
                      upright.height());
  painter_->drawImage(target, frame_);
  painter_->restore();
}

void WidgetRenderer::OnDisplayRectChanged() {}

void WidgetRenderer::OnVideoFrameSizeChanged() {}

void WidgetRenderer::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  QPainter painter(this);
  painter_ = &painter;
  DrawBackground();
  DrawFrame();
  // The painter is a local of this call, so the pointer must be cleared before it dies.
  painter_ = nullptr;
}

void WidgetRenderer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateDisplayRect();
}

void WidgetRenderer::UpdateDisplayRect() {
  QRect fitted;
  if (!frame_.isNull()) {
    QSize turned = frame_.size();
    if (IsSideways(orientation_))
      turned.transpose();
    const QSize size = turned.scaled(this->size(), Qt::KeepAspectRatio);
    fitted = QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  }
  if (fitted == display_rect_)
    return;
  // Stored before the hook runs, so an override reads the new rectangle.
  display_rect_ = fitted;
  OnDisplayRectChanged();
}

}  // namespace media
}  // namespace vell
