// The device manager's handlers, error timers, held-back states and voice prompts, with the
// facade's signals emitted by the test as the client would deliver them.
#include "view/device/device_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "support/log_capture.h"

namespace vell {
namespace {

using Clock = std::chrono::steady_clock;

// Short enough for quick tests; every bound below is a lower bound or a hang guard.
constexpr int kDelayMs = 150;
// The environment variable that turns voice prompts on. The fixture unsets it before and after
// each test, so neither the caller's environment nor an earlier test can switch prompts on.
constexpr char kSwitch[] = "PENDRAKEL_VELL_ENABLE_SOUND_PLAY_WHEN_DEVICE_STATE_CHANGED";

// `ip` becomes the model's name, `col` its seat x and `row` its seat y. Without an id one is made
// from the ip: ServiceDevice("A", 1, 2) has the id "id-A" and the serial "SN-A".
pilot::Device ServiceDevice(const std::string& ip, int col, int row, const std::string& id = "") {
  pilot::Device device;
  device.ip = ip;
  device.col = col;
  device.row = row;
  device.id = id.empty() ? "id-" + ip : id;
  device.type = 1;
  device.serial = "SN-" + ip;
  return device;
}

// The service's four flags; `connected` last because the model ignores it.
pilot::DeviceState ServiceState(bool wifi, bool doc, bool vf, bool connected = true) {
  pilot::DeviceState state;
  state.connected = connected;
  state.wifi_is_valid = wifi;
  state.doc_cam_is_valid = doc;
  state.vf_cam_is_valid = vf;
  return state;
}

// The states the tests step through. Anything but kGood counts as not all good, and kAllFalse
// reads the same as the state of a device that has had no update yet.
const pilot::DeviceState kGood = ServiceState(true, true, true);
const pilot::DeviceState kDocBad = ServiceState(true, false, true);
const pilot::DeviceState kVfBad = ServiceState(true, true, false);
const pilot::DeviceState kAllFalse = ServiceState(false, false, false, false);

// Processes the main thread's events until `done` or the hang guard.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is checked before the deadline, so one that already holds succeeds without
  // processing any event, even with a time-out of 0.
  while (!done()) {
    if (Clock::now() >= deadline)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents returns early when nothing is pending, so the short sleep keeps the loop from
    // spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Processes the main thread's events for `ms`.
void Pump(int ms) {
  WaitFor([] { return false; }, ms);
}

// A Qt message handler is a plain function without a context pointer, so its counter and the
// handler it passes messages on to live at namespace scope.
int g_queue_warnings = 0;
QtMessageHandler g_previous_handler = nullptr;

void CountQueueWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Qt prints this text when a queued signal has an argument type that the meta-type system does
  // not know; the signal is then dropped.
  if (text.contains(QLatin1String("Cannot queue arguments")))
    ++g_queue_warnings;
  if (g_previous_handler)
    g_previous_handler(type, context, text);
}

class DeviceManagerTest : public ::testing::Test {
 protected:
  // The facade is created before Start, because Start without one only logs a failure and leaves
  // the manager unconnected. The delay is set before any state can start an error timer.
  void SetUp() override {
    unsetenv(kSwitch);
    ASSERT_TRUE(vell_app::ZAppInterface::Create());
    facade_ = vell_app::ZAppInterface::Instance();
    manager_ = DeviceManager::Instance();
    manager_->SetErrorDetectionDelay(kDelayMs);
    manager_->Start();
    QObject::connect(manager_, &DeviceManager::ReceivedDevices, &receiver_,
                     [this](std::vector<Device> devices) {
                       lists_.push_back(devices);
                       // Lists and states also go into one common sequence, because lists_ and
                       // states_ alone could not show which signal came first.
                       events_.push_back("list " + std::to_string(devices.size()));
                     });
    QObject::connect(manager_, &DeviceManager::DeviceStateChanged, &receiver_,
                     [this](Device device, DeviceState state) {
                       states_.emplace_back(device, state);
                       events_.push_back("state " + device.ToString() + " " + state.ToString());
                     });
    QObject::connect(manager_, &DeviceManager::DetectedDeviceError, &receiver_,
                     [this](Device device) {
                       reports_.push_back(device);
                       report_times_.push_back(Clock::now());
                     });
  }

