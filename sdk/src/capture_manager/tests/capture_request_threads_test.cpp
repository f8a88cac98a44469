// Capture requests and threads: a request blocks the Qt main thread (no events run while it
// waits), the request worker's signals reach the main thread only after the request returned,
// and a request made off the main thread is refused before anything is asked.
#include "view/base/z_ui_data_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "capture_manager/capture_manager.h"
#include "support/classroom_fixture.h"
#include "support/log_capture.h"
#include "view/base/capture_document_manager.h"
#include "view/base/capture_task_id_manager.h"
#include "view/base/item_layout_manager.h"

namespace vell_test {
namespace {

using vell::CaptureManager;
using Tasks = vell::CaptureDocumentManager::CaptureDocumentTasks;

// An ASSERT that fails here leaves only this helper, not the calling test. The wait holds the test
// back until the layout is done and has all its items, so no request is made against a half-built
// classroom.
void StartClassroom(ClassroomFixture& classroom) {
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  vell::ItemLayoutManager* layout = vell::ItemLayoutManager::Instance();
  ASSERT_TRUE(ClassroomFixture::WaitFor(
      [&] { return layout->IsLayouted() && layout->GetItems().size() == 4; }));
}

// The seat count must match the four items StartClassroom waits for; change one and the other has
// to follow, or the wait never succeeds.
ClassroomFixture::Options FourDesks() {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 4})";
  options.capture_requests = true;
  return options;
}

// Counts the request worker's Started and Failed as they reach the main thread.
class Arrivals {
 public:
  // receiver_ is the context object of both connections, so a signal emitted on another thread is
  // queued to the thread that built this object. The counters are therefore touched on that thread
  // alone and can be plain ints, provided the object is built on the main thread.
  Arrivals() {
    auto* manager = vell::CaptureDocumentManager::Instance();
    QObject::connect(manager, &vell::CaptureDocumentManager::CaptureDocumentTasksStarted,
                     &receiver_,
                     [this](std::string, Tasks, vell::CaptureType, uint32_t) { ++started; });
    QObject::connect(manager, &vell::CaptureDocumentManager::CaptureDocumentTasksFailed, &receiver_,
                     [this](std::string, Tasks, vell::CaptureType, uint32_t) { ++failed; });
  }
  int started = 0;
  int failed = 0;

 private:
  // Declared last and so destroyed first: the connections are cut before the counters they write
  // to go away.
  QObject receiver_;
};

TEST(CaptureRequestThreadsTest, TheMainThreadRunsNoEventsWhileTheRequestWaits) {
  ClassroomFixture classroom(FourDesks());
  StartClassroom(classroom);
  // The service answers late, so the main thread waits on the worker as well as on the ids.
  ASSERT_TRUE(classroom.sim().Do("delay CaptureDocuments 300"));
  // Lives on the main thread, so a queued call to it waits until that thread handles events.
  QObject receiver;
  std::atomic<bool> event_ran{false};
  std::atomic<int> seen_during_request{0};
  // Posted before the request: if the request handled events at some point while waiting, this
  // call would run and set the flag.
  QMetaObject::invokeMethod(
      &receiver, [&] { event_ran = true; }, Qt::QueuedConnection);
  // Adds 1 for a call made after the event has run. The sum also stays 0 if the source is not
  // called, which is why the flag itself is checked after the request too.
  auto source = [&](const std::string&, const std::string&) {
    seen_during_request += event_ran ? 1 : 0;
    return std::string();
  };
  ASSERT_TRUE(CaptureManager::Instance()->CaptureDocuments(source, false));
  EXPECT_EQ(seen_during_request, 0);
  EXPECT_FALSE(event_ran);
  // Shows that the event was pending and not lost: it runs as soon as the main thread handles
  // events again.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return event_ran.load(); }));
}

TEST(CaptureRequestThreadsTest, TheRequestsSignalsArriveAfterItReturns) {
  ClassroomFixture classroom(FourDesks());
  StartClassroom(classroom);
  Arrivals arrivals;
  ASSERT_TRUE(CaptureManager::Instance()->CaptureDocuments({}, false));
  // No events have been handled since the request returned, so a Started signal that is already
  // queued cannot have been counted yet.
  EXPECT_EQ(arrivals.started, 0);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return arrivals.started == 1; }));

  // With this status set the next request returns false. Its Failed signal still has to go through
  // the main thread's queue, so the count is 0 right after the return and 1 only after the wait.
  ASSERT_TRUE(classroom.sim().Do("status CaptureDocuments 2"));
  EXPECT_FALSE(CaptureManager::Instance()->CaptureItems({"desk-02"}, {}, false));
  EXPECT_EQ(arrivals.failed, 0);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return arrivals.failed == 1; }));
  // Still the 1 from the first request: the failed one added no Started.
  EXPECT_EQ(arrivals.started, 1);
}

TEST(CaptureRequestThreadsTest, ARequestOffTheMainThreadIsRefusedBeforeAnythingIsAsked) {
  ClassroomFixture classroom(FourDesks());
  StartClassroom(classroom);
  vell::ZUIDataManager* requests = vell::ZUIDataManager::Instance();
  // Atomic because the source would be called on the worker thread if a request were not refused.
  std::atomic<int> asked{0};
  auto source = [&asked](const std::string&, const std::string&) {
    ++asked;
    return std::string("T");
  };
  int binds = 0;
  auto binder = [&binds](vell::CaptureDocumentManager::CaptureDocumentTask&, vell::CaptureType,
                         uint32_t) { ++binds; };
  // Pairs each request with the error line expected from it. The lambdas capture by reference, so
  // they must run while the test's locals are alive.
  const struct {
    const char* message;
    std::function<bool()> request;
  } cases[] = {
      {"DoCaptureAll must be called in main thread",
       [&] { return requests->DoCaptureAll("c1", 1, binder, source, false); }},
      {"DoMultiCapture must be called in main thread",
       [&] { return requests->DoMultiCapture("c2", 1, {"desk-01"}, binder, source, false); }},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so that the count of exactly one line leaves out what the
    // previous case logged.
    ScopedLogCapture log;
    // Starts as true, so a false afterwards can only have come from the request.
    bool result = true;
    std::thread worker([&] { result = c.request(); });
    // The main thread is blocked here, so a request that waited for it would hang instead of
    // returning. The join also makes the worker's write to result visible to the check below.
    worker.join();
    EXPECT_FALSE(result) << c.message;
    const auto lines = log.Matching(c.message);
    ASSERT_EQ(lines.size(), 1u) << c.message;
    EXPECT_EQ(lines[0].severity, vell::LOG_ERROR);
  }
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(binds, 0);
  // Both requests pass 1 as their number, so neither that entry nor entry 0 may hold task ids
  // afterwards.
  EXPECT_TRUE(vell::CaptureTaskIDManager::Instance()->GetTaskIDs(0).empty());
  EXPECT_TRUE(vell::CaptureTaskIDManager::Instance()->GetTaskIDs(1).empty());
  EXPECT_TRUE(EntriesOf(classroom.sim().Journal(), "CaptureDocuments").empty());
}

}  // namespace
}  // namespace vell_test
