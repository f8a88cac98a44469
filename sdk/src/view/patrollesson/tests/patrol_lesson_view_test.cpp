// The classroom overview inside the main window, on the offscreen platform, with the model
// attached to the simulator: what the view sends to the service for the fused image (read
// back from the simulator's journal), how clicks, resizes, shows and capture statuses reach
// the scene and its tiles, the frame's tool widget, opacity and capture request, and the
// tile lookups behind ItemPolygonById / ItemRectById.
#include "view/patrollesson/patrol_lesson_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "capture_manager/capture_manager.h"
#include "support/classroom_fixture.h"
#include "support/log_capture.h"
#include "view/base/capture_document_manager.h"
#include "view/base/desk_video_frame_manager.h"
#include "view/base/item_geometry.h"
#include "view/base/item_layout_manager.h"
#include "view/base/request_manager.h"
#include "view/base/scalable_transable_button.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"
#include "view/base/z_return_manager.h"
#include "view/capture/capture_status_item_view.h"
#include "view/capture/captured_document_item_view.h"
#include "view/capture/patrol_widget_view.h"
#include "view/mainwindow/main_window.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/patrol_lesson_frame.h"
#include "view/patrollesson/patrol_lesson_scene.h"
#include "view/patrollesson/selected_items_view.h"

namespace vell {
namespace {

using vell_test::ClassroomFixture;
using vell_test::SimJournalEntry;

// These texts are searched for in the request text of journal entries. FusionCalls keeps an entry
// that holds either of them, and IsSize and IsRate then tell the two kinds of call apart.
constexpr char kFusionSize[] = "type=LAYOUT_CONFIG_TYPE_FUSION_SIZE";
constexpr char kZoomRate[] = "type=LAYOUT_CONFIG_TYPE_FUSION_OBJECT_ZOOM_RATE";
// Four desks in two rows of two, the service in `mode`.
std::string Classroom(pilot::DeviceMode mode) {
  // The text has to end with the closing brace of the outer object: Begin adds further members by
  // inserting them just before the last character.
  return R"({"seats": 4, "grid": {"rows": 2, "columns": 2}, "device_mode": )" +
         std::to_string(static_cast<int>(mode)) + "}";
}

// ---- The fused image's size, as a table ----

struct CanvasCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  QSize viewport;
  QSize canvas;  // invalid: no task
};

class FusionCanvasSizeTest : public ::testing::TestWithParam<CanvasCase> {
 protected:
  vell::AtExitManager exit_manager_;
};

// FusionCanvasSize is static and gets the viewport as an argument, so the table runs without a
// classroom or a window.
TEST_P(FusionCanvasSizeTest, FromTheViewport) {
  const CanvasCase& c = GetParam();
  EXPECT_EQ(PatrolLessonView::FusionCanvasSize(c.viewport), c.canvas);
}

// The expected values take 30 off each side and then bring the longer side to 1920. 1950 x 1110
// leaves exactly 1920 x 1080; 2030 x 830 leaves 2000 x 800, which scaled by 0.96 is 1920 x 768,
// and Portrait is the same turned round. 20 x 20 leaves negative sides and 100 x 30 leaves a
// height of 0, so both expect an invalid size.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    FusionCanvasSizeTest,
    ::testing::Values(CanvasCase{"Landscape", {1950, 1110}, {1920, 1080}},
                      CanvasCase{"Wide", {2030, 830}, {1920, 768}},
                      CanvasCase{"Portrait", {830, 2030}, {768, 1920}},
                      CanvasCase{"SmallerThanTheMargins", {20, 20}, QSize()},
                      CanvasCase{"NoHeightInsideTheMargins", {100, 30}, QSize()}),
    [](const ::testing::TestParamInfo<CanvasCase>& info) { return std::string(info.param.name); });

// ---- The overview against the simulator ----

class PatrolLessonTest : public ::testing::Test {
 protected:
  // Brings up the classroom first and the main window second, so that the window is built with the
  // device mode already in UIConfig. The tests that pass false for `item_layout` look at no tiles;
  // the others wait for them with WaitForTile. The window is not shown yet: ShowAt does that.
  void Begin(pilot::DeviceMode mode, bool item_layout = true, bool captures = false) {
    ClassroomFixture::Options options;
    options.scenario_json = Classroom(mode);
    options.device_mode = mode;
    options.item_layout = item_layout;
    options.state_machine = true;
    // Captures: the sheets and the intake, each desk queued long enough to resize meanwhile.
    if (captures) {
      // Position size() - 1 is that of the closing brace, so the new member lands inside the
      // object: `"device_mode": 1}` becomes `"device_mode": 1, "timings": {...}}`.
      options.scenario_json.insert(options.scenario_json.size() - 1,
                                   R"(, "timings": {"queue_ms": 1200, "capture_ms": 100})");
      options.document_intake = true;
      options.capture_documents = true;
      options.capture_requests = true;
    }
    classroom_ = std::make_unique<ClassroomFixture>(options);
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    ASSERT_EQ(UIConfig::Instance()->GetDeviceMode(), mode);
    window_ = std::make_unique<MainWindow>(nullptr);
    frame_ = window_->GetPatrolLessonFrame();
    view_ = window_->GetPatrolLessonView();
    ASSERT_NE(view_, nullptr);
  }

