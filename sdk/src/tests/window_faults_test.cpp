// The library's window when things go wrong, in a mode-1 host (offscreen) that runs the library
// in-process through its C interface against the service the library starts from <bin>/pilot:
// the service crashing under live tiles and during a capture, the live-stream server going away
// mid-play, a stop of a live stream that hangs in the service, a device-mode change under the
// overlay and the preview, and a stop of the library with work in flight. Each case is its own
// process (the library starts once per process) with a hang guard; a small classroom of four
// desks keeps every wait short.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vell/vell.h>

#include "support/picture_samples.h"
#include "support/thread_names.h"
#include "tests/export_host.h"
#include "vell_ui_thread.h"
#include "view/base/item_geometry.h"
#include "view/capture/capture_status_item_view.h"
#include "view/capture/captured_document_item_view.h"
#include "view/mainwindow/main_window.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/patrol_lesson_scene.h"
#include "view/patrollesson/patrol_lesson_view.h"
#include "view/patrollesson/selected_items_view.h"
#include "view/preview/desk_live_preview_item_view.h"
#include "view/preview/desk_live_preview_view.h"
#include "view/preview/live_stream_player.h"

namespace vell {
namespace {

using vell_test::DistinctColours;
using vell_test::NearColour;
using vell_test::SimCommand;
using vell_test::ThreadNames;
using vell_test::WaitUntil;

constexpr unsigned kProcessAlarmSeconds = 150;
constexpr int kDesks = 4;

const QColor kPatrolColour(27, 48, 95);

void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The documents the host received: (capture id, item id) of each, in order, as the library
// names them (the host's ids looked up).
struct Documents {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> received;
};

Documents& HostDocuments() {
  static Documents* const documents = new Documents();
  return *documents;
}

void RecordDocument(const vell_document* document, void*) {
  std::lock_guard<std::mutex> lock(HostDocuments().mutex);
  HostDocuments().received.emplace_back(VellUIThread::LookupId(document->capture_id.id),
                                        VellUIThread::LookupId(document->item_id.id));
}

std::vector<std::pair<std::string, std::string>> ReceivedDocuments() {
  std::lock_guard<std::mutex> lock(HostDocuments().mutex);
  return HostDocuments().received;
}

std::string ProgramThreadName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Threads of this process other than Qt's own pooled workers, which Qt keeps for a while after
// their last task: the main thread, the library's threads and unnamed std::threads (players).
std::vector<std::string> OwnThreads() {
  std::vector<std::string> own;
  for (const std::string& name : ThreadNames()) {
    if (name != "Thread (pooled)")
      own.push_back(name);
  }
  return own;
}

int UnnamedThreadCount() {
  int count = 0;
  const std::string program = ProgramThreadName();
  for (const std::string& name : ThreadNames()) {
    if (name == program)
      ++count;
  }
  return count;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += "[" + name + "] ";
  return text;
}

// Set by a case that requires every thread of the library to have ended when the process
// exits. The handler is registered before main, so it runs after the library's at-exit run
// (static destruction), which joins the workers of its process-wide managers.
std::atomic<bool> g_check_threads_at_exit{false};

void CheckThreadsAtExit() {
  if (!g_check_threads_at_exit.load())
    return;
  // The process launcher's one thread lives until the process ends by design: the service's
  // parent-death signal is tied to it.
  std::vector<std::string> own;
  for (const std::string& name : OwnThreads()) {
    if (name != "proc launcher")
      own.push_back(name);
  }
  if (own.size() != 1) {
    std::fprintf(stderr, "threads left at exit: %s\n", Joined(own).c_str());
    std::fflush(stderr);
    _exit(3);
  }
  std::fprintf(stderr, "no thread left at exit\n");
}

const int kThreadCheckRegistered = std::atexit(&CheckThreadsAtExit);

class WindowFaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    alarm(kProcessAlarmSeconds);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  // Desks in a `rows` x `columns` grid (four in 2 x 2 unless given); a capture stays in
  // progress for `capture_ms`.
  void Start(int device_mode, int capture_ms, int rows = 2, int columns = 2) {
    desks_ = rows * columns;
    vell_test::UseSimScenario(
        "window-faults-scenario.json",
        "{\"seats\": " + std::to_string(desks_) + ", \"grid\": {\"rows\": " + std::to_string(rows) +
            ", \"columns\": " + std::to_string(columns) +
            "}, \"device_mode\": " + std::to_string(device_mode) +
            ", \"timings\": {\"queue_ms\": 20, \"capture_ms\": " + std::to_string(capture_ms) +
            ", \"frame_interval_ms\": 100}}");
    app_ = vell_test::MakeModeOneApplication();
    vell_config config = vell_test::ExportHostConfig(1);
    config.preferred_device_mode = device_mode;
    config.document_callback = &RecordDocument;
    ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
    ASSERT_TRUE(vell_test::WaitForState(VELL_STATE_RUNNING));
    frame_ = std::make_unique<QWidget>();
    frame_->resize(1000, 700);
    frame_->show();
    const vell_window_parameters window =
        vell_test::WindowParameters(0, 0, 1000, 700, 0, frame_.get());
    ASSERT_EQ(vell_ui_create_window(&window), VELL_STATUS_OK);
    ASSERT_NE(MainWindow::Instance(), nullptr);
    ASSERT_TRUE(TilesBack());
  }

