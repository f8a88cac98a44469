// Screenshots of the library's window on a real X display (label xvfb; skipped without one): a
// mode-1 host runs the library in-process through its C interface against the service the
// library starts, shows the window in a top-level frame, saves what the X server shows to the
// screenshot folder (VELL_SCREENSHOT_DIR, else the working folder) and checks it by sampling at
// rectangles computed from the layout; there are no golden images.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGraphicsView>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <vell/vell.h>

#include "tests/export_host.h"
#include "view/base/toast_view.h"
#include "view/base/tools_view.h"
#include "view/capture/capture_status_item_view.h"
#include "view/capture/captured_document_item_view.h"
#include "view/mainwindow/main_window.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/patrol_lesson_scene.h"
#include "view/patrollesson/patrol_lesson_view.h"
#include "view/patrollesson/selected_items_view.h"
#include "view/preview/desk_live_preview_item_view.h"
#include "view/preview/desk_live_preview_view.h"

namespace vell {
namespace {

using vell_test::WaitUntil;

constexpr unsigned kProcessAlarmSeconds = 120;
constexpr int kDesks = 6;
const QColor kPatrolColour(27, 48, 95);

void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool Near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many distinct colours a 6 x 6 grid of samples inside `rect` finds.
int DistinctColours(const QImage& shot, const QRect& rect) {
  QSet<QRgb> colours;
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const QPoint at(rect.left() + rect.width() * i / 7, rect.top() + rect.height() * j / 7);
      if (shot.rect().contains(at))
        colours.insert(shot.pixel(at));
    }
  }
  return colours.size();
}

class WindowScreenshotsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display (runs in the test command's xvfb stage)";
    alarm(kProcessAlarmSeconds);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }

  void TearDown() override {
    if (app_) {
      EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
    }
    frame_.reset();
  }

  // Six desks in a 2 x 3 grid, the window filling a 1000 x 700 top-level frame at (0, 0).
  void Start(int device_mode, int capture_ms = 300) {
    const std::string path = vell_test::IpcDir() + "/window-shots-scenario.json";
    std::ofstream(path) << "{\"seats\": " << kDesks
                        << ", \"grid\": {\"rows\": 2, \"columns\": 3}, \"device_mode\": "
                        << device_mode
                        << ", \"timings\": {\"queue_ms\": 20, \"capture_ms\": " << capture_ms
                        << ", \"frame_interval_ms\": 100}}";
    setenv("PENDRAKEL_VELL_SIM_SCENARIO", path.c_str(), 1);
    static int argc = 1;
    static char program[] = "host";
    static char* argv[] = {program, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    vell_config config = vell_test::ExportHostConfig(1);
    config.preferred_device_mode = device_mode;
    ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
    ASSERT_TRUE(vell_test::WaitForState(VELL_STATE_RUNNING));
    frame_ = std::make_unique<QWidget>();
    frame_->setGeometry(0, 0, 1000, 700);
    frame_->show();
    vell_window_parameters window;
    std::memset(&window, 0, sizeof(window));
    window.parent_widget = frame_.get();
    window.width = 1000;
    window.height = 700;
    ASSERT_EQ(vell_ui_create_window(&window), VELL_STATUS_OK);
    ASSERT_TRUE(WaitUntil([this] {
      return MainWindow::Instance() && scene()->ItemViews().size() == kDesks &&
             vell_test::LayoutIds().size() == static_cast<size_t>(kDesks);
    }));
  }

  PatrolLessonView* view() const { return MainWindow::Instance()->GetPatrolLessonView(); }
  PatrolLessonScene* scene() const { return view()->GetScene(); }

  // A rectangle in a tile's coordinates, on the frame (the screenshot's coordinates).
  QRect OnFrame(ItemView* tile, const QRectF& rect) const {
    const QRect on_viewport = view()->mapFromScene(tile->mapToScene(rect)).boundingRect();
    return QRect(view()->viewport()->mapTo(frame_.get(), on_viewport.topLeft()),
                 on_viewport.size());
  }

  // A polygon in scene coordinates, on the frame.
  QRect SceneOnFrame(const QPolygonF& polygon) const {
    const QRect on_viewport = view()->mapFromScene(polygon).boundingRect();
    return QRect(view()->viewport()->mapTo(frame_.get(), on_viewport.topLeft()),
                 on_viewport.size());
  }

  QImage Shot(const std::string& name) {
    RunFor(200);
    QPixmap pixmap = frame_->screen()->grabWindow(frame_->winId());
    const QImage shot = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    const char* dir = std::getenv("VELL_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromUtf8(dir) : QDir::currentPath();
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/" + QString::fromStdString(name) + ".png"));
    return shot;
  }

  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QWidget> frame_;
};

// Desk mode: every tile shows a live picture (not one flat colour), the gaps between tiles show
// the patrol colour, and the names set through the C interface show as blue badges.
TEST_F(WindowScreenshotsTest, DeskModeTilesGapsAndBadges) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  int named = 0;
  int number = 0;
  for (const std::string& id : vell_test::LayoutIds()) {
    const std::string name = "S" + std::to_string(++number);
    if (vell_ui_set_item_name(id.c_str(), name.c_str()) == VELL_STATUS_OK)
      ++named;
  }
  ASSERT_EQ(named, kDesks);
  ASSERT_TRUE(WaitUntil([this] {
    for (ItemView* tile : scene()->ItemViews()) {
      if (tile->BadgeRect().isEmpty())
        return false;
    }
    return true;
  })) << "a badge was never painted";
  RunFor(500);  // a few more frames
  const QImage shot = Shot("window-desk-mode");
  ASSERT_FALSE(shot.isNull());

  for (ItemView* tile : scene()->ItemViews()) {
    const QRect picture = OnFrame(tile, tile->VideoRect());
    EXPECT_GT(DistinctColours(shot, picture), 3) << tile->GetItemId() << " shows a flat picture";
    const QColor badge = shot.pixelColor(OnFrame(tile, tile->BadgeRect()).center());
    EXPECT_GT(badge.blue(), badge.red() + 50)
        << tile->GetItemId() << " badge " << badge.name().toStdString();
  }
  // The gap between the first two tiles of a row, half-way between them.
  ItemView* left = nullptr;
  ItemView* right = nullptr;
  for (ItemView* tile : scene()->ItemViews()) {
    if (tile->row() == 0 && tile->col() == 0)
      left = tile;
    if (tile->row() == 0 && tile->col() == 1)
      right = tile;
  }
  ASSERT_TRUE(left && right);
  const QRect a = OnFrame(left, QRectF(QPointF(0, 0), left->GetDisplayRect().size()));
  const QRect b = OnFrame(right, QRectF(QPointF(0, 0), right->GetDisplayRect().size()));
  ASSERT_LT(a.right(), b.left());
  const QPoint gap((a.right() + b.left()) / 2, a.center().y());
  EXPECT_TRUE(Near(shot.pixelColor(gap), kPatrolColour))
      << shot.pixelColor(gap).name().toStdString() << " in the gap at " << gap.x() << ","
      << gap.y();
}

