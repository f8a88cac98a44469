#include "view/preview/desk_live_preview_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <memory>
#include <string>
#include <vector>

#include "support/classroom_fixture.h"
#include "view/base/request_manager.h"
#include "view/base/tools_view.h"
#include "view/base/tools_view_button.h"
#include "view/base/z_style_manager.h"

namespace vell {
namespace {

constexpr char kScenario[] = R"({"seats": 4, "timings": {"frame_interval_ms": 40}})";
// The preview's contents rectangle is (135, 0, 1000, 800) at this size.
const QSize kWindowSize(1270, 800);

// The preview inside a plain widget in the place of the main window.
class PreviewHost {
 public:
  PreviewHost() {
    window_ = std::make_unique<QWidget>();
    window_->resize(kWindowSize);
    preview_ = new DeskLivePreviewView(window_.get());
    preview_->hide();
    window_->show();
  }

  QWidget* window() const { return window_.get(); }
  DeskLivePreviewView* preview() const { return preview_; }

  // What Show does over a main window: the preview covers the window and becomes visible.
  void Cover() const {
    preview_->setGeometry(window_->rect());
    preview_->Show();
  }

  // A stream view as StartLive makes it, without a stream.
  DeskLivePreviewItemView* NewView() const {
    auto* view = new DeskLivePreviewItemView(preview_);
    view->setVisible(true);
    return view;
  }

 private:
  std::unique_ptr<QWidget> window_;
  DeskLivePreviewView* preview_ = nullptr;
};

std::vector<QRect> Geometries(const QList<DeskLivePreviewItemView*>& views) {
  std::vector<QRect> rects;
  for (const DeskLivePreviewItemView* view : views)
    rects.push_back(view->geometry());
  return rects;
}

// One to four views take their pattern's cells, which touch; a fifth places nothing.
TEST(DeskLivePreviewLayoutTest, PatternsForOneToFourViewsAndNoneForFive) {
  PreviewHost host;
  DeskLivePreviewView* preview = host.preview();
  host.Cover();
  ASSERT_EQ(preview->geometry(), QRect(QPoint(0, 0), kWindowSize));
  ASSERT_EQ(preview->ContentsRect(), QRect(135, 0, 1000, 800));
  EXPECT_EQ(preview->layout_pattern(), -1);

  struct Case {
    int pattern;
    std::vector<QRect> cells;
  };
  const Case cases[] = {
      {0, {QRect(135, 0, 1000, 800)}},
      {1, {QRect(135, 0, 500, 800), QRect(635, 0, 500, 800)}},
      {2, {QRect(385, 0, 500, 400), QRect(135, 400, 500, 400), QRect(635, 400, 500, 400)}},
      {3,
       {QRect(135, 0, 500, 400), QRect(635, 0, 500, 400), QRect(135, 400, 500, 400),
        QRect(635, 400, 500, 400)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cells.size() << " views");
    ASSERT_TRUE(preview->AddView(host.NewView()));
    EXPECT_EQ(preview->layout_pattern(), c.pattern);
    EXPECT_EQ(Geometries(preview->views()), c.cells);
  }

  const std::vector<QRect> four = Geometries(preview->views());
  DeskLivePreviewItemView* fifth = host.NewView();
  fifth->setGeometry(10, 20, 300, 200);
  ASSERT_TRUE(preview->AddView(fifth));
  EXPECT_EQ(preview->layout_pattern(), -1);
  std::vector<QRect> expected = four;
  expected.push_back(QRect(10, 20, 300, 200));
  EXPECT_EQ(Geometries(preview->views()), expected);

  // Twice the same view, or removing one that is not there: refused, nothing moves.
  EXPECT_FALSE(preview->AddView(fifth));
  DeskLivePreviewItemView* stranger = host.NewView();
  EXPECT_FALSE(preview->RemoveView(stranger));
  EXPECT_EQ(preview->views().size(), 5);
  EXPECT_EQ(Geometries(preview->views()), expected);

  // Removing the first of three leaves the other two side by side, in their order.
  ASSERT_TRUE(preview->RemoveView(fifth));
  ASSERT_TRUE(preview->RemoveView(preview->views()[0]));
  ASSERT_TRUE(preview->RemoveView(preview->views()[0]));
  EXPECT_EQ(preview->layout_pattern(), 1);
  EXPECT_EQ(Geometries(preview->views()),
            (std::vector<QRect>{QRect(135, 0, 500, 800), QRect(635, 0, 500, 800)}));

  // Clear schedules every view for deletion.
  QPointer<DeskLivePreviewItemView> kept(preview->views()[0]);
  preview->Clear();
  EXPECT_TRUE(preview->views().isEmpty());
  EXPECT_EQ(preview->layout_pattern(), -1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(kept.isNull());
}

// An odd contents size: the halves are truncated and the top cell of three stays centred.
TEST(DeskLivePreviewLayoutTest, OddSizesTruncateTheHalves) {
  PreviewHost host;
  DeskLivePreviewView* preview = host.preview();
  preview->setGeometry(0, 0, 1271, 801);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(preview->AddView(host.NewView()));
  EXPECT_EQ(Geometries(preview->views()),
            (std::vector<QRect>{QRect(385, 0, 500, 400), QRect(135, 400, 500, 400),
                                QRect(635, 400, 500, 400)}));
}

// The seven buttons in order, no fading, and the bar centred 10 px above the bottom edge,
// also after the preview was widened.
TEST(DeskLivePreviewLayoutTest, ToolBarButtonsAndPlace) {
  PreviewHost host;
  DeskLivePreviewView* preview = host.preview();
  EXPECT_EQ(preview->objectName(), "documentPreviewView");
  EXPECT_FALSE(preview->isVisible());
  const QMargins margins = preview->contentsMargins();
  EXPECT_EQ(margins, QMargins(135, 0, 135, 0));

  ToolsView* tools = preview->tools_view();
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->objectName(), "documentPreviewToolView");
  EXPECT_EQ(tools->Orientation(), Qt::Horizontal);
  EXPECT_FALSE(tools->AutoFade());
  const auto buttons = tools->findChildren<ToolsViewButton*>(QString(), Qt::FindDirectChildrenOnly);
  std::vector<std::string> names;
  std::vector<std::string> texts;
  for (const ToolsViewButton* button : buttons) {
    names.push_back(button->objectName().toStdString());
    texts.push_back(button->text().toStdString());
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"syncDocumentModeBtn", "zoomInBtn", "zoomOutBtn",
                                      "rotateLeftBtn", "rotateRightBtn", "resetBtn", "quitBtn"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"sync", "zoomin", "zoomout", "rotate left",
                                             "rotate right", "reset", "quit"}));
  // Laid out from left to right in that order.
  for (int i = 1; i < buttons.size(); ++i)
    EXPECT_LT(buttons[i - 1]->x(), buttons[i]->x()) << names[i];
  EXPECT_FALSE(preview->reset_button()->isEnabled());

