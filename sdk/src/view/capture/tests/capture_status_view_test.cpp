// The capture diagnostics panel with the seat layout, the capture-document manager and the
// intake started through the classroom fixture against the simulator: the item count, the
// counters of a full capture and its pages, captures of other kinds and earlier pages, and the
// titles' common width.
#include "view/capture/capture_status_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QTranslator>

#include <memory>
#include <string>
#include <vector>

#include "support/classroom_fixture.h"
#include "view/base/capture_document_manager.h"
#include "view/base/document/document.h"
#include "view/base/document/document_data_center.h"
#include "view/base/item_layout_manager.h"
#include "view/base/view_meta_types.h"
#include "view/base/z_style_manager.h"

namespace vell {
namespace {

using vell_test::ClassroomFixture;
using Manager = CaptureDocumentManager;

const char* const kValueLabels[] = {"currentItemSizeLabel",
                                    "currentPaperSizeOnItemLabel",
                                    "currentCaptureStatusLabel",
                                    "currentRequetedCaptureSizeLabel",
                                    "currentCaptureStatusTimeLabel",
                                    "currentCaptureStatusProgressLabel",
                                    "currentCapturedDocumentSizeLabel",
                                    "currentNoneCapturedDocumentSizeLabel"};

// The value label of row `row` (1 to 8).
QString Row(CaptureStatusView* panel, int row) {
  return panel->findChild<QLabel*>(kValueLabels[row - 1])->text();
}

void SetRow(CaptureStatusView* panel, int row, const QString& text) {
  panel->findChild<QLabel*>(kValueLabels[row - 1])->setText(text);
}

Manager::CaptureDocumentTasks MakeTasks(int count, const std::string& prefix) {
  Manager::CaptureDocumentTasks tasks;
  for (int n = 1; n <= count; ++n) {
    Manager::CaptureDocumentTask task;
    task.item_id = (n < 10 ? "desk-0" : "desk-") + std::to_string(n);
    task.task_id = prefix + task.item_id;
    tasks.push_back(task);
  }
  return tasks;
}

ClassroomFixture::Options Options(const char* scenario) {
  ClassroomFixture::Options options;
  options.scenario_json = scenario;
  options.item_layout = true;
  options.document_intake = true;
  options.capture_documents = true;
  return options;
}

// Counts the capture-document manager's Started signals as they reach the main thread.
struct StartedCounter {
  explicit StartedCounter(Manager* manager) {
    QObject::connect(
        manager, &Manager::CaptureDocumentTasksStarted, &receiver,
        [this](std::string, Manager::CaptureDocumentTasks, CaptureType, uint32_t) { ++count; });
  }
  QObject receiver;
  int count = 0;
};

TEST(CaptureStatusViewTest, ShowsTheNumberOfLayoutItems) {
  ClassroomFixture classroom(Options(R"({"seats": 40})"));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  CaptureStatusView panel;
  EXPECT_EQ(panel.objectName(), "captureStatusView");
  int layouts = 0;
  QObject receiver;
  QObject::connect(ItemLayoutManager::Instance(), &ItemLayoutManager::LayoutChanged, &receiver,
                   [&] { ++layouts; });
  ItemLayoutManager::Instance()->RequestLayout();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return layouts > 0; }));
  EXPECT_EQ(Row(&panel, 1), "40");
  for (int row = 2; row <= 8; ++row)
    EXPECT_TRUE(Row(&panel, row).isEmpty()) << row;
}

