/*
 * Starts and stops the process around one global object. The constructor puts the Qt application
 * object in place and creates the app-base facade; Init then runs the start-up steps in order, and
 * only a refused command line or a failed facade start makes it return false. The command-line
 * parser is the state the steps share: ParseCommandLine fills it, InitAppInterface takes the
 * service arguments and the proxy from it, and the option readers query it later. Uninit and the
 * destructor overlap on purpose, so teardown works whether or not Uninit ran first.
 */
#include "application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "app_base/app_info.h"
#include "app_base/z_base_logger.h"
#include "base/build_stamp.h"
#include "base/crash_report_handler.h"
#include "base/dir_manager.h"
#include "base/logging.h"
#include "base/meta_types.h"
#include "base/ui_thread.h"
#include "base/utils.h"
#include "base/version_manager.h"
#include "proxy/http_proxy_manager.h"
#include "view/base/ui_config.h"
#include "view/base/z_style_manager.h"

namespace vell {

namespace {

// The option names the readers below use.
constexpr char kCidOption[] = "cid";
constexpr char kStandaloneOption[] = "standalone";
constexpr char kDetectDeviceTimeOption[] = "detect-device-time";
constexpr char kVersionOption[] = "version";
constexpr char kDeviceModeOption[] = "device-mode";
constexpr char kShowDocumentDebugOption[] = "enable-show-document-debug";
constexpr char kShowFolderDebugOption[] = "enable-show-folder-debug";
constexpr char kShowItemDeviceColorOption[] = "enable-show-item-device-color";
constexpr char kSoundPlayOption[] = "enable-sound-play-when-device-state-changed";
constexpr char kSavePatrolImageOption[] = "enable-save-patrol-image";
constexpr char kExamPaperOption[] = "enable-exam-paper-recognize-standalone";
constexpr char kHttpProxyOption[] = "http-proxy";
constexpr char kEmulatedLossDocumentOption[] = "enable emulated loss document";

// Has no trailing slash; LoadTranslations adds "/" and the catalogue name.
constexpr char kLanguagePrefix[] = ":/languages";
// Spelled with an underscore, unlike the library's own option "http-proxy": this is the form
// handed on to the facade's Initialize.
constexpr char kServiceProxyArgument[] = "--http_proxy=";

// One row of the option table. A null pointer makes ParseCommandLine skip the matching setter, and
// for Qt it is the value name that turns a flag into an option that takes a value.
struct OptionDefinition {
  const char* name;
  const char* description;
  const char* value_name;     // null: a flag
  const char* default_value;  // null: none
};

// Every option of the library's command line, in the order of registration.
const OptionDefinition kOptions[] = {
    {kCidOption, "caller CID for vell", "caller ID", nullptr},
    {"pos", "set position for main view of vell client", "position", nullptr},
    {"size", "set size for main view of vell client", "size", nullptr},
    {"show", "show vell in options. 1 for show, 2 for hide, 3 for close", "show", nullptr},
    {"master", "master is a default value to run CLI mode", nullptr, nullptr},
    {"slave", "slave is a value for run view mode", nullptr, nullptr},
    {"subject", "specific the subject", "subject", nullptr},
    {kStandaloneOption, "make pilot be standalone", nullptr, nullptr},
    {"ocr-standalone", "make mirt be standalone", nullptr, nullptr},
    {"load-previous-test", "load previous test", nullptr, nullptr},
    {"disable-capture-all-limit", "disable capture all limit", nullptr, nullptr},
    {"autotest", "enable auto test", nullptr, nullptr},
    {"disable-auto-close-devices-view", "disable auto close devices view", nullptr, nullptr},
    {kDetectDeviceTimeOption, "detect device time", "detect-device-time", nullptr},
    {"enable-save-split-ocr-items", "enable save split ocr items", nullptr, nullptr},
    {"enable-save-merged-items", "enable save merged ocr items", nullptr, nullptr},
    {"enable-save-ocr-engine-response", "enable save ocr engine response image", nullptr, nullptr},
    {"disable-auto-switch-to-statistics-view", "disable auto switch to statistics view", nullptr,
     nullptr},
    {"disable-devices-view", "disable to show devices view", nullptr, nullptr},
    {kVersionOption, "output version", nullptr, nullptr},
    {kDeviceModeOption, "device mode", "device mode", "0"},
    {kShowDocumentDebugOption, "enable show document debug", nullptr, nullptr},
    {kShowFolderDebugOption, "enable show folder debug", nullptr, nullptr},
    {kShowItemDeviceColorOption, "enable show item device color", nullptr, nullptr},
    {kSoundPlayOption, "enable sound play when device state changed", nullptr, nullptr},
    {"enable-delayed-capture-document", "enable delayed capture document", nullptr, nullptr},
    {kSavePatrolImageOption, "enable save patrol image", nullptr, nullptr},
    {kExamPaperOption, "enable exam paper recognize standalone", nullptr, nullptr},
    {"enable-debug-mode", "enable debug mode", nullptr, nullptr},
    {"enable-show-promotion-dialog", "enable show promotion dialog", nullptr, nullptr},
    {"debug-mode-capture-all-delay-time", "debug mode capture all delay time",
     "debug-mode-capture-all-delay-time", "3000"},
    {"enable-zoom-folder-item", "enable zoom folder item", nullptr, nullptr},
    {"enable-ocr-debug", "enable ocr debug", nullptr, nullptr},
    {kHttpProxyOption, "http proxy", "http-proxy", nullptr},
    // Registered by its name alone: it matches only "--enable emulated loss document" given as
    // one argument.
    {kEmulatedLossDocumentOption, nullptr, nullptr, nullptr},
};

// Does not own the object. It is null until the first constructor runs and always names the newest
// Application.
Application* g_instance = nullptr;

// The process's application object. Replaced by a new Application (the old content released
// after the replacement); otherwise kept until the process ends: the library's own
// QApplication must not be destroyed while statics are torn down, and a host's object is held
// with a deleter that does nothing.
std::shared_ptr<QCoreApplication>& ApplicationHolder() {
  // The shared_ptr itself lives on the heap and is not freed, so no static destructor can drop the
  // last reference at exit.
  static auto* holder = new std::shared_ptr<QCoreApplication>();
  return *holder;
}

// Returned by reference, so the setter assigns through it and InitAppInterface reads the same
// object. Being a function-local static, it exists even when a static initialiser elsewhere
// registers the hook first.
std::function<void()>& DeviceManagerStartHook() {
  static auto* hook = new std::function<void()>();
  return *hook;
}

// Whether the application object carries a name the host chose: Qt fills the application
// name in from the program file when nobody set one.
bool HasOwnApplicationName(const QCoreApplication* app) {
  // A program started as "/opt/bin/viewer" gets the default name "viewer", which equals the file
  // name and so counts as not chosen. A host that deliberately picked its own file name is
  // therefore treated the same way. With no arguments there is nothing to compare, and a non-empty
  // name counts as chosen.
  const QString name = QCoreApplication::applicationName();
  if (name.isEmpty())
    return false;
  const QStringList arguments = app->arguments();
  return arguments.isEmpty() || name != QFileInfo(arguments.first()).fileName();
}

// C-library atoi: leading blanks, an optional sign, digits up to the first other character.
bool VariableIsOne(const char* variable) {
  // The null test must come first, since atoi may not be given a null pointer. "1" and " +1x" read
  // as 1 and switch on; "true" reads as 0 and "10" as 10, so both leave the switch off.
  const char* text = std::getenv(variable);
  return text && std::atoi(text) == 1;
}

// "user:password@" in the authority of a proxy address becomes "user@".
QString WithoutPassword(const QString& url) {
  const int scheme_end = url.indexOf(QLatin1String("://"));
  const int authority_start = scheme_end >= 0 ? scheme_end + 3 : 0;
  int authority_end = url.size();
  for (const QChar end : {QChar('/'), QChar('?'), QChar('#')}) {
    const int at = url.indexOf(end, authority_start);
    if (at >= 0 && at < authority_end)
      authority_end = at;
  }
  // Besides covering an empty authority, this keeps the start position of the backward search
  // below from becoming -1, which Qt would take as the last character of the string.
  if (authority_end <= authority_start)
    return url;
  // The last at sign ends the user information, so a password that contains one goes completely:
  // "u:a@b@h" becomes "u@h".
  const int at_sign = url.lastIndexOf(QChar('@'), authority_end - 1);
  if (at_sign < authority_start)
    return url;
  // The first colon separates user from password. One found after the at sign belongs to the port,
  // so "ann@host:80" comes back unchanged.
  const int colon = url.indexOf(QChar(':'), authority_start);
  if (colon < 0 || colon > at_sign)
    return url;
  return url.left(colon) + url.mid(at_sign);
}

// The version lines, labels right-aligned in eleven characters.
std::vector<std::string> VersionLines() {
  // The padding is part of the literals: three blanks and "version:" make eleven characters, as
  // "build time:" does alone. Init logs these lines and VersionText prints them, so both show the
  // same text.
  return {std::string("   version: v") + kVersionText, std::string("build time: ") + kBuildTime,
          std::string("    branch: ") + kBuildBranch, std::string(" commit id: ") + kBuildCommit};
}

// Standard output stands for the parent console when it is a terminal, a pipe or a regular
// file. Anything else on descriptor 1 (nothing, or a descriptor that took the number after
// standard output was closed) does not.
bool StandardOutputIsConsole() {
  // fstat fails when descriptor 1 is closed. The character-device test below also accepts
  // /dev/null, so output redirected there counts as a console.
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0)
    return false;
  return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISREG(status.st_mode);
}

}  // namespace

