/*
 * Keeps a stack of widgets in order of registration beside a map of their method names; a repeated
 * widget has two places in the stack but only its latest name.
 */
#include "view/base/z_return_manager.h"

namespace vell {

ZReturnManager* ZReturnManager::Instance() {
  static ZReturnManager manager;
  return &manager;
}

ZReturnManager::ZReturnManager() = default;
ZReturnManager::~ZReturnManager() = default;

void ZReturnManager::Register(QWidget* widget, const QString& method) {
  if (!widget || method.isEmpty())
    return;
  // A plain pointer, not owned: the widget must unregister before it is destroyed.
  stack_.append(widget);
  names_[widget] = method;
}

void ZReturnManager::Unregister(QWidget* widget) {
  if (stack_.isEmpty() || stack_.last() != widget)
    return;
  stack_.removeLast();
  names_.remove(widget);
}

bool ZReturnManager::eventFilter(QObject* watched, QEvent* event) {
  return QObject::eventFilter(watched, event);
}

}  // namespace vell
