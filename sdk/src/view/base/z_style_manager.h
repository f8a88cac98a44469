// Joins the library's style sheets into one text and installs it as the application's style
// sheet.
//
//   vell::ZStyleManager::Instance()->LoadStyleSheets();
//
// The manager holds no data; it is a function-local static, made on first use and destroyed
// with the library's other statics. LoadStyleSheets runs on the Qt main thread (it sets the
// style sheet of the QApplication).
#ifndef SDK_SRC_VIEW_BASE_Z_STYLE_MANAGER_H_
#define SDK_SRC_VIEW_BASE_Z_STYLE_MANAGER_H_

#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace vell {

// Where the library's sheets live in its resources.
extern const char kStyleSheetPrefix[];

// The library's 16 sheets, in the order they are joined (a later sheet wins over an earlier
// one at equal specificity). Never changes.
const std::vector<std::string>& StyleSheetNames();

class ZStyleManager : public QObject {
  Q_OBJECT

 public:
  static ZStyleManager* Instance();

  // Reads `prefix` + name for every name in order (a missing file adds nothing), joins the
  // texts without separators and sets the result as the application's style sheet. True,
  // unless there is no QApplication to set it on.
  bool LoadStyleSheets();
  bool LoadStyleSheets(const std::vector<std::string>& names, const QString& prefix);

 private:
  ZStyleManager() = default;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_Z_STYLE_MANAGER_H_