Application::Application(int& argc,
                         char** argv,
                         const QString& organisation_name,
                         const QString& application_name,
                         bool own_application)
    : organisation_name_(organisation_name),
      application_name_(application_name),
      own_application_(own_application) {
  // Set before the other steps, so code they call can already reach this object through
  // Instance().
  g_instance = this;

  std::shared_ptr<QCoreApplication> previous;
  if (own_application) {
    previous = std::exchange(ApplicationHolder(),
                             std::shared_ptr<QCoreApplication>(new QApplication(argc, argv)));
  } else {
    // If the host has no application object yet, the holder gets a null pointer and tests false,
    // which is what makes Exec return -1.
    previous = std::exchange(
        ApplicationHolder(),
        std::shared_ptr<QCoreApplication>(QCoreApplication::instance(), [](QCoreApplication*) {}));
  }
  previous.reset();

  UIThread::Instance();

  // An empty organisation name means nobody set one. The application name needs the longer check
  // in HasOwnApplicationName because Qt supplies a default for it.
  if (!organisation_name_.isEmpty() && QCoreApplication::organizationName().isEmpty())
    QCoreApplication::setOrganizationName(organisation_name_);
  if (!application_name_.isEmpty() && !HasOwnApplicationName(QCoreApplication::instance()))
    QCoreApplication::setApplicationName(application_name_);

  // The facade must exist before Init, which configures and starts it through Instance().
  if (!vell_app::ZAppInterface::Create()) {
    LOG(ERROR) << "failed to create ZAppInterface instance";
    throw std::runtime_error("failed to create ZAppInterface instance");
  }
}

