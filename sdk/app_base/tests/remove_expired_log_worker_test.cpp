/*
 * Runs RemoveExpiredLogWorker on prepared log folders and checks what is left on disk and which
 * messages were logged, in order. Each row applies an identity under a fresh $APPDATA, fills the
 * log folder, lists it, runs the worker thread to its end and compares the new listing with the
 * old one less the expected removals. The suite runs once by birth time and once by modification
 * time, so entries are made in an order that is the same for both. A last test starts the worker
 * with no identity applied.
 */
#include "app_base/remove_expired_log_worker.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app_base/app_paths.h"
#include "qt_message_capture.h"
#include "support/test_isolation.h"

namespace vell_app {
namespace {

// One entry of a log folder: "name/" a folder (with a file and a subfolder inside),
// "name@" a symbolic link to a folder outside the log folder, anything else a file
// ("sub/file" inside a subfolder). Entries are made in list order, each with a modification
// time one minute after the previous (and, for files, a birth time a little after it).
struct CleanerCase {
  const char* name;
  std::vector<std::string> entries;
  // Path prefixes, not full paths: "2024-01-01/" also covers everything inside that folder.
  std::vector<std::string> removed;
  // Compared in exact order, so they also fix the order in which entries are removed.
  std::vector<std::string> messages;
};

// Both ends are included, and numbers are padded to two digits: Range("2024-01-", 1, 12, "/") runs
// from "2024-01-01/" to "2024-01-12/".
std::vector<std::string> Range(const std::string& prefix,
                               int first,
                               int last,
                               const std::string& suffix) {
  std::vector<std::string> names;
  for (int day = first; day <= last; ++day) {
    char buffer[8];
    std::snprintf(buffer, sizeof(buffer), "%02d", day);
    names.push_back(prefix + buffer + suffix);
  }
  return names;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void MakeFile(const QString& path, const QDateTime& modified) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("log");
  // The text has to reach the disk before the time is set; a buffered write that followed would
  // move the modification time back to now.
  file.flush();
  ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Every path below `folder`, relative, folders ending in "/".
std::set<std::string> Listing(const QString& folder) {
  std::set<std::string> paths;
  // Links are listed but not entered, as FollowSymlinks is not given, so a linked folder adds a
  // single "@" entry.
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    std::string relative = QDir(folder).relativeFilePath(info.filePath()).toStdString();
    // Tested before isDir(), which looks through a link and would report a linked folder as a
    // plain one.
    if (info.isSymLink())
      relative += "@";
    else if (info.isDir())
      relative += "/";
    paths.insert(relative);
  }
  return paths;
}

class RemoveExpiredLogWorkerTest : public testing::TestWithParam<RemoveExpiredLogWorker::FileTime> {
};

TEST_P(RemoveExpiredLogWorkerTest, KeepsNewestTenFoldersAndFiles) {
  // Ten dated entries are kept, counted separately for folders and files. Twelve folders lose two,
  // while "backup/" and the link stay. Eleven valid dates plus one entry shared by both invalid
  // names make twelve, so "2024-13-40/" and "2024-01-01/" go and "2024-02-30/" survives. Among the
  // eleven files, "run2024-03-05.log" goes because it was made first, although "run2024-03-01.log"
  // has the earliest name; "notes.txt" and the file in "sub/" are left alone.
  const std::vector<CleanerCase> cases = {
      {"twelve folders",
       Join(Range("2024-01-", 1, 12, "/"), {"backup/", "2023-12-31@"}),
       {"2024-01-01/", "2024-01-02/"},
       {"Remove log folder: 2024-01-01", "Remove log folder: 2024-01-02"}},
      {"exactly ten folders", Range("2024-01-", 1, 10, "/"), {}, {}},
      {"invalid dates share one entry",
       Join(Range("2024-01-", 1, 11, "/"), {"2024-02-30/", "2024-13-40/"}),
       {"2024-13-40/", "2024-01-01/"},
       {"Remove log folder: 2024-13-40", "Remove log folder: 2024-01-01"}},
      {"eleven files, oldest first made",
       Join({"run2024-03-05.log", "sub/run2024-01-01.log", "notes.txt"},
            Join(Range("run2024-03-", 1, 4, ".log"), Range("run2024-03-", 6, 11, ".log"))),
       {"run2024-03-05.log"},
       {"Remove log file: run2024-03-05.log"}},
      {"ten files", Range("vell2024-04-", 1, 10, ".log"), {}, {}},
  };

  const QString root = QString::fromStdString(vell_test::IsolationRoot());
  qInstallMessageHandler(&vell_app_test::CaptureHandler);
  int row = 0;
  for (const CleanerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString appdata = root + "/cleaner" + QString::number(row++);
    setenv("APPDATA", appdata.toLocal8Bit().constData(), 1);
    // Applied again for each row, since the log folder is worked out from $APPDATA at this moment.
    AppInfo{2, "PEnDrakel", "vell.ui", "0.9.1774"}.Apply();
    const QString log = AppPaths::Folders().log;
    ASSERT_TRUE(QFileInfo(log).isDir());
    const QString outside = appdata + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    // Lies behind the symbolic link and must survive, which shows that the worker does not delete
    // through links.
    MakeFile(outside + "/keep.log", QDateTime::currentDateTime());

    QDateTime modified = QDateTime::currentDateTime().addDays(-30);
    for (const std::string& entry : c.entries) {
      // One minute per entry keeps the modification times distinct and in list order.
      modified = modified.addSecs(60);
      QString name = QString::fromStdString(entry);
      if (name.endsWith('/')) {
        ASSERT_TRUE(QDir().mkpath(log + name + "inner"));
        MakeFile(log + name + "run2020-01-01.log", modified);
      } else if (name.endsWith('@')) {
        name.chop(1);
        ASSERT_TRUE(QFile::link(outside, log + name));
      } else {
        // File times come from a coarse clock: files made at once would share a birth time.
        QThread::msleep(20);
        // Needed for "sub/..." entries; for the others the folder already exists and the call
        // changes nothing.
        QDir().mkpath(QFileInfo(log + name).path());
        MakeFile(log + name, modified);
      }
    }
    const std::set<std::string> before = Listing(log);
    // Drops anything logged during the set-up, so only the worker's messages are compared.
    vell_app_test::ClearCapturedMessages();

    RemoveExpiredLogWorker worker(GetParam());
    worker.start();
    // wait() gives false after 30 seconds, so a worker that hangs fails the test instead of
    // blocking it.
    ASSERT_TRUE(worker.wait(QDeadlineTimer(30000)));

    std::set<std::string> expected = before;
    for (const std::string& removed : c.removed) {
      for (auto it = expected.begin(); it != expected.end();) {
        // True when the path starts with `removed`. For "2024-01-01/" this drops the folder
        // itself, its "inner/" and its "run2020-01-01.log". erase() returns the next valid
        // iterator, so only the other branch advances.
        if (it->rfind(removed, 0) == 0)
          it = expected.erase(it);
        else
          ++it;
      }
    }
    EXPECT_EQ(Listing(log), expected);
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.log"));
    std::vector<std::string> messages;
    for (const auto& message : vell_app_test::CapturedMessages()) {
      EXPECT_EQ(message.type, QtInfoMsg);
      messages.push_back(message.text.toStdString());
    }
    EXPECT_EQ(messages, c.messages);
  }
  qInstallMessageHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(FileTimes,
                         RemoveExpiredLogWorkerTest,
                         testing::Values(RemoveExpiredLogWorker::FileTime::kBirthTime,
                                         RemoveExpiredLogWorker::FileTime::kModificationTime),
                         [](const testing::TestParamInfo<RemoveExpiredLogWorker::FileTime>& info) {
                           return info.param == RemoveExpiredLogWorker::FileTime::kBirthTime
                                      ? "BirthTime"
                                      : "ModificationTime";
                         });

// With no identity there is no log folder path; the thread must still finish, and without logging.
TEST(RemoveExpiredLogWorkerNoIdentityTest, DoesNothingWithoutLogFolder) {
  qInstallMessageHandler(&vell_app_test::CaptureHandler);
  RemoveExpiredLogWorker worker;
  worker.start();
  ASSERT_TRUE(worker.wait(QDeadlineTimer(30000)));
  EXPECT_TRUE(vell_app_test::CapturedMessages().empty());
  qInstallMessageHandler(nullptr);
}

}  // namespace
}  // namespace vell_app
