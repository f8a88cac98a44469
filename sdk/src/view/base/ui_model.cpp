#include "view/base/ui_model.h"

#include <QCoreApplication>
#include <QThread>

#include "application.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "capture_manager/capture_manager.h"

namespace vell {

UIModel* UIModel::Instance() {
  return LazyInstance<UIModel>::Get([] { return new UIModel(); });
}

UIModel* UIModel::InstanceIfExists() {
  return LazyInstance<UIModel>::GetIfExists();
}

UIModel::UIModel() {
  // The sheet changes arrive through queued or direct connections that depend on this object's
  // thread, which must be the application's.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "UIModel must be created on the application's thread";
    if (QThread::currentThread() != app_thread) {
      moveToThread(app_thread);
      // The capture sheets must be made on the application's thread too: follow them from
      // there, once that thread runs its events.
      QMetaObject::invokeMethod(
          this, [this] { FollowSheets(); }, Qt::QueuedConnection);
      return;
    }
  }
  FollowSheets();
}

void UIModel::FollowSheets() {
  connect(CaptureManager::Instance(), &CaptureManager::SheetIndexChanged, this,
          &UIModel::OnSheetIndexChanged);
}

UIModel::~UIModel() = default;

bool UIModel::Initialize() {
  // The option belongs to the application object, below the model: read it from there.
  if (const Application* application = Application::Instance()) {
    if (application->IsExamPaperRecognizeStandaloneEnabled())
      exam_paper_standalone_ = true;
  }
  return true;
}

void UIModel::Uninitialize() {}

void UIModel::OnSheetIndexChanged(int sheet_index, uint32_t test_uid) {
  sheet_index_ = sheet_index;
  test_id_ = test_uid;
}

}  // namespace vell
