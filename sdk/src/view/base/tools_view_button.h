// The button of the floating tool bars: a scalable, dimmable button with a translucent grey
// rounded overlay, 5 px in from its top and bottom, while it is hovered or checked.
//
//   tools_view->AddWidget(new vell::ToolsViewButton(tr("Zoom in"), tools_view));
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_TOOLS_VIEW_BUTTON_H_
#define SDK_SRC_VIEW_BASE_TOOLS_VIEW_BUTTON_H_

#include "view/base/scalable_transable_bgdfillable_button.h"

namespace vell {

class ToolsViewButton : public ScalableTransableBgdfillableButton {
  Q_OBJECT

 public:
  explicit ToolsViewButton(QWidget* parent = nullptr);
  ToolsViewButton(const QString& text, QWidget* parent = nullptr);

 private:
  void Init();
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_TOOLS_VIEW_BUTTON_H_