// The translators leave Qt's list before they are deleted, and pending events are handled while
// the facade still exists. After Uninit the first steps simply run again: removing a translator
// that is no longer installed does nothing.
Application::~Application() {
  RemoveTranslators();
  // A host may have destroyed its application object before this one, so its existence is checked
  // first.
  if (QCoreApplication::instance())
    QCoreApplication::processEvents();
  vell_app::ZAppInterface::Destroy();
  vell_app::ShutdownLogger();
  delete qt_translator_;
  qt_translator_ = nullptr;
  delete app_translator_;
  app_translator_ = nullptr;
  // Released after the facade and the logger, so the crash handler exists throughout their
  // teardown.
  crash_handler_.reset();
  // A newer Application may have taken over the pointer; it must not be cleared by the older one's
  // destruction.
  if (g_instance == this)
    g_instance = nullptr;
}

Application* Application::Instance() {
  return g_instance;
}

QString Application::ModuleDirectory() {
  const std::wstring file = ModulePath();
  if (file.empty())
    return QString();
  return QFileInfo(QString::fromStdWString(file)).absolutePath();
}

// Replaces any earlier hook and takes no lock, so it has to be called before Init reads it. The
// hook stays registered after it has run, and another InitAppInterface would call it again.
void Application::SetDeviceManagerStartHook(std::function<void()> hook) {
  DeviceManagerStartHook() = std::move(hook);
}

