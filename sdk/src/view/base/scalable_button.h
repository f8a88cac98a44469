// A push button whose content shrinks to 85 % about its centre while it is pressed or checked.
//
//   auto* button = new vell::ScalableButton(tr("Rotate"), parent);
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_SCALABLE_BUTTON_H_
#define SDK_SRC_VIEW_BASE_SCALABLE_BUTTON_H_

#include "view/base/styleable_button.h"

namespace vell {

class ScalableButton : public StyleableButton {
 public:
  explicit ScalableButton(QWidget* parent = nullptr);
  ScalableButton(const QString& text, QWidget* parent = nullptr);

 protected:
  // While pressed or checked: scales the painter by the factor, then moves it to the corner of
  // the centred rectangle of the scaled size (in scaled coordinates).
  void PrePaint(QPainter* painter) override;

  double scale_factor_ = 0.85f;  // the single-precision 0.85
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_SCALABLE_BUTTON_H_
