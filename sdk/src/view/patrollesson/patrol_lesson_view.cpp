/*
 * Hosts the classroom scene in a graphics view and turns outside events into scene calls.
 * ApplyZoomMode is the common point: construction, resizes and layout changes go through it to set
 * the scene's scale level, which lays the tiles out. In folder and dorv desk modes, resizes and
 * mode changes also post a task that tells the application facade the wanted size of the fused
 * picture. The capture status overlay is fitted to the viewport whenever the scene rectangle or
 * the view size changes.
 */
#include "view/patrollesson/patrol_lesson_view.h"

#include <QMargins>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTransform>

#include <algorithm>
#include <memory>

#include "app_base/ZAppInterface.h"
#include "base/logging.h"
#include "view/base/item_layout_manager.h"
#include "view/base/request_manager.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"
#include "view/capture/capture_status_item_view.h"
#include "view/mainwindow/main_window.h"
#include "view/patrollesson/patrol_lesson_scene.h"

namespace vell {
namespace {

constexpr int kRequestTypeDevice = 2;
constexpr int kPatrolViewShownFlag = 0x40;

// The area inside the overview margins.
QSize AvailableSize(const QSize& viewport_size) {
  const QMargins margins = UIConfig::Instance()->GetMargins();
  return QSize(viewport_size.width() - margins.left() - margins.right(),
               viewport_size.height() - margins.top() - margins.bottom());
}

}  // namespace

PatrolLessonView::PatrolLessonView(QWidget* parent) : QGraphicsView(parent) {
  CreateView();
}

PatrolLessonView::~PatrolLessonView() = default;

void PatrolLessonView::CreateView() {
  setObjectName("patrolLessonView");
  setStyleSheet("background: transparent");
  // One rectangle per repaint. A frame updates every tile at once; painted under a clip of one
  // rectangle per tile, every fill and picture of the window goes through the raster engine's
  // span path, which Qt hands out to its thread pool in pieces, while under one rectangle they
  // are plain fills, blits and scaled copies on this thread. The pixels are the same.
  setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  setAcceptDrops(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  // The selection popup's parent widget is the main window.
  scene_ = new PatrolLessonScene(this, MainWindow::Instance());
  setScene(scene_);
  centerOn(0, 0);

  // Needs the scene to exist. It runs before the overlay is made and before sceneRectChanged is
  // connected, so the overlay gets its rectangle from later changes.
  ApplyZoomMode();

  capture_status_item_view_ = new CaptureStatusItemView();
  capture_status_item_view_->SetView(this);
  // The scene takes ownership of the overlay here.
  scene_->addItem(capture_status_item_view_);
  scene_->SetCaptureStatusItemView(capture_status_item_view_);
  // The layouts set a new scene rectangle, which shifts what mapToScene returns, so the overlay's
  // rectangle has to be computed again.
  connect(scene_, &QGraphicsScene::sceneRectChanged, this,
          &PatrolLessonView::CoverViewportWithOverlay);

  connect(UIConfig::Instance(), &UIConfig::DeviceModeChanged, this,
          &PatrolLessonView::OnDeviceModeChanged);
  if (vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance()) {
    connect(facade, &vell_app::ZAppInterface::sigDocStatus, this,
            &PatrolLessonView::OnCaptureStatus);
  }
  connect(scene_, &PatrolLessonScene::CaptureItemsDocument, this,
          &PatrolLessonView::CaptureItemsDocument);

  setFrameShape(QFrame::NoFrame);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);

  connect(ItemLayoutManager::Instance(), &ItemLayoutManager::LayoutChanged, this,
          &PatrolLessonView::ApplyZoomMode);
}

ItemView* PatrolLessonView::FindItemView(const std::string& item_id) const {
  return scene_ ? scene_->FindItemView(item_id) : nullptr;
}

void PatrolLessonView::SetOpacity(const double& opacity) {
  if (scene_)
    scene_->SetOpacity(opacity);
}

void PatrolLessonView::ApplyZoomMode() {
  if (!scene_)
    return;
  // The modes stand for full size, half and three tenths: an area of 1000x600 becomes 1000x600,
  // 500x300 or 300x180. Other values leave the layout untouched.
  switch (zoom_mode_) {
    case 0:
      scene_->SetScaleLevel(0);
      break;
    case 1:
      scene_->SetScaleLevel(5);
      break;
    case 2:
      scene_->SetScaleLevel(7);
      break;
    default:
      break;
  }
  // resizeEvent sets the flag after its own layout, so SizeChanged is sent once more after the
  // next one. It is cleared before the signal, so a slot that gets back here does not send it
  // again.
  if (size_change_pending_) {
    size_change_pending_ = false;
    emit SizeChanged(viewport()->size());
  }
}

QSize PatrolLessonView::FusionCanvasSize(const QSize& viewport_size) {
  const QSize available = AvailableSize(viewport_size);
  // An empty area has no aspect: the ratio would be NaN or infinite.
  if (available.width() <= 0 || available.height() <= 0)
    return QSize();
  const double ratio = static_cast<double>(available.width()) / available.height();
  // A square area has ratio 1.0 and gets the portrait limit.
  const int max_height = ratio > 1.0 ? kMaxLandscapeHeight : kMaxPortraitHeight;
  int width = std::min(available.width(), kMaxCanvasWidth);
  int height = static_cast<int>(width / ratio);
  // The width gives way until the truncated height fits. Supposing a height limit of 400 and a
  // width cap that does not bite, 1000x500 has ratio 2 and ends at 801x400, as 801 / 2 truncates
  // to 400.
  while (height > max_height && width > 1) {
    --width;
    height = static_cast<int>(width / ratio);
  }
  return QSize(width, height);
}

void PatrolLessonView::PostFusionTask(const QSize& viewport_size, bool with_zoom_rate) {
  // Spares a task that would have nothing to set.
  if (!FusionCanvasSize(viewport_size).isValid())
    return;
  // The task captures values and no `this`, so it does not depend on the view still existing when
  // it runs.
  RequestManager::Instance()->PostTask(
      [viewport_size, with_zoom_rate](std::shared_ptr<RequestManager::Token>) {
        // Computed again inside the task, because the margins are read from UIConfig and may have
        // changed since it was posted.
        const QSize canvas = FusionCanvasSize(viewport_size);
        vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
        if (!canvas.isValid() || !facade)
          return false;
        if (facade->SetFusionSize(canvas.width(), canvas.height()) != 0) {
          LOG(ERROR) << "Failed to set folder fusion size";
          return false;
        }
        // Sent after the size has been accepted, and only for resizes; a mode change passes false
        // and sets just the size.
        if (with_zoom_rate && facade->SetFusionObjectZoomRate(kFusionZoomRate) != 0) {
          LOG(ERROR) << "Failed to set item zoom rate";
          return false;
        }
        return true;
      },
      nullptr, false, kRequestTypeDevice);
}

void PatrolLessonView::OnDeviceModeChanged(pilot::DeviceMode device_mode) {
  if (IsFolderMode(device_mode) || IsDorvDeskMode(device_mode))
    PostFusionTask(viewport()->size(), false);
}

void PatrolLessonView::OnCaptureStatus(std::vector<pilot::CaptureStatusData> statuses) {
  if (scene_)
    scene_->OnCaptureStatus(statuses);
}

void PatrolLessonView::CoverViewportWithOverlay() {
  // The viewport's corners are mapped to scene coordinates, since the overlay is placed in the
  // scene and not in the widget.
  if (capture_status_item_view_)
    capture_status_item_view_->SetRect(mapToScene(viewport()->rect()).boundingRect());
}

void PatrolLessonView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    left_button_pressed_ = true;
  QGraphicsView::mousePressEvent(event);
}

