/*
 * Runs the style manager on small sheets from the test's own resources and on the library's
 * default list, then asks for item geometry while no main window exists. The manager is one shared
 * instance and writes to the application's single style sheet, so text set by one load stays until
 * the next load replaces it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include <string>
#include <vector>

#include "view/base/item_geometry.h"
#include "view/base/z_style_manager.h"

namespace vell {
namespace {

QString ResourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.readAll());
}

TEST(ZStyleManagerTest, JoinsTheSheetsInListOrderAndInstallsThem) {
  const QString first = ResourceText(":/test_qss/first.qss");
  const QString second = ResourceText(":/test_qss/second.qss");
  ASSERT_FALSE(first.isEmpty());
  // This sheet holds non-ASCII text, given here as UTF-8 bytes, so the comparisons below also fail
  // if the manager decodes a sheet differently.
  ASSERT_TRUE(second.contains(QString::fromUtf8("\xe6\x80\x9d\xe6\xba\x90")));
  // A sheet set beforehand shows that loading replaces the application's text and does not add to
  // it.
  qApp->setStyleSheet("QWidget { color: blue; }");

  ZStyleManager* manager = ZStyleManager::Instance();
  ASSERT_EQ(manager, ZStyleManager::Instance());
  // The missing name in the middle adds no text, does not stop the later sheet and leaves the
  // result true.
  EXPECT_TRUE(manager->LoadStyleSheets({"second.qss", "missing.qss", "first.qss"}, ":/test_qss/"));
  EXPECT_EQ(qApp->styleSheet(), second + first);

  EXPECT_TRUE(manager->LoadStyleSheets({"first.qss", "second.qss"}, ":/test_qss/"));
  EXPECT_EQ(qApp->styleSheet(), first + second);

  // Nothing found: the application's sheet is replaced by the empty text.
  EXPECT_TRUE(manager->LoadStyleSheets({"missing.qss"}, ":/test_qss/"));
  EXPECT_EQ(qApp->styleSheet(), QString());
}

TEST(ZStyleManagerTest, TheLibrarysSixteenSheets) {
  const std::vector<std::string> expected = {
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
  EXPECT_EQ(StyleSheetNames(), expected);
  EXPECT_STREQ(kStyleSheetPrefix, ":/qss/");
  // The default form reads the library's own prefix and still installs what it found.
  EXPECT_TRUE(ZStyleManager::Instance()->LoadStyleSheets());
}

TEST(ItemGeometryTest, WithoutAMainWindowTheNullForms) {
  for (const std::string& id : {std::string("00000001"), std::string()}) {
    const QPolygonF polygon = ItemPolygonById(id);
    // QPolygonF makes five points from a rectangle, repeating the first to close it.
    ASSERT_EQ(polygon.size(), 5);
    for (const QPointF& point : polygon)
      EXPECT_EQ(point, QPointF(0, 0));
    EXPECT_TRUE(ItemRectById(id).isNull());
  }
}

}  // namespace
}  // namespace vell
