/*
 * Draws one device's tile and maps its flags to a status text and a dot colour. SetState is the
 * central path: it stores the flags, looks up their text and updates label and dot. The
 * boot-failure methods lay a temporary error text and mark over that state and take it back by
 * running SetState again.
 */
#include "view/device/device_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "view/device/color_shinning_view.h"

namespace vell {

namespace {

constexpr int kDotMargin = 5;
constexpr int kDotSide = 20;  // until a style sheet sizes the dot

// The record before the owner fills it in.
Device UnsetDevice() {
  Device device;
  device.number = 0;
  device.x = -1;
  device.y = -1;
  device.type = -1;
  return device;
}

// Style sheet rules that select on a dynamic property are not re-evaluated when the property
// changes; unpolish and polish force it.
void Repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

DeviceView::DeviceView(bool detailed, QWidget* parent)
    : QFrame(parent), device_(UnsetDevice()), detailed_(detailed) {
  setObjectName("deviceView");
  color_view_ = new ColorShinningView(this);
  color_view_->setObjectName("colorShiningView");

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  setContentsMargins(0, 0, 0, 0);
  if (detailed_) {
    device_name_label_ = new QLabel(this);
    device_name_label_->setObjectName("deviceNameLabel");
    device_label_ = new QLabel(this);
    device_label_->setObjectName("deviceLabel");
    status_label_ = new QLabel(this);
    status_label_->setObjectName("statusLabel");
    status_label_->setProperty("error", false);
    layout->addWidget(device_name_label_, 0, Qt::AlignLeft);
    layout->addSpacing(5);
    layout->addWidget(device_label_, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    auto* status_row = new QHBoxLayout();
    status_row->addWidget(status_label_, 0, Qt::AlignCenter);
    layout->addLayout(status_row);
    // The dot lies in no layout: resizeEvent keeps it in the top-right corner.
    QSizePolicy policy = color_view_->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    color_view_->setSizePolicy(policy);
    color_view_->resize(kDotSide, kDotSide);
    // The dot overlaps the laid-out labels, so it must be on top of its siblings.
    color_view_->raise();
  } else {
    layout->addWidget(color_view_);
  }
  // Runs last because it needs the dot and the label. No messages are set yet, so the status text
  // starts empty.
  SetState(DeviceState());
}

DeviceView::~DeviceView() = default;

void DeviceView::SetStateMessage(const DeviceState& state, const QString& text) {
  state_messages_[state] = text;
}

void DeviceView::SetDeviceName(const QString& text) {
  // A plain tile has no name label, so the call does nothing there.
  if (device_name_label_)
    device_name_label_->setText(text);
}

void DeviceView::SetState(const DeviceState& state) {
  state_ = state;
  // The text is looked up only here, so SetStateMessage does not change a text already on display;
  // set messages first.
  const QString text = state_messages_[state];
  if (status_label_) {
    status_label_->setProperty("error", false);
    status_label_->setText(text);
    Repolish(status_label_);
  }
  color_view_->SetState(state_);
}

void DeviceView::SetStatusText(const QString& text, bool error) {
  if (!detailed_ || !status_label_)
    return;
  status_label_->setProperty("error", error);
  status_label_->setText(text);
  Repolish(status_label_);
}

bool DeviceView::IsWorking() const {
  return state_.IsAllGood();
}

void DeviceView::MarkBootFailed() {
  // A device that already works keeps its normal text even when the whole screen times out.
  if (IsWorking())
    return;
  SetStatusText(tr("failed to boot"), true);
  color_view_->SetBootMark(ColorShinningView::kBootFailed);
}

void DeviceView::ClearBootFailure() {
  if (IsWorking())
    return;
  // `state_` is untouched by MarkBootFailed, so showing it again restores the text and clears the
  // error property.
  SetState(state_);
  color_view_->SetBootMark(ColorShinningView::kBootUnknown);
}

void DeviceView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
}

void DeviceView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Keeps the dot's right edge at the margin: a 200 pixel wide tile with a 20 pixel dot puts it at
  // x = 175.
  if (detailed_)
    color_view_->move(width() - color_view_->width() - kDotMargin, kDotMargin);
}

}  // namespace vell