TEST(CaptureStatusViewTest, CountsThePagesOfTheLastFullCaptureOnly) {
  ClassroomFixture classroom(Options(R"({"seats": 30})"));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  CaptureStatusView panel;
  // What the panel shows at each page, read right after the panel has taken it.
  std::vector<QString> at_page;
  QObject receiver;
  QObject::connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, &receiver,
                   [&](std::shared_ptr<Document>) { at_page.push_back(Row(&panel, 7)); });
  for (int row : {2, 3, 5, 6, 7, 8})
    SetRow(&panel, row, "x");
  Manager* manager = Manager::Instance();
  StartedCounter started(manager);

  auto token =
      manager->RequestCaptureDocumentTasks("capture-all", MakeTasks(30, "T-"), CAPTURE_TYPE_ALL, 1);
  ASSERT_NE(token, nullptr);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return started.count == 1; }));
  EXPECT_EQ(Row(&panel, 4), "30");
  EXPECT_EQ(Row(&panel, 2), "x");  // not fed, not emptied
  for (int row : {3, 5, 6, 8})
    EXPECT_TRUE(Row(&panel, row).isEmpty()) << row;
  ASSERT_TRUE(classroom.WaitForDocuments(30));
  ASSERT_EQ(at_page.size(), 30u);
  EXPECT_EQ(at_page[11], "12");
  EXPECT_EQ(Row(&panel, 7), "30");
  ASSERT_EQ(panel.tracked_tasks().size(), 30u);

  // A multi capture of three desks changes nothing, nor do its pages.
  auto multi = manager->RequestCaptureDocumentTasks("capture-multi", MakeTasks(3, "M-"),
                                                    CAPTURE_TYPE_MULTI, 1);
  ASSERT_NE(multi, nullptr);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return started.count == 2; }));
  ASSERT_TRUE(classroom.WaitForDocuments(33));
  EXPECT_EQ(Row(&panel, 4), "30");
  EXPECT_EQ(Row(&panel, 7), "30");
  EXPECT_EQ(panel.tracked_tasks().front().task_id, "T-desk-01");

  // A new full capture whose pages stay with the service: a page of the earlier capture, or
  // no page at all, does not count.
  ASSERT_TRUE(classroom.sim().Do("status GetCapturedDocument 3"));
  auto next =
      manager->RequestCaptureDocumentTasks("capture-next", MakeTasks(2, "U-"), CAPTURE_TYPE_ALL, 1);
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return started.count == 3; }));
  EXPECT_EQ(Row(&panel, 4), "2");
  EXPECT_TRUE(Row(&panel, 7).isEmpty());
  emit DocumentDataCenter::Instance()->ReceivedDocument(classroom.documents().front());
  emit DocumentDataCenter::Instance()->ReceivedDocument(nullptr);
  ClassroomFixture::WaitFor([] { return false; }, 50);
  EXPECT_TRUE(Row(&panel, 7).isEmpty());
  // A page of this capture counts.
  auto page = Document::Create("desk-02", "U-desk-02", "capture-next", {});
  panel.OnReceivedDocument(page);
  EXPECT_EQ(Row(&panel, 7), "1");
}

TEST(CaptureStatusViewTest, TitlesTakeTheWidthOfTheWidestAfterAFontChange) {
  ClassroomFixture classroom(Options(R"({"seats": 1})"));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  QCoreApplication::installTranslator(&translator);
  CaptureStatusView panel;
  QCoreApplication::removeTranslator(&translator);
  ASSERT_EQ(panel.title_labels().size(), 8);
  const char* const chinese[] = {"当前学生数量：",       "当前学生文档数量：",  "当前采集状态：",
                                 "请求采集文档的数量：", "上次采集时间：",      "当前采集进度：",
                                 "采集到的文档数量：",   "未采集到的文档数量："};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(panel.title_labels()[i]->text(), QString::fromUtf8(chinese[i])) << i;
    EXPECT_TRUE(panel.title_labels()[i]->alignment() & Qt::AlignRight);
  }

  for (int point_size : {30, 12}) {
    QFont font = panel.font();
    font.setPixelSize(point_size);
    panel.setFont(font);
    int widest = 0;
    for (QLabel* title : panel.title_labels())
      widest = std::max(widest, title->sizeHint().width());
    ASSERT_GT(widest, 0);
    for (QLabel* title : panel.title_labels()) {
      EXPECT_EQ(title->minimumWidth(), widest) << point_size;
      EXPECT_EQ(title->maximumWidth(), widest) << point_size;
    }
  }

  // In the patrol lesson frame the library's sheets make it 380 pixels wide, and the style
  // change lines the titles up again.
  QFrame frame;
  frame.setObjectName("patrolLessonFrame");
  auto* placed = new CaptureStatusView(&frame);
  frame.show();
  ASSERT_TRUE(ZStyleManager::Instance()->LoadStyleSheets());
  QCoreApplication::processEvents();
  EXPECT_EQ(placed->minimumWidth(), 380);
  EXPECT_EQ(placed->maximumWidth(), 380);
  EXPECT_EQ(
      placed->findChild<QLabel*>("currentItemSizeLabel")->palette().color(QPalette::WindowText),
      QColor(Qt::white));
  const int width = placed->title_labels().front()->minimumWidth();
  for (QLabel* title : placed->title_labels()) {
    EXPECT_EQ(title->minimumWidth(), width);
    EXPECT_GE(width, title->sizeHint().width());
  }

  RegisterViewMetaTypes();
  EXPECT_TRUE(QMetaType::fromName("vell::CaptureStatusView*").isValid());
}

}  // namespace
}  // namespace vell
