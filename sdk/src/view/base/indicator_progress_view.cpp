/*
 * Lays out the label and the throbber in one row and ties the throbber's stop to the view being
 * hidden.
 */
#include "view/base/indicator_progress_view.h"

#include <QHBoxLayout>
#include <QLabel>

#include "view/base/throbber.h"

namespace vell {

IndicatorProgressView::IndicatorProgressView(QWidget* parent)
    : QFrame(parent),
      layout_(new QHBoxLayout(this)),
      label_(new QLabel(this)),
      throbber_(new Throbber(this)) {
  setAutoFillBackground(false);
  setBackgroundRole(QPalette::NoRole);
  label_->setObjectName("progressTextLabel");
  throbber_->setObjectName("throbberView");
  throbber_->SetPaletteColor(true);
  layout_->setContentsMargins(10, 0, 10, 0);
  layout_->addWidget(label_, 0, Qt::AlignVCenter);
  layout_->addWidget(throbber_, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void IndicatorProgressView::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // Qt also sends the hide event when an ancestor is hidden, so the throbber stops then too.
  throbber_->Stop();
}

void IndicatorProgressView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Drops the layout's cached sizes, so they are worked out anew.
  layout_->invalidate();
}

}  // namespace vell