  // Takes things down in the reverse order of Begin, so the window and its views are gone before
  // the classroom they were attached to. A test may have reset the window already; a second reset
  // does nothing.
  void TearDown() override {
    window_.reset();
    classroom_.reset();
  }

  // Shows the main window with the view's viewport at `size`.
  void ShowAt(const QSize& size) {
    // The window is given the size, yet the viewport is what gets checked: the tests rely on both
    // being equal, because their expected canvas sizes and click points are worked out from the
    // viewport.
    window_->resize(size);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_EQ(view_->viewport()->size(), size);
  }

  // Waits until every request of type 2 posted so far has run.
  static void DrainDeviceRequests() {
    // Posts a task of the same type that does nothing and waits for it, which relies on the
    // requests of type 2 running in the order they were posted. The wait blocks the calling
    // thread, so it must not be used while a test is holding that worker.
    auto token = RequestManager::Instance()->PostTask(
        [](std::shared_ptr<RequestManager::Token>) { return true; }, nullptr, false, 2);
    ASSERT_TRUE(token);
    token->Wait();
  }

  // Gives the fused-image calls with a sequence number of `from` or later, in journal order. Other
  // SetLayoutConfig types are left out so that they can't disturb the exact counts the tests
  // expect.
  std::vector<SimJournalEntry> FusionCalls(int64_t from) {
    std::vector<SimJournalEntry> calls;
    for (const SimJournalEntry& entry : classroom_->sim().Journal()) {
      if (entry.seq < from || entry.method != "SetLayoutConfig")
        continue;
      if (entry.request.find(kFusionSize) != std::string::npos ||
          entry.request.find(kZoomRate) != std::string::npos) {
        calls.push_back(entry);
      }
    }
    return calls;
  }

  // The number the next journal entry will get at the earliest. If the last entry is 41 this gives
  // 42, and FusionCalls(42) then skips everything up to 41; an empty journal gives 0.
  int64_t NextSeq() {
    const std::vector<SimJournalEntry> entries = classroom_->sim().Journal();
    return entries.empty() ? 0 : entries.back().seq + 1;
  }

  // The text after each number is part of the match: without the closing bracket a height of 108
  // would also match 1080, and the comma does the same for the width.
  static bool IsSize(const SimJournalEntry& entry, int width, int height) {
    return entry.request.find(kFusionSize) != std::string::npos &&
           entry.request.find("folder_fusion_size=Size(width=" + std::to_string(width) +
                              ", height=" + std::to_string(height) + ")") != std::string::npos;
  }
  // The comma after the 2 keeps longer numbers that begin with 2, such as 20 or 2.5, from
  // matching.
  static bool IsRate(const SimJournalEntry& entry) {
    return entry.request.find(kZoomRate) != std::string::npos &&
           entry.request.find("folder_zoom_rate=2,") != std::string::npos;
  }

  // Tiles appear some time after the show, once a layout has arrived, and a tile counts as ready
  // when its display rect is valid too. The result of the wait is not reported: if it runs out,
  // the last lookup is returned, which may be null, so callers check the pointer first.
  ItemView* WaitForTile(const std::string& item_id) {
    ItemView* tile = nullptr;
    ClassroomFixture::WaitFor([&] {
      tile = view_->FindItemView(item_id);
      return tile != nullptr && tile->GetDisplayRect().isValid();
    });
    return tile;
  }

  // The tile's centre in viewport coordinates, which is what a mouse event sent to the viewport
  // needs. It holds for the present layout and size, so work it out at the moment of the click and
  // not before a resize.
  QPoint ViewportPoint(ItemView* tile) const {
    return view_->mapFromScene(tile->sceneBoundingRect().center());
  }

  // Declared before the window so that even without TearDown the window would be destroyed first.
  std::unique_ptr<ClassroomFixture> classroom_;
  std::unique_ptr<MainWindow> window_;
  // The frame and the view belong to the window. Both pointers dangle once `window_` is reset,
  // which one test does before its end.
  PatrolLessonFrame* frame_ = nullptr;
  PatrolLessonView* view_ = nullptr;
};

