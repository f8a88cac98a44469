#include "view/preview/desk_live_preview_item_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPointingDevice>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTranslator>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "support/classroom_fixture.h"
#include "support/log_capture.h"
#include "view/base/request_manager.h"
#include "view/base/throbber.h"
#include "view/preview/live_stream_player.h"

namespace vell {
namespace {

constexpr char kScenario[] = R"({"seats": 2, "timings": {"frame_interval_ms": 40}})";
constexpr char kDesk[] = "desk-01";
// Small enough that Qt's raster engine paints it on the main thread.
const QSize kSmallView(120, 104);

// The zoom rates of the SetItemLiveConfig calls the simulator saw for `item`, in order; types
// other than 1 are returned as -1.
std::vector<double> SentZoomRates(vell_test::PilotSimProcess& sim, const std::string& item) {
  std::vector<double> rates;
  static const QRegularExpression kTypes(QStringLiteral("types=(-?\\d+)"));
  static const QRegularExpression kRate(QStringLiteral("zoom_rate=([-0-9.eE+]+)"));
  for (const auto& entry : vell_test::EntriesOf(sim.Journal(), "SetItemLiveConfig")) {
    const QString request = QString::fromStdString(entry.request);
    if (!request.contains(QString::fromStdString("item_id=" + item)))
      continue;
    const auto types = kTypes.match(request);
    const auto rate = kRate.match(request);
    if (!types.hasMatch() || !rate.hasMatch() || types.captured(1).toInt() != 1)
      rates.push_back(-1);
    else
      rates.push_back(rate.captured(1).toDouble());
  }
  return rates;
}

std::vector<double> ExpectedRates(double start, double step, int count) {
  std::vector<double> rates;
  double x = start;
  for (int i = 0; i < count; ++i) {
    x += step;
    rates.push_back(x);
  }
  return rates;
}

void ExpectRates(const std::vector<double>& seen, const std::vector<double>& expected) {
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_NEAR(seen[i], expected[i], 1e-4) << "call " << i;
}

class DeskLivePreviewItemViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    classroom_ = std::make_unique<vell_test::ClassroomFixture>(
        vell_test::ClassroomFixture::Options{.scenario_json = kScenario});
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    RequestManager::Instance()->Initialize();
    live_port_ = classroom_->sim().LivePort();
    ASSERT_GT(live_port_, 0);
  }

  void TearDown() override {
    view_.reset();
    classroom_.reset();
  }

  QString StreamUrl(const char* item = kDesk) const {
    return QString("http://127.0.0.1:%1/item/%2").arg(live_port_).arg(item);
  }

  // A shown item view of `size`, playing the desk's stream.
  void MakeView(const QSize& size, bool play = true) {
    view_ = std::make_unique<DeskLivePreviewItemView>();
    view_->resize(size);
    view_->show();
    if (play) {
      ASSERT_TRUE(view_->Play(kDesk, StreamUrl()));
    }
  }

  // Waits until the simulator has seen `count` zoom calls for the desk.
  bool WaitForZoomCalls(size_t count) {
    return classroom_->sim().WaitForJournal(
        [&](const std::vector<vell_test::SimJournalEntry>& entries) {
          return vell_test::EntriesOf(entries, "SetItemLiveConfig").size() >= count;
        },
        30000);
  }

  // Waits until every zoom request posted so far has run and its completion has been handled
  // on this thread: the request worker of type 2 keeps posting order.
  static bool DrainZoomRequests() {
    bool done = false;
    RequestManager::Instance()->PostTask(
        nullptr, [&done](std::shared_ptr<RequestManager::Token>) { done = true; }, true, 2);
    return vell_test::ClassroomFixture::WaitFor([&] { return done; });
  }

  VideoRender* renderer() const { return view_->render_view()->renderer(); }

  std::unique_ptr<vell_test::ClassroomFixture> classroom_;
  int live_port_ = 0;
  std::unique_ptr<DeskLivePreviewItemView> view_;
};

