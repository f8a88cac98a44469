/*
 * Both constructors go through Init, so a button made with or without text gets the same overlay
 * colour, corner radius and margins.
 */
#include "view/base/tools_view_button.h"

namespace vell {

ToolsViewButton::ToolsViewButton(QWidget* parent) : ScalableTransableBgdfillableButton(parent) {
  Init();
}

ToolsViewButton::ToolsViewButton(const QString& text, QWidget* parent)
    : ScalableTransableBgdfillableButton(text, parent) {
  Init();
}

void ToolsViewButton::Init() {
  SetBackgroundColor(QColor(200, 200, 200, 128));
  SetBackgroundRadius(5, 5);
  SetBackgroundMargins(0, 5, 0, -5);
}

}  // namespace vell
