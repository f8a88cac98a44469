// A host that links libvell.so (and its own Qt) finds the library's bundled style sheets and
// translations: the bundle registers itself when the library loads.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTranslator>

#include <vell/vell.h>

namespace {

TEST(LibraryResources, StyleSheetsAndTranslationsResolveInTheSharedLibrary) {
  int32_t version[3] = {};
  vell_get_version(version);  // a real use of the library
  EXPECT_EQ(version[2], VELL_VERSION_PATCH);
  const char* sheets[] = {
      "qss_headerbar.qss",         "qss_mainwindow.qss",
      "qss_dlg_login.qss",         "qss_selected_items_view.qss",
      "qss_dialog.qss",            "pip_video_view.qss",
      "qss_selected_document_items_view.qss", "qss_document_preview_view.qss",
      "qss_statistics.qss",        "qss_document_view.qss",
      "qss_about_view.qss",        "qss_devices_view.qss",
      "qss_error_devices_view.qss", "qss_export_document_view.qss",
      "qss_base_view.qss",         "qss_patrol_view.qss"};
  for (const char* sheet : sheets)
    EXPECT_TRUE(QFile::exists(QString(":/qss/") + sheet)) << sheet;
  QTranslator translator;
  EXPECT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  QTranslator qt_translator;
  EXPECT_TRUE(qt_translator.load(":/languages/qt_zh_CN.qm"));
}

}  // namespace