// The video keeps 32:27 inside the 4-pixel border, centred; a resize shows the plain fit again
// and keeps the zoom factor.
TEST_F(DeskLivePreviewItemViewTest, FitsTheVideoAndResizeKeepsTheZoom) {
  struct Case {
    QSize view;
    QSize video;
  };
  const Case cases[] = {
      {{808, 683}, {800, 675}},
      {{640, 540}, {631, 532}},
      {{1000, 400}, {465, 392}},
  };
  MakeView(cases[0].view, /*play=*/false);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view.width() << " x " << c.view.height());
    view_->resize(c.view);
    QApplication::processEvents();
    ASSERT_EQ(view_->render_view()->size(), c.view);
    EXPECT_EQ(renderer()->geometry().size(), c.video);
    EXPECT_EQ(renderer()->geometry().center(), view_->render_view()->rect().center());
    EXPECT_EQ(renderer()->base_rect(), renderer()->geometry());
  }
  view_->ZoomIn();
  EXPECT_EQ(renderer()->geometry().size(), QSize(int(465 * 1.05), int(392 * 1.05)));
  view_->resize(cases[0].view);
  QApplication::processEvents();
  EXPECT_EQ(renderer()->geometry().size(), cases[0].video);
  EXPECT_DOUBLE_EQ(view_->ZoomRate(), 1.05);
}

// 140 steps in and 9 steps out are taken, the next one of each is refused; each taken step is
// one zoom call of type 1 with that rate, in order, and one signal on the main thread.
TEST_F(DeskLivePreviewItemViewTest, ZoomStepsAreBoundedAndSentInOrder) {
  MakeView(kSmallView);
  std::vector<double> signalled;
  bool off_main_thread = false;
  QObject::connect(view_.get(), &DeskLivePreviewItemView::DeviceItemLiveZoomRateChanged,
                   view_.get(), [&](std::string item, double rate) {
                     off_main_thread |= QThread::currentThread() != qApp->thread();
                     EXPECT_EQ(item, kDesk);
                     signalled.push_back(rate);
                   });
  double expected = 1.0;
  for (int i = 0; i < 140; ++i) {
    view_->ZoomIn();
    expected += 0.05;
    ASSERT_EQ(view_->ZoomRate(), expected) << "step " << i + 1;
  }
  view_->ZoomIn();
  EXPECT_EQ(view_->ZoomRate(), expected);
  ASSERT_TRUE(WaitForZoomCalls(140));
  ASSERT_TRUE(DrainZoomRequests());
  ExpectRates(SentZoomRates(classroom_->sim(), kDesk), ExpectedRates(1.0, 0.05, 140));
  ExpectRates(signalled, ExpectedRates(1.0, 0.05, 140));
  EXPECT_FALSE(off_main_thread);

  // Down from 1.0 on a new view.
  ASSERT_TRUE(classroom_->sim().Do("journal-clear"));
  signalled.clear();
  view_ = std::make_unique<DeskLivePreviewItemView>();
  view_->resize(kSmallView);
  ASSERT_TRUE(view_->Play(kDesk, StreamUrl()));
  for (int i = 0; i < 10; ++i)
    view_->ZoomOut();
  EXPECT_NEAR(view_->ZoomRate(), 0.55, 1e-9);
  ASSERT_TRUE(WaitForZoomCalls(9));
  ASSERT_TRUE(DrainZoomRequests());
  ExpectRates(SentZoomRates(classroom_->sim(), kDesk), ExpectedRates(1.0, -0.05, 9));
}

