// The process-wide object for the library's save folders. It holds no folder of its own and
// makes none; it carries the signal that announces a new image save path, which nothing
// emits yet.
//
//   vell::DirManager::Instance()->Initialize();  // start-up, after the app-base facade
//
// A lazy singleton (Instance / InstanceIfExists), destroyed by the at-exit manager. Created
// on the Qt main thread: when an application object exists, the constructor checks that it
// runs on the application's thread and otherwise moves the object there.
#ifndef SDK_SRC_BASE_DIR_MANAGER_H_
#define SDK_SRC_BASE_DIR_MANAGER_H_

#include <QObject>
#include <QString>

namespace vell {

class DirManager : public QObject {
  Q_OBJECT

 public:
  static DirManager* Instance();
  static DirManager* InstanceIfExists();

  ~DirManager() override;

  // Always succeeds.
  bool Initialize();

 signals:
  void ImageSavePathChanged(QString image_save_path);

 private:
  DirManager();
};

}  // namespace vell

#endif  // SDK_SRC_BASE_DIR_MANAGER_H_
