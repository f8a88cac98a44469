// The device manager against the simulator, started as the application's start-up starts
// it: after the facade is created and before it initialises.
#include "view/device/device_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/classroom_fixture.h"
#include "support/log_capture.h"

namespace vell {
namespace {

using Clock = std::chrono::steady_clock;
using vell_test::ClassroomFixture;

// Runs the manager in a started classroom and records what it signals. log_ is declared before
// classroom_, so it is already capturing when the classroom is built and still is when the
// classroom is torn down.
class DeviceManagerServiceTest : public ::testing::Test {
 protected:
  DeviceManagerServiceTest() : classroom_(MakeOptions()) {}

  static ClassroomFixture::Options MakeOptions() {
    ClassroomFixture::Options options;
    options.start_device_manager = true;
    return options;
  }

  // Starts the classroom with the manager watched from before the facade initialises, and
  // waits for the first device list and for device-03 to be all good.
  void StartClassroom() {
    manager_ = DeviceManager::Instance();
    QObject::connect(manager_, &DeviceManager::ReceivedDevices, &receiver_,
                     [this](std::vector<Device> devices) { lists_.push_back(devices); });
    QObject::connect(manager_, &DeviceManager::DetectedDeviceError, &receiver_,
                     [this](Device device) {
                       reports_.push_back(device);
                       // The arrival time sits at the same index as its report, so a test can
                       // measure the delay.
                       report_times_.push_back(Clock::now());
                     });
    std::string error;
    // A failed ASSERT in here returns only from this helper, which is why the tests wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(classroom_.Start(&error)) << error;
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !lists_.empty(); }));
    for (const Device& device : lists_[0]) {
      if (device.device_id == "device-03")
        device_03_ = device;
    }
    // Without device-03 in the list, device_03_ would keep its default value and the wait below
    // would ask for the state of some other device.
    ASSERT_EQ(device_03_.device_id, "device-03");
    ASSERT_TRUE(ClassroomFixture::WaitFor(
        [&] { return manager_->GetDeviceState(device_03_).IsAllGood(); }));
  }

  // device-03's lines name it as a state update does: number 0.
  std::string Device03Line(const char* what) const {
    // Works on a copy, so device_03_ keeps the list number that the error report's line is
    // compared with.
    Device state_record = device_03_;
    state_record.number = Device::kStateNumber;
    return "detected device " + state_record.ToString() + what;
  }

  vell_test::ScopedLogCapture log_;
  ClassroomFixture classroom_;
  DeviceManager* manager_ = nullptr;
  QObject receiver_;
  std::vector<std::vector<Device>> lists_;
  std::vector<Device> reports_;
  std::vector<Clock::time_point> report_times_;
  Device device_03_;
};

TEST_F(DeviceManagerServiceTest, TheDesksDevicesArriveWithTheirLine) {
  ASSERT_NO_FATAL_FAILURE(StartClassroom());
  EXPECT_TRUE(manager_->IsStarted());
  EXPECT_EQ(manager_->GetErrorDetectionDelay(), kStartUpErrorDetectionDelayMs);
  ASSERT_EQ(lists_[0].size(), 48u);
  for (const Device& device : lists_[0])
    EXPECT_EQ(device.number, Device::kListNumber);
  EXPECT_EQ(device_03_.name, "127.0.0.4");
  EXPECT_EQ(device_03_.serial, "SN000003");

  // The expected text is rebuilt from the received list, so the comparison covers the order as
  // well: each device in parentheses, with nothing between them.
  std::string expected = "received devices ";
  for (const Device& device : lists_[0])
    expected += "(" + device.ToString() + ")";
  bool found = false;
  for (const vell_test::CapturedLine& line : log_.Matching("received devices ")) {
    // One exact match among the captured lines is enough, but the severity is checked on each of
    // them.
    found = found || vell_test::MessageOf(line.text) == expected;
    EXPECT_EQ(line.severity, LOG_INFO);
  }
  EXPECT_TRUE(found) << expected;
  // Every desk came up all good.
  EXPECT_TRUE(ClassroomFixture::WaitFor([&] {
    for (const Device& device : lists_[0]) {
      if (!manager_->GetDeviceState(device).IsAllGood())
        return false;
    }
    return true;
  }));
}

TEST_F(DeviceManagerServiceTest, DocumentCameraLostIsReportedOnceAfterTheStartUpDelay) {
  ASSERT_NO_FATAL_FAILURE(StartClassroom());
  // Taken before the command goes out, so the measured span also holds the way through the
  // simulator. It can only be longer than the timer's own delay, which keeps the lower bound below
  // valid.
  const auto sent = Clock::now();
  // The cleared second flag arrives as a lost document camera, while connected and the view finder
  // stay true, as the error line below spells out.
  ASSERT_TRUE(classroom_.sim().Do("device state device-03 1 0 1 1"));
  ASSERT_TRUE(
      ClassroomFixture::WaitFor([&] { return log_.Count(Device03Line(" disconnected")) == 1; }));
  EXPECT_EQ(log_.Matching(Device03Line(" disconnected"))[0].severity, LOG_ERROR);

  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !reports_.empty(); }));
  EXPECT_GE(report_times_[0] - sent, std::chrono::milliseconds(kStartUpErrorDetectionDelayMs));
  EXPECT_EQ(reports_[0].device_id, "device-03");
  // The report names the device as the list did, unlike the disconnect line, which carries the
  // state number 0.
  EXPECT_EQ(reports_[0].number, Device::kListNumber);
  EXPECT_EQ(log_.Count("detected device error happened " + device_03_.ToString() +
                       "connected: true doc-camera-valid: false vf-camera-valid: true"),
            1u);

  // It stays bad through further state updates: no second report.
  ClassroomFixture::WaitFor([] { return false; }, kStartUpErrorDetectionDelayMs + 500);
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_EQ(log_.Count("detected device error happened "), 1u);
  EXPECT_EQ(log_.Count(Device03Line(" disconnected")), 1u);
}

TEST_F(DeviceManagerServiceTest, ReturnToAllGoodBeforeTheDelayCancelsTheReport) {
  ASSERT_NO_FATAL_FAILURE(StartClassroom());
  // Start-up has already logged device-03 as connected, so the recovery is checked as one line
  // more than this count.
  const size_t connected_lines = log_.Count(Device03Line(" connected"));
  const auto sent = Clock::now();
  ASSERT_TRUE(classroom_.sim().Do("device state device-03 1 0 1 1"));
  ASSERT_TRUE(
      ClassroomFixture::WaitFor([&] { return log_.Count(Device03Line(" disconnected")) == 1; }));
  ASSERT_TRUE(classroom_.sim().Do("device state device-03 1 1 1 1"));
  ASSERT_TRUE(
      ClassroomFixture::WaitFor([&] { return manager_->GetDeviceState(device_03_).IsAllGood(); }));
  // The recovery came in time for the test to mean something.
  ASSERT_LT(Clock::now() - sent, std::chrono::milliseconds(kStartUpErrorDetectionDelayMs));
  EXPECT_EQ(log_.Count(Device03Line(" connected")), connected_lines + 1);

  // The condition never holds, so this waits out the whole time: the delay of 3000 ms plus 1000
  // ms, long enough for a timer that was not cancelled to show itself.
  ClassroomFixture::WaitFor([] { return false; }, kStartUpErrorDetectionDelayMs + 1000);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(log_.Count("detected device error happened "), 0u);
}

}  // namespace
}  // namespace vell
