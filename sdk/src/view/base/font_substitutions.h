// Maps the UI font families that the style sheets and the views name ("思源黑体 CN Bold",
// "… Regular", "… Medium" and the untranslated "SourceHanSansCN-Bold") to the CJK font
// installed with the system (Noto Sans CJK SC), since the library ships no font.
//
//   vell::InstallFontSubstitutions();  // idempotent; also done when the library is loaded
//
// A family that is installed keeps its own font: with an application object the substitution
// is added only for missing families; before one exists it is added for all of them, and Qt
// uses a substitute only when the family itself is not found. Qt main thread (or load time).
#ifndef SDK_SRC_VIEW_BASE_FONT_SUBSTITUTIONS_H_
#define SDK_SRC_VIEW_BASE_FONT_SUBSTITUTIONS_H_

#include <QString>
#include <QStringList>

namespace vell {

// The substitute of the library's UI families.
extern const char kUiFontSubstitute[];

// The families that get the substitute.
QStringList UiFontFamilies();

// Adds `substitute` for each of `families` that is missing (see above), once per family.
void InstallFontSubstitutions(const QStringList& families, const QString& substitute);
void InstallFontSubstitutions();

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_FONT_SUBSTITUTIONS_H_
