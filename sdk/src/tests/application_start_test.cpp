// The application object's whole start-up against the device service the facade starts itself
// (<bin>/pilot/pilot.exe on port 7749, whose control socket and /proc entry tell what it was
// given): the steps in order as the log and their effects show them, the command-line
// options that take effect during the start, the option `version`, and the shut-down side.
// Each case is its own process: the device service client starts once per process.
#include "application.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "app_base/app_paths.h"
#include "base/at_exit_manager.h"
#include "base/dir_manager.h"
#include "proxy/http_proxy_manager.h"
#include "view/device/device_manager.h"
#include "proxy/tests/fake_proxy.h"
#include "support/child_process_util.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"
#include "tests/application_test_util.h"
#include "view/base/ui_config.h"
#include "view/base/ui_model.h"
#include "view/base/z_style_manager.h"

namespace vell {
namespace {

constexpr int64_t kEcoIdleTicks = 27000000000;
constexpr char kPassword[] = "pw-7q";

QString ServiceFolder() {
  return QString::fromStdString(vell_test::BinDir() + "/pilot");
}

// The pid of the service that answers on the test's control socket, or 0 when none does.
pid_t ServicePid() {
  vell_test::PilotSimProcess probe;
  std::vector<std::string> lines;
  if (probe.Command("info", &lines).rfind("ok", 0) != 0 || lines.empty())
    return 0;
  std::smatch match;
  if (!std::regex_search(lines[0], match, std::regex("\"pid\":([0-9]+)")))
    return 0;
  return static_cast<pid_t>(std::stol(match[1]));
}

std::vector<std::string> CommandLineOf(pid_t pid) {
  std::string text;
  std::vector<std::string> items;
  if (!vell_test::ReadWhole("/proc/" + std::to_string(pid) + "/cmdline", &text))
    return items;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return items;
}

std::vector<std::string> Messages(const std::vector<vell_test::CapturedLine>& lines) {
  std::vector<std::string> messages;
  for (const vell_test::CapturedLine& line : lines)
    messages.push_back(vell_test::MessageOf(line.text));
  return messages;
}

QString JoinedStyleSheets() {
  QString joined;
  for (const std::string& name : StyleSheetNames()) {
    QFile file(kStyleSheetPrefix + QString::fromStdString(name));
    if (file.open(QIODevice::ReadOnly))
      joined += QString::fromUtf8(file.readAll());
  }
  return joined;
}

class ApplicationStartTest : public testing::Test {
 protected:
  void TearDown() override {
    if (app_) {
      app_->Uninit();
      app_.reset();
    }
  }

  // The library's own QApplication from {program, arguments...}; the device-mode signal is
  // counted from here on.
  Application* Make(const std::vector<std::string>& arguments) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static vell_test::HostArguments copy = vell_test::MakeArguments(arguments);
    app_ = std::make_unique<Application>(copy.argc, copy.argv, "PEnDrakel", "vell.ui", true);
    QObject::connect(UIConfig::Instance(), &UIConfig::DeviceModeChanged,
                     [this](pilot::DeviceMode mode) { modes_.push_back(mode); });
    return app_.get();
  }

  bool Start() { return app_->Init(ServiceFolder(), kEcoIdleTicks); }

