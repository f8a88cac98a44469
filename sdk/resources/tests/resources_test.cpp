// The resource bundle of vell_core, the font folder beside the library and the build stamp, seen
// from a test program of the static parts (no Q_INIT_RESOURCE anywhere: the bundle registers
// itself).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include "base/build_stamp.h"
#include "view/base/z_style_manager.h"

namespace {

TEST(ResourcesTest, AllStyleSheetsResolveUnderQss) {
  // The names the style-sheet manager joins, in its order.
  for (const std::string& sheet : vell::StyleSheetNames()) {
    const char* name = sheet.c_str();
    QFile file(QStringLiteral(":/qss/") + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith(QByteArray("/* ") + name)) << name;
    // Balanced braces: a style sheet Qt can parse as a whole once the sheets are joined.
    EXPECT_EQ(text.count('{'), text.count('}')) << name;
    EXPECT_GT(text.count('{'), 0) << name;
  }
  EXPECT_EQ(QDir(QStringLiteral(":/qss")).entryList(QDir::Files).size(), 16);
}

TEST(ResourcesTest, LibraryTranslationsLoadAndTranslate) {
  QTranslator chinese;
  ASSERT_TRUE(chinese.load(QStringLiteral(":/languages/vell.ui_zh_CN")));
  EXPECT_EQ(chinese.language(), QStringLiteral("zh_CN"));
  EXPECT_EQ(chinese.translate("vell_ui", "Cancel"), QStringLiteral("取消"));
  EXPECT_EQ(chinese.translate("vell_ui", "Stop capture"), QStringLiteral("停止采集"));

  QTranslator english;
  ASSERT_TRUE(english.load(QStringLiteral(":/languages/vell.ui_en_EN.qm")));
  EXPECT_FALSE(english.isEmpty());
  EXPECT_EQ(english.translate("vell_ui", "Stop capture"), QStringLiteral("Stop capture"));
}

// The embedded Qt catalogue loads as the application object loads it (":/languages" + "/qt_" +
// language, the loader adding ".qm"), module catalogues included, and translates Qt's strings.
TEST(ResourcesTest, QtCatalogueLoadsAndTranslatesQtStrings) {
  QTranslator qt;
  ASSERT_TRUE(
      qt.load(QStringLiteral(":/languages") + QStringLiteral("/qt_") + QStringLiteral("zh_CN")));
  EXPECT_EQ(qt.translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
  EXPECT_EQ(qt.translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

TEST(ResourcesTest, FontFolderExistsBesideTheLibrary) {
  const QString bin = qEnvironmentVariable("VELL_BIN_DIR");
  ASSERT_FALSE(bin.isEmpty());
  EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/resource/font")).isDir());
}

TEST(BuildStampTest, StampHasItsForm) {
  EXPECT_STREQ(vell::kVersionText, "0.9.1774");
  const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}/\d{2}:\d{2}:\d{2}$)"));
  EXPECT_TRUE(time.match(QLatin1String(vell::kBuildTime)).hasMatch()) << vell::kBuildTime;
  EXPECT_STRNE(vell::kBuildBranch, "");
  const QRegularExpression commit(QStringLiteral("^([0-9a-f]{40}|unknown)$"));
  EXPECT_TRUE(commit.match(QLatin1String(vell::kBuildCommit)).hasMatch()) << vell::kBuildCommit;
}

// The stamp script on sources outside any git repository reads "unknown" for both.
TEST(BuildStampTest, WithoutGitBranchAndCommitAreUnknown) {
  QTemporaryDir sources;
  ASSERT_TRUE(sources.isValid());
  const QString header = sources.path() + QStringLiteral("/build_stamp.h");
  QProcess cmake;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QDir::tempPath());
  env.remove(QStringLiteral("GIT_DIR"));
  cmake.setProcessEnvironment(env);
  cmake.start(QStringLiteral(VELL_CMAKE_COMMAND),
              {QStringLiteral("-DSTAMP_SOURCE_DIR=") + sources.path(),
               QStringLiteral("-DSTAMP_OUTPUT=") + header, QStringLiteral("-P"),
               QStringLiteral(VELL_STAMP_SCRIPT)});
  ASSERT_TRUE(cmake.waitForFinished(60000));
  ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAllStandardError().toStdString();
  QFile file(header);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("kBuildBranch[] = \"unknown\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("kBuildCommit[] = \"unknown\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("kVersionText[] = \"0.9.1774\"")));
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral(R"(kBuildTime\[\] = "\d{4}-\d{2}-\d{2}/\d{2}:\d{2}:\d{2}")"))
                  .match(text)
                  .hasMatch());
}

}  // namespace
