/*
 * Runs NotifyChannel against a real simulator process, from the first device list to the end of
 * its reader. Hub callbacks copy what arrives into a locked record, and the test thread waits on
 * that record for states. After the simulator is stopped, the log capture shows how the reader
 * ended.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/notify_channel.h"
#include "notify_center.h"
#include "pilot_types.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"

namespace pilot {
namespace {

using std::chrono::seconds;

// Written on the channel's threads and read by the test thread, so access goes through the mutex.
struct Delivered {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<Device>> lists;
  std::vector<std::pair<Device, DeviceState>> states;
};

// Never deleted, so a late delivery during process exit still finds a live record.
Delivered& Record() {
  static Delivered* record = new Delivered();
  return *record;
}

void OnDevices(const std::vector<Device>* devices) {
  {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().lists.push_back(*devices);
  }
  Record().changed.notify_all();
}

void OnDeviceState(const Device* device, const DeviceState* state) {
  {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().states.emplace_back(*device, *state);
  }
  Record().changed.notify_all();
}

// The channel against the built simulator: the first list on Create, states from the reader,
// and the reader's end when the service goes.
TEST(NotifyChannelSimTest, ReadsTheSimulatedClassroomUntilTheServiceEnds) {
  NotifyCallbacks callbacks;
  callbacks.on_devices = &OnDevices;
  callbacks.on_device_state = &OnDeviceState;
  ZNotifyCenter::Instance()->SetCallbacks(callbacks);
  vell_test::ScopedLogCapture capture;

  vell_test::PilotSimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  // Taken while the process runs, since the give-up test must go on asking about this process.
  const pid_t pid = sim.pid();
  NotifyChannel* channel = NotifyChannel::Instance();
  // Gives up when the simulator is gone, as the facade does for the service it started.
  ASSERT_TRUE(channel->Create([pid] { return kill(pid, 0) != 0; }));
  {
    // The list is already there without a wait, because Create delivers it before returning.
    // States come later from the reader, so they are waited for.
    std::unique_lock<std::mutex> lock(Record().mutex);
    ASSERT_EQ(1u, Record().lists.size());
    EXPECT_FALSE(Record().lists[0].empty());
    ASSERT_TRUE(
        Record().changed.wait_for(lock, seconds(10), [] { return !Record().states.empty(); }));
  }

  sim.Stop();
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (capture.Count("handle notify message thread stopped") == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(1u, capture.Count("handle notify message thread stopped"));
  // Which line appears depends on whether the reader was reading or about to send a request when
  // the service went; exactly one of them is expected.
  EXPECT_EQ(1u,
            capture.Count("failed to read message") + capture.Count("failed to request notify"));
  // Stop must also return when the reader has already ended by itself.
  auto stopped = std::async(std::launch::async, [channel] { channel->Stop(); });
  EXPECT_EQ(std::future_status::ready, stopped.wait_for(seconds(10)));
  ZNotifyCenter::Instance()->SetCallbacks(NotifyCallbacks());
}

}  // namespace
}  // namespace pilot