TEST_F(PatrolLessonTest, AResizeInFolderModeSendsTheCanvasThenTheRateFromTheDeviceWorker) {
  Begin(pilot::kDeviceModeFolder, false);
  ShowAt(QSize(800, 600));
  DrainDeviceRequests();
  // Taken after the drain, so the calls caused by showing the window at 800 x 600 stay out of the
  // counts below.
  const int64_t from = NextSeq();

  // The device worker is held: a resize must not wait for it, nor send anything itself.
  std::promise<void> release;
  // A shared future can be copied along with the task that captures it, which a plain future
  // can't.
  std::shared_future<void> released = release.get_future().share();
  RequestManager::Instance()->PostTask(
      [released](std::shared_ptr<RequestManager::Token>) {
        released.wait();
        return true;
      },
      nullptr, false, 2);
  // Runs on the test's thread while the worker is blocked. If the resize waited for the worker,
  // the test would hang here instead of going on to the check that nothing was sent.
  window_->resize(1950, 1110);
  ASSERT_EQ(view_->viewport()->size(), QSize(1950, 1110));
  EXPECT_TRUE(FusionCalls(from).empty());
  // Has to come before the next drain, whose own task is queued behind the blocked one and would
  // otherwise never run.
  release.set_value();

  std::vector<SimJournalEntry> calls;
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    calls = FusionCalls(from);
    return calls.size() >= 2;
  }));
  // The wait above stops at the second call. Draining and reading the journal again gives a
  // surplus third call the chance to show, which is what makes the exact count below meaningful.
  DrainDeviceRequests();
  calls = FusionCalls(from);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(IsSize(calls[0], 1920, 1080)) << calls[0].request;
  EXPECT_TRUE(IsRate(calls[1])) << calls[1].request;
}

TEST_F(PatrolLessonTest, DeskModeSendsNothingAndAModeChangeSendsOnlyTheSize) {
  Begin(pilot::kDeviceModeDesk, false);
  ShowAt(QSize(830, 2030));
  window_->resize(2030, 830);
  DrainDeviceRequests();
  // Zero takes in the whole journal, so calls made while the window was built and shown would
  // count too, besides those of the resize.
  const int64_t from = 0;
  EXPECT_TRUE(FusionCalls(from).empty());

  struct Step {
    pilot::DeviceMode mode;
    bool sends;
  };
  // The desk step stands between two sending modes, so the test sees the sending stop and start
  // again. The viewport stays at 2030 x 830 throughout, hence the same 1920 x 768 in both sending
  // steps.
  const Step steps[] = {{pilot::kDeviceModeDorvDesk, true},
                        {pilot::kDeviceModeDesk, false},
                        {pilot::kDeviceModeFolder, true}};
  for (const Step& step : steps) {
    // The service follows the mode, so the client lets the fused-image calls through.
    ASSERT_EQ(classroom_->facade()->SetDeviceMode(step.mode), 0);
    // Read afresh in each step, so that the size sent in an earlier step is not counted again.
    const int64_t before = NextSeq();
    UIConfig::Instance()->SetDeviceMode(step.mode);
    DrainDeviceRequests();
    const std::vector<SimJournalEntry> calls = FusionCalls(before);
    if (!step.sends) {
      EXPECT_TRUE(calls.empty()) << step.mode;
      continue;
    }
    // Exactly one call: after a mode change the size goes out without the zoom rate that follows
    // it after a resize.
    ASSERT_EQ(calls.size(), 1u) << step.mode;
    EXPECT_TRUE(IsSize(calls[0], 1920, 768)) << calls[0].request;
  }
}

