// The stored application identity and the application folder tree built from it.
//
//   AppInfo{2, "PEnDrakel", "vell.ui", "0.9.1774"}.Apply();
//   QString log_folder = AppPaths::Folders().log;   // ".../PEnDrakel/vell.ui/log/"
//
// The tree sits in the application-data folder: $APPDATA when it names a folder that exists or
// can be made as one new folder; otherwise the XDG data home (made with its parents when
// missing); only when that fails too, the system's temporary folder. Every path ends in "/"
// and is empty until an identity was accepted.
//
// SetAppInfo runs on the Qt main thread during start-up; the getters may be called from any
// thread (the log cleaner reads the folders from its own).
#ifndef SDK_APP_BASE_APP_PATHS_H_
#define SDK_APP_BASE_APP_PATHS_H_

#include <QString>

#include "app_base/app_info.h"

namespace vell_app {

struct AppFolders {
  QString organisation;  // <application data>/<organisation>/
  QString application;   // <organisation folder><application>/
  QString log;           // <application folder>log/
  QString dump;          // <application folder>dumpcore/
  QString monitor;       // <application folder>monitor/
  QString version;       // <application folder>version/
  QString data;          // <application folder>data/
};

class AppPaths {
 public:
  AppPaths() = delete;

  // Clears the stored identity, then accepts `info` when its kind is not 0 and its
  // organisation, application and version are not blank: stores it, computes the folders and
  // creates the application folder and the five below it. A rejected identity leaves the
  // folders as they were.
  static void SetAppInfo(const AppInfo& info);

  // The last accepted identity (kind 0 and empty texts when none, or after a rejection).
  static AppInfo GetAppInfo();

  static AppFolders Folders();

  // The folder the tree is built in, by the rule above (writes the Qt messages of the
  // fallbacks).
  static QString ApplicationDataFolder();
};

}  // namespace vell_app

#endif  // SDK_APP_BASE_APP_PATHS_H_