bool Application::Init(const QString& service_directory, const int64_t& eco_idle_time) {
  VersionManager::Instance()->Init();
  RegisterMetaTypes();

  vell_app::AppInfo{2, organisation_name_, application_name_, kVersionText}.Apply();
  vell_app::InitLogger(2, 1);

  // Logged from the raw list before parsing, so a command line that is refused below is still on
  // record. ArgumentsForLog drops the proxy password first.
  LOG(INFO) << "command line arguments "
            << ArgumentsForLog(QCoreApplication::arguments()).toStdString();

  // Must precede InitAppInterface, which reads the parser. With the version option and a usable
  // standard output this call does not return.
  if (!ParseCommandLine()) {
    LOG(ERROR) << "parse command line failed";
    return false;
  }

  for (const std::string& line : VersionLines())
    LOG(INFO) << line;

  SetCrashDumpDirectory();

  // A missing library catalogue costs only a warning: the interface then shows its source strings.
  if (!LoadTranslations())
    LOG(WARNING) << "Load translation files failed";

  LoadFonts();

  ZStyleManager::Instance()->LoadStyleSheets();

  if (!InitAppInterface(service_directory)) {
    LOG(ERROR) << "Failed to initialize ZAppInstance";
    return false;
  }

  // Reached only once the facade has started; after a false return neither the directories nor the
  // idle time have been set up here.
  DirManager::Instance()->Initialize();
  UIConfig::Instance()->SetEcoIdleTime(eco_idle_time);
  return true;
}

int Application::Exec() {
  // Tests the library's own holder, not Qt's instance pointer, so the result is -1 until an
  // Application has been constructed.
  if (!ApplicationHolder())
    return -1;
  return QApplication::exec();
}

// Ends the services but keeps this object usable: Instance() still returns it, the option readers
// still answer, and the translators and crash handler wait for the destructor.
void Application::Uninit() {
  RemoveTranslators();
  if (QCoreApplication::instance())
    QCoreApplication::processEvents();
  vell_app::ZAppInterface::Destroy();
  vell_app::ShutdownLogger();
}

void Application::Release() {
  vell_app::StopLogger();
}

bool Application::ParseCommandLine() {
  // Qt refuses an option name that is already registered, so a repeated call skips the table and
  // only parses again.
  if (!options_registered_) {
    for (const OptionDefinition& definition : kOptions) {
      QCommandLineOption option(QString::fromLatin1(definition.name));
      if (definition.description)
        option.setDescription(QString::fromLatin1(definition.description));
      if (definition.value_name)
        option.setValueName(QString::fromLatin1(definition.value_name));
      if (definition.default_value)
        option.setDefaultValue(QString::fromLatin1(definition.default_value));
      parser_.addOption(option);
    }
    options_registered_ = true;
  }

  // parse() reports a problem and returns, whereas process() would end the program. Unknown
  // options are only logged, because a host's own arguments arrive in the same list.
  if (!parser_.parse(QCoreApplication::arguments())) {
    std::string unknown;
    for (const QString& name : parser_.unknownOptionNames())
      unknown += name.toStdString() + " ";
    LOG(WARNING) << "detect command line has unregistered arguments " << unknown;
  }

  // The process ends without running static destructors: the library's threads may be alive
  // already.
  if (parser_.isSet(kVersionOption) && StandardOutputIsConsole()) {
    // Written straight to the descriptor because _exit does not flush stdio or stream buffers.
    const std::string text = VersionText();
    size_t written = 0;
    while (written < text.size()) {
      // A pipe may accept only part of the text, so the loop continues from what was taken. An
      // interrupted call is repeated; any other error, or a zero result, gives up on the rest and
      // the process still exits with 0.
      const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      written += static_cast<size_t>(n);
    }
    _exit(0);
  }

  // Only an option given without content is refused, such as "--cid="; leaving the option out
  // altogether is accepted.
  if (parser_.isSet(kCidOption) && parser_.value(kCidOption).isEmpty()) {
    LOG(INFO) << "invalid application caller ID";
    return false;
  }
  return true;
}

