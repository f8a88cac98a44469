/*
 * Builds the window's contents, then drives them through callbacks: tasks tied to view states
 * raise the window and show the mode toast, while live-stream requests run on a request worker and
 * report back here. Construction publishes the instance pointer, creates the child views and only
 * then connects them; destruction withdraws the pointer before deleting the frame. Deferred
 * callbacks that use the window hold it through a QPointer, so one that runs after destruction
 * does nothing. Starting and stopping a stream share one request type, which keeps them in order.
 */
#include "view/mainwindow/main_window.h"

#include <QHideEvent>
#include <QLatin1Char>
#include <QPoint>
#include <QPointer>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

#include "app_base/ZAppInterface.h"
#include "base/logging.h"
#include "view/base/item_geometry.h"
#include "view/base/item_layout_manager.h"
#include "view/base/request_manager.h"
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
#include "view/preview/desk_live_preview_view.h"

namespace vell {
namespace {

// The two state flags are separate bits, each passed on its own to StateTaskManager together with
// StateMachine::View.
constexpr int kFirstTilePaintedFlag = 0x80;
constexpr int kDeviceModeChangedFlag = 0x100;
constexpr int kToastTypeInfo = 1;
constexpr int kToastDurationMs = 3000;
// Used only when local playback fails; a refusal by the service is shown with the info type.
constexpr int kToastTypeError = 2;
// The request worker of the views' device requests (live streams, live zoom), kept in order.
constexpr int kLiveRequestType = 2;

// Atomic: the C interface reads it from any host thread (vell_ui_get_widget).
std::atomic<MainWindow*> s_main_window{nullptr};

// The tile lookup behind ItemPolygonById / ItemRectById.
bool LookupItemTile(const std::string& item_id, QPolygonF* polygon, QRectF* rect) {
  // The outputs are written only on success, so after false the caller's values are unchanged.
  // Both pointers must be valid, as they are not checked.
  MainWindow* main_window = MainWindow::Instance();
  if (!main_window)
    return false;
  PatrolLessonFrame* frame = main_window->GetPatrolLessonFrame();
  if (!frame || !frame->GetPatrolLessonView())
    return false;
  // The rectangle takes only the size of boundingRect(), not its origin: a bounding rectangle at
  // (-2, -2) sized 104 x 64, displayed at (10, 20), gives (10, 20, 104, 64).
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
  // CreateView must come first, because CreateConnect connects to the preview it creates.
  CreateView();
  CreateConnect();
  setObjectName("mainFrame");
}

MainWindow::~MainWindow() {
  // A second window (a failed check) took the slot over; the slot never names a dead window.
  MainWindow* self = this;
  // Clears the slot only if it still holds this window. The exchange overwrites its first argument
  // on a mismatch, hence the local copy of the pointer. Doing this before the frame is deleted
  // makes tile lookups during teardown return false.
  s_main_window.compare_exchange_strong(self, nullptr);
  // The frame goes first: its scene deletes the selection popup, a child of this window that
  // the scene holds by a plain pointer.
  delete patrol_lesson_frame_;
  patrol_lesson_frame_ = nullptr;
}

MainWindow* MainWindow::Instance() {
  return s_main_window.load();
}

PatrolLessonView* MainWindow::GetPatrolLessonView() const {
  return patrol_lesson_frame_ ? patrol_lesson_frame_->GetPatrolLessonView() : nullptr;
}

QString MainWindow::DeviceModeMismatchText(int remote, int preferred) {
  // Each arg() fills the lowest-numbered marker left, so the remote text must be passed first to
  // land in %1. Width 0 means no padding.
  return tr("remote device mode is %1 but current device mode is %2, use remote device mode")
      .arg(DeviceModeText(remote), 0, QLatin1Char(' '))
      .arg(DeviceModeText(preferred), 0, QLatin1Char(' '));
}

void MainWindow::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Qt also delivers show events when the window system restores a minimised window, so this
  // signal can fire without a call to show().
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
  // Neither layout is created with a parent: addLayout hands the stacked layout to this one, and
  // setLayout hands this one to the window.
  auto* main_layout = new QVBoxLayout();
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setSpacing(0);
  main_layout->addLayout(stacked_layout_, 1);
  setLayout(main_layout);
  Toast::Instance()->SetHostWidget(this);
  // Created after the frame, so it stacks above it among the siblings. The explicit hide keeps it
  // hidden when the window itself is shown.
  desk_live_preview_view_ = new DeskLivePreviewView(this);
  desk_live_preview_view_->hide();
}

void MainWindow::CreateConnect() {
  connect(desk_live_preview_view_, &DeskLivePreviewView::DeskLiveStopped, this,
          [](std::string uuid, std::string /*url*/) {
            // Captures only a copy of the id, never the window, so the stop request can still run
            // once the window is gone. A failure is just logged: there is no completion callback.
            RequestManager::Instance()->PostTask(
                [uuid](std::shared_ptr<RequestManager::Token>) {
                  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
                  const int result =
                      facade ? facade->StopItemLive(uuid) : pilot::kErrorNotConnected;
                  if (result != 0)
                    LOG(ERROR) << "Failed to stop server PIP live stream for " << uuid;
                  return true;
                },
                nullptr, false, kLiveRequestType);
          });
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
  // Posted from here rather than from CreateConnect, so the mode toast cannot come before the
  // window has been raised.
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

bool MainWindow::StartItemLive(const std::string& item_id) {
  if (desk_live_preview_view_->IsLiving(item_id)) {
    Toast::Instance()->Show(tr("this desk already in living"), kToastTypeInfo, kToastDurationMs,
                            QPoint(0, 0));
    return false;
  }
  // Written by the work on the request worker before the completion is posted to this thread.
  auto result = std::make_shared<int>(0);
  auto url = std::make_shared<std::string>();
  QPointer<MainWindow> self(this);
  const std::shared_ptr<RequestManager::Token> token = RequestManager::Instance()->PostTask(
      [item_id, result, url](std::shared_ptr<RequestManager::Token>) {
        // A missing interface becomes an ordinary error code, so it takes the same failure path in
        // OnItemLiveStarted as a refusal by the service.
        vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
        *result = facade ? facade->StartItemLive(item_id, url.get()) : pilot::kErrorNotConnected;
        if (*result != 0) {
          LOG(ERROR) << "Start PIP live stream failed " << item_id;
          return false;
        }
        return true;
      },
      [self, item_id, result, url](std::shared_ptr<RequestManager::Token>) {
        if (self)
          self->OnItemLiveStarted(item_id, *result, *url);
      },
      true, kLiveRequestType);
  // With no token nothing was queued and no completion will report the failure, so the toast is
  // shown here.
  if (!token) {
    Toast::Instance()->Show(
        tr("failed to start item %1 living").arg(ItemDescription(item_id), 0, QLatin1Char(' ')),
        kToastTypeInfo, kToastDurationMs, QPoint(0, 0));
    return false;
  }
  return true;
}

void MainWindow::OnItemLiveStarted(const std::string& item_id, int result, const std::string& url) {
  // A refusal by the service leaves the preview as it was, neither started nor shown.
  if (result != 0) {
    Toast::Instance()->Show(
        tr("failed to start item %1 living").arg(ItemDescription(item_id), 0, QLatin1Char(' ')),
        kToastTypeInfo, kToastDurationMs, QPoint(0, 0));
    return;
  }
  if (!desk_live_preview_view_->StartLive(item_id, url)) {
    LOG(ERROR) << "Failed to start local PIP live stream play " << url;
    Toast::Instance()->Show(
        tr("start %1 item live failed").arg(ItemDescription(item_id), 0, QLatin1Char(' ')),
        kToastTypeError, kToastDurationMs, QPoint(0, 0));
  }
  // Reached after a local playback failure too, so the preview then appears along with the error
  // toast.
  desk_live_preview_view_->Show();
}

QString MainWindow::ItemDescription(const std::string& item_id) {
  ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists();
  if (!layout)
    return QString();
  // The id is compared below because the returned item need not be the one asked for; a mismatch
  // is treated as not found.
  const Item item = layout->GetItem(item_id);
  // The seat list keeps seats that left the layout, marked absent.
  if (item.id != item_id || !item.present)
    return QString();
  // Grid numbers are printed as stored, in base 10: grid_row 2 and grid_col 3 give "row 2 col 3",
  // and the failure toast reads "failed to start item row 2 col 3 living".
  return tr("row %1 col %2")
      .arg(item.grid_row, 0, 10, QLatin1Char(' '))
      .arg(item.grid_col, 0, 10, QLatin1Char(' '));
}

void MainWindow::OnDetectedDeviceError(const Device& /*device*/) {
  // The panel would run modally here when attached and hidden; none is ever attached.
  if (!error_devices_view_)
    return;
}

}  // namespace vell
