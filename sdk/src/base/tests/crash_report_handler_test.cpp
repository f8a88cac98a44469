#include "base/crash_report_handler.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/build_stamp.h"
#include "support/child_process_util.h"

extern char** environ;

namespace {

// Runs the crash child with `args` and extra environment entries and waits for it. The
// sanitizer's own fatal-signal handling is turned off in the child so that ours runs.
int RunChild(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text;
  std::string asan =
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
      "handle_abort=0:allow_user_segv_handler=1";
  std::string ubsan =
      "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
      "handle_sigill=0:handle_abort=0";
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.rfind("ASAN_OPTIONS=", 0) == 0)
      asan = text + ":" + asan.substr(13);
    else if (text.rfind("UBSAN_OPTIONS=", 0) == 0)
      ubsan = text + ":" + ubsan.substr(14);
    else
      env_text.push_back(text);
  }
  env_text.push_back(asan);
  env_text.push_back(ubsan);
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());

  std::vector<std::string> argv_text = {VELL_CRASH_CHILD};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv_ptrs;
  for (auto& a : argv_text)
    argv_ptrs.push_back(a.data());
  argv_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (auto& e : env_text)
    env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, VELL_CRASH_CHILD, nullptr, nullptr, argv_ptrs.data(), env_ptrs.data()) != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  return status;
}

QStringList Reports(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
}

QString ReadReport(const QString& folder, const QString& name) {
  QFile file(folder + QLatin1Char('/') + name);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromLocal8Bit(file.readAll());
}

struct CrashCase {
  const char* mode;
  int signal;
  const char* signal_name;
  const char* function;
};

class CrashReportChildTest : public ::testing::TestWithParam<CrashCase> {};

// Each fatal signal leaves one report naming it, with the faulting function in the backtrace,
// and the child still dies of that signal.
TEST_P(CrashReportChildTest, WritesOneReportAndDiesOfTheSignal) {
  const CrashCase& c = GetParam();
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QString folder = base.path() + QStringLiteral("/exceptionlog");

  const int status = RunChild({c.mode, folder.toStdString()}, {});
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);

  const QStringList reports = Reports(folder);
  ASSERT_EQ(reports.size(), 1) << reports.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^crash-\d+-\d+\.txt$)"))
                  .match(reports.first())
                  .hasMatch());
  const QString text = ReadReport(folder, reports.first());
  const QString signal_line =
      QStringLiteral("signal: %1 (%2)").arg(c.signal).arg(QLatin1String(c.signal_name));
  EXPECT_TRUE(text.contains(signal_line)) << text.toStdString();
  EXPECT_TRUE(
      text.contains(QStringLiteral("library version: ") + QLatin1String(vell::kVersionText)));
  EXPECT_TRUE(text.contains(QStringLiteral("pid: ")));
  EXPECT_TRUE(text.contains(QStringLiteral("thread id: ")));
  EXPECT_TRUE(text.contains(QLatin1String(c.function))) << text.toStdString();
  if (std::string(c.mode) == "segv") {
    EXPECT_TRUE(text.contains(QStringLiteral("fault address: 0x0000000000000000")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    CrashReportChildTest,
    ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "CrashChildNullWrite"},
                      CrashCase{"fpe", SIGFPE, "SIGFPE", "CrashChildDivideByZero"},
                      CrashCase{"abort", SIGABRT, "SIGABRT", "CrashChildAbort"},
                      // A stack overflow on the installing thread: the handler runs on its own
                      // stack.
                      CrashCase{"overflow", SIGSEGV, "SIGSEGV", "CrashChildRecurse"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.mode); });

// A handler the host installed before ours runs after the report is written and sees the real
// fault address.
TEST(CrashReportHandlerTest, PreviousSigInfoHandlerRunsAfterTheReport) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QString folder = base.path() + QStringLiteral("/reports");
  const QString result = base.path() + QStringLiteral("/host.txt");

  const int status = RunChild({"host-segv", folder.toStdString(), result.toStdString()}, {});
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 42);
  std::string host_text;
  ASSERT_TRUE(vell_test::ReadWhole(result.toStdString(), &host_text));
  EXPECT_EQ(host_text, "0x40 report-first\n");
  const QStringList reports = Reports(folder);
  ASSERT_EQ(reports.size(), 1);
  EXPECT_TRUE(ReadReport(folder, reports.first())
                  .contains(QStringLiteral("fault address: 0x0000000000000040")));
}

