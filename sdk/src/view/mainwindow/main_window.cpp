#include "view/mainwindow/main_window.h"

#include <QHideEvent>
#include <QPoint>
#include <QPointer>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "base/logging.h"
#include "view/base/item_geometry.h"
#include "view/base/state_machine.h"
#include "view/base/state_task_manager.h"
#include "view/base/toast.h"
#include "view/base/toast_view.h"
#include "view/base/ui_config.h"
#include "view/base/ui_text.h"
#include "view/base/view_meta_types.h"
#include "view/device/device_manager.h"
#include "view/mainwindow/bring_to_front.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/patrol_lesson_frame.h"
#include "view/patrollesson/patrol_lesson_view.h"

namespace vell {
namespace {

constexpr int kFirstTilePaintedFlag = 0x80;
constexpr int kDeviceModeChangedFlag = 0x100;
constexpr int kToastTypeInfo = 1;
constexpr int kToastDurationMs = 3000;

MainWindow* s_main_window = nullptr;

// The tile lookup behind ItemPolygonById / ItemRectById.
bool LookupItemTile(const std::string& item_id, QPolygonF* polygon, QRectF* rect) {
  MainWindow* main_window = MainWindow::Instance();
  if (!main_window)
    return false;
  PatrolLessonFrame* frame = main_window->GetPatrolLessonFrame();
  if (!frame || !frame->GetPatrolLessonView())
    return false;
  ItemView* tile = frame->FindItemView(item_id);
  if (!tile)
    return false;
  *polygon = tile->GetDisplayPolygon();
  *rect = QRectF(tile->GetDisplayPosition(), tile->boundingRect().size());
  return true;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QFrame(parent, Qt::FramelessWindowHint) {
  RegisterViewMetaTypes();
  CHECK(s_main_window == NULL) << "only one main window can be created";
  s_main_window = this;
  SetItemTileLookup(&LookupItemTile);
  CreateView();
  CreateConnect();
  setObjectName("mainFrame");
}

MainWindow::~MainWindow() {
  // A second window (a failed check) took the slot over; the slot never names a dead window.
  if (s_main_window == this)
    s_main_window = nullptr;
  // The frame goes first: its scene deletes the selection popup, a child of this window that
  // the scene holds by a plain pointer.
  delete patrol_lesson_frame_;
  patrol_lesson_frame_ = nullptr;
}

MainWindow* MainWindow::Instance() {
  return s_main_window;
}

PatrolLessonView* MainWindow::GetPatrolLessonView() const {
  return patrol_lesson_frame_ ? patrol_lesson_frame_->GetPatrolLessonView() : nullptr;
}

QString MainWindow::DeviceModeMismatchText(int remote, int preferred) {
  return tr("remote device mode is %1 but current device mode is %2, use remote device mode")
      .arg(DeviceModeText(remote), 0, QLatin1Char(' '))
      .arg(DeviceModeText(preferred), 0, QLatin1Char(' '));
}

void MainWindow::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  emit visibleChanged(true);
}

void MainWindow::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  emit visibleChanged(false);
}

void MainWindow::CreateView() {
  patrol_lesson_frame_ = new PatrolLessonFrame(this);
  stacked_layout_ = new QStackedLayout();
  stacked_layout_->addWidget(patrol_lesson_frame_);
  stacked_layout_->setContentsMargins(0, 0, 0, 0);
  stacked_layout_->setSpacing(0);
  auto* main_layout = new QVBoxLayout();
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setSpacing(0);
  main_layout->addLayout(stacked_layout_, 1);
  setLayout(main_layout);
  Toast::Instance()->SetHostWidget(this);
}

void MainWindow::CreateConnect() {
  connect(DeviceManager::Instance(), &DeviceManager::DetectedDeviceError, this,
          &MainWindow::OnDetectedDeviceError);
  QPointer<MainWindow> self(this);
  StateTaskManager::Instance()->PostTask(
      StateMachine::View, kFirstTilePaintedFlag,
      [self] {
        if (self)
          self->OnFirstTilePainted();
      },
      true);
}

void MainWindow::OnFirstTilePainted() {
  BringToFront(this);
  QPointer<MainWindow> self(this);
  StateTaskManager::Instance()->PostTask(
      StateMachine::View, kDeviceModeChangedFlag,
      [self] {
        if (self)
          self->ShowDeviceModeToast();
      },
      true);
}

void MainWindow::ShowDeviceModeToast() {
  UIConfig* config = UIConfig::Instance();
  const int remote = config->GetDeviceMode();
  const int preferred = config->GetPreferredDeviceMode();
  Toast::Instance()->Show(DeviceModeMismatchText(remote, preferred), kToastTypeInfo,
                          kToastDurationMs, QPoint(0, 0));
}

void MainWindow::OnDetectedDeviceError(const Device& /*device*/) {
  // The panel would run modally here when attached and hidden; none is ever attached.
  if (!error_devices_view_)
    return;
}

}  // namespace vell
