// The main window's live streams against the simulator: StartItemLive with its refusals,
// failures, toasts and log lines, the preview it shows over the window, the stops that follow
// a close, and the selection popup's "live".
#include "view/mainwindow/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "support/classroom_fixture.h"
#include "support/log_capture.h"
#include "view/base/item_layout_manager.h"
#include "view/base/request_manager.h"
#include "view/base/scalable_transable_button.h"
#include "view/base/toast.h"
#include "view/base/toast_view.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/patrol_lesson_scene.h"
#include "view/patrollesson/patrol_lesson_view.h"
#include "view/patrollesson/selected_items_view.h"
#include "view/preview/desk_live_preview_view.h"

namespace vell {
namespace {

using vell_test::ClassroomFixture;

// Three rows of four desks: desk-12 sits in row 2, column 3 (counted from 0).
constexpr char kScenario[] =
    R"({"seats": 12, "grid": {"rows": 3, "columns": 4}, "timings": {"frame_interval_ms": 40}})";
const QRect kWindowPlace(50, 40, 1200, 700);

struct ShownToast {
  QString text;
  int type;
  bool operator==(const ShownToast& other) const {
    return text == other.text && type == other.type;
  }
};

void PrintTo(const ShownToast& toast, std::ostream* out) {
  *out << "(" << toast.text.toStdString() << ", type " << toast.type << ")";
}

// The main window inside a host widget at (50, 40), over the simulator's classroom with its
// seat layout and the request workers.
class MainWindowLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassroomFixture::Options options;
    options.scenario_json = kScenario;
    options.item_layout = true;
    options.state_machine = true;
    classroom_ = std::make_unique<ClassroomFixture>(options);
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    ASSERT_TRUE(RequestManager::Instance()->Initialize());
    ASSERT_TRUE(
        ClassroomFixture::WaitFor([] { return ItemLayoutManager::Instance()->IsLayouted(); }));
    live_port_ = classroom_->sim().LivePort();
    ASSERT_GT(live_port_, 0);

    host_ = std::make_unique<QWidget>();
    host_->resize(1400, 900);
    main_window_ = new MainWindow(host_.get());
    main_window_->setGeometry(kWindowPlace);
    host_->show();
    QObject::connect(Toast::Instance(), &Toast::Shown, host_.get(),
                     [this](const QString& text, int type) {
                       toasts_.push_back({text, type});
                     });
  }

  void TearDown() override {
    host_.reset();
    classroom_.reset();
  }

  DeskLivePreviewView* preview() const { return main_window_->GetDeskLivePreviewView(); }

  std::string StreamUrl(const std::string& item) const {
    return "http://127.0.0.1:" + std::to_string(live_port_) + "/item/" + item;
  }

  // Waits until every request of type 2 posted so far has run and its main-thread completion
  // has been handled: the worker keeps posting order.
  static bool DrainLiveRequests() {
    bool done = false;
    RequestManager::Instance()->PostTask(
        nullptr, [&done](std::shared_ptr<RequestManager::Token>) { done = true; }, true, 2);
    return ClassroomFixture::WaitFor([&] { return done; });
  }

  // StartItemLive and its completion.
  bool StartAndDrain(const std::string& item) {
    const bool queued = main_window_->StartItemLive(item);
    EXPECT_TRUE(DrainLiveRequests());
    return queued;
  }

  // The item ids of the simulator's calls of `method`, in order.
  std::vector<std::string> CallItems(const std::string& method) {
    std::vector<std::string> items;
    static const QRegularExpression kItem(QStringLiteral("item_id=([^,)]+)"));
    for (const auto& entry : vell_test::EntriesOf(classroom_->sim().Journal(), method))
      items.push_back(kItem.match(QString::fromStdString(entry.request)).captured(1).toStdString());
    return items;
  }

  // Moves desk-05 out of the layout (its seat gets another id) and waits until the seat layout
  // knows.
  void Desk05LeavesTheLayout() {
    ASSERT_TRUE(classroom_->sim().Do("layout id 4 seat-x"));
    ASSERT_TRUE(ClassroomFixture::WaitFor(
        [] { return !ItemLayoutManager::Instance()->GetItem("desk-05").present; }));
    ASSERT_EQ(ItemLayoutManager::Instance()->GetItem("desk-05").id, "desk-05");
  }

  std::unique_ptr<ClassroomFixture> classroom_;
  int live_port_ = 0;
  std::unique_ptr<QWidget> host_;
  MainWindow* main_window_ = nullptr;  // owned by host_
  std::vector<ShownToast> toasts_;
};

// The preview is created hidden, outside the layout, as a child of the window.
TEST_F(MainWindowLiveTest, ThePreviewIsAHiddenChild) {
  ASSERT_NE(preview(), nullptr);
  EXPECT_EQ(preview()->parentWidget(), main_window_);
  EXPECT_FALSE(preview()->isVisible());
  EXPECT_EQ(main_window_->layout()->indexOf(preview()), -1);
}