// Proxy credentials in the arguments and secrets in the environment never reach the report.
TEST(CrashReportHandlerTest, ReportHoldsNeitherArgumentsNorEnvironment) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QString folder = base.path() + QStringLiteral("/reports");
  const int status = RunChild(
      {"segv", folder.toStdString(), "--http-proxy=http://teacher:Pr0xyPassw0rd@10.0.0.9:3128"},
      {"VELL_TEST_SECRET=EnvSecretValue42"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const QStringList reports = Reports(folder);
  ASSERT_EQ(reports.size(), 1);
  const QString text = ReadReport(folder, reports.first());
  EXPECT_FALSE(text.contains(QStringLiteral("Pr0xyPassw0rd")));
  EXPECT_FALSE(text.contains(QStringLiteral("teacher")));
  EXPECT_FALSE(text.contains(QStringLiteral("EnvSecretValue42")));
  EXPECT_FALSE(text.contains(QStringLiteral("VELL_TEST_SECRET")));
}

// A folder that cannot be made: no report, and the child still dies of its own signal.
TEST(CrashReportHandlerTest, UnmakeableFolderLeavesTheCrashUnreported) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QString blocker = base.path() + QStringLiteral("/plain-file");
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QString folder = blocker + QStringLiteral("/reports");

  {
    vell::CrashReportHandler handler(folder);
    EXPECT_TRUE(handler.installed());
    EXPECT_FALSE(handler.folder_usable());
  }
  const int status = RunChild({"segv", folder.toStdString()}, {});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
              QStringList{QStringLiteral("plain-file")});
}

void HostAction(int, siginfo_t*, void*) {}

// Ours replaces every one of the five actions while it lives; the destructor puts the earlier
// ones back, the host's own SA_SIGINFO handler included.
TEST(CrashReportHandlerTest, DestructorRestoresPreviousActions) {
  const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  struct sigaction original[5];
  for (int i = 0; i < 5; ++i)
    sigaction(kFatalSignals[i], nullptr, &original[i]);

  struct sigaction host {};
  host.sa_sigaction = &HostAction;
  host.sa_flags = SA_SIGINFO;
  sigemptyset(&host.sa_mask);
  sigaction(SIGSEGV, &host, nullptr);

  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  {
    vell::CrashReportHandler handler(base.path() + QStringLiteral("/reports"));
    ASSERT_TRUE(handler.installed());
    EXPECT_TRUE(QDir(handler.folder()).exists());
    for (int sig : kFatalSignals) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      EXPECT_TRUE(now.sa_flags & SA_ONSTACK) << sig;
      EXPECT_NE(now.sa_sigaction, &HostAction) << sig;
    }
    // A second handler while the first lives installs nothing.
    vell::CrashReportHandler second(base.path() + QStringLiteral("/other"));
    EXPECT_FALSE(second.installed());
  }
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, &HostAction);
  EXPECT_TRUE(after.sa_flags & SA_SIGINFO);
  for (int i = 1; i < 5; ++i) {
    struct sigaction now {};
    sigaction(kFatalSignals[i], nullptr, &now);
    EXPECT_EQ(reinterpret_cast<void*>(now.sa_handler),
              reinterpret_cast<void*>(original[i].sa_handler))
        << kFatalSignals[i];
  }
  sigaction(SIGSEGV, &original[0], nullptr);
}

// "$VAR" and "${VAR}" are expanded and one trailing separator dropped.
TEST(CrashReportHandlerTest, ExpandsVariablesAndDropsOneTrailingSeparator) {
  const QString home = qEnvironmentVariable("HOME");
  ASSERT_FALSE(home.isEmpty());
  qputenv("VELL_CRASH_SUB", "sub");
  qunsetenv("VELL_CRASH_UNSET");
  struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("${HOME}/x/"), home + QStringLiteral("/x")},
      {QStringLiteral("$HOME/x"), home + QStringLiteral("/x")},
      {QStringLiteral("$HOME/$VELL_CRASH_SUB/y//"), home + QStringLiteral("/sub/y/")},
      {QStringLiteral("/a/${VELL_CRASH_UNSET}b\\"), QStringLiteral("/a/b")},
      {QStringLiteral("/plain/folder"), QStringLiteral("/plain/folder")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vell::CrashReportHandler::ExpandFolder(c.in), c.out) << c.in.toStdString();

  vell::CrashReportHandler handler(QStringLiteral("${HOME}/crash/reports/"));
  EXPECT_EQ(handler.folder(), home + QStringLiteral("/crash/reports"));
  EXPECT_TRUE(QDir(handler.folder()).exists());
}

}  // namespace
