/*
 * Builds the dialog from an optional header frame and a content layout that callers fill later,
 * and moves the window by hand while a drag runs. A press on the header stores the cursor's
 * distance from the window corner, each move places the window at the cursor less that distance,
 * and a release ends it. All three mouse handlers pass the event on to QDialog afterwards.
 */
#include "view/base/z_base_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace vell {

ZBaseDialog::ZBaseDialog(QWidget* parent, Qt::WindowFlags flags, bool with_header)
    : QDialog(parent, flags), with_header_(with_header) {
  // Made without a parent; main_layout adopts it at the end of the constructor.
  content_layout_ = new QVBoxLayout();
  content_layout_->setContentsMargins(0, 0, 0, 0);
  if (with_header_) {
    header_ = new QFrame(this);
    header_->setObjectName("frmHeader");
    title_label_ = new QLabel(header_);
    title_label_->setObjectName("headTitleLabel");
    close_button_ = new QPushButton(tr("close"), header_);
    close_button_->setObjectName("closeButton");
    close_button_->setFlat(true);
    auto* header_layout = new QHBoxLayout(header_);
    header_layout->setContentsMargins(0, 0, 0, 0);
    header_layout->addWidget(title_label_);
    header_layout->addStretch();
    header_layout->addWidget(close_button_);
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
  }
  auto* main_layout = new QVBoxLayout(this);
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setSpacing(0);
  if (header_)
    main_layout->addWidget(header_);
  main_layout->addLayout(content_layout_);
}

ZBaseDialog::~ZBaseDialog() = default;

void ZBaseDialog::AddContentLayout(QLayout* layout) {
  content_layout_->addLayout(layout);
}

bool ZBaseDialog::HeaderHitTest(const QPoint& global_point) {
  if (!with_header_ || !header_)
    return false;
  // rect() is in the header's own coordinates, hence the mapping first.
  return header_->rect().contains(header_->mapFromGlobal(global_point));
}

void ZBaseDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint global = event->globalPosition().toPoint();
    if (HeaderHitTest(global)) {
      // With the window at (100, 50), a press at (130, 60) stores (30, 10); a move to (200, 100)
      // then puts the window at (170, 90).
      drag_offset_ = global - pos();
      dragging_ = true;
    }
  }
  QDialog::mousePressEvent(event);
}

void ZBaseDialog::mouseReleaseEvent(QMouseEvent* event) {
  // The release of any button ends the drag.
  dragging_ = false;
  QDialog::mouseReleaseEvent(event);
}

void ZBaseDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_)
    move(event->globalPosition().toPoint() - drag_offset_);
  QDialog::mouseMoveEvent(event);
}

}  // namespace vell
