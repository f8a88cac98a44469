// The library's window under load, measured in its host: a mode-1 host of libvell.so (this
// program, offscreen) shows the classroom overview of 60 desks in a 6 x 10 grid while the
// simulator sends 1920 x 1080 frames every 100 ms, and prints
//   - the host process's CPU (user + system, every thread of the library included) as a
//     percentage of one core, the median of several windows, with the frames running and then
//     paused (`frames pause`), in desk mode and in folder mode;
//   - the tile paints per second in the same windows: every viewport paint of the patrol view
//     counts each tile whose outline meets the painted region (the view paints each of them);
//   - with four live streams in the desk live preview (started as the selection popup's "live"
//     starts them): the host's CPU in the same way.
// Nothing is asserted. Each part runs in a child process of its own (the library starts once
// per process); run it where port 7749 is free (scripts/in-own-namespace.sh).
//
//   view_load_benchmark [desk|folder|preview|all] [windows] [seconds per window]
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMetaObject>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <vell/vell.h>

#include "support/benchmark_stats.h"
#include "support/child_process_util.h"
#include "tests/export_host.h"

namespace {

constexpr int kSeats = 60;
constexpr int kTileType = QGraphicsItem::UserType + 1;  // the tiles' item type
constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 900;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "view_load_benchmark: %s\n", what.c_str());
  std::fflush(stderr);
  _exit(1);
}

double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Turns the host's event loop for `ms`, as a host's own exec() would.
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QGraphicsView* FindPatrolView(QWidget* main_window) {
  for (QGraphicsView* view : main_window->findChildren<QGraphicsView*>()) {
    if (std::strcmp(view->metaObject()->className(), "vell::PatrolLessonView") == 0)
      return view;
  }
  return nullptr;
}

QList<QGraphicsItem*> Tiles(QGraphicsView* view) {
  QList<QGraphicsItem*> tiles;
  if (!view->scene())
    return tiles;
  for (QGraphicsItem* item : view->scene()->items()) {
    if (item->type() == kTileType && item->isVisible())
      tiles.push_back(item);
  }
  return tiles;
}

// Counts the tile paints of the patrol view: for each paint of its viewport, the tiles whose
// outline on the viewport meets the painted region.
class TilePaintCounter : public QObject {
 public:
  explicit TilePaintCounter(QGraphicsView* view) : view_(view) {
    view->viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint)
      return false;
    ++viewport_paints;
    const QRegion& region = static_cast<QPaintEvent*>(event)->region();
    for (QGraphicsItem* tile : Tiles(view_)) {
      if (region.intersects(view_->mapFromScene(tile->sceneBoundingRect()).boundingRect()))
        ++tile_paints;
    }
    return false;
  }
  long tile_paints = 0;
  long viewport_paints = 0;

 private:
  QGraphicsView* view_;
};

struct Window {
  double cpu_percent;
  double tile_paints_per_second;
  double viewport_paints_per_second;
};

std::vector<Window> Measure(TilePaintCounter* counter, int windows, int seconds) {
  std::vector<Window> measured;
  for (int i = 0; i < windows; ++i) {
    const double cpu_before = CpuSeconds();
    const long tiles_before = counter ? counter->tile_paints : 0;
    const long viewport_before = counter ? counter->viewport_paints : 0;
    const auto start = std::chrono::steady_clock::now();
    RunFor(seconds * 1000);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu_before;
    Window window{100.0 * cpu / wall, 0, 0};
    if (counter) {
      window.tile_paints_per_second = (counter->tile_paints - tiles_before) / wall;
      window.viewport_paints_per_second = (counter->viewport_paints - viewport_before) / wall;
    }
    measured.push_back(window);
  }
  return measured;
}

void Print(const char* what, const std::vector<Window>& windows, bool paints) {
  std::vector<double> cpu;
  std::vector<double> tiles;
  std::vector<double> viewport;
  std::string each;
  for (const Window& window : windows) {
    cpu.push_back(window.cpu_percent);
    tiles.push_back(window.tile_paints_per_second);
    viewport.push_back(window.viewport_paints_per_second);
    char text[32];
    std::snprintf(text, sizeof(text), " %.1f", window.cpu_percent);
    each += text;
  }
  std::printf("  %-28s cpu %6.1f %% of one core (windows:%s)", what, vell_test::Median(cpu),
              each.c_str());
  if (paints)
    std::printf("   tile paints/s %6.0f   viewport paints/s %5.1f", vell_test::Median(tiles),
                vell_test::Median(viewport));
  std::printf("\n");
  std::fflush(stdout);
}

void WriteScenario(int device_mode) {
  vell_test::UseSimScenario(
      "view-load-scenario.json",
      "{\"seats\": " + std::to_string(kSeats) +
          ", \"grid\": {\"rows\": 6, \"columns\": 10}, \"device_mode\": " +
          std::to_string(device_mode) +
          ", \"timings\": {\"frame_interval_ms\": 100}, \"frame\": {\"width\": 1920, "
          "\"height\": 1080}}");
}