  // The sync button only keeps its state.
  ToolsViewButton* sync = buttons[0];
  EXPECT_TRUE(sync->isCheckable());
  EXPECT_FALSE(sync->isChecked());
  EXPECT_FALSE(preview->sync_enabled());

  host.Cover();
  QApplication::processEvents();
  QTest::mouseClick(sync, Qt::LeftButton);
  EXPECT_TRUE(preview->sync_enabled());
  QTest::mouseClick(sync, Qt::LeftButton);
  EXPECT_FALSE(preview->sync_enabled());

  for (const QSize size : {kWindowSize, QSize(1600, 800), QSize(1900, 1000)}) {
    SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
    preview->resize(size);
    QApplication::processEvents();
    ASSERT_GT(tools->width(), 0);
    EXPECT_EQ(tools->x(), (size.width() - tools->width()) / 2);
    EXPECT_EQ(tools->geometry().bottom(), size.height() - 1 - 10 - 1);
    EXPECT_EQ(tools->y(), size.height() - 1 - tools->height() - 10);
  }
}

// Show raises the preview and makes it visible; without a main window (these tests have
// none) the geometry stays. The preview paints its translucent blue over everything.
TEST(DeskLivePreviewLayoutTest, ShowRaisesAndPaintsTheBackground) {
  PreviewHost host;
  DeskLivePreviewView* preview = host.preview();
  preview->setGeometry(20, 30, 1200, 700);
  auto* sibling = new QWidget(host.window());
  sibling->show();
  ASSERT_EQ(host.window()->children().last(), sibling);
  preview->Show();
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->geometry(), QRect(20, 30, 1200, 700));
  EXPECT_EQ(host.window()->children().last(), preview);

