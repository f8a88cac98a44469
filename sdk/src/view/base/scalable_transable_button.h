// A scalable push button (see ScalableButton) that also draws at 80 % opacity while disabled.
//
//   auto* button = new vell::ScalableTransableButton(tr("Retry"), parent);
//   button->setEnabled(false);  // dimmed
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_SCALABLE_TRANSABLE_BUTTON_H_
#define SDK_SRC_VIEW_BASE_SCALABLE_TRANSABLE_BUTTON_H_

#include "view/base/scalable_button.h"

namespace vell {

class ScalableTransableButton : public ScalableButton {
 public:
  explicit ScalableTransableButton(QWidget* parent = nullptr);
  ScalableTransableButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void PrePaint(QPainter* painter) override;

  double disabled_opacity_ = 0.8f;  // the single-precision 0.8
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_SCALABLE_TRANSABLE_BUTTON_H_