void PatrolLessonView::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts as a click only after a left press in this view, so one that began elsewhere
  // does not clear the selection.
  if (left_button_pressed_) {
    left_button_pressed_ = false;
    if (scene_) {
      const QPoint local = event->position().toPoint();
      const QPointF scene_point = mapToScene(local);
      // Tests the items' shapes, not their bounding boxes: a point beside a slanted outline can
      // count as empty even inside the tile's box.
      if (scene_->items(scene_point, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform())
              .isEmpty()) {
        scene_->OnEmptyAreaClicked();
      }
    }
  }
  QGraphicsView::mouseReleaseEvent(event);
}

void PatrolLessonView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  ApplyZoomMode();
  const QSize viewport_size = viewport()->size();
  // Called directly as well, because sceneRectChanged stays silent when the layout could not be
  // placed or the rectangle is the same.
  CoverViewportWithOverlay();
  const pilot::DeviceMode mode = UIConfig::Instance()->GetDeviceMode();
  if (IsFolderMode(mode) || IsDorvDeskMode(mode))
    PostFusionTask(viewport_size, true);
  // Set after ApplyZoomMode above, which would otherwise use the flag up at once; it is meant for
  // the next layout.
  size_change_pending_ = true;
  emit SizeChanged(viewport_size);
}

void PatrolLessonView::showEvent(QShowEvent* event) {
  QGraphicsView::showEvent(event);
  StateMachine* states = StateMachine::Instance();
  // Added on the first show; later shows find the flag set and leave the state alone.
  if ((states->GetState(StateMachine::View) & kPatrolViewShownFlag) == 0)
    states->AddFlags(StateMachine::View, kPatrolViewShownFlag);
}

}  // namespace vell