// The wheel counts only the sign of its vertical delta, once per event.
TEST_F(DeskLivePreviewItemViewTest, WheelStepsByTheSignOfItsVerticalDelta) {
  MakeView(kSmallView);
  const QPoint deltas[] = {{0, 15}, {0, 480}, {0, -1}, {120, 0}, {-30, 240}};
  VideoRenderView* target = view_->render_view();
  for (const QPoint& delta : deltas) {
    const QPointF at(10, 10);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
  }
  ASSERT_TRUE(WaitForZoomCalls(4));
  ASSERT_TRUE(DrainZoomRequests());
  ExpectRates(SentZoomRates(classroom_->sim(), kDesk), {1.05, 1.10, 1.05, 1.10});
  EXPECT_NEAR(view_->ZoomRate(), 1.10, 1e-9);
}

// A refused call logs its code, keeps the local zoom and emits nothing.
TEST_F(DeskLivePreviewItemViewTest, RefusedZoomLogsAndKeepsTheLocalZoom) {
  MakeView(kSmallView);
  QSignalSpy spy(view_.get(), &DeskLivePreviewItemView::DeviceItemLiveZoomRateChanged);
  vell_test::ScopedLogCapture log;
  ASSERT_TRUE(classroom_->sim().Do("status SetItemLiveConfig 2"));
  view_->ZoomIn();
  ASSERT_TRUE(DrainZoomRequests());
  EXPECT_EQ(log.Count("Set item live config failed with error: 2"), 1u);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_DOUBLE_EQ(view_->ZoomRate(), 1.05);

  ASSERT_TRUE(classroom_->sim().Do("status SetItemLiveConfig clear"));
  view_->ZoomIn();
  ASSERT_TRUE(DrainZoomRequests());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_NEAR(spy.at(0).at(1).toDouble(), 1.10, 1e-9);
  EXPECT_EQ(log.Count("Set item live config failed with error: "), 1u);
}

// A view deleted while its zoom call waits on the device emits nothing and is not touched.
TEST_F(DeskLivePreviewItemViewTest, ViewDeletedDuringZoomCallEmitsNothing) {
  MakeView(kSmallView);
  int emitted = 0;
  QObject receiver;
  QObject::connect(view_.get(), &DeskLivePreviewItemView::DeviceItemLiveZoomRateChanged, &receiver,
                   [&] { ++emitted; });
  ASSERT_TRUE(classroom_->sim().Do("delay SetItemLiveConfig 300"));
  view_->ZoomIn();
  ASSERT_TRUE(WaitForZoomCalls(1));
  view_.reset();
  ASSERT_TRUE(DrainZoomRequests());
  EXPECT_EQ(emitted, 0);
}

// Nothing moves while the video fits; zoomed in, a drag moves it unless less than 500 pixels
// of it would stay inside the view in either direction.
TEST_F(DeskLivePreviewItemViewTest, DragKeepsFiveHundredPixelsInside) {
  MakeView({808, 683}, /*play=*/false);
  VideoRenderView* target = view_->render_view();
  auto drag = [&](QPoint from, QPoint to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  };
  const QPoint fitted = renderer()->pos();
  drag({400, 300}, {430, 320});
  EXPECT_EQ(renderer()->pos(), fitted);

  view_->ZoomIn();  // 840 x 708 inside 808 x 683
  const QPoint zoomed = renderer()->pos();
  struct Case {
    QPoint by;
    bool moves;
  };
  const Case cases[] = {
      {{10, 5}, true},   {{-10, -5}, true}, {{400, 0}, false},  // 424 pixels wide would stay
      {{0, 200}, false},                                        // 495 high
      {{-300, 0}, true},                                        // 540 wide
      {{300, 0}, true},                                         // back
      {{0, -190}, true},                                        // 505 high
      {{0, 190}, true},                                         // back
  };
  QPoint expected = zoomed;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "by " << c.by.x() << ", " << c.by.y());
    drag({400, 300}, QPoint(400, 300) + c.by);
    if (c.moves)
      expected += c.by;
    EXPECT_EQ(renderer()->pos(), expected);
    const QRect visible = renderer()->geometry().intersected(target->rect());
    EXPECT_GE(visible.width(), VideoRenderView::kMinVisible);
    EXPECT_GE(visible.height(), VideoRenderView::kMinVisible);
  }
}

