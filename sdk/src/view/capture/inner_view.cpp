/*
 * A frame holding a close button at its bottom right: the stretch above and the one to its left
 * take up the spare space.
 */
#include "view/capture/inner_view.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vell {

InnerView::InnerView(QWidget* parent) : QFrame(parent) {
  setObjectName("captureStatusInnerView");
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  close_button_ = new QPushButton(tr("close"), this);
  close_button_->setObjectName("closeBtn");
  row->addWidget(close_button_);
  layout->addLayout(row);
}

InnerView::~InnerView() = default;

}  // namespace vell
