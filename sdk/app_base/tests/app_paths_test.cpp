/*
 * Checks which base folder AppInfo::Apply() puts the application's folder tree in, what it logs on
 * the way, what a rejected identity leaves behind, and how colours are packed. The table test
 * gives each row its own directory, points APPDATA, XDG_DATA_HOME and TMPDIR into it, applies the
 * identity, then compares AppPaths::Folders(), the disk and the captured messages with the row.
 * The variables must be set before Apply(), which picks the folders. Environment, identity and Qt
 * message handler are shared by the whole process, so tests that install the capture handler put
 * Qt's default back at the end.
 */
#include "app_base/app_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <functional>

#include "app_base/color_ref.h"
#include "qt_message_capture.h"
#include "support/test_isolation.h"

namespace vell_app {
namespace {

using vell_app_test::CapturedMessages;
using vell_app_test::CapturedTexts;

AppInfo Identity() {
  return AppInfo{2, "PEnDrakel", "vell.ui", "0.9.1774"};
}

QString Root() {
  return QString::fromStdString(vell_test::IsolationRoot());
}

// A failed ASSERT here returns from this helper only, and the caller carries on. The file is
// closed when `file` goes out of scope.
void WriteFile(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("x");
}

// With `set` false the value is ignored and the variable is removed, which is a different case
// from setting it to an empty string.
void SetOrUnset(const char* name, const QString& value, bool set) {
  if (set)
    setenv(name, value.toLocal8Bit().constData(), 1);
  else
    unsetenv(name);
}

// `base` must come without a trailing separator, because one is added here: base "/t/row0/appdata"
// gives the log folder "/t/row0/appdata/PEnDrakel/vell.ui/log/". The paths are compared as text
// first, then looked up on disk, so a right path that was never created still fails.
void ExpectTree(const QString& base) {
  const AppFolders folders = AppPaths::Folders();
  const QString app = base + "/PEnDrakel/vell.ui/";
  EXPECT_EQ(folders.organisation, base + "/PEnDrakel/");
  EXPECT_EQ(folders.application, app);
  EXPECT_EQ(folders.log, app + "log/");
  EXPECT_EQ(folders.dump, app + "dumpcore/");
  EXPECT_EQ(folders.monitor, app + "monitor/");
  EXPECT_EQ(folders.version, app + "version/");
  EXPECT_EQ(folders.data, app + "data/");
  for (const QString& path : {folders.application, folders.log, folders.dump, folders.monitor,
                              folders.version, folders.data}) {
    EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
  }
}

struct FolderCase {
  const char* name;
  // Prepares the row's folders below `dir`; sets appdata (or leaves it unset), xdg and tmp.
  std::function<void(const QString& dir, QString* appdata, bool* appdata_set, QString* xdg)> setup;
  // The base folder the row should end up with: $APPDATA, the data home, or the temporary folder
  // when neither of those can be used.
  enum Where { kAppData, kXdg, kTemp } where;
  // Whether a debug message about the unusable $APPDATA is expected. The unset and empty rows
  // expect none, as there is no folder to create.
  bool debug_message;
  bool warning;
};

TEST(AppPathsTest, ApplicationDataFolderTable) {
  // The position of a row matters: it names the row's directory, and the check after the loop
  // looks into "row6", the "two levels below a missing folder" case. Insert new rows after that
  // one or adjust the check.
  const std::vector<FolderCase> cases = {
      {"existing folder",
       [](const QString& dir, QString* appdata, bool*, QString*) {
         *appdata = dir + "/appdata";
         QDir().mkpath(*appdata);
       },
       FolderCase::kAppData, false, false},
      {"missing folder one level down",
       [](const QString& dir, QString* appdata, bool*, QString*) { *appdata = dir + "/fresh"; },
       FolderCase::kAppData, false, false},
      {"trailing separator",
       [](const QString& dir, QString* appdata, bool*, QString*) {
         QDir().mkpath(dir + "/slash");
         *appdata = dir + "/slash/";
       },
       FolderCase::kAppData, false, false},
      {"unset, missing data home made with parents",
       [](const QString& dir, QString*, bool* set, QString* xdg) {
         *set = false;
         *xdg = dir + "/xdg/deep/share";
       },
       FolderCase::kXdg, false, false},
      {"empty", [](const QString&, QString* appdata, bool*, QString*) { *appdata = ""; },
       FolderCase::kXdg, false, false},
      {"a file",
       [](const QString& dir, QString* appdata, bool*, QString*) {
         *appdata = dir + "/afile";
         WriteFile(*appdata);
       },
       FolderCase::kXdg, true, false},
      {"two levels below a missing folder",
       [](const QString& dir, QString* appdata, bool*, QString*) {
         *appdata = dir + "/missing/a/b";
       },
       FolderCase::kXdg, true, false},
      {"unset, data home unusable",
       [](const QString& dir, QString*, bool* set, QString* xdg) {
         *set = false;
         // A plain file in the place of a parent folder makes the path below it impossible to
         // create, whatever rights the user running the test has.
         WriteFile(dir + "/blocker");
         *xdg = dir + "/blocker/share";
       },
       FolderCase::kTemp, false, true},
      {"a file, data home unusable",
       [](const QString& dir, QString* appdata, bool*, QString* xdg) {
         *appdata = dir + "/afile";
         WriteFile(*appdata);
         WriteFile(dir + "/blocker");
         *xdg = dir + "/blocker/share";
       },
       FolderCase::kTemp, true, true},
  };

  qInstallMessageHandler(&vell_app_test::CaptureHandler);
  int row = 0;
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each row keeps folders made by an earlier row from satisfying a later
    // one.
    const QString dir = Root() + "/row" + QString::number(row++);
    ASSERT_TRUE(QDir().mkpath(dir));
    QString appdata;
    bool appdata_set = true;
    // This default is not created here, so rows that fall back to it also show that a missing data
    // home gets made.
    QString xdg = dir + "/xdg-data";
    c.setup(dir, &appdata, &appdata_set, &xdg);
    const QString temp = dir + "/tmp";
    ASSERT_TRUE(QDir().mkpath(temp));
    SetOrUnset("APPDATA", appdata, appdata_set);
    SetOrUnset("XDG_DATA_HOME", xdg, true);
    SetOrUnset("TMPDIR", temp, true);
    // Cleared as late as possible, so that the list holds only what Apply() itself logs.
    vell_app_test::ClearCapturedMessages();

    Identity().Apply();

    // cleanPath drops the trailing separator of the "/slash/" row, so the expected base is
    // ".../slash" and ExpectTree() does not produce a double separator.
    const QString expected_base = c.where == FolderCase::kAppData
                                      ? QDir::cleanPath(appdata)
                                      : (c.where == FolderCase::kXdg ? xdg : temp);
    ExpectTree(expected_base);
    EXPECT_EQ(AppPaths::GetAppInfo().organisation, "PEnDrakel");

    // The order follows the fallback: first $APPDATA fails (debug), then the data home fails
    // (warning). The first text quotes $APPDATA exactly as it was set.
    std::vector<QString> expected_messages;
    if (c.debug_message)
      expected_messages.push_back("create app data dir failed, appDataDir[" + appdata + "]");
    if (c.warning)
      expected_messages.push_back("load appdata is system tmp dir: [" + temp + "]");
    std::vector<QString> texts;
    for (const auto& message : CapturedMessages())
      texts.push_back(message.text);
    EXPECT_EQ(texts, expected_messages);
    if (c.debug_message) {
      // front() on an empty vector is undefined, so the row stops here if nothing was logged.
      ASSERT_FALSE(CapturedMessages().empty());
      EXPECT_EQ(CapturedMessages().front().type, QtDebugMsg);
    }
    if (c.warning) {
      EXPECT_EQ(CapturedMessages().back().type, QtWarningMsg);
    }
  }
  // Only one new folder is made from $APPDATA: the missing chain stays missing.
  EXPECT_FALSE(QFileInfo::exists(Root() + "/row6/missing"));
  // A null handler brings back Qt's default one.
  qInstallMessageHandler(nullptr);
}

TEST(AppPathsTest, IncompleteIdentityClearsItAndKeepsFolders) {
  setenv("APPDATA", (Root() + "/appdata").toLocal8Bit().constData(), 1);
  Identity().Apply();
  const AppFolders before = AppPaths::Folders();
  // Without this, the comparisons in the loop could pass by matching two empty paths.
  ASSERT_FALSE(before.log.isEmpty());

  qInstallMessageHandler(&vell_app_test::CaptureHandler);
  const std::vector<std::pair<const char*, AppInfo>> rejected = {
      {"kind 0", {0, "PEnDrakel", "vell.ui", "0.9.1774"}},
      {"blank organisation", {2, "  ", "vell.ui", "0.9.1774"}},
      {"empty application", {2, "PEnDrakel", "", "0.9.1774"}},
      {"blank version", {2, "PEnDrakel", "vell.ui", "\t\n"}},
  };
  for (const auto& [name, info] : rejected) {
    SCOPED_TRACE(name);
    // Each row starts from a valid identity, so the zero kind seen afterwards comes from this
    // row's rejection and not from the previous one.
    Identity().Apply();
    ASSERT_EQ(AppPaths::GetAppInfo().kind, 2);
    // Pointing $APPDATA elsewhere makes an unwanted rebuild visible twice: the stored paths would
    // change and the folder "other" would appear.
    setenv("APPDATA", (Root() + "/other").toLocal8Bit().constData(), 1);
    info.Apply();
    const AppInfo stored = AppPaths::GetAppInfo();
    EXPECT_EQ(stored.kind, 0);
    EXPECT_TRUE(stored.organisation.isEmpty());
    EXPECT_TRUE(stored.application.isEmpty());
    EXPECT_TRUE(stored.version.isEmpty());
    EXPECT_EQ(AppPaths::Folders().log, before.log);
    EXPECT_EQ(AppPaths::Folders().data, before.data);
    EXPECT_FALSE(QFileInfo::exists(Root() + "/other"));
    // Must be put back before the next round applies the valid identity, which would otherwise
    // create "other" and break the check above.
    setenv("APPDATA", (Root() + "/appdata").toLocal8Bit().constData(), 1);
  }
  // Rejecting an identity is silent, and so are the valid calls in between.
  EXPECT_TRUE(CapturedMessages().empty());
  qInstallMessageHandler(nullptr);
}

// The folders must be empty here, not just the identity: a rejected identity also gives kind 0 but
// keeps the folders of an earlier valid one.
TEST(AppPathsTest, NoIdentityNoFolders) {
  EXPECT_EQ(AppPaths::GetAppInfo().kind, 0);
  EXPECT_TRUE(AppPaths::Folders().organisation.isEmpty());
  EXPECT_TRUE(AppPaths::Folders().log.isEmpty());
}

TEST(ColorRefTest, PacksRedLowestAndDropsAlpha) {
  // 27 is 0x1B, 48 is 0x30 and 95 is 0x5F; with red in the lowest byte and blue in the highest
  // that gives 0x5F301B.
  EXPECT_EQ(ToColorRef(QColor(27, 48, 95)), 0x5F301B);
  EXPECT_EQ(ToColorRef(QColor(1, 2, 3, 4)), 0x30201);
  EXPECT_EQ(ToColorRef(QColor(255, 255, 255, 0)), 0xFFFFFF);
}

}  // namespace
}  // namespace vell_app
