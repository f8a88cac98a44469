// The app-base logger: a Qt message handler that marks Qt's own messages with their source
// location, and the start of the log-folder cleaner.
//
//   InitLogger(2, 1);   // start-up, after AppInfo::Apply()
//   ...
//   ShutdownLogger();   // shut-down
//
// The handler turns a message with a known source file and line into "[file.cpp:42] text"
// and passes it on, with its type and context, to the handler it replaced (so a host's own
// handler keeps receiving everything). ShutdownLogger puts that handler back only while ours
// is the current one; a handler installed after ours stays current, and ours stays in its
// chain and keeps forwarding. No file is written here: the library's own log lines go to the
// host through the log sink.
//
// InitLogger, ShutdownLogger and StopLogger run on the Qt main thread (the cleaner object they
// start lives there). The handler runs on whatever thread produced the message. The logger's
// state lives until the process ends, because the handler may be called during exit.
#ifndef SDK_APP_BASE_Z_BASE_LOGGER_H_
#define SDK_APP_BASE_Z_BASE_LOGGER_H_

#include <QtGlobal>

#include <atomic>

namespace vell_app {

class ZBaseLogger {
 public:
  // Level after start and after shut-down (the old numbering: 0 OFF, 1 DEBUG, 2 INFO, ...).
  static constexpr int kDefaultLevel = 2;

  static ZBaseLogger* Instance();

  ZBaseLogger(const ZBaseLogger&) = delete;
  ZBaseLogger& operator=(const ZBaseLogger&) = delete;

  // Shuts down, stores the level (1 when the debug switch is on), starts one cleaner and
  // installs the message handler. `variant` chose a file back end this system does not have.
  void Init(int level, int variant);
  // Puts the replaced handler back while ours is current; the level becomes 2.
  void Shutdown();

  int Level() const { return level_.load(); }
  bool Debug() const { return debug_.load(); }
  void SetDebug(bool debug) { debug_.store(debug); }

  // The installed Qt message handler.
  static void MessageHandler(QtMsgType type,
                             const QMessageLogContext& context,
                             const QString& message);

 private:
  ZBaseLogger() = default;

  std::atomic<int> level_{kDefaultLevel};
  std::atomic<bool> debug_{false};
  // The handler ours replaced; null until the first install.
  std::atomic<QtMessageHandler> previous_{nullptr};
  // Whether ours is reachable: installed and not taken out by Shutdown (it may sit inside a
  // handler that was installed after it).
  bool in_chain_ = false;
};

void InitLogger(int level, int variant);
void ShutdownLogger();
void StopLogger();

}  // namespace vell_app

#endif  // SDK_APP_BASE_Z_BASE_LOGGER_H_
