/*
 * Builds a column of title and value label pairs from one table, then lets signals from three
 * shared managers write the values. The start of a full capture replaces tasks_ and wipes the
 * figures of the last one; each document that arrives is then matched against tasks_ and the tally
 * is written anew. No current value is read at construction, so a label stays empty until its
 * signal first comes. Lining up the titles is a separate path, driven by changeEvent.
 */
#include "view/capture/capture_status_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "view/base/document/document.h"
#include "view/base/document/document_data_center.h"
#include "view/base/item_layout_manager.h"

namespace vell {

CaptureStatusView::CaptureStatusView(QWidget* parent) : QFrame(parent) {
  setObjectName("captureStatusView");
  struct Row {
    QString title;
    const char* value_name;
    // Address of the member that is to hold the value label, so the loop can fill each field
    // without naming it. A row added to the table needs its own member here.
    QLabel** value;
  };
  const Row rows[] = {
      {tr("Current Item Size: "), "currentItemSizeLabel", &current_item_size_label_},
      {tr("Current Paper Size on Item: "), "currentPaperSizeOnItemLabel",
       &current_paper_size_on_item_label_},
      {tr("Current Capture Status: "), "currentCaptureStatusLabel", &current_capture_status_label_},
      {tr("Current requested Capture Size: "), "currentRequetedCaptureSizeLabel",
       &current_requested_capture_size_label_},
      {tr("Current Capture Status Time: "), "currentCaptureStatusTimeLabel",
       &current_capture_status_time_label_},
      {tr("Current Capture Status Progress: "), "currentCaptureStatusProgressLabel",
       &current_capture_status_progress_label_},
      {tr("Current Captured Document Size: "), "currentCapturedDocumentSizeLabel",
       &current_captured_document_size_label_},
      {tr("Current None Captured Document Size: "), "currentNoneCapturedDocumentSizeLabel",
       &current_none_captured_document_size_label_},
  };
  auto* layout = new QVBoxLayout(this);
  const int last = static_cast<int>(std::size(rows)) - 1;
  for (int i = 0; i <= last; ++i) {
    auto* title = new QLabel(rows[i].title, this);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title_labels_.append(title);
    auto* value = new QLabel(this);
    value->setObjectName(rows[i].value_name);
    *rows[i].value = value;
    auto* row = new QHBoxLayout();
    row->addWidget(title);
    row->addWidget(value);
    if (i == last)
      row->addStretch();
    layout->addLayout(row);
  }
  // Takes up the spare height, so the rows stay together at the top when the panel is taller than
  // they need.
  layout->addStretch();

  connect(ItemLayoutManager::Instance(), &ItemLayoutManager::LayoutChanged, this,
          &CaptureStatusView::OnLayoutChanged);
  connect(CaptureDocumentManager::Instance(), &CaptureDocumentManager::CaptureDocumentTasksStarted,
          this, &CaptureStatusView::OnCaptureDocumentTasksStarted);
  connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, this,
          &CaptureStatusView::OnReceivedDocument);
}

CaptureStatusView::~CaptureStatusView() = default;

void CaptureStatusView::OnLayoutChanged() {
  current_item_size_label_->setText(
      QString::number(static_cast<qulonglong>(ItemLayoutManager::Instance()->GetItems().size())));
}

void CaptureStatusView::OnCaptureDocumentTasksStarted(
    const std::string&,
    const std::vector<CaptureDocumentManager::CaptureDocumentTask>& capture_tasks,
    CaptureType capture_type,
    uint32_t) {
  // Leaving before anything is touched keeps tasks_ intact, so late pages of the last full capture
  // still count after another kind of capture has started.
  if (capture_type != CAPTURE_TYPE_ALL)
    return;
  // The layout count is left out of this list because it follows the seats and not the capture.
  for (QLabel* label :
       {current_capture_status_label_, current_requested_capture_size_label_,
        current_capture_status_time_label_, current_capture_status_progress_label_,
        current_captured_document_size_label_, current_none_captured_document_size_label_}) {
    label->clear();
  }
  current_requested_capture_size_label_->setText(
      QString::number(static_cast<qulonglong>(capture_tasks.size())));
  // The old tasks go first, so a late page of an earlier capture matches nothing unless both its
  // ids occur again.
  tasks_.clear();
  for (const auto& task : capture_tasks)
    tasks_.push_back({task.item_id, task.task_id, false});
}

void CaptureStatusView::OnReceivedDocument(const std::shared_ptr<Document>& document) {
  if (!document || tasks_.empty())
    return;
  // Both ids must match, and a document that fits no task changes no flag.
  for (TrackedTask& task : tasks_) {
    if (task.task_id == document->task_id && task.item_id == document->item_id)
      task.received = true;
  }
  // Counted afresh from the flags, so a page delivered twice counts once: with three tasks, two
  // deliveries for the first and one for the second give 2.
  const auto received = std::count_if(tasks_.begin(), tasks_.end(),
                                      [](const TrackedTask& task) { return task.received; });
  if (received > 0)
    current_captured_document_size_label_->setText(QString::number(received));
}

void CaptureStatusView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
}

void CaptureStatusView::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    AlignTitles();
}

void CaptureStatusView::AlignTitles() {
  int widest = 0;
  // The first pass frees each title and finds the largest hint, the second applies it. Hints of
  // 120, 180 and 150 make all three titles 180 wide.
  for (QLabel* title : title_labels_) {
    // A width fixed earlier must not hold the hint down.
    title->setMinimumWidth(0);
    title->setMaximumWidth(QWIDGETSIZE_MAX);
    widest = std::max(widest, title->sizeHint().width());
  }
  for (QLabel* title : title_labels_)
    title->setFixedWidth(widest);
}

}  // namespace vell
