// One pass of the log-folder cleaner: keeps the newest 10 dated folders ("yyyy-MM-dd") and the
// newest 10 dated log files ("<anything>yyyy-MM-dd.log", by creation time) of the application's
// log folder and removes the older ones. Nothing else in the folder is touched: other names,
// symbolic links and anything inside subfolders stay.
//
// InitLogger starts one per initialisation, connected so that it deletes itself when it has
// finished (the object lives on the thread that started it, whose event loop frees it).
// It reads the log folder from AppPaths and does nothing when no identity was accepted.
#ifndef SDK_APP_BASE_REMOVE_EXPIRED_LOG_WORKER_H_
#define SDK_APP_BASE_REMOVE_EXPIRED_LOG_WORKER_H_

#include <QThread>

#include <atomic>

class QFileInfo;
class QDateTime;

namespace vell_app {

class RemoveExpiredLogWorker : public QThread {
 public:
  // Number of dated folders and of dated log files that survive a cleaning.
  static constexpr int kKeepCount = 10;

  // Where a log file's age comes from: its birth time, or its modification time where the file
  // system keeps no birth time; kModificationTime uses the modification time only.
  enum class FileTime { kBirthTime, kModificationTime };

  explicit RemoveExpiredLogWorker(FileTime file_time = FileTime::kBirthTime,
                                  QObject* parent = nullptr);
  ~RemoveExpiredLogWorker() override;

  // Workers constructed and not yet destroyed in this process (any thread).
  static int LiveCount();

 protected:
  void run() override;

 private:
  void RemoveExpiredFolders(const QString& log_folder);
  void RemoveExpiredFiles(const QString& log_folder);
  QDateTime FileTimeOf(const QFileInfo& info) const;

  const FileTime file_time_;
  static std::atomic<int> live_count_;
};

}  // namespace vell_app

#endif  // SDK_APP_BASE_REMOVE_EXPIRED_LOG_WORKER_H_
