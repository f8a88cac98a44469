// vell::CaptureStatusView, a narrow diagnostics panel of eight labelled counters about the
// classroom and the last full capture: the number of layout items (row 1), the number of tasks
// the last full capture asked for (row 4) and how many of their pages have arrived (row 7).
// Rows 2, 3, 5, 6 and 8 have titles and no source of values: a full capture empties 3, 5, 6
// and 8, and nothing fills them. Other kinds of capture change nothing.
//
//   auto* panel = new vell::CaptureStatusView(patrol_lesson_frame);
//
// It follows the seat layout, the capture-document manager and the document intake through
// automatic connections, so their signals reach it on the Qt main thread. The titles share the
// width of the widest after every font or style change. Nothing in the library creates one.
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_CAPTURE_CAPTURE_STATUS_VIEW_H_
#define SDK_SRC_VIEW_CAPTURE_CAPTURE_STATUS_VIEW_H_

#include <QFrame>
#include <QList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "view/base/capture_document_manager.h"
#include "view/base/capture_type.h"

class QEvent;
class QLabel;

namespace vell {

struct Document;

class CaptureStatusView : public QFrame {
  Q_OBJECT

 public:
  // A task of the last full capture.
  struct TrackedTask {
    std::string item_id;
    std::string task_id;
    bool received = false;
  };

  explicit CaptureStatusView(QWidget* parent = nullptr);
  ~CaptureStatusView() override;

  // The handlers of the three connections.
  void OnLayoutChanged();
  void OnCaptureDocumentTasksStarted(
      const std::string& capture_id,
      const std::vector<CaptureDocumentManager::CaptureDocumentTask>& capture_tasks,
      CaptureType capture_type,
      uint32_t test_uid);
  void OnReceivedDocument(const std::shared_ptr<Document>& document);

  const QList<QLabel*>& title_labels() const { return title_labels_; }
  const std::vector<TrackedTask>& tracked_tasks() const { return tasks_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Every title gets the width of the widest.
  void AlignTitles();

  QLabel* current_item_size_label_ = nullptr;
  QLabel* current_paper_size_on_item_label_ = nullptr;
  QLabel* current_capture_status_label_ = nullptr;
  QLabel* current_requested_capture_size_label_ = nullptr;
  QLabel* current_capture_status_time_label_ = nullptr;
  QLabel* current_capture_status_progress_label_ = nullptr;
  QLabel* current_captured_document_size_label_ = nullptr;
  QLabel* current_none_captured_document_size_label_ = nullptr;
  QList<QLabel*> title_labels_;
  std::vector<TrackedTask> tasks_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_CAPTURE_CAPTURE_STATUS_VIEW_H_
