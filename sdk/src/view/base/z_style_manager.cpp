/*
 * Reads the listed sheets in order into one string and installs it on the QApplication, replacing
 * the sheet set before. The overload without arguments supplies the library's own names and
 * prefix.
 */
#include "view/base/z_style_manager.h"

#include <QApplication>
#include <QFile>

namespace vell {

// The extern declaration in the header gives this constant external linkage; without it a const
// array is local to its source file.
const char kStyleSheetPrefix[] = ":/qss/";

const std::vector<std::string>& StyleSheetNames() {
  // Immortal: read by start-up code only, but never freed under a late reader.
  static const std::vector<std::string>* const names = new std::vector<std::string>{
      "qss_headerbar.qss",
      "qss_mainwindow.qss",
      "qss_dlg_login.qss",
      "qss_selected_items_view.qss",
      "qss_dialog.qss",
      "pip_video_view.qss",
      "qss_selected_document_items_view.qss",
      "qss_document_preview_view.qss",
      "qss_statistics.qss",
      "qss_document_view.qss",
      "qss_about_view.qss",
      "qss_devices_view.qss",
      "qss_error_devices_view.qss",
      "qss_export_document_view.qss",
      "qss_base_view.qss",
      "qss_patrol_view.qss",
  };
  return *names;
}

ZStyleManager* ZStyleManager::Instance() {
  static ZStyleManager manager;
  return &manager;
}

bool ZStyleManager::LoadStyleSheets() {
  return LoadStyleSheets(StyleSheetNames(), QString::fromLatin1(kStyleSheetPrefix));
}

bool ZStyleManager::LoadStyleSheets(const std::vector<std::string>& names, const QString& prefix) {
  QString style_sheet;
  for (const std::string& name : names) {
    QFile file(prefix + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
      continue;
    style_sheet += QString::fromUtf8(file.readAll());
    file.close();
  }
  // The cast also gives null for a plain QCoreApplication, which has no style sheet.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app)
    return false;
  // One call for the joined text, since each call replaces the sheet before it. If no file could
  // be opened, this clears the application's sheet and still returns true.
  app->setStyleSheet(style_sheet);
  return true;
}

}  // namespace vell
