// Process and identifier routines of the device service client: starting the service program,
// ending its running copies, and GUID texts.
//
//   std::unique_ptr<vell::platform::ProcessJob> job;
//   if (ZSystemHelper::StartProcess(exe, "7749 --http_proxy=host:3128", environment, &job)) ...
//   ZSystemHelper::KillProcessByName(exe, /*force=*/true);
//
// The argument text is split into argv items here and the program is started directly, never
// through a shell. Log lines show the command line with proxy credentials masked. Stateless; any
// thread may call.
#ifndef SDK_PILOT_CLIENT_SRC_UTIL_ZSYSTEMHELPER_H_
#define SDK_PILOT_CLIENT_SRC_UTIL_ZSYSTEMHELPER_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/process_job.h"

namespace pilot {

class ZSystemHelper {
 public:
  ZSystemHelper() = delete;

  // Starts `executable` with the items of `arguments` and the given environment ("NAME=value"
  // entries) in a job that ends it when the job or this process ends. On failure logs
  // "failed to create process <command line> with error <errno>" and returns false.
  static bool StartProcess(const std::string& executable,
                           const std::string& arguments,
                           const std::vector<std::string>& environment,
                           std::unique_ptr<vell::platform::ProcessJob>* job);

  // Ends every running copy of the program file `executable` that belongs to our user (SIGKILL
  // when `force`), and waits, bounded, until they are gone. Processes that merely share its
  // name are left alone.
  static void KillProcessByName(const std::string& executable, bool force);

  // A new GUID as 32 lower-case hexadecimal digits.
  static std::string CreateGuidString();

  // The argv items of an argument text: blanks and tabs separate items, double quotes group
  // (and are dropped), a backslash before a quote makes it literal (2n backslashes and a quote
  // give n backslashes and a grouping quote), other backslashes are plain characters.
  static std::vector<std::string> SplitArguments(const std::string& arguments);

  // `"executable" arguments` as log lines show it: the user and password of every
  // "--http_proxy=" value become "***".
  static std::string CommandLineForLog(const std::string& executable, const std::string& arguments);
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_UTIL_ZSYSTEMHELPER_H_
