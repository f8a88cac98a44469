/*
 * Cleans the log folder once on its own thread: run() fetches the folder path, then removes
 * surplus dated folders and after them surplus dated files. Both passes sort the matching names by
 * age in a QMap, whose order is ascending, and delete the surplus beyond kKeepCount from the
 * front, oldest first. The constructor and destructor keep the count behind LiveCount().
 */
#include "app_base/remove_expired_log_worker.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include "app_base/app_paths.h"

namespace vell_app {

std::atomic<int> RemoveExpiredLogWorker::live_count_{0};

RemoveExpiredLogWorker::RemoveExpiredLogWorker(FileTime file_time, QObject* parent)
    : QThread(parent), file_time_(file_time) {
  ++live_count_;
}

RemoveExpiredLogWorker::~RemoveExpiredLogWorker() {
  --live_count_;
}

int RemoveExpiredLogWorker::LiveCount() {
  return live_count_.load();
}

void RemoveExpiredLogWorker::run() {
  // The path ends in "/", so the passes below append names to it directly.
  const QString log_folder = AppPaths::Folders().log;
  if (log_folder.isEmpty())
    return;
  RemoveExpiredFolders(log_folder);
  RemoveExpiredFiles(log_folder);
}

void RemoveExpiredLogWorker::RemoveExpiredFolders(const QString& log_folder) {
  static const QRegularExpression kDatedFolder(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})$"));
  // A name that matches but is no valid date gets the invalid date, which sorts before every
  // valid one; such folders share that one entry, the last listed wins.
  QMap<QDate, QString> folders;
  const QFileInfoList entries =
      QDir(log_folder)
          .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    if (!kDatedFolder.match(name).hasMatch())
      continue;
    folders.insert(QDate::fromString(name, QStringLiteral("yyyy-MM-dd")), name);
  }
  // Signed: 12 folders give 2 removals, 8 give -2 and the loop does not start.
  qsizetype excess = folders.size() - kKeepCount;
  for (auto it = folders.cbegin(); excess > 0 && it != folders.cend(); ++it, --excess) {
    QDir folder(log_folder + it.value());
    // A folder that has gone since the listing still uses up one of the excess.
    if (!folder.exists())
      continue;
    qInfo("%s", qUtf8Printable(QStringLiteral("Remove log folder: ") + it.value()));
    folder.removeRecursively();
  }
}

void RemoveExpiredLogWorker::RemoveExpiredFiles(const QString& log_folder) {
  static const QRegularExpression kDatedFile(QStringLiteral("^(.*)(\\d{4}-\\d{2}-\\d{2}.log)$"));
  QMap<QDateTime, QString> files;
  const QFileInfoList entries =
      QDir(log_folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    if (!kDatedFile.match(name).hasMatch())
      continue;
    // Files with equal times share one entry: the later name replaces the earlier one, which is
    // then neither counted nor removed in this pass.
    files.insert(FileTimeOf(entry), name);
  }
  qsizetype excess = files.size() - kKeepCount;
  for (auto it = files.cbegin(); excess > 0 && it != files.cend(); ++it, --excess) {
    const QString path = log_folder + it.value();
    if (!QFileInfo::exists(path))
      continue;
    qInfo("%s", qUtf8Printable(QStringLiteral("Remove log file: ") + it.value()));
    QFile::remove(path);
  }
}

QDateTime RemoveExpiredLogWorker::FileTimeOf(const QFileInfo& info) const {
  // birthTime() is invalid where no birth time is recorded; the modification time then decides.
  if (file_time_ == FileTime::kBirthTime) {
    const QDateTime birth = info.birthTime();
    if (birth.isValid())
      return birth;
  }
  return info.lastModified();
}

}  // namespace vell_app