TEST_F(PatrolLessonTest, ARefusedSizeSendsNoRateAndARefusedRateIsLogged) {
  Begin(pilot::kDeviceModeFolder, false);
  ShowAt(QSize(800, 600));
  DrainDeviceRequests();
  {
    // Each block has its own capture, so the log counts of the second block start from nothing.
    vell_test::ScopedLogCapture log;
    ASSERT_TRUE(classroom_->sim().Do("status SetLayoutConfig.3 5"));
    const int64_t from = NextSeq();
    window_->resize(1950, 1110);
    DrainDeviceRequests();
    const std::vector<SimJournalEntry> calls = FusionCalls(from);
    // The refused call is still written to the journal, so one entry means the size was tried and
    // the rate was not sent after it.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(IsSize(calls[0], 1920, 1080));
    EXPECT_EQ(log.Count("Failed to set folder fusion size"), 1u);
    EXPECT_EQ(log.Count("Failed to set item zoom rate"), 0u);
    // Without this the size would be refused in the second block as well, and the rate would never
    // be reached there.
    ASSERT_TRUE(classroom_->sim().Do("status SetLayoutConfig.3 clear"));
  }
  {
    vell_test::ScopedLogCapture log;
    ASSERT_TRUE(classroom_->sim().Do("status SetLayoutConfig.1 5"));
    const int64_t from = NextSeq();
    // The size must differ from the current one, since a resize to the same size brings no resize
    // event and so no calls.
    window_->resize(2030, 830);
    DrainDeviceRequests();
    const std::vector<SimJournalEntry> calls = FusionCalls(from);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(IsSize(calls[0], 1920, 768));
    EXPECT_TRUE(IsRate(calls[1]));
    EXPECT_EQ(log.Count("Failed to set folder fusion size"), 0u);
    EXPECT_EQ(log.Count("Failed to set item zoom rate"), 1u);
  }
}

TEST_F(PatrolLessonTest, AnEmptyViewportSendsNothing) {
  Begin(pilot::kDeviceModeFolder, false);
  ShowAt(QSize(800, 600));
  DrainDeviceRequests();
  const int64_t from = NextSeq();
  // The journal shows just the calls that reached the simulator. A call turned down on the way
  // would be visible only in the log, so the test looks at both.
  vell_test::ScopedLogCapture log;
  // The view itself, below the sizes the window's layout allows.
  view_->setMinimumSize(0, 0);
  for (const QSize& size : {QSize(20, 20), QSize(100, 30)}) {
    view_->resize(size);
    ASSERT_EQ(view_->viewport()->size(), size);
  }
  // The viewport is still 100 x 30 here, so the mode change, the other trigger for sending a size,
  // is tried with an empty canvas too.
  UIConfig::Instance()->SetDeviceMode(pilot::kDeviceModeDorvDesk);
  DrainDeviceRequests();
  EXPECT_TRUE(FusionCalls(from).empty());
  // Not even a call the client refuses.
  EXPECT_EQ(log.Count("Failed to set folder fusion size"), 0u);
}

TEST_F(PatrolLessonTest, OnlyALeftClickOnAnEmptySpotClearsTheSelection) {
  Begin(pilot::kDeviceModeDesk);
  ShowAt(QSize(800, 600));
  ItemView* first = WaitForTile("desk-01");
  ItemView* second = WaitForTile("desk-04");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  QWidget* viewport = view_->viewport();
  // Inside the left margin, between no tiles.
  const QPoint empty(3, 300);
  // Guards the test's own premise: if some item lay under this point, the clicks below would test
  // something else.
  ASSERT_TRUE(view_->items(empty).isEmpty());

  QTest::mouseClick(viewport, Qt::LeftButton, {}, ViewportPoint(first));
  ASSERT_TRUE(first->IsSelected());
  // A click on another tile selects that one and keeps the first.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, ViewportPoint(second));
  EXPECT_TRUE(first->IsSelected());
  EXPECT_TRUE(second->IsSelected());
  // A right click never clears.
  QTest::mouseClick(viewport, Qt::RightButton, {}, empty);
  EXPECT_TRUE(first->IsSelected());
  EXPECT_TRUE(second->IsSelected());
  QTest::mouseClick(viewport, Qt::LeftButton, {}, empty);
  EXPECT_FALSE(first->IsSelected());
  EXPECT_FALSE(second->IsSelected());
  // The tiles' own flags and the popup's list are separate records of the selection, and the click
  // has to empty both.
  EXPECT_TRUE(view_->GetScene()->selected_items_view()->selected_items().isEmpty());
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  // The filter is dropped by Qt when the counter is destroyed, so a counter may be a local that
  // lives shorter than the widget.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      ++paints;
    // Returning true would swallow the event, and the widget being counted would no longer paint.
    return false;
  }
  int paints = 0;
};

// A frame of `size` whose pixels differ from their neighbours (so that a picture drawn from
// the wrong source pixels shows), different for each `seed`.
QImage PatternFrame(const QSize& size, int seed) {
  // RGB32 keeps one QRgb per pixel, which is what allows a scan line to be written through a QRgb
  // pointer. The masks keep each channel within 0 to 255. The seed moves red and blue: the top
  // left pixel is (50, 0, 31) for seed 1 and (100, 0, 62) for seed 2.
  QImage frame(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < size.width(); ++x)
      line[x] = qRgb((x * 7 + seed * 50) & 0xff, (y * 5 + x) & 0xff, (x * y + seed * 31) & 0xff);
  }
  return frame;
}