// Quarter turns with their signal and the renderer's orientation; Reset zooms back to 1.0 on
// the device (also from 1.0) and turns back without a signal.
TEST_F(DeskLivePreviewItemViewTest, RotatesAndResets) {
  MakeView(kSmallView);
  QSignalSpy spy(view_.get(), &DeskLivePreviewItemView::RotationChanged);
  struct Step {
    void (DeskLivePreviewItemView::*turn)();
    int rotation;
  };
  const Step steps[] = {
      {&DeskLivePreviewItemView::RotateLeft, 270},  {&DeskLivePreviewItemView::RotateLeft, 180},
      {&DeskLivePreviewItemView::RotateRight, 270}, {&DeskLivePreviewItemView::RotateRight, 0},
      {&DeskLivePreviewItemView::RotateRight, 90},
  };
  for (const Step& step : steps) {
    (view_.get()->*step.turn)();
    EXPECT_EQ(view_->Rotation(), step.rotation);
    EXPECT_EQ(renderer()->orientation(), step.rotation);
    ASSERT_FALSE(spy.isEmpty());
    const QList<QVariant> args = spy.takeFirst();
    EXPECT_EQ(args.at(0).value<std::string>(), kDesk);
    EXPECT_EQ(args.at(1).toInt(), step.rotation);
  }
  view_->ZoomIn();
  view_->ZoomIn();
  const QSize fitted = renderer()->base_rect().size();
  view_->Reset();
  EXPECT_EQ(view_->Rotation(), 0);
  EXPECT_EQ(renderer()->orientation(), 0);
  EXPECT_DOUBLE_EQ(view_->ZoomRate(), 1.0);
  EXPECT_EQ(renderer()->geometry().size(), fitted);
  view_->Reset();
  EXPECT_TRUE(spy.isEmpty());
  ASSERT_TRUE(WaitForZoomCalls(4));
  ASSERT_TRUE(DrainZoomRequests());
  ExpectRates(SentZoomRates(classroom_->sim(), kDesk), {1.05, 1.10, 1.0, 1.0});
}

// The throbber turns until the first frame and stays hidden after it; a play of an empty
// address fails and leaves it turning; a play names the view, the pad and the name view.
TEST_F(DeskLivePreviewItemViewTest, ThrobberTurnsUntilTheFirstFrame) {
  MakeView(kSmallView, /*play=*/false);
  Throbber* throbber = view_->render_view()->throbber();
  EXPECT_EQ(throbber->objectName(), "loadVideoThrobber");
  EXPECT_TRUE(throbber->isVisible());
  EXPECT_TRUE(throbber->IsRunning());
  EXPECT_FALSE(view_->Play(kDesk, QString()));
  EXPECT_TRUE(view_->item_id().empty());
  EXPECT_TRUE(view_->aim_pad()->item_id().empty());
  EXPECT_FALSE(view_->IsLiving());
  EXPECT_TRUE(throbber->isVisible());
  EXPECT_TRUE(throbber->IsRunning());

  QSignalSpy frames(renderer(), &VideoRender::VideoFrameReceived);
  ASSERT_TRUE(view_->Play(kDesk, StreamUrl()));
  EXPECT_EQ(view_->item_id(), kDesk);
  EXPECT_EQ(view_->aim_pad()->item_id(), kDesk);
  EXPECT_EQ(view_->render_view()->name_view()->name(), kDesk);
  ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor([&] { return frames.count() >= 3; }));
  EXPECT_TRUE(view_->IsLiving());
  EXPECT_FALSE(throbber->isVisible());
  EXPECT_FALSE(throbber->IsRunning());
  // The 16:9 picture leaves bars in the 32:27 renderer: its background, black at alpha 250.
  const QImage grab = renderer()->grab().toImage();
  ASSERT_FALSE(grab.isNull());
  const QColor bar = grab.pixelColor(grab.width() / 2, 1);
  EXPECT_LE(bar.red(), 8);
  EXPECT_LE(bar.green(), 8);
  EXPECT_LE(bar.blue(), 8);
  view_->StopLive();
  EXPECT_FALSE(view_->IsLiving());
  EXPECT_FALSE(throbber->isVisible());
}