  void TearDown() override {
    if (app_) {
      EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
    }
    frame_.reset();
  }

  PatrolLessonView* view() const { return MainWindow::Instance()->GetPatrolLessonView(); }
  PatrolLessonScene* scene() const { return view()->GetScene(); }
  CaptureStatusItemView* overlay() const { return view()->GetCaptureStatusItemView(); }
  DeskLivePreviewView* preview() const { return MainWindow::Instance()->GetDeskLivePreviewView(); }

  // Every desk has its tile, and none is zoomed.
  bool TilesBack(int limit_ms = 60000) {
    return WaitUntil(
        [this] {
          const QList<ItemView*> tiles = scene()->ItemViews();
          if (tiles.size() != desks_)
            return false;
          for (ItemView* tile : tiles) {
            if (tile->IsZoomed())
              return false;
          }
          return true;
        },
        limit_ms);
  }

  // Crashes the service and waits until the library has brought it back and laid out again.
  void CrashAndRecover() {
    const std::string before = SimInfo();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(SimCommand("crash", nullptr), "ok");
    // A new copy of the service answers, and the library has asked it for the layout.
    ASSERT_TRUE(WaitUntil(
        [&before] {
          const std::string now = SimInfo();
          return !now.empty() && now != before && vell_test::JournalCount("GetDeskLayout") > 0;
        },
        90000))
        << "the service did not come back";
    ASSERT_TRUE(TilesBack());
  }

  // The simulator's "info" line (its pid among it); empty while none answers.
  static std::string SimInfo() {
    std::vector<std::string> lines;
    if (SimCommand("info", &lines).rfind("ok", 0) != 0 || lines.empty())
      return std::string();
    return lines[0];
  }

  // vell_capture_start, tried again while the service is still coming back.
  vell_status CaptureAll() {
    vell_capture_parameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    vell_status status = VELL_STATUS_FAILED;
    WaitUntil([&] {
      status = vell_capture_start(&parameters);
      return status == VELL_STATUS_OK || status == VELL_STATUS_INVALID_ARGUMENT ||
             status == VELL_STATUS_NOT_RUNNING;
    });
    return status;
  }

  // Starts the live streams of `items` as the selection popup's "live" does, and waits until
  // each plays.
  bool StartLive(const std::vector<std::string>& items) {
    scene()->selected_items_view()->StartItemsLive(items);
    return WaitUntil([this, items] {
      if (!preview()->isVisible() ||
          static_cast<size_t>(preview()->live_items().size()) != items.size())
        return false;
      for (const DeskLivePreviewView::LiveItem& item : preview()->live_items()) {
        if (!item.view || !item.view->IsLiving())
          return false;
      }
      return true;
    });
  }

  // The host's frame as the offscreen platform draws it, saved to the screenshot folder when
  // the test command gives one.
  QImage Shot(const char* name) {
    QCoreApplication::processEvents();
    const QImage shot = frame_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* dir = std::getenv("VELL_SCREENSHOT_DIR")) {
      QDir().mkpath(QString::fromUtf8(dir));
      shot.save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
    return shot;
  }

