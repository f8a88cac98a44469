// The base of the library's push buttons: a QPushButton painted by its style (so style sheets
// paint it) between two hooks, PrePaint and PostPaint, that subclasses use to scale, dim and
// highlight it. It keeps its own pressed, hovered and checked flags, and takes touches itself:
// a touch highlights it (pressed and hovered) until the touch ends, and mouse moves that the
// system synthesised from a touch are swallowed, so they never reach QPushButton or set hover.
//
//   class MyButton : public vell::StyleableButton {
//     void PrePaint(QPainter* painter) override;   // before the style draws the button
//     void PostPaint(QPainter* painter) override;  // over the drawn button
//   };
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_STYLEABLE_BUTTON_H_
#define SDK_SRC_VIEW_BASE_STYLEABLE_BUTTON_H_

#include <QPushButton>
#include <QString>

class QPainter;

namespace vell {

class StyleableButton : public QPushButton {
 public:
  explicit StyleableButton(QWidget* parent = nullptr);
  StyleableButton(const QString& text, QWidget* parent = nullptr);

  bool IsPressed() const { return pressed_; }
  bool IsHovered() const { return hovered_; }
  // Follows QPushButton's checked state.
  bool IsChecked() const { return checked_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  virtual void PrePaint(QPainter* painter);
  virtual void PostPaint(QPainter* painter);

  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  bool pressed_ = false;
  bool checked_ = false;
  bool hovered_ = false;

 private:
  void Init();
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_STYLEABLE_BUTTON_H_