// What the window's backing store holds (the offscreen screen grabs it from there) over the
// viewport.
QImage ViewportPixels(QWidget* window, QWidget* viewport) {
  // The grab takes window coordinates, so the viewport's corner is mapped to the window first. The
  // fixed format lets two grabs be compared pixel by pixel.
  const QPoint at = viewport->mapTo(window, QPoint(0, 0));
  return window->screen()
      ->grabWindow(window->winId(), at.x(), at.y(), viewport->width(), viewport->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

struct RepaintStep {
  const char* what;
  // Has to make the viewport paint; a change that causes no paint fails the step when the wait
  // runs out. Steps build on each other, each starting from the state the one before it left.
  std::function<void()> change;
};

// The tiles' own repaints leave the window as a repaint of the whole window draws it: no stale
// pixels, no pixel drawn differently because only part of the viewport was painted. Each step
// changes something, waits for the viewport's paint, then compares with a whole repaint.
void ExpectRepaintsMatchWholeRepaints(QWidget* window,
                                      QWidget* viewport,
                                      const std::vector<RepaintStep>& steps) {
  PaintCounter viewport_paints(viewport);
  const auto pixels = [window, viewport] { return ViewportPixels(window, viewport); };
  for (const RepaintStep& step : steps) {
    // Read before the change, because the change may paint the viewport at once and that paint has
    // to count.
    const int before = viewport_paints.paints;
    step.change();
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return viewport_paints.paints > before; }))
        << step.what;
    // Must be grabbed before the repaint below, which overwrites whatever the partial paint left
    // behind.
    const QImage repainted = pixels();
    // repaint() draws before it returns, unlike update(), so the next grab already holds the whole
    // picture.
    window->repaint();
    const QImage whole = pixels();
    ASSERT_EQ(repainted.size(), whole.size());
    // Two null images would have equal sizes and no differing pixels, and the step would pass
    // without comparing anything.
    ASSERT_FALSE(whole.isNull());
    int differing = 0;
    QRect where;
    for (int y = 0; y < whole.height(); ++y) {
      for (int x = 0; x < whole.width(); ++x) {
        if (repainted.pixel(x, y) != whole.pixel(x, y)) {
          ++differing;
          where |= QRect(x, y, 1, 1);
        }
      }
    }
    EXPECT_EQ(differing, 0) << step.what << ": differing pixels within (" << where.x() << ", "
                            << where.y() << ") " << where.width() << " x " << where.height();
  }
}

TEST_F(PatrolLessonTest, DeskTileRepaintsLeaveWhatAWholeRepaintDraws) {
  Begin(pilot::kDeviceModeDesk);
  ShowAt(QSize(800, 600));
  for (const char* id : {"desk-01", "desk-02", "desk-03", "desk-04"})
    ASSERT_NE(WaitForTile(id), nullptr) << id;
  ItemView* first = view_->FindItemView("desk-01");
  const QSize frame_size = ItemLayoutManager::Instance()->GetLayoutSize();
  ASSERT_FALSE(frame_size.isEmpty());
  // Frames are handed straight to the manager instead of being started as a stream, so each
  // picture changes exactly when a step asks for it.
  DeskVideoFrameManager* frames = DeskVideoFrameManager::Instance();
  QImage first_picture;
  ExpectRepaintsMatchWholeRepaints(
      window_.get(), view_->viewport(),
      {{"the first frame", [&] { frames->OnVideoImage(PatternFrame(frame_size, 1)); }},
       {"a new frame",
        [&] {
          // Keeps the picture of the first frame just before the second replaces it. The
          // comparison at the end needs it: if the tiles drew no frames, the repaint checks would
          // pass all the same.
          first_picture = ViewportPixels(window_.get(), view_->viewport());
          frames->OnVideoImage(PatternFrame(frame_size, 2));
        }},
       {"one tile selected", [&] { first->SetSelected(true); }},
       {"a frame under the selection", [&] { frames->OnVideoImage(PatternFrame(frame_size, 3)); }},
       {"that tile deselected", [&] { first->SetSelected(false); }},
       {"a click selects",
        [&] { QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, ViewportPoint(first)); }}});
  EXPECT_TRUE(first->IsSelected());
  // The pictures did change.
  EXPECT_NE(ViewportPixels(window_.get(), view_->viewport()), first_picture);
}