  void TearDown() override { unsetenv(kSwitch); }

  // Emitted on the main thread, the signal runs the manager's handler and the recording lambdas
  // before List returns. Tests can therefore check results on the next line; the same holds for
  // State. Only the delayed reports need events to be processed.
  void List(const std::vector<pilot::Device>& devices) {
    emit facade_->sigReceivedDevices(devices);
  }
  void State(const pilot::Device& device, const pilot::DeviceState& state) {
    emit facade_->sigDeviceStateChanged(device, state);
  }
  size_t ReportsOf(const std::string& name) const {
    size_t count = 0;
    for (const Device& device : reports_)
      count += device.name == name ? 1 : 0;
    return count;
  }

  // Declared first and so destroyed last, after the log capture, the receiver and the recorded
  // vectors.
  AtExitManager exit_manager_;
  vell_test::ScopedLogCapture log_;
  vell_app::ZAppInterface* facade_ = nullptr;
  DeviceManager* manager_ = nullptr;
  QObject receiver_;
  std::vector<std::vector<Device>> lists_;
  std::vector<std::pair<Device, DeviceState>> states_;
  std::vector<std::string> events_;
  std::vector<Device> reports_;
  std::vector<Clock::time_point> report_times_;
};

TEST_F(DeviceManagerTest, DeviceListIsLoggedAndPassedOnInOrder) {
  List({ServiceDevice("A", 1, 2, "mac-a"), ServiceDevice("B", 3, 4)});
  ASSERT_EQ(lists_.size(), 1u);
  ASSERT_EQ(lists_[0].size(), 2u);
  EXPECT_EQ(lists_[0][0].name, "A");
  EXPECT_EQ(lists_[0][0].number, Device::kListNumber);
  EXPECT_EQ(lists_[0][0].device_id, "mac-a");
  EXPECT_EQ(lists_[0][0].serial, "SN-A");
  EXPECT_EQ(lists_[0][1].name, "B");
  ASSERT_EQ(log_.Count("received devices "), 1u);
  const vell_test::CapturedLine line = log_.Matching("received devices ")[0];
  // Each device reads name:number@[x, y]. A device from a list has Device::kListNumber, 2816,
  // where a device from a state update has 0.
  EXPECT_EQ(vell_test::MessageOf(line.text), "received devices (A:2816@[1, 2])(B:2816@[3, 4])");
  EXPECT_EQ(line.severity, LOG_INFO);
  // Devices from a list are known, all false until a state arrives.
  EXPECT_EQ(manager_->GetDeviceState(lists_[0][1]), DeviceState());

  log_.Clear();
  // An empty list is not swallowed: it is signalled like any other and logged as the bare prefix.
  List({});
  ASSERT_EQ(lists_.size(), 2u);
  EXPECT_TRUE(lists_[1].empty());
  ASSERT_EQ(log_.Count("received devices"), 1u);
  EXPECT_EQ(vell_test::MessageOf(log_.Matching("received devices")[0].text), "received devices ");
}

TEST_F(DeviceManagerTest, StartTwiceConnectsOnce) {
  // SetUp has started the manager already, so these are the second and third start. Each extra
  // connection to the facade would raise all four counts below.
  manager_->Start();
  StartDeviceManagerForStartUp();
  List({ServiceDevice("A", 1, 2)});
  State(ServiceDevice("A", 1, 2), kGood);
  EXPECT_EQ(lists_.size(), 1u);
  EXPECT_EQ(states_.size(), 1u);
  EXPECT_EQ(log_.Count("received devices"), 1u);
  EXPECT_EQ(log_.Count(" connected"), 1u);
}

TEST_F(DeviceManagerTest, FallFromAllGoodIsReportedOnceAfterTheDelay) {
  List({ServiceDevice("A", 1, 2, "mac-a")});
  // The state comes with another id than the list gave. It still finds the listed device, and the
  // id "mac-a" in the report below shows that the report uses the list's record.
  State(ServiceDevice("A", 1, 2, "other-id"), kGood);
  EXPECT_EQ(log_.Count("detected device A:0@[1, 2] connected"), 1u);
  log_.Clear();

  // Read before the state is sent, so the timer cannot have started earlier and the elapsed time
  // is at least the delay.
  const auto fell = Clock::now();
  State(ServiceDevice("A", 1, 2, "other-id"), kDocBad);
  // The disconnect is logged at once.
  ASSERT_EQ(log_.Count("detected device A:0@[1, 2] disconnected"), 1u);
  EXPECT_EQ(log_.Matching("disconnected")[0].severity, LOG_ERROR);
  EXPECT_TRUE(reports_.empty());

  ASSERT_TRUE(WaitFor([&] { return !reports_.empty(); }));
  EXPECT_GE(report_times_[0] - fell, std::chrono::milliseconds(kDelayMs));
  // The report carries the device as the list named it.
  EXPECT_EQ(reports_[0].name, "A");
  EXPECT_EQ(reports_[0].number, Device::kListNumber);
  EXPECT_EQ(reports_[0].device_id, "mac-a");
  ASSERT_EQ(log_.Count("detected device error happened "), 1u);
  const vell_test::CapturedLine line = log_.Matching("detected device error happened ")[0];
  EXPECT_EQ(vell_test::MessageOf(line.text),
            "detected device error happened A:2816@[1, 2]connected: true doc-camera-valid: "
            "false vf-camera-valid: true");
  EXPECT_EQ(line.severity, LOG_INFO);

  // Staying bad gives no further report.
  Pump(3 * kDelayMs);
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_EQ(log_.Count("detected device error happened "), 1u);
}

TEST_F(DeviceManagerTest, ReturnToAllGoodBeforeTheDelayCancelsTheReport) {
  List({ServiceDevice("A", 1, 2)});
  State(ServiceDevice("A", 1, 2), kGood);
  State(ServiceDevice("A", 1, 2), kDocBad);
  // The first kGood and the fall have both logged lines that contain "connected", which is also
  // part of "disconnected". Without the clear, index 0 below would be one of those.
  log_.Clear();
  State(ServiceDevice("A", 1, 2), kGood);
  ASSERT_EQ(log_.Count("detected device A:0@[1, 2] connected"), 1u);
  EXPECT_EQ(log_.Matching("connected")[0].severity, LOG_INFO);
  // Three delays, 450 ms, in which a timer left running would have fired.
  Pump(3 * kDelayMs);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(log_.Count("detected device error happened"), 0u);
}

// A report needs a device that a list has named, a fall from all good, and no return to all good
// before the delay ends. Each row leaves out or repeats one of these and gives the number of
// reports that remain.
TEST_F(DeviceManagerTest, ErrorRule) {
  enum Step { kList, kGoodStep, kDocBadStep, kVfBadStep, kAllFalseStep, kWait };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t reports;
  };
  // In "second-fall-without-return" the first fall is reported and the later changes go from one
  // bad state to another, so the count stays 1. In "return-then-new-fall" the good state in
  // between makes the next change a new fall, which gives 2.
  const std::vector<Case> cases = {
      {"first-seen-bad", {kList, kDocBadStep, kWait}, 0},
      {"first-state-bad-then-listed", {kDocBadStep, kList, kWait}, 0},
      {"only-from-state-changes", {kGoodStep, kDocBadStep, kWait}, 0},
      {"fall", {kList, kGoodStep, kDocBadStep, kWait}, 1},
      {"fall-to-all-false", {kList, kGoodStep, kAllFalseStep, kWait}, 1},
      {"bad-to-other-bad-before-delay", {kList, kGoodStep, kDocBadStep, kVfBadStep, kWait}, 1},
      {"second-fall-without-return",
       {kList, kGoodStep, kDocBadStep, kWait, kVfBadStep, kWait, kDocBadStep, kWait},
       1},
      {"return-then-new-fall",
       {kList, kGoodStep, kDocBadStep, kWait, kGoodStep, kVfBadStep, kWait},
       2},
      {"listed-again-then-fall", {kList, kGoodStep, kList, kDocBadStep, kWait}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name serves as the device's name, so each case starts with a device the shared
    // manager has not seen, and ReportsOf can pick its reports out of those of all cases.
    const pilot::Device device = ServiceDevice(c.name, 1, 1);
    for (Step step : c.steps) {
      switch (step) {
        case kList:
          List({device});
          break;
        case kGoodStep:
          State(device, kGood);
          break;
        case kDocBadStep:
          State(device, kDocBad);
          break;
        case kVfBadStep:
          State(device, kVfBad);
          break;
        case kAllFalseStep:
          State(device, kAllFalse);
          break;
        case kWait:
          Pump(3 * kDelayMs);
          break;
      }
    }
    EXPECT_EQ(ReportsOf(c.name), c.reports);
  }
}

TEST_F(DeviceManagerTest, StatesBeforeTheFirstListAreHeldBackInArrivalOrder) {
  State(ServiceDevice("A", 1, 2), kGood);
  State(ServiceDevice("B", 3, 4), kDocBad);
  State(ServiceDevice("A", 1, 2), kVfBad);
  // Held back, but logged and stored at once.
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(log_.Count("detected device A:0@[1, 2] connected"), 1u);
  EXPECT_EQ(manager_->GetDeviceState(Device::FromPilot(ServiceDevice("A", 1, 2), 0)),
            DeviceState::FromPilot(kVfBad));

  // The list names only C, yet the states of A and B are released: the arrival of a list counts,
  // not its contents. Both updates of A come through, not just the latest one.
  List({ServiceDevice("C", 5, 6)});
  const std::vector<std::string> expected = {
      "list 1",
      "state A:0@[1, 2] connected: true doc-camera-valid: true vf-camera-valid: true",
      "state B:0@[3, 4] connected: true doc-camera-valid: false vf-camera-valid: true",
      "state A:0@[1, 2] connected: true doc-camera-valid: true vf-camera-valid: false",
  };
  EXPECT_EQ(events_, expected);

  // From now on at once, and nothing is replayed by a later list.
  State(ServiceDevice("C", 5, 6), kGood);
  // One list, three released states and the new one make 5; the empty list below adds only itself
  // and makes 6.
  ASSERT_EQ(events_.size(), 5u);
  EXPECT_EQ(events_[4],
            "state C:0@[5, 6] connected: true doc-camera-valid: true vf-camera-valid: true");
  List({});
  EXPECT_EQ(events_.size(), 6u);
}

TEST_F(DeviceManagerTest, UnchangedFlagsAreNotLoggedButStillSignalled) {
  List({ServiceDevice("A", 1, 2)});
  struct Case {
    const char* what;
    pilot::Device device;
    pilot::DeviceState state;
    const char* line;  // the expected log line, or null for none
  };
  // The rows build on each other, because A keeps its state from row to row. "same flags again" is
  // silent only since the row before it stored kGood, so rows cannot be reordered or removed
  // freely.
  const Case cases[] = {
      {"listed device, first state all false", ServiceDevice("A", 1, 2), kAllFalse, nullptr},
      {"new device, first state all false", ServiceDevice("N", 0, 0), kAllFalse, nullptr},
      {"first state all good", ServiceDevice("A", 1, 2), kGood, "A:0@[1, 2] connected"},
      {"same flags again", ServiceDevice("A", 1, 2), kGood, nullptr},
      {"only the service's connected flag differs", ServiceDevice("A", 1, 2),
       ServiceState(true, true, true, false), nullptr},
      {"view finder bad", ServiceDevice("A", 1, 2), kVfBad, "A:0@[1, 2] disconnected"},
      {"same bad flags again", ServiceDevice("A", 1, 2), kVfBad, nullptr},
      {"new device, first state partly set", ServiceDevice("M", 0, 0), kDocBad,
       "M:0@[0, 0] disconnected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    const size_t before = states_.size();
    State(c.device, c.state);
    EXPECT_EQ(states_.size(), before + 1);
    // No events are processed in this loop, so the error timer started by the view finder row
    // cannot fire here. Its line begins with the same words and would raise the count.
    EXPECT_EQ(log_.Count("detected device"), c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_EQ(log_.Count(c.line), 1u);
    }
  }
}

TEST_F(DeviceManagerTest, ServiceConnectedFlagIsNotUsed) {
  List({ServiceDevice("A", 1, 2)});
  const Device a = Device::FromPilot(ServiceDevice("A", 1, 2), 0);
  // The service says not connected, but the other three flags are true, and that is what makes the
  // model all good.
  State(ServiceDevice("A", 1, 2), ServiceState(true, true, true, false));
  EXPECT_TRUE(manager_->GetDeviceState(a).IsAllGood());
  EXPECT_EQ(log_.Count("detected device A:0@[1, 2] connected"), 1u);
  // It counts as all good for the error rule too: a fall from it is reported.
  State(ServiceDevice("A", 1, 2), ServiceState(false, true, true, true));
  // Here the flags are the other way round: the service's connected is true and its wifi flag
  // false. The model's connected follows the wifi flag.
  EXPECT_FALSE(manager_->GetDeviceState(a).connected);
  ASSERT_TRUE(WaitFor([&] { return !reports_.empty(); }));
}

TEST_F(DeviceManagerTest, DeviceNeverSeenReadsAllFalse) {
  State(ServiceDevice("A", 1, 2), kGood);
  // The same name at seat [2, 1] instead of [1, 2] is another device, so it does not get A's
  // state.
  const DeviceState unseen =
      manager_->GetDeviceState(Device::FromPilot(ServiceDevice("A", 2, 1), 0));
  EXPECT_FALSE(unseen.connected);
  EXPECT_FALSE(unseen.doc_camera_valid);
  EXPECT_FALSE(unseen.vf_camera_valid);
  // The number, device id, type and serial do not tell devices apart.
  Device same = Device::FromPilot(ServiceDevice("A", 1, 2, "another-id"), Device::kListNumber);
  EXPECT_TRUE(manager_->GetDeviceState(same).IsAllGood());
}

TEST_F(DeviceManagerTest, DeviceNamedTwiceKeepsOneRecordAndOneTimerConnection) {
  List({ServiceDevice("A", 1, 2), ServiceDevice("A", 1, 2)});
  State(ServiceDevice("A", 1, 2), kGood);
  // The new id does not make a new device: name and seat match, so the stored all-good state
  // survives the second list.
  List({ServiceDevice("A", 1, 2, "new-id"), ServiceDevice("B", 0, 0)});
  ASSERT_EQ(lists_.size(), 2u);
  EXPECT_EQ(lists_[0].size(), 2u);
  // The second list found the record that the state went into.
  EXPECT_TRUE(manager_->GetDeviceState(lists_[1][0]).IsAllGood());

  State(ServiceDevice("A", 1, 2), kDocBad);
  ASSERT_TRUE(WaitFor([&] { return !reports_.empty(); }));
  // A timer connected once per mention would send its extra reports together with the first or
  // soon after, so two more delays are allowed before counting.
  Pump(2 * kDelayMs);
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_EQ(log_.Count("detected device error happened "), 1u);
  // The timer was connected with the device as the first list named it.
  EXPECT_EQ(reports_[0].device_id, "id-A");
}

TEST_F(DeviceManagerTest, HandlersAndTimersRunOnTheMainThreadWhateverThreadEmits) {
  g_queue_warnings = 0;
  g_previous_handler = qInstallMessageHandler(&CountQueueWarnings);
  QThread* main_thread = QThread::currentThread();
  std::vector<QThread*> threads;
  QObject queued;
  // Queued connections copy the arguments into an event, which works only for registered types, so
  // these three test the registration as well. The lambdas run on the thread of `queued`, the main
  // thread, so `threads` needs no lock.
  QObject::connect(
      manager_, &DeviceManager::ReceivedDevices, &queued,
      [&](std::vector<Device>) { threads.push_back(QThread::currentThread()); },
      Qt::QueuedConnection);
  QObject::connect(
      manager_, &DeviceManager::DeviceStateChanged, &queued,
      [&](Device, DeviceState) { threads.push_back(QThread::currentThread()); },
      Qt::QueuedConnection);
  QObject::connect(
      manager_, &DeviceManager::DetectedDeviceError, &queued,
      [&](Device) { threads.push_back(QThread::currentThread()); }, Qt::QueuedConnection);

  // Emitting from another thread only queues the calls for the main thread. Nothing is handled
  // until WaitFor processes events, so join cannot block on the handlers.
  std::thread client([&] {
    List({ServiceDevice("A", 1, 2)});
    State(ServiceDevice("A", 1, 2), kGood);
    State(ServiceDevice("A", 1, 2), kDocBad);
  });
  client.join();
  // One list, two states and one error report make 4; the report comes only after the delay has
  // passed.
  ASSERT_TRUE(WaitFor([&] { return threads.size() == 4; }));
  qInstallMessageHandler(g_previous_handler);
  EXPECT_EQ(g_queue_warnings, 0);
  for (QThread* thread : threads)
    EXPECT_EQ(thread, main_thread);
  EXPECT_EQ(lists_.size(), 1u);
  EXPECT_EQ(states_.size(), 2u);
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(DeviceManagerTest, GetDeviceStateFromFourThreadsWhileStatesChange) {
  const pilot::Device a = ServiceDevice("A", 1, 2);
  List({a});
  const Device key = Device::FromPilot(a, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> odd_reads{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  // The readers use GetDeviceState without any lock of their own while the main thread writes, so
  // the manager itself has to keep each returned state whole.
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const DeviceState state = manager_->GetDeviceState(key);
        // Only the states the main thread stores, never a mix.
        if (!(state == DeviceState() || state == DeviceState::FromPilot(kGood) ||
              state == DeviceState::FromPilot(kDocBad))) {
          ++odd_reads;
        }
        ++reads;
      }
    });
  }
  for (int i = 0; i < 400; ++i) {
    State(a, i % 2 ? kDocBad : kGood);
    // A name out of 16 and a column out of 3 make 48 different devices, since name and seat tell
    // devices apart. During the first 48 rounds each call adds a new device while the readers look
    // up A.
    State(ServiceDevice("other-" + std::to_string(i % 16), i % 3, 0), kGood);
    QCoreApplication::processEvents();
  }
  // The 400 rounds may be over before the readers have done much, so at least 1000 reads are
  // awaited before they are told to stop.
  while (reads.load() < 1000)
    std::this_thread::yield();
  stop.store(true);
  // The threads must be joined before the vector goes away, because destroying a joinable
  // std::thread terminates the program.
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(odd_reads.load(), 0);
  // Two states in each of 400 rounds. The list at the start matters here: without it the states
  // would be held back and not signalled.
  EXPECT_EQ(states_.size(), 800u);
}

TEST_F(DeviceManagerTest, VoicePromptsNameTheSeatThenWhatChanged) {
  setenv(kSwitch, "1", 1);
  std::vector<QStringList> prompts;
  manager_->SetVoicePromptHook([&](const QStringList& sounds) { prompts.push_back(sounds); });
  struct Case {
    const char* name;
    int x;
    int y;
    std::vector<pilot::DeviceState> before;  // states given first, prompts not checked
    pilot::DeviceState change;
    QStringList expected;
  };
  // Seat x 0 is left and the other values used here, even -1, are right; seat y 0 is front and the
  // others are back. A change of connected decides the prompt even when the document camera
  // changes too, as in "first-state-good", where both go from false to true. A change of the view
  // finder alone names just the seat.
  const std::vector<Case> cases = {
      {"first-state-good",
       1,
       2,
       {},
       kGood,
       {"qrc:/sound/right_back.mp3", "qrc:/sound/machine_online.mp3"}},
      {"offline",
       3,
       0,
       {kGood},
       ServiceState(false, true, true),
       {"qrc:/sound/right_front.mp3", "qrc:/sound/machine_offline.mp3"}},
      {"doc-camera-lost",
       0,
       4,
       {kGood},
       kDocBad,
       {"qrc:/sound/left_back.mp3", "qrc:/sound/doc_camera.mp3", "qrc:/sound/disconnected.mp3"}},
      {"doc-camera-back",
       0,
       0,
       {kDocBad},
       kGood,
       {"qrc:/sound/left_front.mp3", "qrc:/sound/doc_camera.mp3", "qrc:/sound/connected.mp3"}},
      {"connected-wins-over-doc-camera",
       5,
       5,
       {kGood},
       kAllFalse,
       {"qrc:/sound/right_back.mp3", "qrc:/sound/machine_offline.mp3"}},
      {"view-finder-alone", -1, 0, {kGood}, kVfBad, {"qrc:/sound/right_front.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pilot::Device device = ServiceDevice(c.name, c.x, c.y);
    for (const pilot::DeviceState& state : c.before)
      State(device, state);
    // Drops the prompts caused by the preparing states, so that only the change under test is
    // counted.
    prompts.clear();
    State(device, c.change);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], c.expected) << prompts[0].join(' ').toStdString();
    // The same flags again: no prompt.
    State(device, c.change);
    EXPECT_EQ(prompts.size(), 1u);
  }
}

TEST_F(DeviceManagerTest, VoicePromptSwitchIsReadAtEveryUpdate) {
  std::vector<QStringList> prompts;
  manager_->SetVoicePromptHook([&](const QStringList& sounds) { prompts.push_back(sounds); });
  struct Case {
    const char* value;  // null: unset
    bool on;
  };
  // The value counts by the number it starts with, which has to be exactly 1: " 1", "+1" and "1x"
  // switch prompts on, while "11" and "2" do not.
  const Case cases[] = {
      {nullptr, false}, {"1", true},  {"0", false}, {"2", false}, {"yes", false},
      {"", false},      {" 1", true}, {"1x", true}, {"+1", true}, {"11", false},
  };
  const pilot::Device device = ServiceDevice("A", 1, 1);
  bool good = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv(kSwitch, c.value, 1);
    else
      unsetenv(kSwitch);
    prompts.clear();
    // Alternating the state makes every row a real change. Unchanged flags give no prompt anyway,
    // so a repeated state would prove nothing about the switch.
    good = !good;
    State(device, good ? kGood : kDocBad);
    EXPECT_EQ(prompts.size(), c.on ? 1u : 0u);
  }

