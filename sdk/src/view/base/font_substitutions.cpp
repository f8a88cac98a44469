/*
 * Registers Qt font substitutions for the UI families, from a static initialiser at load and again
 * on each call.
 */
#include "view/base/font_substitutions.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace vell {

const char kUiFontSubstitute[] = "Noto Sans CJK SC";

QStringList UiFontFamilies() {
  return {QString::fromUtf8("思源黑体 CN Bold"), QString::fromUtf8("思源黑体 CN Regular"),
          QString::fromUtf8("思源黑体 CN Medium"), QStringLiteral("SourceHanSansCN-Bold")};
}

void InstallFontSubstitutions(const QStringList& families, const QString& substitute) {
  const bool have_fonts = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  for (const QString& family : families) {
    // The order of the tests matters: the font database needs a QGuiApplication, so it is asked
    // only when there is one.
    if (have_fonts && QFontDatabase::hasFamily(family))
      continue;
    // Compared without case, so a substitute that Qt holds in another letter case still counts as
    // present.
    if (QFont::substitutes(family).contains(substitute, Qt::CaseInsensitive))
      continue;
    QFont::insertSubstitution(family, substitute);
  }
}

void InstallFontSubstitutions() {
  InstallFontSubstitutions(UiFontFamilies(), QString::fromLatin1(kUiFontSubstitute));
}

namespace {

// At load time, before any style sheet or view can ask for these families.
[[maybe_unused]] const bool g_installed_at_load = [] {
  InstallFontSubstitutions();
  return true;
}();

}  // namespace

}  // namespace vell