  // A rectangle of the scene, on the host's frame.
  QRect OnFrame(const QRectF& scene_rect) const {
    const QRect on_viewport = view()->mapFromScene(scene_rect).boundingRect();
    return QRect(view()->viewport()->mapTo(frame_.get(), on_viewport.topLeft()),
                 on_viewport.size());
  }

  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QWidget> frame_;
  int desks_ = kDesks;
};

// The service crashes under live tiles, and again during a capture: the tiles come back after
// the next layout, none stays zoomed; the cut desks glow red, the overlay leaves capturing and
// can be zoomed, hidden and closed; pages that came before the crash stay, each shown once; the
// next capture is accepted and its pages arrive.
TEST_F(WindowFaultsTest, ServiceCrashUnderLiveTilesAndDuringACapture) {
  // Twelve desks: the service hands out at most four documents per reply, and each reply waits
  // 2.5 s, so the crash comes after the first four pages and before the next reply.
  ASSERT_NO_FATAL_FAILURE(Start(0, 300, 3, 4));
  ASSERT_NO_FATAL_FAILURE(CrashAndRecover());
  ASSERT_EQ(SimCommand("delay GetCapturedDocument 2500", nullptr), "ok");

  ASSERT_EQ(CaptureAll(), VELL_STATUS_OK);
  ASSERT_TRUE(WaitUntil([this] { return overlay()->IsCapturing(); }));
  const std::string cut_id = overlay()->capture_id();
  ASSERT_FALSE(cut_id.empty());
  ASSERT_TRUE(WaitUntil([this] {
    for (ItemView* tile : scene()->ItemViews()) {
      if (tile->IsZoomed())
        return true;
    }
    return false;
  })) << "no tile zoomed while capturing";
  ASSERT_TRUE(WaitUntil([] { return !ReceivedDocuments().empty(); }, 30000));
  ASSERT_NO_FATAL_FAILURE(CrashAndRecover());
  ASSERT_TRUE(WaitUntil([this] { return !overlay()->IsCapturing(); }, 60000))
      << "the overlay stays capturing after the cut capture";
  ASSERT_TRUE(TilesBack());

  // The pages that came before the crash stay, each once; the other desks glow red.
  std::map<std::string, int> delivered;
  for (const auto& document : ReceivedDocuments()) {
    if (document.first == cut_id)
      ++delivered[document.second];
  }
  ASSERT_EQ(overlay()->items().size(), static_cast<size_t>(desks_));
  ASSERT_LT(delivered.size(), static_cast<size_t>(desks_)) << "the crash came after the capture";
  RunFor(500);  // the pages' pictures from the cache
  const QImage shot = Shot("window-cut-capture");
  std::string received_desk;
  for (const auto& [item_id, page] : overlay()->items()) {
    const size_t pages = page->GetDocumentCaches().size();
    if (delivered.count(item_id)) {
      EXPECT_EQ(delivered[item_id], 1) << item_id;
      EXPECT_EQ(pages, 1u) << item_id;
      received_desk = item_id;
      continue;
    }
    EXPECT_EQ(pages, 0u) << item_id;
    const QColor glow = shot.pixelColor(OnFrame(ItemRectById(item_id)).center());
    EXPECT_GT(glow.red(), 150) << item_id << " " << glow.name().toStdString();
    EXPECT_LT(glow.green(), 80) << item_id << " " << glow.name().toStdString();
  }
  ASSERT_FALSE(received_desk.empty());

  // A page of the cut capture zooms and zooms back; the overlay hides and shows through the C
  // interface, and the teacher's close hides it.
  CapturedDocumentItemView* page = overlay()->ItemFor(received_desk);
  emit page->ItemClicked(page);
  ASSERT_TRUE(WaitUntil([page] { return page->zoomed() && !page->zoom_animating(); }));
  emit page->ItemClicked(page);
  ASSERT_TRUE(WaitUntil([page] { return !page->zoomed() && !page->zoom_animating(); }));
  uint8_t shown = 0;
  EXPECT_EQ(vell_ui_patrol_capture_view_set_visible(0), VELL_STATUS_OK);
  EXPECT_EQ(vell_ui_patrol_capture_view_get_visible(&shown), VELL_STATUS_OK);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(vell_ui_patrol_capture_view_set_visible(1), VELL_STATUS_OK);
  EXPECT_TRUE(overlay()->isVisible());
  overlay()->TryClose();
  EXPECT_FALSE(overlay()->isVisible());

  // The next capture is accepted and all its pages come, each once.
  const auto cut = ReceivedDocuments();
  ASSERT_EQ(CaptureAll(), VELL_STATUS_OK);
  ASSERT_TRUE(WaitUntil([&] { return ReceivedDocuments().size() >= cut.size() + desks_; }, 60000));
  std::map<std::pair<std::string, std::string>, int> times;
  for (const auto& document : ReceivedDocuments())
    ++times[document];
  for (const auto& entry : times)
    EXPECT_EQ(entry.second, 1) << entry.first.first << " " << entry.first.second;
  std::map<std::string, int> per_capture;
  for (size_t i = cut.size(); i < ReceivedDocuments().size(); ++i)
    ++per_capture[ReceivedDocuments()[i].first];
  ASSERT_EQ(per_capture.size(), 1u) << "the new pages belong to one capture";
  EXPECT_NE(per_capture.begin()->first, cut_id);
  EXPECT_EQ(per_capture.begin()->second, desks_);
}

// The live-stream server goes away mid-play: the player reports stopped (7), the preview stays,
// closing it works and its threads end.
TEST_F(WindowFaultsTest, LiveStreamServerGoesAwayMidPlay) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 300));
  const int unnamed_before = UnnamedThreadCount();
  ASSERT_TRUE(StartLive({"desk-02"}));
  media::LiveStreamPlayer* player = preview()->live_items()[0].view->player();
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(SimCommand("live close", nullptr), "ok 1");
  ASSERT_TRUE(WaitUntil([player] { return player->Status() == media::MediaPlayer::kStopped; }));
  EXPECT_TRUE(preview()->isVisible());
  EXPECT_EQ(preview()->live_items().size(), 1);
  EXPECT_TRUE(preview()->close());
  EXPECT_TRUE(WaitUntil([this] { return !preview()->isVisible(); }));
  EXPECT_TRUE(preview()->live_items().isEmpty());
  // The player's decoder thread (an unnamed one) ends with the view.
  EXPECT_TRUE(WaitUntil([unnamed_before] { return UnnamedThreadCount() <= unnamed_before; }, 10000))
      << Joined(ThreadNames()) << "against " << unnamed_before << " unnamed before the stream";
}

