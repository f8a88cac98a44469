// Writes a short text report when the process dies of a fatal signal.
//
//   vell::CrashReportHandler crash_handler(QStringLiteral("$HOME/.local/share/app/exceptionlog"));
//
// The constructor expands `$VAR` and `${VAR}` in the folder text (an unset variable reads as
// empty), drops one trailing separator, creates the folder with its parents and installs
// handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that run on an alternate stack of
// their own. When one of those signals arrives, the handler writes "crash-<pid>-<epoch>.txt" into
// the folder (signal, code, fault address, pid, thread id, time, library version and the
// backtrace; never the arguments or the environment, which may hold passwords), puts back the
// action that was installed before it and hands the signal on: a fault the kernel raised returns
// so that the instruction faults again under the previous action, with the original address;
// any other signal is raised again. The exit status of the process therefore stays the signal's.
//
// A folder that cannot be made leaves crashes unreported; the handlers are installed anyway, so
// a previous action still gets its signal. The alternate stack covers the constructing thread
// only: a stack overflow on any other thread is not reported.
//
// One handler is active per process: a second one constructed while another lives installs
// nothing (WARNING line). Construct and destroy on the same thread; the destructor puts back
// every previous action and the previous alternate stack.
#ifndef SDK_SRC_BASE_CRASH_REPORT_HANDLER_H_
#define SDK_SRC_BASE_CRASH_REPORT_HANDLER_H_

#include <signal.h>

#include <QString>

namespace vell {

class CrashReportHandler {
 public:
  explicit CrashReportHandler(const QString& folder);
  ~CrashReportHandler();

  CrashReportHandler(const CrashReportHandler&) = delete;
  CrashReportHandler& operator=(const CrashReportHandler&) = delete;

  // The folder after expansion, as the reports use it.
  const QString& folder() const { return folder_; }
  // True when this object's handlers are installed.
  bool installed() const { return installed_; }
  // True when the folder exists (or was made) and fits the report path buffer.
  bool folder_usable() const { return folder_usable_; }

  // `$VAR` / `${VAR}` expanded from the environment, then one trailing '/' or '\' dropped.
  static QString ExpandFolder(const QString& folder);

 private:
  QString folder_;
  bool installed_ = false;
  bool folder_usable_ = false;
  void* alt_stack_ = nullptr;
  stack_t previous_stack_{};
};

}  // namespace vell

#endif  // SDK_SRC_BASE_CRASH_REPORT_HANDLER_H_
