// Documents emitted from four threads at once: every one reaches the host once, with its own
// page bytes, while device lists cross the same path; the hosts release referenced images
// from threads of their own.
#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "base/meta_types.h"
#include "host_event_tasks.h"
#include "tests/host_events_test_util.h"
#include "vell_ui_thread.h"
#include "view/base/document/document_data_center.h"
#include "view/device/device_manager.h"

namespace vell_test {
namespace {

using vell::VellUIThread;

constexpr int kThreads = 4;
constexpr int kDocumentsPerThread = 25;

TEST(HostEventsThreadsTest, DocumentsFromFourThreadsAreEachDeliveredOnce) {
  vell::AtExitManager exit_manager;
  vell::RegisterMetaTypes();
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  Host host;
  host.ref_images = true;
  HostLink link;
  link.Store(host.Config());

  // Built beforehand: the emitting threads only emit.
  const std::string jpeg = JpegBytes(QSize(48, 32), "threads");
  std::vector<std::vector<std::shared_ptr<vell::Document>>> batches(kThreads);
  std::map<std::string, std::string> bytes_of_task;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kDocumentsPerThread; ++i) {
      const std::string task = "task " + std::to_string(t) + "-" + std::to_string(i);
      const std::string bytes = jpeg + task;
      bytes_of_task[task] = bytes;
      batches[t].push_back(vell::Document::Create(
          "desk-0" + std::to_string(t + 1), task, "capture",
          {MakePage("page " + task, QSize(48, 32), bytes, {MakeCode(task, 4)})}));
    }
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&batches, t] {
      vell::Device device;
      device.name = "10.0.0." + std::to_string(t);
      for (const auto& document : batches[t]) {
        emit vell::DocumentDataCenter::Instance()->ReceivedDocument(document);
        emit vell::DeviceManager::Instance()->ReceivedDevices({device});
      }
    });
  }
  // The main thread takes the queued signals in only after the emitters have ended: the
  // emitters' copies of the signal arguments are then ordered before their use here in a way
  // TSan sees (Qt hands them over under a lock of its own that TSan cannot see).
  for (std::thread& thread : threads)
    thread.join();
  // Referenced images are released by a host thread while documents are still delivered.
  std::atomic<bool> done{false};
  std::thread releaser([&host, &done] {
    while (!done.load()) {
      for (vell_image* image : host.TakeKept())
        vell_image_release(image);
      std::this_thread::yield();
    }
  });
  const size_t total = static_cast<size_t>(kThreads * kDocumentsPerThread);
  EXPECT_TRUE(host.WaitFor([total](Host& h) {
    return h.documents().size() == total && h.device_lists().size() == total;
  }));
  VellUIThread::StopCallbackThread();
  done.store(true);
  releaser.join();
  for (vell_image* image : host.TakeKept())
    vell_image_release(image);

  std::map<std::string, int> seen;
  for (const DocumentCopy& document : host.documents()) {
    ++seen[document.task_id];
    ASSERT_EQ(document.images.size(), 1u);
    EXPECT_EQ(document.images[0].bytes, bytes_of_task[document.task_id]);
    ASSERT_EQ(document.images[0].qrcodes.size(), 1u);
    EXPECT_EQ(document.images[0].qrcodes[0].text, document.task_id);
  }
  EXPECT_EQ(seen.size(), total);
  for (const auto& entry : seen)
    EXPECT_EQ(entry.second, 1) << entry.first;
  for (const auto& batch : batches)
    for (const auto& document : batch)
      EXPECT_EQ(document->document_datas[0]->image->GetData(), nullptr);
  EXPECT_TRUE(host.OnOneCallbackThread(std::this_thread::get_id()));
}

}  // namespace
}  // namespace vell_test
