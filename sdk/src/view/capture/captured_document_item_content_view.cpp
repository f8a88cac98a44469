/*
 * Lays out a see-through, marginless frame with one button held at its right edge; the code that
 * shows the frame connects to the button's clicks.
 */
#include "view/capture/captured_document_item_content_view.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace vell {

CapturedDocumentItemContentView::CapturedDocumentItemContentView(QWidget* parent)
    : QFrame(parent), close_button_(new QPushButton(this)) {
  setObjectName(QStringLiteral("capturedDocumentItemContentView"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  close_button_->setObjectName(QStringLiteral("closeButton"));
  // A click on the button leaves the keyboard focus where it was.
  close_button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(close_button_, 0, Qt::AlignRight);
}

}  // namespace vell