TEST_F(PatrolLessonTest, FolderTileRepaintsLeaveWhatAWholeRepaintDraws) {
  Begin(pilot::kDeviceModeFolder);
  ShowAt(QSize(800, 600));
  ItemView* first = WaitForTile("desk-01");
  ItemView* fourth = WaitForTile("desk-04");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(fourth, nullptr);
  // No frame is sent here, so the selection changes alone must cause the repaints. For one step
  // both tiles are selected, and then the first is cleared while the fourth stays.
  ExpectRepaintsMatchWholeRepaints(window_.get(), view_->viewport(),
                                   {{"one tile selected", [&] { first->SetSelected(true); }},
                                    {"another selected", [&] { fourth->SetSelected(true); }},
                                    {"the first deselected", [&] { first->SetSelected(false); }}});
}

TEST_F(PatrolLessonTest, SizeChangedAtTheResizeAndAgainAtTheNextLayout) {
  Begin(pilot::kDeviceModeDesk);
  ShowAt(QSize(800, 600));
  ASSERT_NE(WaitForTile("desk-01"), nullptr);
  QSignalSpy sizes(view_, &PatrolLessonView::SizeChanged);
  window_->resize(900, 640);
  // Checked without running the event loop: the signal has to come during the resize itself.
  ASSERT_EQ(sizes.count(), 1);
  EXPECT_EQ(sizes.at(0).at(0).toSize(), QSize(900, 640));

  QSignalSpy layouts(ItemLayoutManager::Instance(), &ItemLayoutManager::LayoutChanged);
  ASSERT_TRUE(classroom_->sim().Do("layout swap 0 1"));
  ItemLayoutManager::Instance()->RequestLayout();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return layouts.count() >= 1; }));
  // Lets queued work that the layout change set off run before the signals are counted.
  QCoreApplication::processEvents();
  // The second signal carries the same size as the first. It tells listeners that the layout
  // following the resize has arrived, not that the size changed again.
  ASSERT_EQ(sizes.count(), 2);
  EXPECT_EQ(sizes.at(1).at(0).toSize(), QSize(900, 640));
  // Nothing pending any more: a further layout brings no third.
  ASSERT_TRUE(classroom_->sim().Do("layout swap 0 1"));
  ItemLayoutManager::Instance()->RequestLayout();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return layouts.count() >= 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(sizes.count(), 2);
}

TEST_F(PatrolLessonTest, ShownFlagOnceAndTheReturnRegistrationAtEveryShow) {
  Begin(pilot::kDeviceModeDesk, false);
  StateMachine* states = StateMachine::Instance();
  QSignalSpy changes(states, &StateMachine::StateChanged);
  ShowAt(QSize(800, 600));
  EXPECT_EQ(states->GetState(StateMachine::View) & 0x40, 0x40);
  EXPECT_EQ(ZReturnManager::Instance()->MethodOf(frame_), "OnClose");
  // Removing the entry by hand is what makes the second check tell something; otherwise the
  // registration of the first show would still be there.
  ZReturnManager::Instance()->Unregister(frame_);
  window_->hide();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  EXPECT_EQ(ZReturnManager::Instance()->MethodOf(frame_), "OnClose");
  // Counts every change of the View state whose value holds 0x40, not just the one that sets it.
  // The expected 1 therefore also says that the second show did not write the flag again.
  int view_changes = 0;
  for (const QList<QVariant>& change : changes) {
    if (change.at(0).value<StateMachine::StateKey>() == StateMachine::View &&
        (change.at(1).toInt() & 0x40))
      ++view_changes;
  }
  EXPECT_EQ(view_changes, 1);
}

TEST_F(PatrolLessonTest, TheToolWidgetStaysBottomRightAndOpacityReadsOne) {
  Begin(pilot::kDeviceModeDesk);
  ShowAt(QSize(800, 600));
  ItemView* tile = WaitForTile("desk-01");
  ASSERT_NE(tile, nullptr);
  PatrolWidgetView* tools = frame_->GetPatrolWidgetView();
  ASSERT_NE(tools, nullptr);
  for (const QSize& size : {QSize(800, 600), QSize(1024, 700), QSize(640, 480)}) {
    window_->resize(size);
    const QSize hint = tools->sizeHint();
    // The position follows from the size hint: a hint of 120 x 40 in a frame of 800 x 600 would
    // put the widget at (680, 560).
    EXPECT_EQ(tools->geometry(), QRect(size.width() - hint.width(), size.height() - hint.height(),
                                       hint.width(), hint.height()))
        << size.width();
    EXPECT_TRUE(tools->isVisible());
    // Raising a widget moves it to the end of its parent's child list, so being last means being
    // drawn above its siblings.
    EXPECT_EQ(frame_->children().last(), tools) << "raised";
  }

  // Setting the property on the frame passes the value on to the scene and its tiles, while
  // reading it back from the frame still gives 1.
  frame_->setProperty("opacity", 0.5);
  EXPECT_DOUBLE_EQ(frame_->property("opacity").toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(view_->GetScene()->opacity(), 0.5);
  for (ItemView* each : view_->GetScene()->ItemViews())
    EXPECT_DOUBLE_EQ(each->GetOpacity(), 0.5);
}

TEST_F(PatrolLessonTest, CaptureStatusesFromAClientThreadReachTheTiles) {
  Begin(pilot::kDeviceModeDesk);
  ShowAt(QSize(800, 600));
  ItemView* tile = WaitForTile("desk-02");
  ASSERT_NE(tile, nullptr);
  std::vector<pilot::CaptureStatusData> statuses(1);
  statuses[0].item_id = "desk-02";
  statuses[0].status = static_cast<pilot::CaptureStatus>(2);
  statuses[0].queue_index = 3;
  // The signal is emitted on a thread other than the tiles' own. Joining proves just that the emit
  // is over; the status may still be queued for this thread, hence the wait that follows.
  std::thread client([&] { emit classroom_->facade()->sigDocStatus(statuses); });
  client.join();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return tile->capture_status() == 2; }));
  EXPECT_EQ(tile->queue_index(), 3);
  EXPECT_EQ(WaitForTile("desk-01")->capture_status(), 0);
}

