/*
 * Checks how the logger takes its place in Qt's chain of message handlers, prefixes messages with
 * their source location and leaves the chain again. The fixture installs CaptureHandler before a
 * test calls InitLogger(), so the logger forwards its rewritten text to it. InitLogger() also
 * starts a log cleaner each time, and a cleaner goes away only once this thread processes events.
 * Handler, level and environment belong to the whole process, so teardown shuts the logger down,
 * waits for the cleaners and puts Qt's default handler back, in that order.
 */
#include "app_base/z_base_logger.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdlib>

#include "app_base/app_paths.h"
#include "app_base/remove_expired_log_worker.h"
#include "qt_message_capture.h"
#include "support/test_isolation.h"

namespace vell_app {
namespace {

using vell_app_test::CapturedMessages;
using vell_app_test::CurrentHandler;

QString Root() {
  return QString::fromStdString(vell_test::IsolationRoot());
}

// Processes events (the cleaners' deleteLater) until every cleaner is gone.
bool WaitForCleaners() {
  QDeadlineTimer guard(30000);
  while (RemoveExpiredLogWorker::LiveCount() > 0 && !guard.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Counted again, so running into the 30 second limit gives false.
  return RemoveExpiredLogWorker::LiveCount() == 0;
}

class ZBaseLoggerTest : public testing::Test {
 protected:
  // Has to come before InitLogger(), because the handler found at that point is the one the logger
  // forwards to and later restores.
  void SetUp() override { qInstallMessageHandler(&vell_app_test::CaptureHandler); }
  void TearDown() override {
    ShutdownLogger();
    EXPECT_TRUE(WaitForCleaners());
    qInstallMessageHandler(nullptr);
  }
};

TEST_F(ZBaseLoggerTest, PrefixesKnownSourceLocations) {
  InitLogger(2, 1);
  struct Case {
    const char* file;
    int line;
    const char* text;
    const char* expected;
  } cases[] = {
      {"src/a/b.cc", 42, "x", "[b.cc:42] x"},
      {"b.cc", 7, "no folders", "[b.cc:7] no folders"},
      {nullptr, 0, "x", "x"},
      {"src/a/b.cc", 0, "no line", "no line"},
      {"", 5, "empty file", "empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    vell_app_test::ClearCapturedMessages();
    QMessageLogger(c.file, c.line, nullptr).warning("%s", c.text);
    QMessageLogger(c.file, c.line, nullptr).info("%s", c.text);
    const auto messages = CapturedMessages();
    // Two messages for two calls: at level 2 neither the warning nor the info is dropped, and
    // neither arrives twice.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, c.expected);
    EXPECT_EQ(messages[0].type, QtWarningMsg);
    EXPECT_EQ(messages[1].text, c.expected);
    EXPECT_EQ(messages[1].type, QtInfoMsg);
    // The context is handed on as it came.
    EXPECT_EQ(messages[0].line, c.line);
  }
}

// The library's own qWarning carries its file and line in every build type.
TEST_F(ZBaseLoggerTest, LibraryMessagesCarryTheirLocation) {
  InitLogger(2, 1);
  QFile blocker(Root() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // With $APPDATA a plain file and the data home below that same file, both attempts fail, which
  // brings out the debug message and then the warning.
  setenv("APPDATA", (Root() + "/blocker").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", (Root() + "/blocker/share").toLocal8Bit().constData(), 1);
  vell_app_test::ClearCapturedMessages();

  AppInfo{2, "PEnDrakel", "vell.ui", "0.9.1774"}.Apply();

  const auto messages = CapturedMessages();
  ASSERT_EQ(messages.size(), 2u);
  // The pattern accepts any line number except 0, so edits to the source do not break the test.
  // The path is escaped because it may hold characters with a meaning in a regular expression.
  const QRegularExpression debug_text(
      "^\\[app_paths\\.cpp:[1-9][0-9]*\\] create app data dir failed, appDataDir\\[" +
      QRegularExpression::escape(Root() + "/blocker") + "\\]$");
  const QRegularExpression warning_text(
      "^\\[app_paths\\.cpp:[1-9][0-9]*\\] load appdata is system tmp dir: \\[" +
      QRegularExpression::escape(QDir::tempPath()) + "\\]$");
  EXPECT_EQ(messages[0].type, QtDebugMsg);
  EXPECT_TRUE(debug_text.match(messages[0].text).hasMatch()) << messages[0].text.toStdString();
  EXPECT_EQ(messages[1].type, QtWarningMsg);
  EXPECT_TRUE(warning_text.match(messages[1].text).hasMatch()) << messages[1].text.toStdString();
}

TEST_F(ZBaseLoggerTest, SecondInitInstallsOnceAndStartsAnotherCleaner) {
  setenv("APPDATA", (Root() + "/appdata").toLocal8Bit().constData(), 1);
  AppInfo{2, "PEnDrakel", "vell.ui", "0.9.1774"}.Apply();
  // Twelve dated folders are two more than the cleaner keeps, so its work can be seen below.
  for (int day = 1; day <= 12; ++day)
    ASSERT_TRUE(
        QDir().mkpath(AppPaths::Folders().log + QString("2024-01-%1").arg(day, 2, 10, QChar('0'))));
  // No cleaner may be left from before, or the count of 2 after the two InitLogger() calls would
  // prove nothing.
  ASSERT_EQ(RemoveExpiredLogWorker::LiveCount(), 0);

  InitLogger(2, 1);
  InitLogger(3, 1);
  // deleteLater needs this thread's event loop, so both are still alive here.
  EXPECT_EQ(RemoveExpiredLogWorker::LiveCount(), 2);
  // The second call still takes effect on the level, although it installs no handler.
  EXPECT_EQ(ZBaseLogger::Instance()->Level(), 3);
  EXPECT_EQ(CurrentHandler(), &ZBaseLogger::MessageHandler);

  ASSERT_TRUE(WaitForCleaners());
  // "2024-01-03" to "2024-01-12" remain. Two cleaners working on the same folder must not remove
  // more than one would.
  EXPECT_EQ(QDir(AppPaths::Folders().log).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 10);
  EXPECT_FALSE(QFileInfo::exists(AppPaths::Folders().log + "2024-01-02"));

  // Removes the messages the cleaners logged about deleted folders.
  vell_app_test::ClearCapturedMessages();
  QMessageLogger("src/a/b.cc", 42, nullptr).warning("x");
  // One message with one prefix shows that the handler runs once per message even after two
  // initialisations.
  ASSERT_EQ(CapturedMessages().size(), 1u);
  EXPECT_EQ(CapturedMessages()[0].text, "[b.cc:42] x");

  ShutdownLogger();
  EXPECT_EQ(CurrentHandler(), &vell_app_test::CaptureHandler);
  EXPECT_EQ(ZBaseLogger::Instance()->Level(), ZBaseLogger::kDefaultLevel);
}

TEST_F(ZBaseLoggerTest, HandlerBeforeInitIsCurrentAgainAfterShutdownAndStop) {
  // The text arrives without a prefix after the shut-down, so the logger is really out of the
  // chain and not just inactive.
  InitLogger(2, 1);
  ShutdownLogger();
  EXPECT_EQ(CurrentHandler(), &vell_app_test::CaptureHandler);
  vell_app_test::ClearCapturedMessages();
  QMessageLogger("src/a/b.cc", 42, nullptr).warning("x");
  ASSERT_EQ(CapturedMessages().size(), 1u);
  EXPECT_EQ(CapturedMessages()[0].text, "x");

  // Starting again after a shut-down works, and StopLogger() restores the earlier handler just as
  // ShutdownLogger() does.
  InitLogger(2, 1);
  StopLogger();
  EXPECT_EQ(CurrentHandler(), &vell_app_test::CaptureHandler);
  // A further shut-down leaves it alone.
  ShutdownLogger();
  EXPECT_EQ(CurrentHandler(), &vell_app_test::CaptureHandler);
}

TEST_F(ZBaseLoggerTest, HandlerAfterInitStaysCurrentAndKeepsTheChain) {
  InitLogger(2, 1);
  // Messages now pass from SecondCaptureHandler to the logger's handler and on to CaptureHandler.
  // Restoring CaptureHandler at shut-down would cut off the later handler, so the chain has to
  // stay as it is.
  vell_app_test::InstallSecondCaptureHandler();
  ShutdownLogger();
  EXPECT_EQ(CurrentHandler(), &vell_app_test::SecondCaptureHandler);

  // The later handler sees the library's messages; ours still forwards behind it.
  setenv("APPDATA", "", 1);
  // An empty $APPDATA is skipped without a debug message, so Apply() logs only the warning about
  // the temporary folder; with "x" that makes two messages.
  QFile blocker(Root() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  setenv("XDG_DATA_HOME", (Root() + "/blocker/share").toLocal8Bit().constData(), 1);
  vell_app_test::ClearCapturedMessages();
  AppInfo{2, "PEnDrakel", "vell.ui", "0.9.1774"}.Apply();
  QMessageLogger("src/a/b.cc", 42, nullptr).warning("x");

  // The second list holds the texts as logged, because its handler runs first; the first list
  // holds the same two messages after the logger has added the prefix.
  const auto second = vell_app_test::SecondCapturedMessages();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(second[0].text.startsWith("load appdata is system tmp dir: ["));
  // The file may come with its folders, so only the last part is compared.
  EXPECT_EQ(second[0].file.section('/', -1), "app_paths.cpp");
  EXPECT_EQ(second[1].text, "x");
  const auto first = CapturedMessages();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0].text.startsWith("[app_paths.cpp:"));
  EXPECT_EQ(first[1].text, "[b.cc:42] x");

  // Initialising again while ours sits in that chain must not install it a second time (the
  // two handlers would forward to each other for ever).
  InitLogger(2, 1);
  EXPECT_EQ(CurrentHandler(), &vell_app_test::SecondCaptureHandler);
  vell_app_test::ClearCapturedMessages();
  QMessageLogger("src/a/b.cc", 42, nullptr).warning("y");
  ASSERT_EQ(CapturedMessages().size(), 1u);
  EXPECT_EQ(CapturedMessages()[0].text, "[b.cc:42] y");
}

TEST_F(ZBaseLoggerTest, DebugSwitchForcesLevelOne) {
  // Set before InitLogger(), where it overrides the requested level: 4 is asked for and 1 results.
  ZBaseLogger::Instance()->SetDebug(true);
  InitLogger(4, 1);
  EXPECT_EQ(ZBaseLogger::Instance()->Level(), 1);
  ShutdownLogger();
  // Shut-down returns the level to 2 even though the debug switch is still on.
  EXPECT_EQ(ZBaseLogger::Instance()->Level(), 2);
  // With the switch off again, the requested level 4 is used unchanged.
  ZBaseLogger::Instance()->SetDebug(false);
  InitLogger(4, 1);
  EXPECT_EQ(ZBaseLogger::Instance()->Level(), 4);
}

}  // namespace
}  // namespace vell_app
