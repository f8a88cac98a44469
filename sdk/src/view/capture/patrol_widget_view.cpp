#include "view/capture/patrol_widget_view.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace vell {

PatrolWidgetView::PatrolWidgetView(QWidget* parent) : QFrame(parent) {
  setObjectName("patrolWidgetView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The button's face is its style sheet's picture; it has no text of its own.
  show_capture_status_button_ = new QPushButton(QString(), this);
  show_capture_status_button_->setObjectName("showCaptureStatusBtn");
  show_capture_status_button_->setFixedSize(kButtonSize, kButtonSize);
  show_capture_status_button_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(show_capture_status_button_);
}

PatrolWidgetView::~PatrolWidgetView() = default;

}  // namespace vell