// StopItemLive hangs in the service as the preview closes: the close returns at once, the GUI
// thread keeps turning (no gap of 2 s), and a start posted meanwhile waits behind the stop and
// completes once the client's receive time-out (10 s) has ended the stop.
TEST_F(WindowFaultsTest, HangingStopLeavesTheGuiThreadRunning) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 300));
  ASSERT_TRUE(StartLive({"desk-01"}));
  ASSERT_EQ(SimCommand("hang StopItemLive", nullptr), "ok");

  QElapsedTimer clock;
  clock.start();
  qint64 last_tick = 0;
  qint64 longest_gap = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest_gap = std::max(longest_gap, now - last_tick);
    last_tick = now;
  });
  ticker.start();
  const qint64 close_started = clock.elapsed();
  EXPECT_TRUE(preview()->close());
  EXPECT_LT(clock.elapsed() - close_started, 2000) << "the close waited for the service";
  ASSERT_TRUE(WaitUntil([] { return vell_test::JournalCount("StopItemLive") == 1; }));
  // A second start of a desk, posted while the stop hangs.
  scene()->selected_items_view()->StartItemsLive({"desk-03"});
  // The stop ends with the client's receive time-out; then the start runs: it plays, or it is
  // refused with a toast.
  bool toast = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (QWidget* child : MainWindow::Instance()->findChildren<QWidget*>()) {
          if (std::strcmp(child->metaObject()->className(), "vell::ToastView") == 0 &&
              child->isVisible())
            toast = true;
        }
        return toast || (preview()->isVisible() && preview()->IsLiving("desk-03"));
      },
      30000))
      << "the start posted behind the hanging stop never completed";
  EXPECT_GE(clock.elapsed() - close_started, 9000) << "the start did not wait behind the stop";
  ticker.stop();
  EXPECT_LT(longest_gap, 2000) << "the GUI thread stood still for " << longest_gap << " ms";
  SimCommand("release *", nullptr);
  EXPECT_TRUE(preview()->close());
}