// Folder mode: the fused picture fills the view, with a tile over each outline.
TEST_F(WindowScreenshotsTest, FolderModeFusedPictureUnderTheOutlines) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_TRUE(WaitUntil([this] { return scene()->fusion_image() != nullptr; }))
      << "no fused picture";
  RunFor(500);
  const QImage shot = Shot("window-folder-mode");
  ASSERT_FALSE(shot.isNull());
  for (ItemView* tile : scene()->ItemViews()) {
    EXPECT_EQ(tile->col(), -1);
    const QRect outline = SceneOnFrame(tile->GetDisplayPolygon());
    EXPECT_GT(DistinctColours(shot, outline), 3) << tile->GetItemId() << " over a flat picture";
  }
}

// The live preview with two streams and its tool bar over the whole window; a second start of
// a desk that plays gives the toast "this desk already in living" at the bottom centre.
TEST_F(WindowScreenshotsTest, LivePreviewWithTwoStreamsAndTheAlreadyLivingToast) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  DeskLivePreviewView* preview = MainWindow::Instance()->GetDeskLivePreviewView();
  scene()->selected_items_view()->StartItemsLive({"desk-01", "desk-05"});
  ASSERT_TRUE(WaitUntil([preview] {
    if (!preview->isVisible() || preview->live_items().size() != 2)
      return false;
    for (const DeskLivePreviewView::LiveItem& item : preview->live_items()) {
      if (!item.view || !item.view->IsLiving())
        return false;
    }
    return true;
  }));
  RunFor(800);  // a few stream pictures
  const QImage shot = Shot("window-live-preview");
  ASSERT_FALSE(shot.isNull());
  const QRect on_frame(preview->mapTo(frame_.get(), QPoint(0, 0)), preview->size());
  EXPECT_EQ(on_frame, frame_->rect()) << "the preview does not cover the whole window";
  for (const DeskLivePreviewView::LiveItem& item : preview->live_items()) {
    const QRect stream(item.view->mapTo(frame_.get(), QPoint(0, 0)), item.view->size());
    EXPECT_GT(DistinctColours(shot, stream), 3) << item.uuid << " shows no stream picture";
  }
  ToolsView* tools = preview->tools_view();
  ASSERT_TRUE(tools && tools->isVisible());
  const QRect bar(tools->mapTo(frame_.get(), QPoint(0, 0)), tools->size());
  EXPECT_GT(DistinctColours(shot, bar), 1) << "the tool bar is not drawn";

  EXPECT_FALSE(MainWindow::Instance()->StartItemLive("desk-01"));
  ToastView* toast = nullptr;
  ASSERT_TRUE(WaitUntil([&toast] {
    for (QWidget* child : MainWindow::Instance()->findChildren<QWidget*>()) {
      if (auto* view = qobject_cast<ToastView*>(child); view && view->isVisible())
        toast = view;
    }
    return toast != nullptr;
  }));
  EXPECT_EQ(toast->Text(),
            QCoreApplication::translate("vell::MainWindow", "this desk already in living"));
  const QImage with_toast = Shot("window-already-living-toast");
  const QRect place(toast->mapTo(frame_.get(), QPoint(0, 0)), toast->size());
  EXPECT_NEAR(place.center().x(), frame_->width() / 2, 2) << "not centred";
  EXPECT_GT(place.top(), frame_->height() / 2) << "not at the bottom";
  EXPECT_LE(place.bottom(), frame_->height());
  EXPECT_GT(DistinctColours(with_toast, place), 1) << "the toast is not drawn";
  EXPECT_TRUE(preview->close());
}