  AtExitManager exit_manager_;
  vell_test::ScopedLogCapture log_;
  std::unique_ptr<Application> app_;
  std::vector<int> modes_;
};

TEST_F(ApplicationStartTest, StepsRunInOrderAndTheProxyReachesTheService) {
  vell_test::FakeProxy proxy;
  const std::string url =
      "http://teacher:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(proxy.port());
  Application* app = Make({"a", "--http-proxy=" + url, "b", "--device-mode=2"});
  ASSERT_TRUE(Start());

  // The log: the command line without the password, then the four version lines.
  const std::vector<std::string> messages = Messages(log_.Lines());
  const std::string command_line =
      "command line arguments " + std::string(vell_test::kHostProgram) +
      " a --http-proxy=http://teacher@127.0.0.1:" + std::to_string(proxy.port()) +
      " b --device-mode=2 ";
  size_t at = 0;
  while (at < messages.size() && messages[at] != command_line)
    ++at;
  ASSERT_LT(at + 4, messages.size()) << "no line \"" << command_line << "\"";
  EXPECT_EQ(messages[at + 1], "   version: v0.9.1774");
  EXPECT_TRUE(
      std::regex_match(messages[at + 2], std::regex("build time: [0-9]{4}-[0-9]{2}-[0-9]{2}/"
                                                    "[0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << messages[at + 2];
  EXPECT_EQ(messages[at + 3].rfind("    branch: ", 0), 0u) << messages[at + 3];
  EXPECT_EQ(messages[at + 4].rfind(" commit id: ", 0), 0u) << messages[at + 4];
  for (const vell_test::CapturedLine& line : log_.Lines())
    EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;

  // The folder tree of the app-base layer, under $APPDATA.
  const vell_app::AppFolders folders = vell_app::AppPaths::Folders();
  EXPECT_EQ(folders.application.toStdString(),
            std::string(getenv("APPDATA")) + "/PEnDrakel/vell.ui/");
  for (const QString& folder :
       {folders.log, folders.dump, folders.monitor, folders.version, folders.data})
    EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
  // The crash folder under the application-data location.
  const QString crash =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/exceptionlog";
  EXPECT_EQ(app->crash_dump_directory(), crash);
  EXPECT_TRUE(QDir(crash).exists());
  // Both translators.
  EXPECT_EQ(QCoreApplication::translate("vell_ui", "Stop capture"), QStringLiteral("停止采集"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  // The joined style sheets.
  const QString sheets = JoinedStyleSheets();
  EXPECT_FALSE(sheets.isEmpty());
  EXPECT_EQ(qApp->styleSheet(), sheets);
  // The service got the positional arguments and the proxy.
  const pid_t service = ServicePid();
  ASSERT_GT(service, 0);
  const std::vector<std::string> argv = CommandLineOf(service);
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"a", "b", "--http_proxy=" + url}));
  EXPECT_NE(HttpProxyManager::InstanceIfExists(), nullptr);
  // Device mode, eco time and the folder manager.
  EXPECT_EQ(UIConfig::Instance()->GetDeviceMode(), 2);
  EXPECT_EQ(modes_, std::vector<int>{2});
  EXPECT_EQ(UIConfig::Instance()->GetEcoIdleTime(), kEcoIdleTicks);
  EXPECT_NE(DirManager::InstanceIfExists(), nullptr);
}

TEST_F(ApplicationStartTest, TheDeviceManagerHookRunsAfterTheProxyAndBeforeTheService) {
  std::vector<std::string> seen;
  Application::SetDeviceManagerStartHook([&seen] {
    seen.push_back(HttpProxyManager::InstanceIfExists() ? "proxy" : "no proxy");
    seen.push_back(ServicePid() == 0 ? "no service" : "service");
  });
  vell_test::FakeProxy proxy;
  Make({"--http-proxy=http://127.0.0.1:" + std::to_string(proxy.port())});
  ASSERT_TRUE(Start());
  Application::SetDeviceManagerStartHook(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"proxy", "no service"}));
}

// Step 5 as the device manager fills it: the error delay of the start-up, then Start, before
// the facade starts the service (so a device list sent during the service's start is heard).
TEST_F(ApplicationStartTest, StepFiveStartsTheDeviceManagerWithTheStartUpDelay) {
  bool service_running_at_step_five = true;
  Application::SetDeviceManagerStartHook([&] {
    service_running_at_step_five = ServicePid() != 0;
    StartDeviceManagerForStartUp();
  });
  Make({});
  ASSERT_TRUE(Start());
  Application::SetDeviceManagerStartHook(nullptr);
  EXPECT_FALSE(service_running_at_step_five);
  ASSERT_TRUE(DeviceManager::InstanceIfExists());
  EXPECT_TRUE(DeviceManager::Instance()->IsStarted());
  EXPECT_EQ(DeviceManager::Instance()->GetErrorDetectionDelay(), 3000);
}

TEST_F(ApplicationStartTest, AServiceThatDoesNotStartFailsTheStart) {
  setenv("PENDRAKEL_VELL_SIM_EXIT_AT_START", "3", 1);
  Make({"--device-mode=2"});
  EXPECT_FALSE(Start());
  const auto facade = log_.Matching("failed to Initialize ZAppInterface instance with error ");
  ASSERT_EQ(facade.size(), 1u);
  EXPECT_EQ(vell_test::MessageOf(facade[0].text),
            "failed to Initialize ZAppInterface instance with error 7");
  const auto failed = log_.Matching("Failed to initialize ZAppInstance");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].severity, LOG_ERROR);
  EXPECT_TRUE(modes_.empty()) << "the device mode comes after the facade";
  EXPECT_EQ(UIConfig::Instance()->GetEcoIdleTime(), 0);
}

