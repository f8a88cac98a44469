#include "view/base/throbber.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <chrono>
#include <cmath>

namespace vell {

namespace {

constexpr int kRepaintIntervalMs = 10;
constexpr int kHalfTurnMs = 500;
constexpr double kMinimumArc = 5;

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ThrobberArc ThrobberArcAt(int64_t elapsed_ms, int span, int width) {
  const int64_t t = elapsed_ms < 0 ? 0 : elapsed_ms;
  // The length grows from 0 to span during odd half seconds and from -span to 0 during even
  // ones, while the base angle turns once a second.
  double length = static_cast<double>(t % kHalfTurnMs) / kHalfTurnMs * span;
  if ((t / kHalfTurnMs) % 2 == 0)
    length -= span;
  int64_t base = t * 360 / 1000 + span;
  if (length >= 0 && length < kMinimumArc) {
    base = static_cast<int64_t>(std::trunc(base - (kMinimumArc - length)));
    length = kMinimumArc;
  } else if (length > -kMinimumArc && length <= 0) {
    base = static_cast<int64_t>(std::trunc(base + (-kMinimumArc - length)));
    length = -kMinimumArc;
  }

  ThrobberArc arc;
  arc.start_angle = static_cast<int>(-(((t / 1000) % 4) * span + base));
  arc.sweep_angle = -length;
  arc.pen_width = width >= 28 ? (width + 8) / 12 : 3 - (28 - width) * 0.0625;
  arc.inset = static_cast<int>(std::ceil(arc.pen_width / 2));
  return arc;
}

Throbber::Throbber(QWidget* parent) : QFrame(parent) {
  setAutoFillBackground(false);
  // One connection for the throbber's life; Start only (re)starts the timer.
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (isVisible())
      update();
  });
}

Throbber::~Throbber() {
  timer_.stop();
}

void Throbber::Start() {
  if (timer_.isActive())
    return;
  start_time_ns_ = SteadyNowNs();
  timer_.setInterval(kRepaintIntervalMs);
  timer_.start();
  update();
}

void Throbber::Stop() {
  if (timer_.isActive())
    timer_.stop();
}

void Throbber::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void Throbber::SetPaletteColor(bool palette_color) {
  palette_color_ = palette_color;
  update();
}

void Throbber::paintEvent(QPaintEvent*) {
  // The colour is only read here: palette changes repaint the widget by themselves, and the
  // timer drives the animation, so painting never asks for another paint.
  if (palette_color_)
    color_ = palette().color(QPalette::Text);

  const int64_t elapsed_ms = timer_.isActive() ? (SteadyNowNs() - start_time_ns_) / 1000000 : 0;
  const ThrobberArc arc = ThrobberArcAt(elapsed_ms, span_, width());
  const QRectF arc_rect = QRectF(rect()).adjusted(arc.inset, arc.inset, -arc.inset, -arc.inset);

  QPainterPath path;
  path.arcMoveTo(arc_rect, arc.start_angle);
  path.arcTo(arc_rect, arc.start_angle, arc.sweep_angle);

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color_);
  pen.setWidthF(arc.pen_width);
  painter.strokePath(path, pen);
}

}  // namespace vell
