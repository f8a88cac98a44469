/*
 * Carries out a device mode change as a fixed sequence of facade calls that ends at the first one
 * that fails. Facade is asked again before each call, since the shut-down may begin between two of
 * them. WaitForLayout sits between setting the mode and restarting the video, and turns the layout
 * object's signal into a blocking wait with a local event loop and timers.
 */
#include "view/base/set_device_mode_task.h"

#include <QColor>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "app_base/ZAppInterface.h"
#include "app_base/color_ref.h"
#include "base/logging.h"
#include "view/base/item_layout_manager.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"

namespace vell {

SetDeviceModeTask::SetDeviceModeTask(pilot::DeviceMode mode, const std::atomic<bool>* exiting)
    : mode_(mode), exiting_(exiting) {}

int SetDeviceModeTask::PatrolColor() {
  const uint32_t color_ref = UIConfig::Instance()->GetBackgroundColorRef();
  return vell_app::ToColorRef(QColor(static_cast<QRgb>(color_ref)));
}

vell_app::ZAppInterface* SetDeviceModeTask::Facade() const {
  // A null exiting_ is accepted and means that no shut-down is ever signalled.
  if (exiting_ && exiting_->load())
    return nullptr;
  return vell_app::ZAppInterface::Instance();
}

void SetDeviceModeTask::Run() {
  if (mode_ == pilot::kDeviceModeUnknown) {
    LOG(ERROR) << "invalid device mode";
    return;
  }
  vell_app::ZAppInterface* facade = Facade();
  if (!facade)
    return;
  if (const pilot::Error error = facade->StopPatrolLive()) {
    LOG(ERROR) << "failed to stop patrol live, error: " << error;
    return;
  }
  if (!(facade = Facade()))
    return;
  if (const pilot::Error error = facade->SetDeviceMode(mode_)) {
    LOG(ERROR) << "failed to set device mode, error: " << error;
    return;
  }
  // Done only once the service has accepted the mode: a failed call above leaves the layout, the
  // state flags and the settings as they were.
  if (ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists())
    layout->Reset();
  if (StateMachine* states = StateMachine::InstanceIfExists())
    states->RemoveFlags(StateMachine::Layout, 0x2);
  UIConfig::Instance()->SetDeviceMode(mode_);

  if (!WaitForLayout())
    return;
  // The wait can last ten seconds, so the pointer from before it is not used again.
  if (!(facade = Facade()))
    return;
  UIConfig* settings = UIConfig::Instance();
  const pilot::Error error = facade->StartPatrolLive(settings->GetRowSpacing(),
                                                     settings->GetColumnSpacing(), PatrolColor());
  if (error != pilot::kErrorOk) {
    LOG(ERROR) << "failed to start patrol live, error: " << error;
    return;
  }
  LOG(INFO) << "set device mode to " << static_cast<int>(mode_) << " success";
}

bool SetDeviceModeTask::WaitForLayout() {
  ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists();
  if (!layout) {
    LOG(ERROR) << "no seat layout to wait for after the device mode change";
    // True here lets Run start the video without a layout; only a shut-down stops it.
    return !(exiting_ && exiting_->load());
  }
  // This thread's own loop, only to receive Layouted from the layout thread.
  QEventLoop loop;
  bool layouted = false;
  // Right after the change the client may hand over an empty layout before it has fetched
  // the new mode's one (and, when that one equals the layout it had before, it reports no
  // change): the wait is for a layout with seats, asking again a little later after an empty
  // one.
  QTimer retry;
  retry.setSingleShot(true);
  QObject::connect(&retry, &QTimer::timeout, &loop, [layout] { layout->RequestLayout(); });
  // With `loop` as the context object the handler runs on this thread, inside exec, so it can use
  // the locals without a lock.
  QObject::connect(layout, &ItemLayoutManager::Layouted, &loop,
                   [&](pilot::LayoutParam, pilot::Layout new_layout, QList<Item>) {
                     if (new_layout.items.empty()) {
                       // Restarting the single-shot timer merges empty layouts in quick succession
                       // into one new request. `bound` runs on, so retries do not lengthen the
                       // wait.
                       retry.start(kEmptyLayoutRetryMs);
                       return;
                     }
                     layouted = true;
                     loop.quit();
                   });
  QTimer bound;
  bound.setSingleShot(true);
  bound.setTimerType(Qt::PreciseTimer);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  QTimer exiting_poll;
  QObject::connect(&exiting_poll, &QTimer::timeout, &loop, [&] {
    if (exiting_ && exiting_->load())
      loop.quit();
  });
  bound.start(kLayoutWaitMs);
  exiting_poll.start(kExitingPollMs);
  // Asked for only after the connections are made, so the answer cannot be missed; one that comes
  // before exec waits in this thread's event queue.
  layout->RequestLayout();
  if (!(exiting_ && exiting_->load()))
    loop.exec();
  // The loop ends on a layout, the time-out or the shut-down. The shut-down is checked first and
  // wins even if a layout has arrived.
  if (exiting_ && exiting_->load())
    return false;
  if (!layouted) {
    LOG(ERROR) << "no layout arrived within " << kLayoutWaitMs
               << " ms after the device mode change, starting patrol live anyway";
  }
  return true;
}

}  // namespace vell