TEST_F(PatrolLessonTest, ScanPassesTheChosenItemsThroughTheFrameOnce) {
  Begin(pilot::kDeviceModeDesk);
  ShowAt(QSize(800, 600));
  ItemView* first = WaitForTile("desk-01");
  ItemView* third = WaitForTile("desk-03");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(frame_->FindItemView("desk-03"), third);
  EXPECT_EQ(frame_->FindItemView("desk-99"), nullptr);
  EXPECT_EQ(view_->FindItemView("desk-99"), nullptr);

  QSignalSpy captures(frame_, &PatrolLessonFrame::CaptureItemsDocument);
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, ViewportPoint(first));
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, ViewportPoint(third));
  SelectedItemsView* popup = view_->GetScene()->selected_items_view();
  ASSERT_TRUE(popup->isVisible());
  QCoreApplication::processEvents();
  popup->scan_button()->click();
  // Runs deliveries that are still queued before the count is taken, so a request passed on twice
  // would be seen.
  QCoreApplication::processEvents();
  ASSERT_EQ(captures.count(), 1);
  const auto ids = captures.at(0).at(0).value<std::vector<std::string>>();
  EXPECT_EQ(ids, (std::vector<std::string>{"desk-01", "desk-03"}));
}

TEST_F(PatrolLessonTest, TheLookupsGiveTheTilesGeometryOrTheNullForms) {
  // A polygon made from a null rect is not empty: it is the closed outline of five points, all at
  // the origin. This is the form to compare with when a lookup finds nothing.
  const QPolygonF null_outline(QRectF{});
  ASSERT_EQ(null_outline.size(), 5);
  // No main window yet.
  EXPECT_EQ(ItemPolygonById("desk-01"), null_outline);
  EXPECT_TRUE(ItemRectById("desk-01").isNull());

  Begin(pilot::kDeviceModeDesk);
  ShowAt(QSize(800, 600));
  ItemView* tile = WaitForTile("desk-04");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(ItemPolygonById("desk-04"), tile->GetDisplayPolygon());
  const QRectF rect = ItemRectById("desk-04");
  // The rect joins two sources, the tile's display position and the size of its bounding rect.
  EXPECT_EQ(rect, QRectF(tile->GetDisplayPosition(), tile->boundingRect().size()));
  EXPECT_FALSE(rect.isEmpty());
  // The seat layout's default geometry is this lookup.
  EXPECT_EQ(GetItemRect("desk-04"), rect);
  EXPECT_EQ(GetItemPolygon("desk-04"), tile->GetDisplayPolygon());
  // Unknown tile.
  EXPECT_EQ(ItemPolygonById("desk-99"), null_outline);
  EXPECT_TRUE(ItemRectById("desk-99").isNull());
  // The tile follows a resize of the view.
  window_->resize(1000, 700);
  EXPECT_EQ(ItemRectById("desk-04"),
            QRectF(tile->GetDisplayPosition(), tile->boundingRect().size()));
  EXPECT_NE(ItemRectById("desk-04"), rect);

  // From here on the view and tile pointers are dead. The lookups must notice that the window is
  // gone and fall back to the null forms.
  window_.reset();
  EXPECT_EQ(ItemPolygonById("desk-04"), null_outline);
  EXPECT_TRUE(ItemRectById("desk-04").isNull());
}

