// The process-wide toast: a short message over the host widget (the main window) that hides
// itself after the given time. A new toast replaces the one on screen and restarts the time.
//
//   vell::Toast::Instance()->SetHostWidget(main_window);  // once
//   vell::Toast::Instance()->Show(tr("..."), 2, 3000, QPoint(0, 0));  // (0, 0): bottom centre
//
// Types 0, 1 and 2 set the text; any other type shows the previous text at its size. Show
// does nothing without a host or while UIModel's exam-paper flag is set. The toast holds the
// host and its view through guarded pointers and forgets both when the host is destroyed;
// shows are then ignored until SetHostWidget names a new host, whose first show makes a new
// view (a child of the host, destroyed with it).
//
// Instance() may be called from any thread (a lazy singleton deleted by the AtExitManager);
// SetHostWidget and Show only on the Qt main thread.
#ifndef SDK_SRC_VIEW_BASE_TOAST_H_
#define SDK_SRC_VIEW_BASE_TOAST_H_

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

namespace vell {

template <typename T>
class LazyInstance;
class ToastView;

class Toast : public QObject {
  Q_OBJECT

 public:
  static Toast* Instance();
  static Toast* InstanceIfExists();

  void SetHostWidget(QWidget* host);
  void Show(const QString& text, const int& type, const int& duration, const QPoint& position);

  // The view of the current host, null before its first show.
  ToastView* View() const { return view_.data(); }
  QTimer* HideTimer() const { return hide_timer_; }

 signals:
  // After every show that reached the screen (not one ignored without a host or silenced),
  // with the text and type it was asked for.
  void Shown(const QString& text, int type);

 public:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class LazyInstance<Toast>;

  Toast();
  ~Toast() override;

  void OnHideTimer();

  QPointer<ToastView> view_;
  QTimer* hide_timer_ = nullptr;
  QPointer<QWidget> host_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_TOAST_H_