  QImage image(preview->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  preview->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  for (const QPoint at : {QPoint(5, 5), QPoint(600, 300), QPoint(1190, 20)}) {
    const QColor colour = image.pixelColor(at);
    EXPECT_NEAR(colour.red(), 10, 1) << at.x();
    EXPECT_NEAR(colour.green(), 39, 1) << at.x();
    EXPECT_NEAR(colour.blue(), 107, 1) << at.x();
    EXPECT_EQ(colour.alpha(), 229) << at.x();
  }
}

// The sheet's buttons (with the library's whole sheet installed), their images and the
// Chinese texts.
TEST(DeskLivePreviewLayoutTest, StyleSheetImagesAndChineseTexts) {
  QTranslator chinese;
  ASSERT_TRUE(chinese.load(QStringLiteral(":/languages/vell.ui_zh_CN.qm")));
  QApplication::installTranslator(&chinese);
  ASSERT_TRUE(ZStyleManager::Instance()->LoadStyleSheets());
  {
    PreviewHost host;
    DeskLivePreviewView* preview = host.preview();
    host.Cover();
    QApplication::processEvents();
    struct Button {
      const char* name;
      const char* text;
    };
    const Button expected[] = {
        {"syncDocumentModeBtn", "同步"},
        {"zoomInBtn", "放大"},
        {"zoomOutBtn", "缩小"},
        {"rotateLeftBtn", "左旋转"},
        {"rotateRightBtn", "右旋转"},
        {"resetBtn", "重置"},
        {"quitBtn", "返回"},
    };
    for (const Button& b : expected) {
      SCOPED_TRACE(b.name);
      auto* button = preview->tools_view()->findChild<ToolsViewButton*>(b.name);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
      EXPECT_EQ(button->size(), QSize(50, 60));
      EXPECT_EQ(button->font().pixelSize(), 12);
      EXPECT_EQ(button->font().weight(), QFont::Bold);
    }
    // The bar is placed for its styled size.
    ToolsView* tools = preview->tools_view();
    EXPECT_GE(tools->width(), 7 * 50);
    EXPECT_EQ(tools->x(), (preview->width() - tools->width()) / 2);
  }
  qApp->setStyleSheet(QString());
  QApplication::removeTranslator(&chinese);

  for (const char* name :
       {"sync_document_mode_normal.png", "synchronized_document_mode_normal.png",
        "zoom_in_menu_normal.png", "zoom_out_menu_normal.png", "rotate_left_menu_normal.png",
        "rotate_right_menu_normal.png", "reset_menu_normal.png", "quit_menu_normal.png"}) {
    SCOPED_TRACE(name);
    const QImage image(QString(":/resource/") + name);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(50, 60));
    // A symbol in the top part, nothing where the text goes.
    int drawn_top = 0;
    int drawn_bottom = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > 0)
          ++(y < 40 ? drawn_top : drawn_bottom);
      }
    }
    EXPECT_GT(drawn_top, 50);
    EXPECT_EQ(drawn_bottom, 0);
  }
  EXPECT_NE(QImage(":/resource/sync_document_mode_normal.png"),
            QImage(":/resource/synchronized_document_mode_normal.png"));
}

// Streams from the simulator's live port.
class DeskLivePreviewStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    classroom_ = std::make_unique<vell_test::ClassroomFixture>(
        vell_test::ClassroomFixture::Options{.scenario_json = kScenario});
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    RequestManager::Instance()->Initialize();
    live_port_ = classroom_->sim().LivePort();
    ASSERT_GT(live_port_, 0);
    host_ = std::make_unique<PreviewHost>();
    host_->Cover();
  }

  void TearDown() override {
    host_.reset();
    classroom_.reset();
  }

  DeskLivePreviewView* preview() const { return host_->preview(); }

  std::string StreamUrl(const std::string& item) const {
    return "http://127.0.0.1:" + std::to_string(live_port_) + "/item/" + item;
  }

  // Starts the streams of `items` and waits until each plays.
  void StartPlaying(const std::vector<std::string>& items) {
    for (const std::string& item : items)
      ASSERT_TRUE(preview()->StartLive(item, StreamUrl(item))) << item;
    for (const std::string& item : items) {
      ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor([&] { return preview()->IsLiving(item); }))
          << item;
    }
  }

  // The item ids of the simulator's SetItemLiveConfig calls, in order.
  std::vector<std::string> ZoomCallItems() {
    std::vector<std::string> items;
    static const QRegularExpression kItem(QStringLiteral("item_id=([^,)]+)"));
    for (const auto& entry : vell_test::EntriesOf(classroom_->sim().Journal(), "SetItemLiveConfig"))
      items.push_back(kItem.match(QString::fromStdString(entry.request)).captured(1).toStdString());
    return items;
  }

  // Waits until every zoom request posted so far has run and its completion has been handled
  // on this thread: the request worker of type 2 keeps posting order.
  static bool DrainZoomRequests() {
    bool done = false;
    RequestManager::Instance()->PostTask(
        nullptr, [&done](std::shared_ptr<RequestManager::Token>) { done = true; }, true, 2);
    return vell_test::ClassroomFixture::WaitFor([&] { return done; });
  }

  void Click(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  }

  std::unique_ptr<vell_test::ClassroomFixture> classroom_;
  int live_port_ = 0;
  std::unique_ptr<PreviewHost> host_;
};