// The desk grid lies centred in the viewport within the patrol margins (a scene of the area inside
// the margins was centred again by the view, which moved the grid onto the right edge), and the
// overlay covers the whole viewport, at every size.
TEST_F(PatrolLessonTest, TheGridIsCentredAndTheOverlayCoversTheViewportAtEverySize) {
  Begin(pilot::kDeviceModeDesk);
  ShowAt(QSize(800, 600));
  ASSERT_NE(WaitForTile("desk-01"), nullptr);
  CaptureStatusItemView* overlay = view_->GetCaptureStatusItemView();
  ASSERT_NE(overlay, nullptr);
  const QMargins margins = UIConfig::Instance()->GetMargins();
  // With a margin of 0 the checks below would also pass for a grid pushed against the edge.
  ASSERT_GT(margins.left(), 0);
  for (const QSize& size : {QSize(800, 600), QSize(1000, 700), QSize(640, 900)}) {
    window_->resize(size);
    ASSERT_NE(WaitForTile("desk-01"), nullptr);
    const QRect viewport = view_->viewport()->rect();
    QRect grid;
    for (ItemView* tile : view_->GetScene()->ItemViews())
      grid |= view_->mapFromScene(tile->sceneBoundingRect()).boundingRect();
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    EXPECT_GE(grid.left(), margins.left()) << at;
    // A mapped tile's right edge is the pixel after its last one.
    EXPECT_LE(grid.right(), viewport.right() - margins.right() + 1) << at;
    // The gaps on both sides must agree within rounding. With margins of 15 in a viewport 1000
    // wide, a grid of 970 runs from 15 to 985; the viewport's last pixel is 999, so the gaps are
    // 15 and 14.
    EXPECT_NEAR(grid.left(), viewport.right() - grid.right(), 2) << at;

    const QRect covered = view_->mapFromScene(overlay->sceneBoundingRect()).boundingRect();
    EXPECT_EQ(covered.topLeft(), QPoint(0, 0)) << at;
    EXPECT_GE(covered.right(), viewport.right()) << at;
    EXPECT_GE(covered.bottom(), viewport.bottom()) << at;
  }
}

TEST_F(PatrolLessonTest, AResizeReplacesTheCapturedPagesFromTheLookupsUntilTheCaptureEnds) {
  using Manager = CaptureDocumentManager;
  Begin(pilot::kDeviceModeDesk, true, true);
  ShowAt(QSize(800, 600));
  ASSERT_NE(WaitForTile("desk-01"), nullptr);
  ASSERT_NE(WaitForTile("desk-04"), nullptr);
  CaptureStatusItemView* overlay = view_->GetCaptureStatusItemView();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(CaptureManager::Instance()->CaptureItems({"desk-01", "desk-04"}, {}, false));
  const std::string id = Manager::Instance()->GetCurrentCaptureId();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return overlay->capture_id() == id; }));
  // Reads the manager's status again at each call, so the checks see the present values and not
  // those from the start of the capture. An item that is not part of the capture gives null.
  auto record = [&](const std::string& item_id) -> std::shared_ptr<Manager::CaptureStatusData> {
    for (const auto& data : Manager::Instance()->GetCaptureStatus(id)->items) {
      if (data && data->item_id == item_id)
        return data;
    }
    return nullptr;
  };
  ASSERT_NE(record("desk-04"), nullptr);
  const QRectF before = ItemRectById("desk-04");

  // The long queue time set in Begin keeps the capture running at this point, which is the case in
  // which the pages must follow their tiles.
  window_->resize(1000, 700);
  const QRectF moved = ItemRectById("desk-04");
  ASSERT_NE(moved, before);
  EXPECT_EQ(record("desk-04")->rect, moved);
  EXPECT_EQ(record("desk-04")->polygon, ItemPolygonById("desk-04"));
  EXPECT_EQ(record("desk-01")->rect, ItemRectById("desk-01"));
  EXPECT_EQ(overlay->ItemFor("desk-04")->GetGeometry(), CaptureStatusItemView::PageGeometry(moved));

  ASSERT_TRUE(ClassroomFixture::WaitFor(
      [&] { return Manager::Instance()->GetCaptureStatus(id)->finished; }, 60000));
  window_->resize(900, 650);
  // Shows that the tile did move once more; without that, the unchanged record below would prove
  // nothing. After the end of the capture both the record and the overlay's page keep the place
  // they had.
  ASSERT_NE(ItemRectById("desk-04"), moved);
  EXPECT_EQ(record("desk-04")->rect, moved);
  EXPECT_EQ(overlay->ItemFor("desk-04")->GetGeometry(), CaptureStatusItemView::PageGeometry(moved));
}

}  // namespace
}  // namespace vell
