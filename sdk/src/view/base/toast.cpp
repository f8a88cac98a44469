/*
 * A single toast view is reused on the current host, and one timer takes it down again. Show picks
 * or makes the view, fills it, places it and restarts the timer; OnHideTimer only hides it, so the
 * next show finds the same view. SetHostWidget has to come first, because without a host Show
 * returns at once.
 */
#include "view/base/toast.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "base/lazy_instance.h"
#include "view/base/toast_view.h"
#include "view/base/ui_model.h"

namespace vell {

Toast* Toast::Instance() {
  return LazyInstance<Toast>::Get([] { return new Toast(); });
}

Toast* Toast::InstanceIfExists() {
  return LazyInstance<Toast>::GetIfExists();
}

Toast::Toast() = default;

Toast::~Toast() {
  if (hide_timer_ && hide_timer_->isActive())
    hide_timer_->stop();
}

void Toast::SetHostWidget(QWidget* host) {
  // Removing the filter first means the toast no longer receives events from a host it has left.
  if (host_ && host_ != host)
    host_->removeEventFilter(this);
  host_ = host;
  if (host)
    host->installEventFilter(this);
}

void Toast::Show(const QString& text,
                 const int& type,
                 const int& duration,
                 const QPoint& position) {
  if (!host_)
    return;
  if (const UIModel* model = UIModel::InstanceIfExists(); model && model->IsExamPaperStandalone())
    return;
  if (!hide_timer_) {
    hide_timer_ = new QTimer(this);
    connect(hide_timer_, &QTimer::timeout, this, &Toast::OnHideTimer);
  }
  if (hide_timer_->isActive())
    hide_timer_->stop();
  // A view of an earlier host went with that host.
  if (!view_ || view_->parentWidget() != host_)
    view_ = new ToastView(host_);
  if (type == 0 || type == 1 || type == 2)
    view_->SetText(text);
  view_->raise();
  view_->show();

  // Both coordinates use the view's size, so the text must be set before this. A 424 × 100 view in
  // a 1000 × 600 host lands at x = 500 - 212 = 288 and y = 599 - 100 - 20 = 479.
  QPoint place = position;
  if (position == QPoint(0, 0)) {
    const QRect host_rect = host_->rect();
    const int x = host_rect.left() + host_rect.width() / 2 - view_->width() / 2;
    const int y =
        static_cast<int>((host_rect.height() - 1) - view_->height() - 0.2 * view_->height());
    place = QPoint(x, y);
  }
  view_->move(place);
  hide_timer_->setInterval(duration);
  hide_timer_->start();
  emit Shown(text, type);
}

// The timer repeats by default, so it is stopped here to fire once per show.
void Toast::OnHideTimer() {
  hide_timer_->stop();
  if (view_)
    view_->hide();
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_.data() && event->type() == QEvent::Destroy) {
    if (hide_timer_ && hide_timer_->isActive())
      hide_timer_->stop();
    host_ = nullptr;
    view_ = nullptr;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vell