// Each arrow click is one aim step of 10, also when held for a second; the pad sits in the
// bottom-left corner and shows only while the mouse is over it.
TEST_F(DeskLivePreviewItemViewTest, AimPadStepsOncePerClick) {
  MakeView({240, 208});
  AdjustPIPCameraATPositionWidget* pad = view_->aim_pad();
  QApplication::processEvents();
  EXPECT_EQ(pad->geometry(), QRect(0, view_->render_view()->height() - 120, 120, 120));
  EXPECT_FALSE(pad->isVisible());
  view_->resize(300, 260);
  QApplication::processEvents();
  EXPECT_EQ(pad->geometry(), QRect(0, 260 - 120, 120, 120));
  auto hover = [&](QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, view_->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(renderer(), &move);
  };
  const QPoint pad_corner = pad->geometry().topLeft();
  // Moves go to the renderer and reach the item view through the render view.
  hover(renderer()->mapFrom(view_->render_view(), pad_corner + QPoint(60, 60)));
  EXPECT_TRUE(pad->isVisible());
  hover(renderer()->mapFrom(view_->render_view(), pad_corner + QPoint(121, 60)));
  EXPECT_FALSE(pad->isVisible());
  hover(renderer()->mapFrom(view_->render_view(), pad_corner + QPoint(120, 120)));
  EXPECT_TRUE(pad->isVisible());

  struct Arrow {
    const char* name;
    int dx;
    int dy;
  };
  const Arrow arrows[] = {
      {"cloud_pad_arrow_left_btn", -10, 0},
      {"cloud_pad_arrow_right_btn", 10, 0},
      {"cloud_pad_arrow_up_btn", 0, -10},
      {"cloud_pad_arrow_down_btn", 0, 10},
  };
  std::vector<std::string> expected;
  for (const Arrow& arrow : arrows) {
    auto* button = pad->findChild<TimeElapesedButton*>(arrow.name);
    ASSERT_NE(button, nullptr) << arrow.name;
    QTest::mouseClick(button, Qt::LeftButton);
    QSignalSpy repeats(button, &TimeElapesedButton::TimeElapesedClicked);
    QTest::mousePress(button, Qt::LeftButton);
    ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor([&] { return repeats.count() >= 5; }));
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_FALSE(button->pressed());
    const std::string step = "dx=" + std::to_string(arrow.dx) + ", dy=" + std::to_string(arrow.dy);
    expected.push_back(step);
    expected.push_back(step);
  }
  const auto calls =
      vell_test::EntriesOf(classroom_->sim().Journal(), "AdjustDeviceAimTargetPosition");
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_NE(calls[i].request.find(expected[i]), std::string::npos) << calls[i].request;
    EXPECT_NE(calls[i].request.find(std::string("item_id=") + kDesk), std::string::npos);
  }
}

