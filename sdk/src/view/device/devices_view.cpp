/*
 * Hosts the shared device grid in a frameless dialog and adds the version label, the status texts
 * and the ready signal. The constructor builds the base's widgets first, since the close button
 * and the layout come from there. State updates pass through the base, which refreshes the tiles,
 * and then through the ready check here.
 */
#include "view/device/devices_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "view/device/device_view.h"

namespace vell {

DevicesView::DevicesView(QWidget* parent)
    : DevicesViewBase<ZBaseDialog>(parent, Qt::FramelessWindowHint, false) {
  ready_ = false;
  setObjectName("devicesView");
  setAttribute(Qt::WA_TranslucentBackground, true);
  setAttribute(Qt::WA_NoSystemBackground, false);

  // BuildUi returns its QVBoxLayout as a plain QLayout, so the downcast to QBoxLayout is valid;
  // addLayout needs it.
  auto* layout = static_cast<QBoxLayout*>(BuildUi(true));
  auto* version_row = new QHBoxLayout();
  auto* version_label = new QLabel(QString::fromLatin1(kVersion), this);
  version_label->setObjectName("versionLabel");
  version_row->addWidget(version_label, 0, Qt::AlignRight);
  version_row->addSpacing(10);
  layout->addLayout(version_row);
  AddContentLayout(layout);

  connect(close_button_, &QPushButton::released, this, &QDialog::close);
  // Stored only, not shown; OnTimeout reads it.
  SetMessage(kFailedMessage, tr("devices start failed"), false);

  // Given their intervals, never started: the dialog waits until every device works or the
  // user closes it.
  const int detect_time = DetectDeviceTime();
  // The product is taken in 64 bits and clamped: 30 gives 30000 ms, and a negative time gives 0.
  timeout_timer_.setInterval(static_cast<int>(
      std::min<int64_t>(std::max<int64_t>(0, int64_t{detect_time} * 1000), INT_MAX)));
  countdown_timer_.setInterval(1000);
}

DevicesView::~DevicesView() = default;

bool DevicesView::HeaderHitTest(const QPoint&) {
  return true;
}

void DevicesView::SetDevices(const std::vector<Device>& devices) {
  // Must precede the base call, which copies the waiting message into the status label.
  SetMessage(kWaitingMessage,
             tr("waiting for %1 devices started").arg(static_cast<qulonglong>(devices.size())),
             false);
  DevicesViewBase<ZBaseDialog>::SetDevices(devices);
}

// The braces hold connected, document camera and view finder, in that order.
void DevicesView::InitStateMessages(DeviceView* view) {
  const QString booting = tr("device is booting now, wait for network working");
  const QString initializing = tr("device network is working now, initializing");
  view->SetStateMessage({false, false, false}, booting);
  view->SetStateMessage({true, false, false}, initializing);
  view->SetStateMessage({true, false, true}, initializing);
  view->SetStateMessage({true, true, false}, initializing);
  view->SetStateMessage({true, true, true}, tr("device is working now"));
  view->SetStateMessage({false, true, true}, booting);
}

bool DevicesView::OnDeviceStateChanged(const Device& device, const DeviceState& state) {
  const bool all_working = DevicesViewBase<ZBaseDialog>::OnDeviceStateChanged(device, state);
  // Only the change to all working counts: results false, true, true, false, true emit on the
  // second and the fifth. `ready_` is updated before the signal, so a slot that calls ready()
  // reads true.
  const bool became_ready = all_working && !ready_;
  ready_ = all_working;
  if (became_ready) {
    timeout_timer_.stop();
    emit DevicesReady();
  }
  return all_working;
}

void DevicesView::resizeEvent(QResizeEvent* event) {
  DevicesViewBase<ZBaseDialog>::resizeEvent(event);
}

}  // namespace vell