// The device mode changes while the overlay and the preview are shown: the tiles are rebuilt for
// the new mode (folder tiles have no grid cell), and the next shot shows the fused picture where
// the desk grid's gaps were, under every new tile.
TEST_F(WindowFaultsTest, DeviceModeChangeUnderTheOverlayAndThePreview) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 300));
  ItemView* left = nullptr;
  ItemView* right = nullptr;
  for (ItemView* tile : scene()->ItemViews()) {
    ASSERT_GE(tile->col(), 0);
    if (tile->row() == 0)
      (tile->col() == 0 ? left : right) = tile;
  }
  ASSERT_TRUE(left && right);
  const QRect a = OnFrame(left->sceneBoundingRect());
  const QRect b = OnFrame(right->sceneBoundingRect());
  ASSERT_LT(a.right(), b.left());
  const QPoint gap((a.right() + b.left()) / 2, a.center().y());
  const QColor desk_gap = Shot("window-device-mode-before").pixelColor(gap);
  ASSERT_TRUE(NearColour(desk_gap, kPatrolColour)) << desk_gap.name().toStdString();

  ASSERT_EQ(vell_ui_patrol_capture_view_set_visible(1), VELL_STATUS_OK);
  ASSERT_TRUE(StartLive({"desk-04"}));
  ASSERT_EQ(vell_set_device_mode(1), VELL_STATUS_OK);
  EXPECT_TRUE(WaitUntil(
      [this] {
        const QList<ItemView*> tiles = scene()->ItemViews();
        if (tiles.size() != desks_)
          return false;
        for (ItemView* tile : tiles) {
          if (tile->col() != -1)
            return false;
        }
        return scene()->fusion_image() != nullptr;
      },
      60000))
      << "the tiles were not rebuilt for folder mode";
  EXPECT_TRUE(preview()->close());
  ASSERT_EQ(vell_ui_patrol_capture_view_set_visible(0), VELL_STATUS_OK);
  RunFor(500);  // a few fused pictures
  const QImage after = Shot("window-device-mode-after");
  EXPECT_FALSE(NearColour(after.pixelColor(gap), kPatrolColour))
      << "the desk grid's gap still shows at " << gap.x() << "," << gap.y();
  for (ItemView* tile : scene()->ItemViews()) {
    EXPECT_GT(DistinctColours(after, OnFrame(tile->sceneBoundingRect())), 3)
        << tile->GetItemId() << " over a flat picture";
  }
}

// vell_uninit while the overlay's shadows and pages, the tiles' zoom and a live player are all
// under way: it returns 0 and every thread of the library ends.
TEST_F(WindowFaultsTest, UninitWithWorkInFlight) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 1500));
  const int unnamed_before_live = UnnamedThreadCount();
  ASSERT_TRUE(StartLive({"desk-01", "desk-02"}));
  ASSERT_EQ(vell_ui_patrol_capture_view_set_visible(1), VELL_STATUS_OK);
  ASSERT_EQ(CaptureAll(), VELL_STATUS_OK);
  ASSERT_TRUE(WaitUntil([this] { return overlay()->IsCapturing(); }));
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  frame_.reset();
  app_.reset();
  // The players and the library's own threads end now; the process-wide managers' workers end
  // with the at-exit run, which the handler above checks.
  EXPECT_TRUE(WaitUntil([&] { return UnnamedThreadCount() <= unnamed_before_live; }, 10000))
      << Joined(ThreadNames()) << "against " << unnamed_before_live << " unnamed before";
  g_check_threads_at_exit = kThreadCheckRegistered == 0;
}

}  // namespace
}  // namespace vell