bool Application::LoadTranslations() {
  // The language number is 0, which selects Chinese.
  const QString language = QStringLiteral("zh_CN");
  // Taken out of Qt's list before the deletes below, so Qt never holds a pointer to a freed
  // translator and the method can be called again.
  RemoveTranslators();
  delete qt_translator_;
  qt_translator_ = nullptr;
  delete app_translator_;
  app_translator_ = nullptr;

  // Kept in a local until loading succeeds, so the member is either null or an installed
  // translator. A missing Qt catalogue does not affect the result.
  auto* qt_translator = new QTranslator();
  if (qt_translator->load(QString::fromLatin1(kLanguagePrefix) + "/qt_" + language)) {
    qt_translator_ = qt_translator;
    QCoreApplication::installTranslator(qt_translator_);
  } else {
    delete qt_translator;
  }

  // Installed after the Qt catalogue because Qt searches the latest translator first, so the
  // library's texts win. The file name uses the name given to the constructor, even if the host
  // kept its own: "vell.ui" gives ":/languages/vell.ui_zh_CN".
  auto* app_translator = new QTranslator();
  if (app_translator->load(QString::fromLatin1(kLanguagePrefix) + "/" + application_name_ + "_" +
                           language)) {
    app_translator_ = app_translator;
    QCoreApplication::installTranslator(app_translator_);
    return true;
  }
  delete app_translator;
  return false;
}

bool Application::LoadFonts(const QString& folder) {
  const QString path = folder.isEmpty() ? ModuleDirectory() + "/resource/font/" : folder;
  const QDir directory(path);
  // Symbolic links are skipped, and the pattern ignores case, so "A.OTF" matches too. A folder
  // that does not exist yields an empty list, and the loop does nothing.
  const QFileInfoList files = directory.entryInfoList(
      {QStringLiteral("*.otf")}, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
      QDir::Unsorted);
  // The font database needs a GUI application object; a host's plain QCoreApplication has none.
  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  for (const QFileInfo& file : files) {
    // The GUI test comes first so that the font database is not touched without a GUI application
    // object. A negative id means the file was refused.
    if (!gui || QFontDatabase::addApplicationFont(file.absoluteFilePath()) < 0)
      LOG(ERROR) << "font load failed, name " << file.fileName().toLocal8Bit().toStdString();
  }
  return true;
}

void Application::SetCrashDumpDirectory() {
  // Qt builds this location from the organisation and application names, so the names must be
  // settled before this step; the constructor does that.
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/exceptionlog";
  QDir().mkpath(folder);
  crash_dump_directory_ = folder;
  // Dropped before the new handler is built. Assignment alone would construct the second one while
  // the first was still active.
  crash_handler_.reset();
  crash_handler_ = std::make_unique<CrashReportHandler>(folder);
}

bool Application::InitAppInterface(const QString& service_directory) {
  const bool standalone = parser_.isSet(kStandaloneOption);

  // Positional arguments are joined with single blanks, so "a" and "b" become "a b". The proxy
  // argument, if there is one, follows them.
  std::string arguments;
  for (const QString& positional : parser_.positionalArguments()) {
    if (!arguments.empty())
      arguments += ' ';
    arguments += positional.toLocal8Bit().toStdString();
  }

  // A default QUrl is invalid, so an absent or empty option skips the whole proxy branch.
  QUrl proxy;
  if (parser_.isSet(kHttpProxyOption) && !parser_.value(kHttpProxyOption).isEmpty())
    proxy = QUrl(parser_.value(kHttpProxyOption), QUrl::TolerantMode);
  if (proxy.isValid()) {
    // The parts are passed decoded, so "%40" in a password arrives as "@". The port is -1 when the
    // address names none.
    const bool started = HttpProxyManager::Instance()->Start(
        proxy.host(QUrl::FullyDecoded).toStdString(), proxy.port(-1),
        proxy.userName(QUrl::FullyDecoded).toStdString(),
        proxy.password(QUrl::FullyDecoded).toStdString());
    if (started) {
      if (!arguments.empty())
        arguments += ' ';
      // Added only after the proxy manager has started. If it fails, the service is started
      // without a proxy argument and start-up goes on.
      arguments += kServiceProxyArgument + proxy.toString().toStdString();
    } else {
      LOG(ERROR) << "failed to start http proxy manager";
    }
  }

  // The device manager lives above the core; its part registers the start.
  if (const std::function<void()>& start_device_manager = DeviceManagerStartHook())
    start_device_manager();

  // Set before Initialize so that the sink is already in place while the service starts.
  vell_app::ZAppInterface::SetLogSink(&LogSinkForwarder);

  vell_app::ZAppInterface* app = vell_app::ZAppInterface::Instance();
  // A null facade is turned into an error code, so both kinds of failure take the same branch
  // below.
  const int error =
      app ? app->Initialize(service_directory.toLocal8Bit().toStdString(), standalone, arguments)
          : static_cast<int>(pilot::kErrorNotConnected);
  if (error != 0) {
    LOG(ERROR) << "failed to Initialize ZAppInterface instance with error " << error;
    return false;
  }

  // isSet is false when only the registered default "0" applies, so the mode is left alone unless
  // the option was given. Text that is no number reads as 0 and selects mode 0; a value such as 7
  // is ignored, which keeps the cast within 0 to 3.
  if (parser_.isSet(kDeviceModeOption)) {
    const int mode = parser_.value(kDeviceModeOption).toInt();
    if (mode >= 0 && mode <= 3)
      UIConfig::Instance()->SetDeviceMode(static_cast<pilot::DeviceMode>(mode));
  }
  return true;
}