// A started stream plays and is announced once; a failed play (no address) keeps its view and
// entry, and the item can be started again, which adds a second view. Only the item's first
// entry counts for IsLiving.
TEST_F(DeskLivePreviewStreamTest, StartLiveAndIsLiving) {
  QSignalSpy started(preview(), &DeskLivePreviewView::DeskLiveStarted);
  EXPECT_FALSE(preview()->IsLiving("desk-01"));
  ASSERT_TRUE(preview()->StartLive("desk-01", StreamUrl("desk-01")));
  ASSERT_EQ(started.count(), 1);
  EXPECT_EQ(started[0][0].value<std::string>(), "desk-01");
  EXPECT_EQ(started[0][1].value<std::string>(), StreamUrl("desk-01"));
  ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor([&] { return preview()->IsLiving("desk-01"); }));
  EXPECT_EQ(preview()->views().size(), 1);
  EXPECT_TRUE(preview()->views()[0]->isVisible());
  EXPECT_EQ(preview()->views()[0]->parentWidget(), preview());

  EXPECT_FALSE(preview()->StartLive("desk-02", ""));
  EXPECT_EQ(started.count(), 1);
  EXPECT_FALSE(preview()->IsLiving("desk-02"));
  ASSERT_EQ(preview()->live_items().size(), 2);
  EXPECT_EQ(preview()->live_items()[1].uuid, "desk-02");
  EXPECT_EQ(preview()->live_items()[1].view, preview()->views()[1]);
  EXPECT_EQ(preview()->layout_pattern(), 1);

  ASSERT_TRUE(preview()->StartLive("desk-02", StreamUrl("desk-02")));
  EXPECT_EQ(started.count(), 2);
  EXPECT_EQ(preview()->views().size(), 3);
  ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor(
      [&] { return preview()->live_items()[2].view->IsLiving(); }));
  // The first entry of desk-02 is the failed one.
  EXPECT_FALSE(preview()->IsLiving("desk-02"));
  EXPECT_TRUE(preview()->IsLiving("desk-01"));
}

// Each tool button acts on every stream in start order: three zoom calls for three streams.
TEST_F(DeskLivePreviewStreamTest, ToolButtonsActOnEveryStreamInStartOrder) {
  StartPlaying({"desk-03", "desk-01", "desk-02"});
  ASSERT_TRUE(classroom_->sim().Do("journal-clear"));
  Click(preview()->zoom_in_button());
  ASSERT_TRUE(DrainZoomRequests());
  EXPECT_EQ(ZoomCallItems(), (std::vector<std::string>{"desk-03", "desk-01", "desk-02"}));
  for (const auto& item : preview()->live_items())
    EXPECT_DOUBLE_EQ(item.view->ZoomRate(), 1.05) << item.uuid;

  Click(preview()->zoom_out_button());
  ASSERT_TRUE(DrainZoomRequests());
  EXPECT_EQ(ZoomCallItems().size(), 6u);
  Click(preview()->rotate_left_button());
  for (const auto& item : preview()->live_items()) {
    EXPECT_NEAR(item.view->ZoomRate(), 1.0, 1e-9) << item.uuid;
    EXPECT_EQ(item.view->Rotation(), 270) << item.uuid;
  }
  Click(preview()->rotate_right_button());
  Click(preview()->rotate_right_button());
  for (const auto& item : preview()->live_items())
    EXPECT_EQ(item.view->Rotation(), 90) << item.uuid;
  ASSERT_TRUE(preview()->reset_button()->isEnabled());
  Click(preview()->reset_button());
  for (const auto& item : preview()->live_items())
    EXPECT_EQ(item.view->Rotation(), 0) << item.uuid;
}