// Starts the library in this host with its window in a visible host frame; returns the patrol
// view once every tile of the 60 desks exists.
QGraphicsView* StartWithWindow(int device_mode, QWidget* frame) {
  WriteScenario(device_mode);
  vell_config config = vell_test::ExportHostConfig(1);
  config.preferred_device_mode = device_mode;
  if (vell_init(&config) != VELL_STATUS_OK)
    Fail("vell_init failed");
  if (!vell_test::WaitForState(VELL_STATE_RUNNING))
    Fail("the library did not reach the running state");
  frame->resize(kWindowWidth, kWindowHeight);
  frame->show();
  const vell_window_parameters window =
      vell_test::WindowParameters(0, 0, kWindowWidth, kWindowHeight, 0, frame);
  if (vell_ui_create_window(&window) != VELL_STATUS_OK)
    Fail("vell_ui_create_window failed");
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  QGraphicsView* view = main_window ? FindPatrolView(main_window) : nullptr;
  if (!view)
    Fail("no patrol view");
  if (!vell_test::WaitUntil([view] { return Tiles(view).size() == kSeats; }, 60000))
    Fail("the 60 tiles did not come");
  return view;
}

void Stop(QWidget* frame) {
  vell_uninit();
  delete frame;
}

void TilesPart(int device_mode, int windows, int seconds) {
  auto app = vell_test::MakeModeOneApplication();
  auto* frame = new QWidget();
  QGraphicsView* view = StartWithWindow(device_mode, frame);
  TilePaintCounter counter(view);
  std::printf("%s mode: %d tiles, window %d x %d, frames 1920 x 1080 every 100 ms\n",
              device_mode == 0 ? "desk" : "folder", static_cast<int>(Tiles(view).size()),
              kWindowWidth, kWindowHeight);
  RunFor(3000);  // warm-up: shadows, badges, the first scaled frames
  Print("frames running", Measure(&counter, windows, seconds), true);
  if (vell_test::SimCommand("frames pause", nullptr).rfind("ok", 0) != 0)
    Fail("frames pause refused");
  RunFor(1000);
  Print("frames paused", Measure(&counter, windows, seconds), true);
  vell_test::SimCommand("frames resume", nullptr);
  Stop(frame);
}

QWidget* FindByClass(QWidget* root, const char* class_name) {
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (std::strcmp(widget->metaObject()->className(), class_name) == 0)
      return widget;
  }
  return nullptr;
}

int PlayingStreams(QWidget* preview) {
  int playing = 0;
  for (QWidget* widget : preview->findChildren<QWidget*>()) {
    if (std::strcmp(widget->metaObject()->className(), "vell::DeskLivePreviewItemView") == 0 &&
        widget->isVisible())
      ++playing;
  }
  return playing;
}

void PreviewPart(int windows, int seconds) {
  auto app = vell_test::MakeModeOneApplication();
  auto* frame = new QWidget();
  StartWithWindow(0, frame);
  auto* main_window = static_cast<QWidget*>(vell_ui_get_widget());
  QWidget* popup = main_window->findChild<QWidget*>("selectedItemsView");
  QWidget* preview = FindByClass(main_window, "vell::DeskLivePreviewView");
  if (!popup || !preview)
    Fail("no selection popup or preview");
  const std::vector<std::string> desks = {"desk-01", "desk-12", "desk-23", "desk-34"};
  if (!QMetaObject::invokeMethod(popup, "StartItemsLive", Qt::DirectConnection,
                                 Q_ARG(std::vector<std::string>, desks)))
    Fail("StartItemsLive could not be called");
  if (!vell_test::WaitUntil(
          [preview] { return preview->isVisible() && PlayingStreams(preview) == 4; }, 30000))
    Fail("the four streams did not show");
  std::printf(
      "preview: %d live streams (640 x 360 MJPEG, a part every 100 ms) over the desk "
      "overview, window %d x %d\n",
      PlayingStreams(preview), kWindowWidth, kWindowHeight);
  RunFor(3000);
  Print("four streams, frames running", Measure(nullptr, windows, seconds), false);
  vell_test::SimCommand("frames pause", nullptr);
  RunFor(1000);
  Print("four streams, frames paused", Measure(nullptr, windows, seconds), false);
  Stop(frame);
}

int RunPart(const std::string& part, int windows, int seconds) {
  vell_test::IsolateProcess();
  setenv("VELL_BIN_DIR", VELL_DEFAULT_BIN_DIR, 0);
  alarm(static_cast<unsigned>(120 + 2 * windows * seconds));  // hang guard
  if (part == "desk")
    TilesPart(0, windows, seconds);
  else if (part == "folder")
    TilesPart(1, windows, seconds);
  else if (part == "preview")
    PreviewPart(windows, seconds);
  else
    Fail("unknown part " + part);
  std::fflush(stdout);
  vell_test::FinishIsolation(false);
  return 0;
}

int RunAll(const std::string& windows, const std::string& seconds) {
  int failures = 0;
  for (const char* part : {"desk", "folder", "preview"}) {
    if (!vell_test::RunSelf("/proc/self/exe", {part, windows, seconds})) {
      std::fprintf(stderr, "part %s failed\n", part);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int windows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
  if (argc > 1 && std::strcmp(argv[1], "all") != 0)
    return RunPart(argv[1], windows, seconds);
  return RunAll(std::to_string(windows), std::to_string(seconds));
}
