/*
 * Implements the boot screen shared by a dialog and a plain view: a grid of device tiles above a
 * status area that shows either a throbber with a countdown or a hint with a retry button. BuildUi
 * creates the widgets and must run before SetDevices, the timer methods and the first show or
 * hide. SetDevices fills the grid, and the device manager's state signal then keeps the tiles
 * current. ArmTimers starts the time-out and the countdown; OnTimeout switches to the failure page
 * and OnRetry goes back.
 */
#include "view/device/devices_view_base.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "application.h"
#include "view/base/throbber.h"
#include "view/device/device_manager.h"
#include "view/device/device_view.h"

namespace vell {

// The template has no meta-object of its own: its texts use the QObject context.

namespace {

constexpr int kCountdownIntervalMs = 1000;
constexpr int kThrobberSide = 60;

void Repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

// `seconds` x 1000 ms, kept within what a timer takes.
int TimeoutMs(int seconds) {
  // Widening first keeps the product from overflowing: 3000000 s is 3000000000 ms, which is then
  // cut to INT_MAX.
  const int64_t ms = static_cast<int64_t>(seconds) * 1000;
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

}  // namespace

// Without an application object the built-in default applies, so the screen can also be built on
// its own.
template <typename Base>
int DevicesViewBase<Base>::DetectDeviceTime() {
  if (const Application* application = Application::Instance())
    return application->DetectDeviceTime();
  return Application::kDefaultDetectDeviceTime;
}

template <typename Base>
void DevicesViewBase<Base>::Init() {
  timeout_timer_.setObjectName("timeoutTimer");
  countdown_timer_.setObjectName("countdownTimer");
  // Never before their time: the time-out is a promise of at least that long.
  timeout_timer_.setTimerType(Qt::PreciseTimer);
  countdown_timer_.setTimerType(Qt::PreciseTimer);
  // The lambda calls OnDeviceStateChanged virtually, so a subclass's override sees each update.
  // The handle is kept for the destructor.
  state_connection_ = QObject::connect(
      DeviceManager::Instance(), &DeviceManager::DeviceStateChanged, this,
      [this](Device device, DeviceState state) { OnDeviceStateChanged(device, state); });
}

template <typename Base>
DevicesViewBase<Base>::~DevicesViewBase() {
  // Qt would end this connection only in the QObject destructor, after `device_views_` is gone;
  // ending it here keeps the handler from walking a destroyed map.
  QObject::disconnect(state_connection_);
}

// Builds the whole widget tree and returns the outer layout without installing it; the caller has
// to place it in the window. Call it once per object, since a second call would connect the timers
// again and make every tick count twice.
template <typename Base>
QLayout* DevicesViewBase<Base>::BuildUi(bool with_close) {
  countdown_ = DetectDeviceTime();
  detect_time_ = countdown_;

  auto* logo_button = new QPushButton(QCoreApplication::translate("QObject", "vell"), this);
  logo_button->setObjectName("logoButton");
  logo_button->setEnabled(false);
  logo_button->setFlat(true);
  if (with_close) {
    close_button_ = new QPushButton(QCoreApplication::translate("QObject", "close"), this);
    close_button_->setObjectName("closeButton");
  }

  auto* top_frame = new QFrame(this);
  top_frame->setObjectName("topFrame");
  auto* top_layout = new QHBoxLayout(top_frame);
  top_layout->addWidget(logo_button, 0, Qt::AlignVCenter);
  top_layout->addStretch();
  if (close_button_)
    top_layout->addWidget(close_button_);
  top_layout->setContentsMargins(20, 0, 20, 0);
  top_layout->setSpacing(0);

  auto* devices_frame = new QFrame(this);
  devices_frame->setObjectName("devicesFrame");
  devices_grid_ = new QGridLayout(devices_frame);
  devices_grid_->setAlignment(Qt::AlignCenter);
  devices_grid_->setSpacing(20);

  auto* center_frame = new QFrame(this);
  center_frame->setObjectName("loginCenterFrame");
  auto* status_frame = new QFrame(center_frame);
  status_frame->setObjectName("statusFrame");
  auto* center_layout = new QVBoxLayout(center_frame);
  center_layout->setSpacing(0);
  devices_frame->setParent(center_frame);
  center_layout->addWidget(devices_frame);
  center_layout->addSpacing(10);
  center_layout->addWidget(status_frame, 0, Qt::AlignCenter);
  center_layout->addSpacing(10);
  center_layout->setContentsMargins(20, 0, 20, 0);

  auto* device_status_frame = new QFrame(status_frame);
  device_status_frame->setObjectName("deviceStatusFrame");
  status_label_ = new QLabel(device_status_frame);
  status_label_->setObjectName("deviceStatusLabel");
  status_label_->setProperty("error", false);
  status_label_->setWordWrap(true);
  status_label_->setAlignment(Qt::AlignCenter);
  auto* device_status_layout = new QHBoxLayout(device_status_frame);
  device_status_layout->addStretch();
  device_status_layout->addWidget(status_label_, 0, Qt::AlignBottom);
  device_status_layout->addStretch();

  solution_label_ = new QLabel(status_frame);
  solution_label_->setObjectName("solutionLabel");
  solution_label_->setAlignment(Qt::AlignCenter);
  retry_button_ = new QPushButton(QCoreApplication::translate("QObject", "retry"), status_frame);
  retry_button_->setObjectName("retryButton");
  retry_button_->hide();

  throbber_frame_ = new QFrame(status_frame);
  throbber_frame_->setObjectName("throbberFrame");
  throbber_ = new Throbber(throbber_frame_);
  throbber_->setFixedSize(kThrobberSide, kThrobberSide);
  auto* throbber_layout = new QVBoxLayout(throbber_frame_);
  throbber_layout->addWidget(throbber_, 0, Qt::AlignCenter);
  // The filter watches this frame and the time label, so the label is re-centred when either moves
  // or changes size.
  throbber_frame_->installEventFilter(this);

  // Two pages share one place: the hint page, shown first and still empty, and the throbber page.
  status_stack_ = new QStackedLayout();
  status_stack_->addWidget(solution_label_);
  status_stack_->addWidget(throbber_frame_);
  status_stack_->setCurrentWidget(solution_label_);

  auto* status_layout = new QVBoxLayout(status_frame);
  status_layout->addWidget(device_status_frame, 0, Qt::AlignCenter);
  status_layout->addLayout(status_stack_);
  status_layout->addWidget(retry_button_, 0, Qt::AlignCenter);

  // The label belongs to no layout because it lies over the throbber; eventFilter positions it.
  // Sharing the throbber's parent lets both use the same coordinates.
  time_label_ = new QLabel(QString::number(countdown_), throbber_frame_);
  time_label_->setObjectName("detectDeviceErrorTimeLabel");
  time_label_->resize(time_label_->sizeHint());
  time_label_->installEventFilter(this);

  auto* outer = new QVBoxLayout();
  outer->addWidget(top_frame);
  outer->addWidget(center_frame);
  outer->setContentsMargins(20, 20, 20, 20);

  QObject::connect(&timeout_timer_, &QTimer::timeout, this, [this] { OnTimeout(); });
  QObject::connect(retry_button_, &QPushButton::released, this, [this] { OnRetry(); });
  QObject::connect(&countdown_timer_, &QTimer::timeout, this, [this] { OnCountdownTick(); });
  return outer;
}

template <typename Base>
void DevicesViewBase<Base>::SetDevices(const std::vector<Device>& devices) {
  // The grid is filled once. An empty list leaves it open for a later one, and any list after the
  // first filled one is ignored.
  if (devices.empty() || !device_views_.empty())
    return;
  DeviceManager* manager = DeviceManager::Instance();
  for (const Device& device : devices) {
    auto* tile = new DeviceView(true, this);
    // The texts must be in place before SetState below looks one up, or the tile would start with
    // an empty status.
    InitStateMessages(tile);
    tile->set_device(device);
    // Numbers the seats row by row with two to a row: (0,0) is 1, (1,0) is 2, (0,1) is 3 and (1,1)
    // is 4.
    tile->SetDeviceName(
        QCoreApplication::translate("QObject", "device %1:").arg(device.x + 2 * device.y + 1));
    tile->SetState(manager->GetDeviceState(device));
    tile->ClearBootFailure();
    device_views_[tile] = true;
    // The grid takes row before column, hence y before x.
    devices_grid_->addWidget(tile, device.y, device.x);
  }
  status_label_->setProperty("error", false);
  status_label_->setText(messages_[kWaitingMessage]);
  Repolish(status_label_);
  // Shows the throbber page but starts no timer; the countdown runs only after ArmTimers or
  // OnRetry.
  status_stack_->setCurrentWidget(throbber_frame_);
}

template <typename Base>
void DevicesViewBase<Base>::InitStateMessages(DeviceView*) {}

// Visits every tile without stopping early, since the result needs them all. An update for a
// device outside the grid changes no tile but still returns the current verdict: three working
// tiles out of four give false.
template <typename Base>
bool DevicesViewBase<Base>::OnDeviceStateChanged(const Device& device, const DeviceState& state) {
  bool all_working = true;
  for (const auto& [tile, unused] : device_views_) {
    if (tile->device() == device)
      tile->SetState(state);
    all_working = all_working && tile->IsWorking();
  }
  return all_working;
}

// With `apply` false the text is only stored, to be read by the next SetDevices, OnTimeout or
// OnRetry that uses its key.
template <typename Base>
void DevicesViewBase<Base>::SetMessage(int key, const QString& text, bool apply) {
  messages_[key] = text;
  if (apply && status_label_)
    status_label_->setText(text);
}

template <typename Base>
void DevicesViewBase<Base>::ArmTimers(int seconds) {
  // start(ms) also stores the interval, which OnRetry reuses. ArmTimers(30) sets 30000 ms and
  // shows 30, then 29 after the first tick.
  timeout_timer_.start(TimeoutMs(seconds));
  countdown_timer_.start(kCountdownIntervalMs);
  countdown_ = seconds;
  ShowSeconds(seconds);
}

template <typename Base>
void DevicesViewBase<Base>::StopTimers() {
  timeout_timer_.stop();
  countdown_timer_.stop();
}

template <typename Base>
bool DevicesViewBase<Base>::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == throbber_frame_ || watched == time_label_) && time_label_ && throbber_ &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    // The size is settled first because the centring uses it. Moving or resizing the label sends
    // events back through this filter, but the nested pass finds the geometry already right, and
    // Qt sends no event for an unchanged one.
    time_label_->resize(time_label_->sizeHint());
    QRect geometry = time_label_->geometry();
    geometry.moveCenter(throbber_->geometry().center());
    time_label_->move(geometry.topLeft());
    time_label_->show();
  }
  // The event is passed on, not consumed, so the watched widgets still handle their own move or
  // resize.
  return Base::eventFilter(watched, event);
}

