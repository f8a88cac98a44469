// A scalable, dimmable push button (see ScalableTransableButton) that lays a translucent
// rounded overlay over itself while it is hovered or checked.
//
//   auto* button = new vell::ScalableTransableBgdfillableButton(tr("Sync"), parent);
//   button->SetBackgroundColor(QColor(200, 200, 200, 128));
//   button->SetBackgroundMargins(0, 5, 0, -5);  // QRect::adjust values on (0, 0, w, h)
//   button->SetBackgroundRadius(5, 5);
//
// The overlay is drawn unscaled, over the whole button rectangle adjusted by the margins. An
// invalid colour (the default) draws no overlay. The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_SCALABLE_TRANSABLE_BGDFILLABLE_BUTTON_H_
#define SDK_SRC_VIEW_BASE_SCALABLE_TRANSABLE_BGDFILLABLE_BUTTON_H_

#include <QColor>

#include "view/base/scalable_transable_button.h"

namespace vell {

class ScalableTransableBgdfillableButton : public ScalableTransableButton {
 public:
  explicit ScalableTransableBgdfillableButton(QWidget* parent = nullptr);
  ScalableTransableBgdfillableButton(const QString& text, QWidget* parent = nullptr);

  // Each stores and repaints.
  void SetBackgroundColor(const QColor& color);
  void SetBackgroundMargins(int left, int top, int right, int bottom);
  void SetBackgroundRadius(double x, double y);

 protected:
  void PostPaint(QPainter* painter) override;

 private:
  int margin_left_ = 0;
  int margin_top_ = 0;
  int margin_right_ = 0;
  int margin_bottom_ = 0;
  double radius_x_ = 0;
  double radius_y_ = 0;
  QColor color_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_SCALABLE_TRANSABLE_BGDFILLABLE_BUTTON_H_