// A started desk plays in the preview, which covers the window's own area although the window
// sits at (50, 40) in its host; a second start of the playing desk is refused at once.
TEST_F(MainWindowLiveTest, StartItemLiveShowsThePreviewAndRefusesAPlayingDesk) {
  QSignalSpy started(preview(), &DeskLivePreviewView::DeskLiveStarted);
  ASSERT_TRUE(main_window_->StartItemLive("desk-01"));
  EXPECT_FALSE(preview()->IsLiving("desk-01")) << "true comes before the stream plays";
  EXPECT_FALSE(preview()->isVisible());
  ASSERT_TRUE(DrainLiveRequests());
  ASSERT_EQ(started.count(), 1);
  EXPECT_EQ(started[0][0].value<std::string>(), "desk-01");
  EXPECT_EQ(started[0][1].value<std::string>(), StreamUrl("desk-01"));
  EXPECT_TRUE(preview()->isVisible());
  EXPECT_EQ(main_window_->geometry(), kWindowPlace);
  EXPECT_EQ(preview()->geometry(), QRect(QPoint(0, 0), kWindowPlace.size()));
  EXPECT_TRUE(toasts_.empty());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return preview()->IsLiving("desk-01"); }));

  ASSERT_TRUE(classroom_->sim().Do("journal-clear"));
  EXPECT_FALSE(StartAndDrain("desk-01"));
  EXPECT_EQ(toasts_, (std::vector<ShownToast>{{"this desk already in living", 1}}));
  EXPECT_TRUE(CallItems("StartItemLive").empty());
  EXPECT_EQ(preview()->views().size(), 1);
  EXPECT_EQ(started.count(), 1);

  // Another desk joins the shown preview.
  EXPECT_TRUE(StartAndDrain("desk-02"));
  EXPECT_EQ(preview()->views().size(), 2);
  EXPECT_EQ(preview()->layout_pattern(), 1);
}

// The service refuses: an ERROR line, one information toast with the desk's place, and the
// preview is not touched.
TEST_F(MainWindowLiveTest, ARefusedStartOnlyTellsTheTeacher) {
  ASSERT_TRUE(classroom_->sim().Do("status StartItemLive 2"));
  vell_test::ScopedLogCapture log;
  QSignalSpy started(preview(), &DeskLivePreviewView::DeskLiveStarted);
  EXPECT_TRUE(StartAndDrain("desk-03"));
  const auto errors = log.Matching("Start PIP live stream failed desk-03");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].severity, LOG_ERROR);
  EXPECT_EQ(toasts_, (std::vector<ShownToast>{{"failed to start item row 0 col 2 living", 1}}));
  EXPECT_EQ(started.count(), 0);
  EXPECT_FALSE(preview()->isVisible());
  EXPECT_TRUE(preview()->views().isEmpty());
  EXPECT_TRUE(preview()->live_items().isEmpty());
}

// The service gives an empty address, so the local play fails: an ERROR line, one error toast
// naming the desk's place (empty for a desk that has left the layout), and the preview shows
// anyway. The desk can be started again, which adds a second view.
TEST_F(MainWindowLiveTest, AFailedLocalPlayStillShowsThePreview) {
  ASSERT_TRUE(classroom_->sim().Do("live-url desk-12 empty"));
  vell_test::ScopedLogCapture log;
  EXPECT_TRUE(StartAndDrain("desk-12"));
  const auto errors = log.Matching("Failed to start local PIP live stream play ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].severity, LOG_ERROR);
  EXPECT_EQ(toasts_, (std::vector<ShownToast>{{"start row 2 col 3 item live failed", 2}}));
  EXPECT_TRUE(preview()->isVisible());
  EXPECT_EQ(preview()->geometry(), QRect(QPoint(0, 0), kWindowPlace.size()));
  ASSERT_EQ(preview()->views().size(), 1);
  EXPECT_FALSE(preview()->IsLiving("desk-12"));

  // Not playing, so not refused: a second view, which plays.
  ASSERT_TRUE(classroom_->sim().Do("live-url desk-12 clear"));
  toasts_.clear();
  EXPECT_TRUE(StartAndDrain("desk-12"));
  EXPECT_TRUE(toasts_.empty());
  ASSERT_EQ(preview()->views().size(), 2);
  ASSERT_TRUE(
      ClassroomFixture::WaitFor([&] { return preview()->live_items()[1].view->IsLiving(); }));

  // A desk that has left the layout has no place to name.
  Desk05LeavesTheLayout();
  ASSERT_TRUE(classroom_->sim().Do("live-url desk-05 empty"));
  toasts_.clear();
  EXPECT_TRUE(StartAndDrain("desk-05"));
  EXPECT_EQ(toasts_, (std::vector<ShownToast>{{"start  item live failed", 2}}));
  EXPECT_EQ(preview()->views().size(), 3);
}

// The texts with the Chinese catalogue.
TEST_F(MainWindowLiveTest, TheLiveTextsInChinese) {
  QTranslator chinese;
  ASSERT_TRUE(chinese.load(QStringLiteral(":/languages/vell.ui_zh_CN.qm")));
  QApplication::installTranslator(&chinese);
  ASSERT_TRUE(classroom_->sim().Do("live-url desk-12 empty"));
  EXPECT_TRUE(StartAndDrain("desk-12"));
  EXPECT_TRUE(StartAndDrain("desk-01"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return preview()->IsLiving("desk-01"); }));
  EXPECT_FALSE(StartAndDrain("desk-01"));
  ASSERT_TRUE(classroom_->sim().Do("status StartItemLive 2"));
  EXPECT_TRUE(StartAndDrain("desk-03"));
  Desk05LeavesTheLayout();
  EXPECT_TRUE(StartAndDrain("desk-05"));
  QApplication::removeTranslator(&chinese);
  EXPECT_EQ(toasts_, (std::vector<ShownToast>{
                         {QString::fromUtf8("请求'行2列3'的直播失败"), 2},
                         {QString::fromUtf8("当前学生正在直播"), 1},
                         {QString::fromUtf8("请求'行0列2'的直播失败"), 1},
                         {QString::fromUtf8("请求''的直播失败"), 1},
                     }));
}

