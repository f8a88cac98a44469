// The library's application object: it owns or adopts the process's QApplication, brings the
// library up in a fixed order (version identity, app-base layer and logger, command line,
// version lines, crash folder, translations, fonts, style sheets, the app-base facade with the
// device service client and the proxy tunnel) and answers the command-line options and debug
// switches for the rest of the library.
//
//   static int argc = ...; static char** argv = ...;    // live until the process ends
//   auto app = std::make_shared<vell::Application>(argc, argv, "PEnDrakel", "vell.ui", true);
//   if (!app->Init(service_folder, eco_idle_ticks)) ...   // report the failed start
//   int detect = vell::Application::Instance()->DetectDeviceTime();
//   ...
//   app->Uninit();    // the view controller's teardown
//   app->Release();   // the Qt-side host, when it lets go of the object
//   app.reset();      // the destructor
//
// One object per process while the library's Qt side runs; Instance() is null before the
// constructor and after the destructor. With `own_application` the object creates the
// QApplication from `argc`/`argv` (both must outlive the process's application object, which
// is kept until the process ends); without it, the host's application object is adopted and
// never deleted. The constructor throws std::runtime_error when the app-base facade cannot be
// made.
//
// Construction, Init, Uninit, Release and destruction run on the Qt main thread. The option
// readers (DetectDeviceTime, the six switches, IsExamPaperRecognizeStandaloneEnabled) may be
// called from any thread once Init has parsed the command line: they only read the parser,
// which does not change after that, and the environment.
//
// Parts above the core reach start-up through hooks, never the reverse: the device manager's
// start is a hook that the upper part registers before Init (SetDeviceManagerStartHook).
#ifndef SDK_SRC_APPLICATION_H_
#define SDK_SRC_APPLICATION_H_

#include <QCommandLineParser>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTranslator;

namespace vell {

class CrashReportHandler;

class Application : public QObject {
  Q_OBJECT

 public:
  // Days of device detection the device views count from when the option is not given.
  static constexpr int kDefaultDetectDeviceTime = 90;

  // The six debug switches: the option, or else the environment variable read as a decimal
  // integer (atoi-style) equal to 1, read again at every call.
  static constexpr char kShowDocumentDebugVariable[] = "PENDRAKEL_VELL_ENABLE_SHOW_DOCUMENT_DEBUG";
  static constexpr char kShowFolderDebugVariable[] = "PENDRAKEL_VELL_ENABLE_SHOW_FOLDER_DEBUG";
  static constexpr char kShowItemDeviceColorVariable[] =
      "PENDRAKEL_VELL_ENABLE_SHOW_ITEM_DEVICE_COLOR";
  static constexpr char kEmulatedLossDocumentVariable[] =
      "PENDRAKEL_VELL_ENABLE_EMULATED_LOSS_DOCUMENT";
  static constexpr char kSavePatrolImageVariable[] = "PENDRAKEL_VELL_ENABLE_SAVE_PATROL_IMAGE";
  static constexpr char kSoundPlayWhenDeviceStateChangedVariable[] =
      "PENDRAKEL_VELL_ENABLE_SOUND_PLAY_WHEN_DEVICE_STATE_CHANGED";

  // `argc` and `argv` are the copies the QApplication keeps when `own_application` is set.
  // Empty names leave the application object's names alone; so do names the host already set.
  Application(int& argc,
              char** argv,
              const QString& organisation_name,
              const QString& application_name,
              bool own_application);
  ~Application() override;

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The object, or null when none exists.
  static Application* Instance();

  // The absolute path of the folder that holds the module (libvell.so, or the program the
  // core is linked into), without a trailing '/'; empty when the module cannot be found.
  // Stateless; any thread.
  static QString ModuleDirectory();

  // The device manager's start, run by InitAppInterface after the proxy and before the
  // facade's log sink and the service start. Registered by the part above the core before
  // Init; empty: nothing is started there. Qt main thread.
  static void SetDeviceManagerStartHook(std::function<void()> hook);

  // The start-up. `service_directory`: the device service's folder (empty: beside the
  // library); `eco_idle_time`: in 100-nanosecond ticks. False when the command line is refused
  // or the facade does not start; what the earlier steps started stays.
  bool Init(const QString& service_directory, const int64_t& eco_idle_time);

  // QApplication::exec(); -1 without an application object.
  int Exec();

  // Translators out, pending events processed once, the facade destroyed, the app-base logger
  // shut down.
  void Uninit();

  // Stops the app-base logging.
  void Release();

  // Steps of Init, public for their tests.
  bool ParseCommandLine();
  bool LoadTranslations();
  // Adds every "*.otf" plain file of `folder` (empty: ModuleDirectory() + "/resource/font/")
  // to the font database; one ERROR line per file that is refused (every file, when the
  // application object is no QGuiApplication). Always true.
  bool LoadFonts(const QString& folder = QString());
  void SetCrashDumpDirectory();
  bool InitAppInterface(const QString& service_directory);

  // 90 without the option `detect-device-time`, else its value as a decimal integer (0 when
  // it is none).
  int DetectDeviceTime() const;
  bool IsShowDocumentDebugEnabled() const;
  bool IsShowFolderDebugEnabled() const;
  bool IsShowItemDeviceColorEnabled() const;
  bool IsEmulatedLossDocumentEnabled() const;
  bool IsSavePatrolImageEnabled() const;
  bool IsSoundPlayWhenDeviceStateChangedEnabled() const;
  // Whether `enable-exam-paper-recognize-standalone` was given; the UI model reads it.
  bool IsExamPaperRecognizeStandaloneEnabled() const;

  // The text the option `version` prints: a line end, then the four version lines, each
  // ending in a line end.
  static std::string VersionText();

  // The argument list as the "command line arguments" line shows it: each element followed
  // by one blank, with the password of an `http-proxy` value left out (both
  // "--http-proxy=URL" and "--http-proxy URL").
  static QString ArgumentsForLog(const QStringList& arguments);

  // Whether this object created the QApplication.
  bool own_application() const { return own_application_; }
  // The crash folder handed to the crash-report kit (empty before SetCrashDumpDirectory).
  QString crash_dump_directory() const { return crash_dump_directory_; }

 private:
  bool IsSwitchEnabled(const QString& option, const char* variable) const;
  void RemoveTranslators();

  QString organisation_name_;
  QString application_name_;
  QTranslator* qt_translator_ = nullptr;
  QTranslator* app_translator_ = nullptr;
  std::unique_ptr<CrashReportHandler> crash_handler_;
  QString crash_dump_directory_;
  QCommandLineParser parser_;
  bool own_application_ = false;
  bool options_registered_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_APPLICATION_H_