template <typename Base>
void DevicesViewBase<Base>::showEvent(QShowEvent* event) {
  Base::showEvent(event);
  // The throbber is started on show and stopped on hide, so it does not animate while the screen
  // is out of sight.
  throbber_->Start();
}

template <typename Base>
void DevicesViewBase<Base>::hideEvent(QHideEvent* event) {
  Base::hideEvent(event);
  throbber_->Stop();
}

template <typename Base>
void DevicesViewBase<Base>::OnTimeout() {
  // A QTimer repeats by default; without the stop this handler would run again after another full
  // interval.
  timeout_timer_.stop();
  status_label_->setText(messages_[kFailedMessage]);
  status_label_->setProperty("error", true);
  // Needed after the property change, or the label would keep its non-error style.
  Repolish(status_label_);
  solution_label_->setText(QCoreApplication::translate(
      "QObject",
      "you can switch the turn off the lights and wait at least more than 5s then turn on "
      "the lights again"));
  countdown_timer_.stop();
  time_label_->hide();
  status_stack_->setCurrentWidget(solution_label_);
  retry_button_->show();
  // Tiles that already work ignore this call, so only the devices that did not come up are marked.
  for (const auto& [tile, unused] : device_views_)
    tile->MarkBootFailed();
}

template <typename Base>
void DevicesViewBase<Base>::OnRetry() {
  // start() without an argument runs with the interval set last, by ArmTimers or by setInterval.
  timeout_timer_.start();
  status_label_->setProperty("error", false);
  status_label_->setText(messages_[kWaitingMessage]);
  Repolish(status_label_);
  solution_label_->setText(QString());
  // Puts each failed tile back to the text of its current flags; working tiles are left alone.
  for (const auto& [tile, unused] : device_views_)
    tile->ClearBootFailure();
  ShowSeconds(detect_time_);
  time_label_->show();
  countdown_ = DetectDeviceTime();
  countdown_timer_.start();
  status_stack_->setCurrentWidget(throbber_frame_);
  retry_button_->hide();
}

template <typename Base>
void DevicesViewBase<Base>::OnCountdownTick() {
  // Stops at 0 instead of going negative. Reaching 0 triggers nothing, since the failure page
  // comes from `timeout_timer_` alone.
  countdown_ = std::max(0, countdown_ - 1);
  ShowSeconds(countdown_);
}

template <typename Base>
void DevicesViewBase<Base>::ShowSeconds(int seconds) {
  time_label_->setText(QString::number(seconds));
  // Going from 10 to 9 can narrow the text; the resulting resize event makes eventFilter centre
  // the label again.
  time_label_->resize(time_label_->sizeHint());
}

// The template's members are defined in this source file, so other files can link only against the
// bases instantiated here. A further base class needs its own line.
template class DevicesViewBase<ZBaseDialog>;
template class DevicesViewBase<View>;

}  // namespace vell
