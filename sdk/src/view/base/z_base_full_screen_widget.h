// A frameless, translucent overlay that covers its parent, follows every resize of the parent
// and dims it: with full screen on it fills itself with #66000000, otherwise with the almost
// invisible #01000000 that still catches the mouse over the whole area. Mouse presses, moves
// and releases that reach the overlay go no further down. Without a parent it paints no fill
// and watches nothing. Base of the message box and the capture tips overlay.
//
//   auto* overlay = new vell::ZBaseFullScreenWidget(main_window, true);
//   overlay->SetContentWidget(card, QMargins(0, 0, 0, 20), false);  // card at bottom centre
//   overlay->show();
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_Z_BASE_FULL_SCREEN_WIDGET_H_
#define SDK_SRC_VIEW_BASE_Z_BASE_FULL_SCREEN_WIDGET_H_

#include <QMargins>
#include <QPoint>
#include <QWidget>

namespace vell {

class ZBaseFullScreenWidget : public QWidget {
  Q_OBJECT

 public:
  ZBaseFullScreenWidget(QWidget* parent, bool full_screen);
  ~ZBaseFullScreenWidget() override;

  // Replaces the layout by a vertical box: a stretch, `widget` horizontally centred and, with
  // `trailing_stretch`, a second stretch; spacing 0 and the given margins.
  void SetContentWidget(QWidget* widget, const QMargins& margins, bool trailing_stretch);

  // Whether a press at `global_point` starts a drag; never, here.
  virtual bool CanDragAt(const QPoint& global_point);

  bool IsFullScreen() const { return full_screen_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  const bool full_screen_;
  QPoint drag_offset_;
  bool dragging_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_Z_BASE_FULL_SCREEN_WIDGET_H_