// Closing the preview stops each stream on the device service, in start order, on the request
// worker: a hung stop does not hold the window up. A refused stop is only logged.
TEST_F(MainWindowLiveTest, ClosingThePreviewStopsEveryStream) {
  EXPECT_TRUE(StartAndDrain("desk-02"));
  EXPECT_TRUE(StartAndDrain("desk-01"));
  ASSERT_TRUE(classroom_->sim().Do("journal-clear"));
  ASSERT_TRUE(classroom_->sim().Do("hang StopItemLive"));
  QSignalSpy stopped(preview(), &DeskLivePreviewView::DeskLiveStopped);
  preview()->close();
  EXPECT_EQ(stopped.count(), 2);
  EXPECT_FALSE(preview()->isVisible());
  EXPECT_TRUE(preview()->live_items().isEmpty());
  EXPECT_TRUE(preview()->views().isEmpty());
  // The first stop is at the service and waits there; the window goes on.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return CallItems("StopItemLive").size() == 1; }));
  QApplication::processEvents();
  EXPECT_EQ(CallItems("StopItemLive"), std::vector<std::string>{"desk-02"});
  ASSERT_TRUE(classroom_->sim().Do("release StopItemLive"));
  ASSERT_TRUE(DrainLiveRequests());
  EXPECT_EQ(CallItems("StopItemLive"), (std::vector<std::string>{"desk-02", "desk-01"}));

  // A refused stop: one ERROR line with the item id, nothing else.
  EXPECT_TRUE(StartAndDrain("desk-04"));
  ASSERT_TRUE(classroom_->sim().Do("status StopItemLive 2"));
  vell_test::ScopedLogCapture log;
  toasts_.clear();
  preview()->close();
  ASSERT_TRUE(DrainLiveRequests());
  const auto errors = log.Matching("Failed to stop server PIP live stream for desk-04");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].severity, LOG_ERROR);
  EXPECT_TRUE(toasts_.empty());
}

// The selection popup's "live" starts the selected desk in the preview.
TEST_F(MainWindowLiveTest, ThePopupsLiveStartsTheSelectedDesk) {
  PatrolLessonScene* scene = main_window_->GetPatrolLessonView()->GetScene();
  ASSERT_NE(scene, nullptr);
  ItemLayoutManager::Instance()->RequestLayout();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return scene->FindItemView("desk-06") != nullptr; }));
  SelectedItemsView* popup = scene->selected_items_view();
  ASSERT_NE(popup, nullptr);
  popup->AddItem(scene->FindItemView("desk-06"));
  popup->PlacePopup();
  QApplication::processEvents();
  ASSERT_TRUE(popup->live_button()->isEnabled());
  QTest::mouseClick(popup->live_button(), Qt::LeftButton);
  ASSERT_TRUE(DrainLiveRequests());
  EXPECT_TRUE(popup->selected_items().isEmpty());
  EXPECT_EQ(CallItems("StartItemLive"), std::vector<std::string>{"desk-06"});
  ASSERT_EQ(preview()->live_items().size(), 1);
  EXPECT_EQ(preview()->live_items()[0].uuid, "desk-06");
  EXPECT_TRUE(preview()->isVisible());
  EXPECT_TRUE(ClassroomFixture::WaitFor([&] { return preview()->IsLiving("desk-06"); }));
}

}  // namespace
}  // namespace vell