// One start per case, each with its own command line.
struct StartCase {
  const char* name;
  std::vector<std::string> arguments;
  bool started;
  std::function<void(Application*, const vell_test::ScopedLogCapture&, const std::vector<int>&)>
      check;
};

class StartOptionTest : public ApplicationStartTest,
                        public testing::WithParamInterface<StartCase> {};

TEST_P(StartOptionTest, TakesEffectDuringTheStart) {
  Application* app = Make(GetParam().arguments);
  EXPECT_EQ(Start(), GetParam().started);
  GetParam().check(app, log_, modes_);
}

size_t ErrorLines(const vell_test::ScopedLogCapture& log) {
  size_t errors = 0;
  for (const vell_test::CapturedLine& line : log.Lines())
    errors += line.severity >= LOG_ERROR;
  return errors;
}

const StartCase kStartCases[] = {
    {"UnknownOneLetterOptions",
     {"-Demo"},
     true,
     [](Application*, const vell_test::ScopedLogCapture& log, const std::vector<int>&) {
       const auto lines = log.Matching("unregistered arguments");
       ASSERT_EQ(lines.size(), 1u);
       EXPECT_EQ(vell_test::MessageOf(lines[0].text),
                 "detect command line has unregistered arguments D e m o ");
       EXPECT_EQ(lines[0].severity, LOG_WARNING);
       EXPECT_GT(ServicePid(), 0);
     }},
    {"EmptyCallerId",
     {"--cid="},
     false,
     [](Application*, const vell_test::ScopedLogCapture& log, const std::vector<int>&) {
       const auto invalid = log.Matching("invalid application caller ID");
       ASSERT_EQ(invalid.size(), 1u);
       EXPECT_EQ(invalid[0].severity, LOG_INFO);
       const auto failed = log.Matching("parse command line failed");
       ASSERT_EQ(failed.size(), 1u);
       EXPECT_EQ(failed[0].severity, LOG_ERROR);
       EXPECT_EQ(log.Count("   version: v"), 0u);
       EXPECT_EQ(ServicePid(), 0);
     }},
    {"DetectDeviceTime",
     {"--detect-device-time=30"},
     true,
     [](Application* app, const vell_test::ScopedLogCapture&, const std::vector<int>&) {
       EXPECT_EQ(app->DetectDeviceTime(), 30);
     }},
    {"NoDetectDeviceTime",
     {},
     true,
     [](Application* app, const vell_test::ScopedLogCapture&, const std::vector<int>& modes) {
       EXPECT_EQ(app->DetectDeviceTime(), 90);
       EXPECT_TRUE(modes.empty());
     }},
    {"DeviceModeTwo",
     {"--device-mode", "2"},
     true,
     [](Application*, const vell_test::ScopedLogCapture&, const std::vector<int>& modes) {
       EXPECT_EQ(modes, std::vector<int>{2});
       EXPECT_EQ(UIConfig::Instance()->GetDeviceMode(), 2);
     }},
    {"DeviceModeSevenIsIgnored",
     {"--device-mode=7"},
     true,
     [](Application*, const vell_test::ScopedLogCapture&, const std::vector<int>& modes) {
       EXPECT_TRUE(modes.empty());
       EXPECT_EQ(UIConfig::Instance()->GetDeviceMode(), pilot::kDeviceModeFolder)
           << "still unknown: the fallback";
     }},
    {"DeviceModeTextReadsAsZero",
     {"--device-mode=x"},
     true,
     [](Application*, const vell_test::ScopedLogCapture&, const std::vector<int>& modes) {
       EXPECT_EQ(modes, std::vector<int>{0});
       EXPECT_EQ(UIConfig::Instance()->GetDeviceMode(), 0);
     }},
    {"DeviceModeThree",
     {"--device-mode=3"},
     true,
     [](Application*, const vell_test::ScopedLogCapture&, const std::vector<int>& modes) {
       EXPECT_EQ(modes, std::vector<int>{3});
     }},
    {"ExamPaperStandalone",
     {"--enable-exam-paper-recognize-standalone"},
     true,
     [](Application*, const vell_test::ScopedLogCapture&, const std::vector<int>&) {
       ASSERT_TRUE(UIModel::Instance()->Initialize());
       EXPECT_TRUE(UIModel::Instance()->IsExamPaperStandalone());
     }},
    {"EmptyProxy",
     {"--http-proxy=", "a"},
     true,
     [](Application*, const vell_test::ScopedLogCapture& log, const std::vector<int>&) {
       EXPECT_EQ(HttpProxyManager::InstanceIfExists(), nullptr);
       EXPECT_EQ(ErrorLines(log), 0u);
       const std::vector<std::string> argv = CommandLineOf(ServicePid());
       EXPECT_EQ(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()),
                 std::vector<std::string>{"a"});
     }},
    {"ProxyWithoutPort",
     {"a", "--http-proxy", "http://teacher:pw-7q@127.0.0.1"},
     true,
     [](Application*, const vell_test::ScopedLogCapture& log, const std::vector<int>&) {
       const auto failed = log.Matching("failed to start http proxy manager");
       ASSERT_EQ(failed.size(), 1u);
       EXPECT_EQ(failed[0].severity, LOG_ERROR);
       const std::vector<std::string> argv = CommandLineOf(ServicePid());
       EXPECT_EQ(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()),
                 std::vector<std::string>{"a"});
       EXPECT_EQ(log.Count("--http-proxy http://teacher@127.0.0.1 "), 1u);
       for (const vell_test::CapturedLine& line : log.Lines())
         EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
     }},
    {"EmulatedLossDocument",
     {"--enable emulated loss document"},
     true,
     [](Application* app, const vell_test::ScopedLogCapture& log, const std::vector<int>&) {
       unsetenv(Application::kEmulatedLossDocumentVariable);
       EXPECT_TRUE(app->IsEmulatedLossDocumentEnabled());
       EXPECT_FALSE(app->IsSavePatrolImageEnabled());
       EXPECT_EQ(log.Count("unregistered arguments"), 0u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Options,
                         StartOptionTest,
                         testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& info) {
                           return std::string(info.param.name);
                         });

// The option `version` in a child process whose standard output is `output` (a pipe's or a
// file's writing end), or closed when `output` is -1; the child's wait status. A child that
// goes on with the start exits with 42 when the start succeeded and the service runs.
constexpr int kStartedExit = 42;

int RunVersionChild(int output) {
  const pid_t child = fork();
  if (child == 0) {
    if (output >= 0) {
      dup2(output, STDOUT_FILENO);
      close(output);
    } else {
      close(STDOUT_FILENO);
    }
    AtExitManager exit_manager;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static vell_test::HostArguments copy = vell_test::MakeArguments({"--version"});
    Application app(copy.argc, copy.argv, "PEnDrakel", "vell.ui", true);
    const bool started = app.Init(ServiceFolder(), kEcoIdleTicks);
    _exit(started && ServicePid() > 0 ? kStartedExit : 1);
  }
  if (output >= 0)
    close(output);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(ApplicationVersionTest, PrintsToAPipeAndExitsBeforeAnyService) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  // The text is far below the pipe's capacity, so the child never waits for the reader.
  const int status = RunVersionChild(pipe_ends[1]);
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(pipe_ends[0], buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text, Application::VersionText());
  EXPECT_TRUE(std::regex_match(text, std::regex("\n   version: v0\\.9\\.1774\n"
                                                "build time: [0-9/:-]{19}\n"
                                                "    branch: [^\n]+\n"
                                                " commit id: [^\n]+\n")))
      << text;
  EXPECT_EQ(ServicePid(), 0) << "no service was started";
}

TEST(ApplicationVersionTest, PrintsToARegularFile) {
  const std::string path = vell_test::IsolationRoot() + "/version.txt";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  const int status = RunVersionChild(file);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string text;
  ASSERT_TRUE(vell_test::ReadWhole(path, &text));
  EXPECT_EQ(text, Application::VersionText());
  EXPECT_EQ(ServicePid(), 0);
}

TEST(ApplicationVersionTest, WithStandardOutputClosedItIsIgnored) {
  const int status = RunVersionChild(-1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kStartedExit);
}

// Mode 1 with a host message handler: Uninit and the destructor take down what the start set.
std::vector<std::string>* g_host_messages = nullptr;
void HostHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (g_host_messages)
    g_host_messages->push_back(message.toStdString());
}