// A capture in progress: the overlay dims the classroom and the capturing tiles are zoomed;
// after it, one page per desk, and a clicked page zoomed.
TEST_F(WindowScreenshotsTest, CaptureInProgressThenItsPages) {
  ASSERT_NO_FATAL_FAILURE(Start(0, 2500));
  RunFor(300);
  const QImage before = Shot("window-before-capture");
  vell_capture_parameters parameters;
  std::memset(&parameters, 0, sizeof(parameters));
  vell_status started = VELL_STATUS_FAILED;
  ASSERT_TRUE(WaitUntil([&] {
    started = vell_capture_start(&parameters);
    return started != VELL_STATUS_NOTHING_TO_CAPTURE;
  }));
  ASSERT_EQ(started, VELL_STATUS_OK);
  CaptureStatusItemView* overlay = view()->GetCaptureStatusItemView();
  ASSERT_TRUE(WaitUntil([this, overlay] {
    if (!overlay->IsCapturing())
      return false;
    for (ItemView* tile : scene()->ItemViews()) {
      if (!tile->IsZoomed() || tile->zoomGeometry().width() < tile->GetDisplayRect().width() * 1.25)
        return false;
    }
    return true;
  })) << "the tiles did not zoom while capturing";
  const QImage capturing = Shot("window-capture-in-progress");
  // Below the desks, half-way across, is dimmed against the picture before.
  const QPoint corner(frame_->width() / 2, frame_->height() - 10);
  const QColor plain = before.pixelColor(corner);
  const QColor dimmed = capturing.pixelColor(corner);
  EXPECT_LT(dimmed.red() + dimmed.green() + dimmed.blue(),
            plain.red() + plain.green() + plain.blue() - 30)
      << plain.name().toStdString() << " -> " << dimmed.name().toStdString();
  for (ItemView* tile : scene()->ItemViews()) {
    EXPECT_GT(DistinctColours(capturing, OnFrame(tile, tile->VideoRect())), 1)
        << tile->GetItemId() << " shows nothing while zoomed";
  }

  ASSERT_TRUE(WaitUntil(
      [overlay] {
        if (overlay->IsCapturing() || overlay->items().size() != static_cast<size_t>(kDesks))
          return false;
        for (const auto& item : overlay->items()) {
          if (item.second->GetDocumentCaches().size() != 1 || item.second->PageRect().isNull())
            return false;
        }
        return true;
      },
      60000))
      << "not one page per desk";
  RunFor(800);  // the page pictures from the cache
  const QImage pages = Shot("window-captured-pages");
  for (const auto& item : overlay->items()) {
    const QRect page = SceneOnFrame(item.second->mapToScene(QRectF(item.second->PageRect())));
    EXPECT_GT(DistinctColours(pages, page), 1) << item.first << " shows no page";
  }
  CapturedDocumentItemView* first = overlay->items().begin()->second;
  const QRectF normal = first->sceneBoundingRect();
  emit first->ItemClicked(first);
  ASSERT_TRUE(WaitUntil([first] { return first->zoomed() && !first->zoom_animating(); }));
  RunFor(300);
  const QImage zoomed = Shot("window-page-zoomed");
  const QRect page = SceneOnFrame(first->mapToScene(QRectF(first->PageRect())));
  EXPECT_GT(page.width(), SceneOnFrame(normal).width()) << "the page did not grow";
  EXPECT_GT(DistinctColours(zoomed, page), 1);
}

}  // namespace
}  // namespace vell
