/*
 * Wraps the platform layer's module and thread functions and converts bytes to wide text through
 * QString.
 */
#include "base/utils.h"

#include <QString>

#include "platform/module_path.h"
#include "platform/thread_name.h"

namespace vell {

std::wstring ModulePath() {
  // The address of this very function selects the module the code is linked into, which may be a
  // shared object and not the program.
  const std::string file = platform::ModuleFileOf(reinterpret_cast<const void*>(&ModulePath));
  return MultiByteToWide(file, kCodePageUtf8);
}

std::wstring MultiByteToWide(const std::string& text, uint32_t code_page) {
  if (text.empty())
    return std::wstring();
  switch (code_page) {
    case kCodePageAnsi:
    case kCodePageOem:
    case kCodePageThreadAnsi:
    case kCodePageUtf8:
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdWString();
    default:
      return std::wstring();
  }
}

void SetThreadNameById(pid_t thread_id, const std::string& name) {
  platform::SetThreadNameById(thread_id, name);
}

}  // namespace vell
