// Process-wide values of the user interface that several parts of the model read: the index and
// test id of the current capture sheet, and the exam-paper standalone flag.
//
//   vell::UIModel* model = vell::UIModel::Instance();
//   int sheet = model->GetSheetIndex();
//   if (model->IsExamPaperStandalone()) return;  // toasts stay silent
//
// The sheet values change only through OnSheetIndexChanged, the handler of the capture sheets'
// SheetIndexChanged, which creating the model connects (creating the sheets when needed); they
// carry no lock, because the sheets emit on the Qt main thread and the
// readers run there too. The exam-paper flag is false until Initialize, which turns it on when
// the application object's command line carried enable-exam-paper-recognize-standalone, or
// until SetExamPaperStandalone; both run on the Qt main thread.
//
// Ownership: a lazy singleton (Instance), a QObject that lives on the application's thread,
// destroyed by the at-exit manager.
#ifndef SDK_SRC_VIEW_BASE_UI_MODEL_H_
#define SDK_SRC_VIEW_BASE_UI_MODEL_H_

#include <QObject>

#include <cstdint>

namespace vell {

template <typename T>
class LazyInstance;

class UIModel : public QObject {
  Q_OBJECT

 public:
  static UIModel* Instance();
  static UIModel* InstanceIfExists();

  UIModel(const UIModel&) = delete;
  UIModel& operator=(const UIModel&) = delete;

  // Both are called by the view controller. Initialize takes the exam-paper option of the
  // application object (when one exists); Uninitialize does nothing.
  bool Initialize();
  void Uninitialize();

  int32_t GetSheetIndex() const { return sheet_index_; }
  uint32_t GetTestId() const { return test_id_; }

  bool IsExamPaperStandalone() const { return exam_paper_standalone_; }
  void SetExamPaperStandalone(bool enabled) { exam_paper_standalone_ = enabled; }

 public slots:
  // Stores both values of a sheet change; emits nothing.
  void OnSheetIndexChanged(int sheet_index, uint32_t test_uid);

 private:
  friend class LazyInstance<UIModel>;

  UIModel();
  ~UIModel() override;

  // Connects the capture sheets' SheetIndexChanged to OnSheetIndexChanged.
  void FollowSheets();

  uint32_t test_id_ = 0;
  int32_t sheet_index_ = 0;
  bool exam_paper_standalone_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_UI_MODEL_H_
