// The application object without the device service: the command line as the parser reads
// it, the debug switches and their environment variables, the names it gives the
// application object, the crash folder, fonts, translations and the UI model's exam-paper
// flag. Each case is its own process (one QApplication per process).
#include "application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStandardPaths>
#include <QTimer>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/at_exit_manager.h"
#include "base/ui_thread.h"
#include "support/log_capture.h"
#include "support/test_isolation.h"
#include "tests/application_test_util.h"
#include "view/base/ui_model.h"

namespace vell {
namespace {

constexpr char kFontFile[] = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

class ApplicationOptionsTest : public testing::Test {
 protected:
  // The library's own QApplication made from {program, arguments...}.
  Application* Make(const std::vector<std::string>& arguments) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static vell_test::HostArguments copy = vell_test::MakeArguments(arguments);
    app_ = std::make_unique<Application>(copy.argc, copy.argv, "PEnDrakel", "vell.ui", true);
    return app_.get();
  }

  AtExitManager exit_manager_;
  vell_test::ScopedLogCapture log_;
  std::unique_ptr<Application> app_;
};

struct Switch {
  const char* option;
  const char* variable;
  bool (Application::*enabled)() const;
};

const std::vector<Switch>& Switches() {
  static const std::vector<Switch> switches = {
      {"--enable-show-document-debug", Application::kShowDocumentDebugVariable,
       &Application::IsShowDocumentDebugEnabled},
      {"--enable-show-folder-debug", Application::kShowFolderDebugVariable,
       &Application::IsShowFolderDebugEnabled},
      {"--enable-show-item-device-color", Application::kShowItemDeviceColorVariable,
       &Application::IsShowItemDeviceColorEnabled},
      {"--enable emulated loss document", Application::kEmulatedLossDocumentVariable,
       &Application::IsEmulatedLossDocumentEnabled},
      {"--enable-save-patrol-image", Application::kSavePatrolImageVariable,
       &Application::IsSavePatrolImageEnabled},
      {"--enable-sound-play-when-device-state-changed",
       Application::kSoundPlayWhenDeviceStateChangedVariable,
       &Application::IsSoundPlayWhenDeviceStateChangedEnabled},
  };
  return switches;
}

TEST_F(ApplicationOptionsTest, SwitchVariablesReadLikeAtoiAtEveryCall) {
  Application* app = Make({});
  ASSERT_TRUE(app->ParseCommandLine());
  EXPECT_EQ(Application::Instance(), app);
  struct Case {
    const char* value;  // null: unset
    bool on;
  };
  const Case cases[] = {{"1", true},   {" 1", true},     {"1x", true},   {"+1", true},
                        {"2", false},  {"0", false},     {"yes", false}, {"", false},
                        {"11", false}, {nullptr, false}, {"1", true}};
  for (const Switch& s : Switches()) {
    for (const Case& c : cases) {
      if (c.value)
        setenv(s.variable, c.value, 1);
      else
        unsetenv(s.variable);
      EXPECT_EQ((app->*s.enabled)(), c.on)
          << s.variable << "=\"" << (c.value ? c.value : "(unset)") << "\"";
    }
    unsetenv(s.variable);
  }
}

TEST_F(ApplicationOptionsTest, AGivenSwitchOptionWinsOverItsVariable) {
  std::vector<std::string> arguments;
  for (const Switch& s : Switches()) {
    arguments.push_back(s.option);
    setenv(s.variable, "0", 1);
  }
  Application* app = Make(arguments);
  ASSERT_TRUE(app->ParseCommandLine());
  EXPECT_EQ(log_.Count("unregistered arguments"), 0u);
  for (const Switch& s : Switches())
    EXPECT_TRUE((app->*s.enabled)()) << s.option;
}

TEST_F(ApplicationOptionsTest, EmulatedLossDocumentMatchesOnlyItsWholeNameAsOneArgument) {
  Application* app = Make({"--enable", "emulated", "loss", "document"});
  ASSERT_TRUE(app->ParseCommandLine());
  EXPECT_FALSE(app->IsEmulatedLossDocumentEnabled());
  EXPECT_EQ(log_.Count("detect command line has unregistered arguments enable "), 1u);
}

TEST_F(ApplicationOptionsTest, DetectDeviceTimeDefaultsToNinety) {
  Application* app = Make({"-Demo"});
  EXPECT_TRUE(app->ParseCommandLine());
  EXPECT_EQ(app->DetectDeviceTime(), 90);
}

struct DetectCase {
  const char* name;
  std::vector<std::string> arguments;
  int expected;
};

class DetectDeviceTimeTest : public ApplicationOptionsTest,
                             public testing::WithParamInterface<DetectCase> {};

TEST_P(DetectDeviceTimeTest, ReadsTheOptionAsADecimalInteger) {
  Application* app = Make(GetParam().arguments);
  ASSERT_TRUE(app->ParseCommandLine());
  EXPECT_EQ(app->DetectDeviceTime(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values,
    DetectDeviceTimeTest,
    testing::Values(DetectCase{"Equals", {"--detect-device-time=30"}, 30},
                    DetectCase{"NextArgument", {"--detect-device-time", "45"}, 45},
                    DetectCase{"NoNumber", {"--detect-device-time=soon"}, 0}),
    [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

// An option given without its value counts as given, with an empty value.
TEST_F(ApplicationOptionsTest, UnknownOptionsAndAMissingValueAreOnlyAWarning) {
  Application* app = Make({"--no-such-thing", "positional", "--detect-device-time"});
  EXPECT_TRUE(app->ParseCommandLine());
  const auto lines = log_.Matching("detect command line has unregistered arguments ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(vell_test::MessageOf(lines[0].text),
            "detect command line has unregistered arguments no-such-thing ");
  EXPECT_EQ(lines[0].severity, LOG_WARNING);
  EXPECT_EQ(app->DetectDeviceTime(), 0);
}

TEST_F(ApplicationOptionsTest, ACallerIdMayBeAnythingButEmpty) {
  Application* app = Make({"--cid=9f0c"});
  EXPECT_TRUE(app->ParseCommandLine());
  EXPECT_EQ(log_.Count("invalid application caller ID"), 0u);
}

TEST_F(ApplicationOptionsTest, CommandLineLineLeavesTheProxyPasswordOut) {
  struct Case {
    QStringList arguments;
    QString line;
  };
  const Case cases[] = {
      {{"p", "--http-proxy=http://teacher:pw-7q@192.0.2.7:3128", "a"},
       "p --http-proxy=http://teacher@192.0.2.7:3128 a "},
      {{"p", "--http-proxy", "http://teacher:pw-7q@192.0.2.7:3128/x?y#z", "b"},
       "p --http-proxy http://teacher@192.0.2.7:3128/x?y#z b "},
      {{"p", "--http-proxy=teacher:p%40ss:w@192.0.2.7:3128"},
       "p --http-proxy=teacher@192.0.2.7:3128 "},
      {{"p", "--http-proxy=http://teacher@192.0.2.7:3128"},
       "p --http-proxy=http://teacher@192.0.2.7:3128 "},
      {{"p", "--http-proxy=http://192.0.2.7:3128/a:b@c"},
       "p --http-proxy=http://192.0.2.7:3128/a:b@c "},
      {{"p", "--http-proxy="}, "p --http-proxy= "},
      {{"p", "--http-proxy=/a:b@c"}, "p --http-proxy=/a:b@c "},
      {{"p", "--http-proxy"}, "p --http-proxy "},
      {{"p", "--cid=a:b@c"}, "p --cid=a:b@c "},
      {{}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Application::ArgumentsForLog(c.arguments), c.line)
        << c.arguments.join(' ').toStdString();
}

TEST_F(ApplicationOptionsTest, VersionTextHasTheFiveLines) {
  const std::string text = Application::VersionText();
  const std::string prefix = "\n   version: v0.9.1774\nbuild time: ";
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
  EXPECT_NE(text.find("\n    branch: "), std::string::npos);
  EXPECT_NE(text.find("\n commit id: "), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

// Mode 1: the host's application object is adopted with its names.
TEST(ApplicationNamesTest, AHostsOwnNamesStayAndTheCrashFolderLiesUnderThem) {
  AtExitManager exit_manager;
  QApplication* host = vell_test::MakeHostApplication({});
  QCoreApplication::setOrganizationName("Host School");
  QCoreApplication::setApplicationName("host-classroom");
  static vell_test::HostArguments copy = vell_test::MakeArguments({});
  {
    Application app(copy.argc, copy.argv, "PEnDrakel", "vell.ui", false);
    EXPECT_FALSE(app.own_application());
    EXPECT_EQ(QCoreApplication::instance(), host);
    EXPECT_EQ(QCoreApplication::organizationName(), "Host School");
    EXPECT_EQ(QCoreApplication::applicationName(), "host-classroom");
    app.SetCrashDumpDirectory();
    EXPECT_EQ(app.crash_dump_directory(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/exceptionlog");
    EXPECT_TRUE(app.crash_dump_directory().contains("Host School/host-classroom/exceptionlog"))
        << app.crash_dump_directory().toStdString();
    EXPECT_TRUE(QDir(app.crash_dump_directory()).exists());
  }
  EXPECT_EQ(Application::Instance(), nullptr);
  EXPECT_EQ(QCoreApplication::instance(), host) << "the host's object is never deleted";
}

TEST(ApplicationNamesTest, AHostWithoutNamesGetsTheLibrarysNames) {
  AtExitManager exit_manager;
  vell_test::MakeHostApplication({});
  static vell_test::HostArguments copy = vell_test::MakeArguments({});
  Application app(copy.argc, copy.argv, "PEnDrakel", "vell.ui", false);
  EXPECT_EQ(QCoreApplication::organizationName(), "PEnDrakel");
  EXPECT_EQ(QCoreApplication::applicationName(), "vell.ui");
  app.SetCrashDumpDirectory();
  EXPECT_TRUE(app.crash_dump_directory().endsWith("/PEnDrakel/vell.ui/exceptionlog"))
      << app.crash_dump_directory().toStdString();
  EXPECT_TRUE(QDir(app.crash_dump_directory()).exists());
}

TEST_F(ApplicationOptionsTest, OwnApplicationTakesTheLibrarysNames) {
  Application* app = Make({});
  EXPECT_TRUE(app->own_application());
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
  ASSERT_NE(UIThread::InstanceIfExists(), nullptr) << "the dispatcher is made with the object";
  EXPECT_EQ(UIThread::InstanceIfExists()->thread(), QCoreApplication::instance()->thread());
  EXPECT_EQ(QCoreApplication::arguments().value(0), vell_test::kHostProgram);
  EXPECT_EQ(QCoreApplication::organizationName(), "PEnDrakel");
  EXPECT_EQ(QCoreApplication::applicationName(), "vell.ui");
  QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
  EXPECT_EQ(app->Exec(), 3);
}

TEST_F(ApplicationOptionsTest, ADamagedFontIsReportedAndTheGoodOneIsUsable) {
  // No system fonts: the family must come from the folder.
  const std::string config = vell_test::IsolationRoot() + "/fonts.conf";
  {
    QFile file(QString::fromStdString(config));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  }
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  Make({});
  ASSERT_TRUE(QFile::exists(kFontFile)) << "fonts-cantarell (scripts/install-deps.sh)";
  const QString folder = QString::fromStdString(vell_test::IsolationRoot()) + "/fonts/";
  ASSERT_TRUE(QDir().mkpath(folder + "nested.otf"));
  ASSERT_TRUE(QFile::copy(kFontFile, folder + "Cantarell-Regular.otf"));
  {
    QFile damaged(folder + "damaged.otf");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("OTTO\0\x0b\0\x80 this is no font at all", 32);
  }
  ASSERT_TRUE(QFile::copy(kFontFile, folder + "not-listed.ttf"));
  ASSERT_TRUE(QFile::link(folder + "damaged.otf", folder + "link.otf"));

#if defined(__SANITIZE_ADDRESS__)
  // Fontconfig keeps what it read of an added font and never frees it.
  __lsan::ScopedDisabler fontconfig_keeps_its_patterns;
#endif
  EXPECT_FALSE(QFontDatabase::families().contains("Cantarell"));
  EXPECT_TRUE(app_->LoadFonts(folder));
  const auto errors = log_.Matching("font load failed, name ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(vell_test::MessageOf(errors[0].text), "font load failed, name damaged.otf");
  EXPECT_EQ(errors[0].severity, LOG_ERROR);
  EXPECT_TRUE(QFontDatabase::families().contains("Cantarell"));
  EXPECT_EQ(QFontInfo(QFont("Cantarell")).family(), "Cantarell");

  log_.Clear();
  EXPECT_TRUE(app_->LoadFonts(folder + "missing/"));
  EXPECT_TRUE(app_->LoadFonts());
  EXPECT_EQ(log_.Count("font load failed"), 0u);
}

TEST_F(ApplicationOptionsTest, TranslationsAreInstalledUntilUninit) {
  Application* app = Make({});
  EXPECT_EQ(QCoreApplication::translate("vell_ui", "Stop capture"), "Stop capture");
  ASSERT_TRUE(app->LoadTranslations());
  EXPECT_EQ(QCoreApplication::translate("vell_ui", "Stop capture"), QStringLiteral("停止采集"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  ASSERT_TRUE(app->LoadTranslations()) << "a second load replaces the first";
  EXPECT_EQ(QCoreApplication::translate("vell_ui", "Stop capture"), QStringLiteral("停止采集"));
  app->Uninit();
  EXPECT_EQ(QCoreApplication::translate("vell_ui", "Stop capture"), "Stop capture");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

TEST(ApplicationTranslationTest, AnApplicationNameWithoutCatalogueFailsTheLoad) {
  AtExitManager exit_manager;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static vell_test::HostArguments copy = vell_test::MakeArguments({});
  Application app(copy.argc, copy.argv, "PEnDrakel", "other.ui", true);
  EXPECT_FALSE(app.LoadTranslations());
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"))
      << "Qt's own catalogue still loads";
}

// The UI model sits above the application object and pulls the option from it.
struct ExamPaperCase {
  const char* name;
  std::vector<std::string> arguments;
  bool expected;
};

class ExamPaperFlagTest : public ApplicationOptionsTest,
                          public testing::WithParamInterface<ExamPaperCase> {};

TEST_P(ExamPaperFlagTest, TheUIModelTakesItAtInitialize) {
  Application* app = Make(GetParam().arguments);
  ASSERT_TRUE(app->ParseCommandLine());
  EXPECT_EQ(app->IsExamPaperRecognizeStandaloneEnabled(), GetParam().expected);
  UIModel* model = UIModel::Instance();
  EXPECT_FALSE(model->IsExamPaperStandalone());
  EXPECT_TRUE(model->Initialize());
  EXPECT_EQ(model->IsExamPaperStandalone(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values,
    ExamPaperFlagTest,
    testing::Values(ExamPaperCase{"Given", {"--enable-exam-paper-recognize-standalone"}, true},
                    ExamPaperCase{"NotGiven", {"--enable-ocr-debug"}, false}),
    [](const testing::TestParamInfo<ExamPaperCase>& info) { return std::string(info.param.name); });

TEST(ExamPaperFlagWithoutApplicationTest, InitializeLeavesTheFlagAlone) {
  AtExitManager exit_manager;
  vell_test::MakeHostApplication({});
  ASSERT_EQ(Application::Instance(), nullptr);
  UIModel* model = UIModel::Instance();
  EXPECT_TRUE(model->Initialize());
  EXPECT_FALSE(model->IsExamPaperStandalone());
}

}  // namespace
}  // namespace vell