TEST(ApplicationShutdownTest, UninitThenTheDestructorUndoTheStart) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture log;
  std::vector<std::string> host_messages;
  g_host_messages = &host_messages;
  QApplication* host = vell_test::MakeHostApplication({});
  qInstallMessageHandler(&HostHandler);
  static vell_test::HostArguments copy = vell_test::MakeArguments({});
  auto app = std::make_unique<Application>(copy.argc, copy.argv, "PEnDrakel", "vell.ui", false);
  ASSERT_TRUE(app->Init(ServiceFolder(), kEcoIdleTicks));
  EXPECT_EQ(qApp->styleSheet(), JoinedStyleSheets()) << "the host's style sheet is replaced";
  const pid_t service = ServicePid();
  ASSERT_GT(service, 0);
  ASSERT_NE(vell_app::ZAppInterface::Instance(), nullptr);
  EXPECT_EQ(QCoreApplication::translate("vell_ui", "Stop capture"), QStringLiteral("停止采集"));

  app->Uninit();
  EXPECT_EQ(vell_app::ZAppInterface::Instance(), nullptr);
  EXPECT_TRUE(vell_test::WaitUntilGone(service)) << "the service ends with the facade";
  EXPECT_EQ(QCoreApplication::translate("vell_ui", "Stop capture"), "Stop capture");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
  const size_t lines_after_uninit = log.Lines().size();

  app->Release();
  app.reset();
  EXPECT_EQ(Application::Instance(), nullptr);
  EXPECT_EQ(QCoreApplication::instance(), host);
  EXPECT_EQ(log.Lines().size(), lines_after_uninit) << "the facade went once";
  EXPECT_EQ(qInstallMessageHandler(nullptr), &HostHandler) << "the host's handler is current";
  qInstallMessageHandler(&HostHandler);
  qWarning("after the library");
  EXPECT_EQ(host_messages.back(), "after the library");
  g_host_messages = nullptr;
  qInstallMessageHandler(nullptr);
}

}  // namespace
}  // namespace vell
