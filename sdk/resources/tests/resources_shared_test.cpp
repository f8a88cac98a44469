// The resource bundle inside a shared library of the static parts: this program links only the
// probe library (not vell_core), so every resource it sees came with the shared object.
#include <QFile>
#include <QTranslator>

#include <gtest/gtest.h>

extern "C" int vell_resources_probe_style_sheet_count();

namespace {

TEST(ResourcesSharedTest, BundleRegistersItselfInASharedLibrary) {
  EXPECT_EQ(vell_resources_probe_style_sheet_count(), 16);
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/qss/qss_patrol_view.qss")));
  QTranslator translator;
  EXPECT_TRUE(translator.load(QStringLiteral(":/languages/vell.ui_zh_CN.qm")));
}

}  // namespace