// The reset button follows the last zoom or rotation signal of any view.
TEST_F(DeskLivePreviewStreamTest, ResetButtonFollowsTheLastSignal) {
  StartPlaying({"desk-01", "desk-02"});
  DeskLivePreviewItemView* first = preview()->live_items()[0].view;
  DeskLivePreviewItemView* second = preview()->live_items()[1].view;
  QPushButton* reset = preview()->reset_button();
  ASSERT_FALSE(reset->isEnabled());

  first->RotateLeft();
  EXPECT_TRUE(reset->isEnabled());
  first->RotateRight();
  EXPECT_FALSE(reset->isEnabled());

  // Zooming away from 1.0 enables it once the device took the step; the way back disables it.
  first->ZoomIn();
  ASSERT_TRUE(DrainZoomRequests());
  EXPECT_TRUE(reset->isEnabled());
  first->ZoomOut();
  ASSERT_TRUE(DrainZoomRequests());
  EXPECT_FALSE(reset->isEnabled());

  // The last signal decides, even when another view is still turned.
  first->RotateLeft();
  EXPECT_TRUE(reset->isEnabled());
  second->RotateLeft();
  second->RotateRight();
  EXPECT_FALSE(reset->isEnabled());
  // A zoom step of a turned view keeps it enabled, also at 1.0.
  first->ZoomIn();
  first->ZoomOut();
  ASSERT_TRUE(DrainZoomRequests());
  EXPECT_TRUE(reset->isEnabled());

  // Reset through the button: every view back to 1.0 and 0; the zoom signal disables it.
  first->ZoomIn();
  first->ZoomIn();
  first->ZoomIn();
  ASSERT_TRUE(DrainZoomRequests());
  Click(reset);
  ASSERT_TRUE(DrainZoomRequests());
  EXPECT_FALSE(reset->isEnabled());
  EXPECT_EQ(first->Rotation(), 0);
}

// Closing stops every stream, emits DeskLiveStopped per stream in start order and discards
// the views; the reset button keeps its state.
TEST_F(DeskLivePreviewStreamTest, CloseStopsEveryStreamInStartOrder) {
  StartPlaying({"desk-02", "desk-01"});
  preview()->live_items()[0].view->RotateLeft();
  ASSERT_TRUE(preview()->reset_button()->isEnabled());
  std::vector<QPointer<DeskLivePreviewItemView>> views;
  for (const auto& item : preview()->live_items())
    views.emplace_back(item.view);
  std::vector<std::pair<std::string, std::string>> stopped;
  QObject::connect(preview(), &DeskLivePreviewView::DeskLiveStopped, preview(),
                   [&](std::string uuid, std::string url) { stopped.emplace_back(uuid, url); });

  QPushButton* quit = preview()->tools_view()->findChild<QPushButton*>("quitBtn");
  ASSERT_NE(quit, nullptr);
  Click(quit);
  EXPECT_EQ(stopped, (std::vector<std::pair<std::string, std::string>>{
                         {"desk-02", StreamUrl("desk-02")}, {"desk-01", StreamUrl("desk-01")}}));
  EXPECT_FALSE(preview()->isVisible());
  EXPECT_TRUE(preview()->live_items().isEmpty());
  EXPECT_TRUE(preview()->views().isEmpty());
  EXPECT_EQ(preview()->layout_pattern(), -1);
  EXPECT_TRUE(preview()->reset_button()->isEnabled());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& view : views)
    EXPECT_TRUE(view.isNull());

  // Shown again, it starts from nothing.
  StartPlaying({"desk-03"});
  host_->Cover();
  EXPECT_EQ(preview()->views().size(), 1);
  EXPECT_EQ(preview()->layout_pattern(), 0);
  preview()->close();
  EXPECT_EQ(stopped.size(), 3u);
  EXPECT_EQ(stopped.back().first, "desk-03");
}

}  // namespace
}  // namespace vell