int Application::DetectDeviceTime() const {
  if (!parser_.isSet(kDetectDeviceTimeOption))
    return kDefaultDetectDeviceTime;
  // The number is passed on without a range check, so "--detect-device-time=-5" yields -5.
  return parser_.value(kDetectDeviceTimeOption).toInt();
}

bool Application::IsShowDocumentDebugEnabled() const {
  return IsSwitchEnabled(kShowDocumentDebugOption, kShowDocumentDebugVariable);
}

bool Application::IsShowFolderDebugEnabled() const {
  return IsSwitchEnabled(kShowFolderDebugOption, kShowFolderDebugVariable);
}

bool Application::IsShowItemDeviceColorEnabled() const {
  return IsSwitchEnabled(kShowItemDeviceColorOption, kShowItemDeviceColorVariable);
}

bool Application::IsEmulatedLossDocumentEnabled() const {
  return IsSwitchEnabled(kEmulatedLossDocumentOption, kEmulatedLossDocumentVariable);
}

bool Application::IsSavePatrolImageEnabled() const {
  return IsSwitchEnabled(kSavePatrolImageOption, kSavePatrolImageVariable);
}

bool Application::IsSoundPlayWhenDeviceStateChangedEnabled() const {
  return IsSwitchEnabled(kSoundPlayOption, kSoundPlayWhenDeviceStateChangedVariable);
}

bool Application::IsExamPaperRecognizeStandaloneEnabled() const {
  // Has no environment variable beside it, unlike the debug switches above; only the command line
  // turns it on.
  return parser_.isSet(kExamPaperOption);
}

std::string Application::VersionText() {
  std::string text = "\n";
  for (const std::string& line : VersionLines())
    text += line + "\n";
  return text;
}

QString Application::ArgumentsForLog(const QStringList& arguments) {
  const QString option = QStringLiteral("--") + kHttpProxyOption;
  const QString option_with_value = option + "=";
  QString line;
  bool next_is_proxy = false;
  for (const QString& argument : arguments) {
    // Checked before the other cases because the element after the bare option is its value,
    // whatever it looks like.
    if (next_is_proxy) {
      line += WithoutPassword(argument);
      next_is_proxy = false;
    } else if (argument.startsWith(option_with_value)) {
      line += option_with_value + WithoutPassword(argument.mid(option_with_value.size()));
    } else {
      line += argument;
      next_is_proxy = argument == option;
    }
    line += ' ';
  }
  return line;
}

bool Application::IsSwitchEnabled(const QString& option, const char* variable) const {
  // Either source is enough: setting the variable to 0 does not switch off an option given on the
  // command line.
  return parser_.isSet(option) || VariableIsOne(variable);
}

// Only uninstalls. The pointers stay set and the objects stay owned here, so a caller that deletes
// them must also reset them to null.
void Application::RemoveTranslators() {
  if (qt_translator_)
    QCoreApplication::removeTranslator(qt_translator_);
  if (app_translator_)
    QCoreApplication::removeTranslator(app_translator_);
}

}  // namespace vell
