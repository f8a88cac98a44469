// Shared set-up of the capture status overlay tests: a classroom of desks in one row with the
// capture sheets, the capture-document manager and the intake, desk rectangles through the
// seat layout's geometry seam, and an overlay in a shown offscreen view that hosts the toasts.
#ifndef SDK_SRC_VIEW_CAPTURE_TESTS_CAPTURE_STATUS_TEST_SUPPORT_H_
#define SDK_SRC_VIEW_CAPTURE_TESTS_CAPTURE_STATUS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <memory>
#include <string>
#include <vector>

#include "capture_manager/capture_manager.h"
#include "support/classroom_fixture.h"
#include "view/base/capture_document_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/toast.h"
#include "view/base/toast_view.h"
#include "view/base/view_meta_types.h"
#include "view/capture/capture_status_item_view.h"
#include "view/capture/captured_document_item_view.h"

namespace vell_test {

using Manager = vell::CaptureDocumentManager;
using Tasks = Manager::CaptureDocumentTasks;

inline std::string DeskId(int n) {
  return (n < 10 ? "desk-0" : "desk-") + std::to_string(n);
}

inline int DeskNumber(const std::string& item_id) {
  return std::atoi(item_id.c_str() + 5);
}

// Desk n's rectangle in the view: a row of odd-sized desks (131 x 221 pages, rounded up).
inline QRectF DeskRect(int n) {
  return QRectF(20 + (n - 1) * 155, 100, 145, 245);
}

inline QPolygonF DeskPolygon(int n) {
  return QPolygonF(DeskRect(n));
}

inline ClassroomFixture::Options OverlayOptions(int seats,
                                                int queue_ms = 100,
                                                int capture_ms = 100) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": )" + std::to_string(seats) +
                          R"(, "grid": {"rows": 1, "columns": )" + std::to_string(seats) +
                          R"(}, "timings": {"queue_ms": )" + std::to_string(queue_ms) +
                          R"(, "capture_ms": )" + std::to_string(capture_ms) + "}}";
  options.document_intake = true;
  options.capture_documents = true;
  options.capture_requests = true;
  return options;
}

class OverlayTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 500;

  void StartClassroom(const ClassroomFixture::Options& options, int seats) {
    vell::RegisterViewMetaTypes();
    vell::SetItemRectFunction(
        [](const std::string& item_id) { return DeskRect(DeskNumber(item_id)); });
    vell::SetItemPolygonFunction(
        [](const std::string& item_id) { return DeskPolygon(DeskNumber(item_id)); });
    classroom_ = std::make_unique<ClassroomFixture>(options);
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    vell::ItemLayoutManager* layout = vell::ItemLayoutManager::Instance();
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
      return layout->IsLayouted() && layout->GetItems().size() == static_cast<size_t>(seats);
    }));
    scene_ = std::make_unique<QGraphicsScene>(0, 0, kWidth, kHeight);
    view_ = std::make_unique<QGraphicsView>(scene_.get());
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->resize(kWidth, kHeight);
    view_->show();
    vell::Toast::Instance()->SetHostWidget(view_.get());
    overlay_ = new vell::CaptureStatusItemView();
    overlay_->SetView(view_.get());
    scene_->addItem(overlay_);
    overlay_->SetRect(QRectF(0, 0, kWidth, kHeight));
  }

  void TearDown() override {
    view_.reset();
    scene_.reset();  // deletes the overlay and its pages
    classroom_.reset();
    vell::SetItemRectFunction(nullptr);
    vell::SetItemPolygonFunction(nullptr);
  }

  // A capture of `desks` on a new sheet; returns its id once the overlay took it.
  std::string CaptureSheet(const std::vector<int>& desks) {
    std::vector<std::string> items;
    for (int n : desks)
      items.push_back(DeskId(n));
    if (!vell::CaptureManager::Instance()->CaptureItems(items, {}, false))
      return std::string();
    const std::string id = Manager::Instance()->GetCurrentCaptureId();
    if (!ClassroomFixture::WaitFor([&] { return overlay_->capture_id() == id; }))
      return std::string();
    return id;
  }

  // Tasks with their desks' geometry, as the capture sheets bind them.
  static Tasks MakeTasks(const std::string& prefix, const std::vector<int>& desks) {
    Tasks tasks;
    for (int n : desks) {
      Manager::CaptureDocumentTask task;
      task.item_id = DeskId(n);
      task.task_id = prefix + "-" + DeskId(n) + "-" + std::to_string(tasks.size());
      vell::CaptureManager::Instance()->OnCaptureDocumentTaskSetUserData(
          task, vell::CAPTURE_TYPE_MULTI, 0);
      tasks.push_back(task);
    }
    return tasks;
  }

  // A capture straight through the capture-document manager; true once the overlay took it.
  bool Request(const std::string& id,
               const std::vector<int>& desks,
               vell::CaptureType type,
               uint32_t test_uid) {
    auto token =
        Manager::Instance()->RequestCaptureDocumentTasks(id, MakeTasks(id, desks), type, test_uid);
    token->Wait();
    if (!token->result())
      return false;
    return ClassroomFixture::WaitFor([&] { return overlay_->capture_id() == id; });
  }

  bool WaitEnded() {
    return ClassroomFixture::WaitFor([&] { return !overlay_->IsCapturing(); }, 60000);
  }

  // Waits until every page of `desks` shows a document.
  bool WaitPages(const std::vector<int>& desks) {
    return ClassroomFixture::WaitFor([&] {
      for (int n : desks) {
        vell::CapturedDocumentItemView* page = overlay_->ItemFor(DeskId(n));
        if (!page || page->GetDocumentCaches().empty())
          return false;
      }
      return true;
    });
  }

  // Waits until the client reported every desk of `desks` as captured (status 4).
  bool WaitCaptured(const std::string& capture_id, const std::vector<int>& desks) {
    return ClassroomFixture::WaitFor([&] {
      for (int n : desks) {
        auto record = Record(capture_id, n);
        if (!record || record->status != 4)
          return false;
      }
      return true;
    });
  }

  vell::CapturedDocumentItemView* Page(int n) const { return overlay_->ItemFor(DeskId(n)); }

  std::shared_ptr<Manager::CaptureStatusData> Record(const std::string& capture_id, int n) {
    auto status = Manager::Instance()->GetCaptureStatus(capture_id);
    if (!status)
      return nullptr;
    for (const auto& data : status->items) {
      if (data && data->item_id == DeskId(n))
        return data;
    }
    return nullptr;
  }

  QString ToastText() const {
    vell::ToastView* toast = vell::Toast::Instance()->View();
    return toast && toast->isVisible() ? toast->Text() : QString();
  }

  void HideToast() {
    if (vell::ToastView* toast = vell::Toast::Instance()->View())
      toast->hide();
  }

  // The overlay's own painting over a white ground.
  QImage PaintOverlay(QSize size = QSize(kWidth, kHeight)) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    overlay_->paint(&painter, &option, nullptr);
    painter.end();
    return image;
  }

  std::unique_ptr<ClassroomFixture> classroom_;
  std::unique_ptr<QGraphicsScene> scene_;
  std::unique_ptr<QGraphicsView> view_;
  vell::CaptureStatusItemView* overlay_ = nullptr;
};

}  // namespace vell_test

#endif  // SDK_SRC_VIEW_CAPTURE_TESTS_CAPTURE_STATUS_TEST_SUPPORT_H_
