#include "application.h"

#include <QFileInfo>

#include <string>

#include "base/utils.h"

namespace vell {

QString Application::ModuleDirectory() {
  const std::wstring file = ModulePath();
  if (file.empty())
    return QString();
  return QFileInfo(QString::fromStdWString(file)).absolutePath();
}

}  // namespace vell
