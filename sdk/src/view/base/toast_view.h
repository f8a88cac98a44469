// The toast's widget "toastFrame": an icon "tipIconButton" and a label "tipsLabel" on a white
// rounded card with a drop shadow. It is transparent for the mouse: presses, moves and
// releases go on to the widget below. SetText resizes it to its layout's size hint, which the
// sheet bounds to 424 × 100 ... 1500 × 100.
//
// Made and shown by vell::Toast as a child of the toast's host, which owns it. Qt main thread
// only.
#ifndef SDK_SRC_VIEW_BASE_TOAST_VIEW_H_
#define SDK_SRC_VIEW_BASE_TOAST_VIEW_H_

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace vell {

class ToastView : public QFrame {
  Q_OBJECT

 public:
  explicit ToastView(QWidget* parent);
  ~ToastView() override;

  void SetText(const QString& text);
  QString Text() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPushButton* icon_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_TOAST_VIEW_H_