// A pinch through Qt's recogniser: one step per update that changes the total factor, up when
// it grew and down when it shrank, whatever the change; nothing before the first frame.
TEST_F(DeskLivePreviewItemViewTest, PinchStepsOncePerChangedUpdate) {
  // Large enough that the fingers are off the aim pad, which a touch's mouse moves may show.
  MakeView({360, 312}, /*play=*/false);
  // The test owns the device it registers.
  const std::unique_ptr<QPointingDevice> touch_device(QTest::createTouchDevice());
  QPointingDevice* touch = touch_device.get();
  QWidget* target = renderer();
  const QPoint centre = target->rect().center();
  // Two fingers `spread` pixels apart on a horizontal line through the centre.
  auto pinch = [&](const std::vector<int>& spreads) {
    auto at = [&](int spread, int finger) {
      return centre + QPoint(finger == 0 ? -spread / 2 : spread / 2, 0);
    };
    QTest::touchEvent(target, touch).press(0, at(spreads[0], 0)).press(1, at(spreads[0], 1));
    for (size_t i = 1; i < spreads.size(); ++i)
      QTest::touchEvent(target, touch).move(0, at(spreads[i], 0)).move(1, at(spreads[i], 1));
    QTest::touchEvent(target, touch)
        .release(0, at(spreads.back(), 0))
        .release(1, at(spreads.back(), 1));
    QApplication::processEvents();
  };

  pinch({20, 40, 60});  // before the first frame
  EXPECT_DOUBLE_EQ(view_->ZoomRate(), 1.0);

  QSignalSpy frames(renderer(), &VideoRender::VideoFrameReceived);
  ASSERT_TRUE(view_->Play(kDesk, StreamUrl()));
  ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor([&] { return !frames.isEmpty(); }));
  // Qt's recogniser starts the pinch at the first update (24) and reports its first scale
  // change at the second (90): that reading is where the comparison starts. Then + (a more
  // than threefold change is still one step), the same factor twice (nothing), -, -.
  pinch({20, 24, 90, 300, 300, 300, 60, 58});
  ASSERT_TRUE(DrainZoomRequests());
  const std::vector<double> sent = SentZoomRates(classroom_->sim(), kDesk);
  ASSERT_FALSE(sent.empty());
  ExpectRates(sent, {1.05, 1.0, 0.95});
  EXPECT_NEAR(view_->ZoomRate(), 0.95, 1e-9);
  view_.reset();  // before the device it saw touches from
}

// The look of the sheet and the Chinese tool tips of the pad.
TEST_F(DeskLivePreviewItemViewTest, StyleSheetAndTexts) {
  QFile sheet(QStringLiteral(":/qss/pip_video_view.qss"));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  QTranslator chinese;
  ASSERT_TRUE(chinese.load(QStringLiteral(":/languages/vell.ui_zh_CN.qm")));
  QApplication::installTranslator(&chinese);
  MakeView({240, 208}, /*play=*/false);
  view_->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  QApplication::processEvents();
  view_->resize(240, 210);  // the throbber is centred at every resize
  QApplication::processEvents();
  Throbber* throbber = view_->render_view()->throbber();
  EXPECT_EQ(throbber->size(), QSize(80, 80));
  EXPECT_EQ(throbber->palette().color(QPalette::Text), QColor(0x6A, 0xA5, 0xE0));
  EXPECT_EQ(throbber->geometry().center(), view_->render_view()->rect().center());
  struct Arrow {
    const char* name;
    const char* image;
    const char* tip;
  };
  const Arrow arrows[] = {
      {"cloud_pad_arrow_left_btn", "left", "左移"},
      {"cloud_pad_arrow_right_btn", "right", "右移"},
      {"cloud_pad_arrow_up_btn", "up", "上移"},
      {"cloud_pad_arrow_down_btn", "down", "下移"},
  };
  view_->aim_pad()->show();
  QApplication::processEvents();
  for (const Arrow& arrow : arrows) {
    SCOPED_TRACE(arrow.name);
    auto* button = view_->aim_pad()->findChild<TimeElapesedButton*>(arrow.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(33, 30));
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(arrow.tip));
    for (const char* state : {"normal", "hover", "pressed"}) {
      const QPixmap image(QString(":/resource/cloud_pad_%1_arrow_%2.png").arg(arrow.image, state));
      EXPECT_EQ(image.size(), QSize(33, 30)) << state;
    }
  }
  QApplication::removeTranslator(&chinese);
}

}  // namespace
}  // namespace vell
