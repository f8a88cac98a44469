// A translucent QFrame popup that takes no focus. It has the drag machinery of the dialog
// base, but CanDragAt is false, so it never drags. The native window's system drop shadow is
// not drawn for frameless popups on our platforms, so there is nothing to turn off.
//
//   auto* popup = new vell::ZPopDialog(parent, Qt::Popup | Qt::FramelessWindowHint);
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_Z_POP_DIALOG_H_
#define SDK_SRC_VIEW_BASE_Z_POP_DIALOG_H_

#include <QFrame>
#include <QPoint>

namespace vell {

class ZPopDialog : public QFrame {
  Q_OBJECT

 public:
  ZPopDialog(QWidget* parent, Qt::WindowFlags flags);
  ~ZPopDialog() override;

  virtual bool CanDragAt(const QPoint& global_point);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPoint drag_offset_;
  bool dragging_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_Z_POP_DIALOG_H_
