// The classroom model's entry point for starting and stopping captures. Every capture request
// opens a new capture sheet: the sheet counter goes up by one and its new value is both the
// sheet's index and the test uid under which the capture's task ids and records are filed.
// Then the manager checks that a connection to the device service has been built, draws a new
// capture id and runs the request through ZUIDataManager, lending it the binder that attaches
// each seat's geometry to its task.
//
//   vell::CaptureManager* captures = vell::CaptureManager::Instance();  // main thread
//   bool accepted = captures->CaptureDocuments(task_ids, /*split_document=*/false);
//   captures->CaptureItems({"desk-01", "desk-03"}, task_ids, false);
//   captures->StopCapture();
//
// SheetCreated, then SheetIndexChanged, are emitted when a sheet opens, before its connection
// check and before any task id is asked; their receivers (the UI model, the capture status
// view) live on the main thread and have them before the emitting call returns. Sheets are
// never removed. The sheets' progress flags and capture lists keep their initial values: the
// capture's progress is followed by the capture-document manager, not here.
//
// Ownership and threads: a lazy singleton (Instance), a QObject created on and living on the
// application's thread, destroyed by the at-exit manager. Everything runs on the Qt main
// thread; the manager holds no lock. A request blocks the main thread as ZUIDataManager says.
#ifndef SDK_SRC_CAPTURE_MANAGER_CAPTURE_MANAGER_H_
#define SDK_SRC_CAPTURE_MANAGER_CAPTURE_MANAGER_H_

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "view/base/capture_document_manager.h"
#include "view/base/capture_type.h"
#include "view/base/z_ui_data_manager.h"

namespace vell {

template <typename T>
class LazyInstance;

class CaptureManager : public QObject {
  Q_OBJECT

 public:
  // One capture sheet.
  struct SheetData {
    // One capture within a sheet.
    struct CaptureData {
      int32_t total = 0;
      int32_t received = 0;
      std::string capture_id;
      CaptureType capture_type = CAPTURE_TYPE_UNSET;
    };

    uint32_t test_uid = 0;
    bool started = false;
    bool capturing = false;
    int32_t sheet_index = 0;
    std::vector<std::shared_ptr<CaptureData>> captures;
  };

  using TaskIdSource = ZUIDataManager::TaskIdSource;

  static CaptureManager* Instance();
  static CaptureManager* InstanceIfExists();

  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;

  // Captures every present seat on a new sheet. False without a connection or when the
  // request failed (the sheet stays).
  bool CaptureDocuments(const TaskIdSource& task_ids, bool split_document);
  // Captures the given seats on a new sheet.
  bool CaptureItems(const std::vector<std::string>& item_ids,
                    const TaskIdSource& task_ids,
                    bool split_document);
  // True once the stop of the current capture is queued.
  bool StopCapture();

  // The number of sheets opened so far: the newest sheet's index and test uid (0 before any).
  uint32_t sheet_count() const { return sheet_count_; }
  // The sheet under `sheet_index`, or null.
  std::shared_ptr<const SheetData> GetSheetData(uint32_t sheet_index) const;

 signals:
  void SheetCreated(int sheet_index, uint32_t test_uid);
  void SheetIndexChanged(int sheet_index, uint32_t test_uid);

 public slots:
  // The binder lent to the capture requests: the task's user data becomes the geometry of its
  // item (rectangle and outline, from the seat layout's geometry queries), replacing any
  // earlier one. The capture type and the test uid are not used.
  void OnCaptureDocumentTaskSetUserData(CaptureDocumentManager::CaptureDocumentTask& task,
                                        CaptureType capture_type,
                                        uint32_t test_uid);

 private:
  friend class LazyInstance<CaptureManager>;

  CaptureManager();
  ~CaptureManager() override;

  // Files a new sheet (an index already present keeps its sheet) and announces it.
  void NewSheet(int32_t sheet_index, uint32_t test_uid);
  // Opens the next sheet and checks it and the connection; on success `*test_uid` and
  // `*capture_id` are the request's.
  bool BeginCapture(uint32_t* test_uid, std::string* capture_id);
  ZUIDataManager::UserDataBinder Binder();

  uint32_t sheet_count_ = 0;
  std::map<uint32_t, std::shared_ptr<SheetData>> sheets_;
};

}  // namespace vell

#endif  // SDK_SRC_CAPTURE_MANAGER_CAPTURE_MANAGER_H_
