/*
 * Builds the overlay's widgets in code and lets a waiting owner continue once the overlay goes
 * away. The title, tips and button sit in a layout, while the check box is placed by eventFilter
 * whenever the button moves or changes size. The button only hides the overlay; hideEvent and
 * closeEvent then both lead to QuitEventLoop.
 */
#include "view/base/capture_tips_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vell {

CaptureTipsView::CaptureTipsView(QWidget* parent) : ZBaseFullScreenWidget(parent, true) {
  content_ = new QWidget(this);
  content_->setObjectName("captureTipsView");
  // Lets a style sheet paint the background of this plain container.
  content_->setAttribute(Qt::WA_StyledBackground, true);
  SetContentWidget(content_, QMargins(0, 0, 0, 0), true);

  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(40, 80, 40, 10);
  auto* title = new QLabel(tr("Ready for collection"), content_);
  title->setObjectName("titleLabel");
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addSpacing(40);

  const QString tips[] = {tr("Keep sitting upright"), tr("Keep document center on desk"),
                          tr("Keep paper straight"),
                          tr("Keep paper stay straight, wait for queue number coming")};
  auto* tips_box = new QVBoxLayout();
  tips_box->setSpacing(20);
  int number = 1;
  for (const QString& tip : tips) {
    // The tip is inserted last, so a percent sign in it is not taken for a placeholder. The first
    // label reads "(1) Keep sitting upright".
    auto* label = new QLabel(tr("(%1) %2").arg(number++).arg(tip), content_);
    label->setObjectName("tipsLabel");
    tips_box->addWidget(label);
  }
  layout->addLayout(tips_box);
  layout->addSpacing(50);
  layout->addStretch();

  ok_button_ = new QPushButton(tr("Got it"), content_);
  ok_button_->setObjectName("okBtn");
  auto* row = new QHBoxLayout();
  row->addStretch();
  row->addWidget(ok_button_);
  row->addStretch();
  layout->addLayout(row);
  layout->addSpacing(50);

  // Not added to a layout, which would override the position set in eventFilter. Sharing content_
  // as parent with the button puts both in the same coordinates.
  check_box_ = new QCheckBox(tr("Don't show next time"), content_);
  check_box_->setObjectName("doNotShowNextTimeCheckBox");
  check_box_->setVisible(true);
  check_box_->setChecked(!dont_show_);

  connect(ok_button_, &QPushButton::released, this, &QWidget::hide, Qt::DirectConnection);
  ok_button_->installEventFilter(this);
  // An explicit hide keeps the overlay from appearing together with its parent; the owner has to
  // call show.
  hide();
}

CaptureTipsView::~CaptureTipsView() = default;

void CaptureTipsView::SetEventLoop(QEventLoop* loop) {
  event_loop_ = loop;
}

bool CaptureTipsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ok_button_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    // 10 px right of the button, the two bottom edges on one line. The box takes its own
    // size first, which it would otherwise take only when first shown, after this move.
    if (!check_box_->testAttribute(Qt::WA_Resized))
      check_box_->adjustSize();
    const QRect button = ok_button_->geometry();
    // A button at (100, 300) sized 80 by 40 and a box 20 high put the box at (190, 320); both end
    // at 340.
    check_box_->move(button.x() + button.width() + 10,
                     button.y() + button.height() - check_box_->height());
  }
  return ZBaseFullScreenWidget::eventFilter(watched, event);
}

void CaptureTipsView::closeEvent(QCloseEvent* event) {
  ZBaseFullScreenWidget::closeEvent(event);
  // Closing a visible overlay also hides it, so quit may run twice, which does no harm.
  QuitEventLoop();
}

void CaptureTipsView::hideEvent(QHideEvent* event) {
  ZBaseFullScreenWidget::hideEvent(event);
  QuitEventLoop();
}

void CaptureTipsView::resizeEvent(QResizeEvent* event) {
  ZBaseFullScreenWidget::resizeEvent(event);
}

void CaptureTipsView::showEvent(QShowEvent* event) {
  ZBaseFullScreenWidget::showEvent(event);
}

void CaptureTipsView::QuitEventLoop() {
  // The QPointer turns null when the loop is destroyed, so a later hide is harmless. A quit sent
  // before exec starts is not remembered.
  if (event_loop_)
    event_loop_->quit();
}

}  // namespace vell