  // With the switch on and no hook installed, nothing happens.
  setenv(kSwitch, "1", 1);
  manager_->SetVoicePromptHook(nullptr);
  prompts.clear();
  // The tenth row left the device at kDocBad, still connected, so this is a change that would
  // prompt if a hook were installed.
  State(device, ServiceState(false, false, false));
  EXPECT_TRUE(prompts.empty());
  // Five of the ten rows went to kDocBad and the last update to all false, each with its own line,
  // which makes 6. The log does not depend on the switch.
  EXPECT_EQ(log_.Count("detected device A:0@[1, 1] disconnected"), 6u);
}

// Does without the fixture, whose SetUp has already changed the delay and started the manager, so
// that the defaults can be seen first.
TEST(DeviceManagerStartTest, StartUpSetsTheDelayThenStarts) {
  AtExitManager exit_manager;
  ASSERT_TRUE(vell_app::ZAppInterface::Create());
  DeviceManager* manager = DeviceManager::Instance();
  EXPECT_EQ(manager->GetErrorDetectionDelay(), DeviceManager::kDefaultErrorDetectionDelayMs);
  EXPECT_EQ(DeviceManager::kDefaultErrorDetectionDelayMs, 1000);
  EXPECT_FALSE(manager->IsStarted());
  StartDeviceManagerForStartUp();
  EXPECT_EQ(manager->GetErrorDetectionDelay(), 3000);
  EXPECT_TRUE(manager->IsStarted());
  int lists = 0;
  QObject receiver;
  QObject::connect(manager, &DeviceManager::ReceivedDevices, &receiver,
                   [&](std::vector<Device>) { ++lists; });
  emit vell_app::ZAppInterface::Instance()->sigReceivedDevices({ServiceDevice("A", 1, 2)});
  EXPECT_EQ(lists, 1);
}

TEST(DeviceManagerStartTest, StartBeforeTheFacadeExistsConnectsOnALaterStart) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture log;
  DeviceManager* manager = DeviceManager::Instance();
  // With no facade to connect to, Start leaves the manager not started rather than half set up, so
  // a later call can still make the connections.
  manager->Start();
  EXPECT_FALSE(manager->IsStarted());
  EXPECT_EQ(log.Count("failed to start device manager: no app interface"), 1u);
  ASSERT_TRUE(vell_app::ZAppInterface::Create());
  manager->Start();
  EXPECT_TRUE(manager->IsStarted());
  int lists = 0;
  QObject receiver;
  QObject::connect(manager, &DeviceManager::ReceivedDevices, &receiver,
                   [&](std::vector<Device>) { ++lists; });
  emit vell_app::ZAppInterface::Instance()->sigReceivedDevices({});
  EXPECT_EQ(lists, 1);
}

}  // namespace
}  // namespace vell
