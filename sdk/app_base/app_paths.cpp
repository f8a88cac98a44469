/*
 * Keeps one process-wide identity and the folder paths built from it, with one mutex over both.
 * SetAppInfo clears the identity, checks the new one, works out the paths without the lock and
 * then stores both in one step; the getters hand out copies. The directories are made after that,
 * so a reader can briefly see a path that does not exist yet.
 */
#include "app_base/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include <mutex>

namespace vell_app {
namespace {

struct Stored {
  std::mutex mutex;
  AppInfo info;
  AppFolders folders;
};

// Never destroyed: the log cleaner may still read it while the process exits.
Stored& State() {
  // The local static is initialised once even when several threads get here first.
  static Stored* stored = new Stored();
  return *stored;
}

bool IsBlank(const QString& text) {
  return text.trimmed().isEmpty();
}

}  // namespace

QString AppPaths::ApplicationDataFolder() {
  const QString app_data = QString::fromLocal8Bit(qgetenv("APPDATA"));
  if (!app_data.isEmpty()) {
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(app_data));
    // Only one new folder is made here: a missing parent means the variable is not usable.
    if (QFileInfo(folder).isDir() || QDir().mkdir(folder))
      return folder;
    qDebug("%s", qUtf8Printable(
                     QStringLiteral("create app data dir failed, appDataDir[%1]").arg(folder)));
  }
  const QString data_home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // An absolute path is required because a relative one would depend on the working directory.
  if (!data_home.isEmpty() && QDir::isAbsolutePath(data_home) && QDir().mkpath(data_home))
    return QDir::cleanPath(data_home);
  const QString temp = QDir::tempPath();
  qWarning("%s", qUtf8Printable(QStringLiteral("load appdata is system tmp dir: [%1]").arg(temp)));
  return temp;
}

void AppPaths::SetAppInfo(const AppInfo& info) {
  Stored& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.info = AppInfo();
  }
  // Blank means empty or whitespace; accepted texts go into the paths untrimmed.
  if (info.kind == 0 || IsBlank(info.organisation) || IsBlank(info.application) ||
      IsBlank(info.version)) {
    return;
  }

  // Built in a local first because ApplicationDataFolder touches the disk and may write messages,
  // which would otherwise happen under the lock.
  AppFolders folders;
  folders.organisation = ApplicationDataFolder() + "/" + info.organisation + "/";
  folders.application = folders.organisation + info.application + "/";
  folders.log = folders.application + "log/";
  folders.dump = folders.application + "dumpcore/";
  folders.monitor = folders.application + "monitor/";
  folders.version = folders.application + "version/";
  folders.data = folders.application + "data/";
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.info = info;
    state.folders = folders;
  }

  // A folder that cannot be made is skipped; its users find it missing.
  for (const QString* path : {&folders.application, &folders.log, &folders.dump, &folders.monitor,
                              &folders.version, &folders.data}) {
    // mkpath makes the parents too, so the organisation folder comes with the application folder.
    if (!QFileInfo(*path).isDir())
      QDir().mkpath(*path);
  }
}

AppInfo AppPaths::GetAppInfo() {
  Stored& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.info;
}

AppFolders AppPaths::Folders() {
  Stored& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.folders;
}

}  // namespace vell_app
