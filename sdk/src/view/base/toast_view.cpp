/*
 * A toast's icon and text sit side by side in a frame whose size follows the text. The constructor
 * builds the row and its shadow; SetText then sizes the frame, which lies in no layout that would
 * do it.
 */
#include "view/base/toast_view.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "view/base/graphics_drop_shadow_effect.h"

namespace vell {

ToastView::ToastView(QWidget* parent) : QFrame(parent) {
  setObjectName("toastFrame");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  icon_ = new QPushButton(this);
  icon_->setObjectName("tipIconButton");
  label_ = new QLabel(this);
  label_->setObjectName("tipsLabel");
  label_->setAlignment(Qt::AlignLeft);

  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(50, 0, 50, 0);
  // The stretches at both ends share any spare width, which keeps icon and label centred.
  layout->addStretch();
  layout->addWidget(icon_, 0, Qt::AlignVCenter);
  layout->addSpacing(18);
  layout->addWidget(label_, 0, Qt::AlignVCenter);
  layout->addStretch();

  auto* shadow = new base::QGraphicsDropShadowEffect(this);
  shadow->setOffset(2, 2);
  shadow->setBlurRadius(60);
  shadow->setColor(QColor(0, 0, 0, 255));
  setGraphicsEffect(shadow);
}

ToastView::~ToastView() = default;

void ToastView::SetText(const QString& text) {
  label_->setText(text);
  // Dropping the cached layout data makes sizeHint measure the new text rather than the previous
  // one.
  layout()->invalidate();
  resize(layout()->sizeHint());
}

QString ToastView::Text() const {
  return label_->text();
}

// An ignored mouse event is passed on to the parent widget.
void ToastView::mousePressEvent(QMouseEvent* event) {
  event->ignore();
}

void ToastView::mouseReleaseEvent(QMouseEvent* event) {
  event->ignore();
}

void ToastView::mouseMoveEvent(QMouseEvent* event) {
  event->ignore();
}

}  // namespace vell
