// The poll-thread factory and the process-wide registry of poll threads.
#include "thread/ZThreadRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "thread/ZGetCommandThread.h"
#include "thread/ZGetDocThreads.h"
#include "thread/ZGetLayoutThread.h"
#include "thread/ZQueryStateThread.h"
#include "thread/ZThreadBase.h"
#include "thread/ZThreadFactory.h"

namespace pilot {
namespace {

// Upper bound for waits that normally end quickly. Reaching it is taken as a hang and fails the
// test.
constexpr auto kHangGuard = std::chrono::seconds(10);

// A poll thread that tells the test when it is stopped and can be held inside Stop.
class ProbeThread : public ZThreadBase {
 public:
  ProbeThread(int32_t kind, const std::string& name)
      : ZThreadBase(kind, name, nullptr, kThreadModeFree, 5) {}
  // The worker calls DoWork, which uses steps_ of this class, so it has to end before these
  // members are destroyed. The qualified call skips the override, so destruction neither logs a
  // name nor waits at the gate.
  ~ProbeThread() override { ZThreadBase::Stop(); }

  void Stop() override {
    {
      // The lock ends with this block, before the base Stop, so gate_mutex_ is not held while the
      // worker is brought to an end.
      std::unique_lock<std::mutex> lock(gate_mutex_);
      if (stop_log_)
        stop_log_->push_back(GetName());
      in_stop_ = true;
      gate_cv_.notify_all();
      // Passes at once unless HoldInStop was called. While waiting it gives up the mutex, which
      // WaitUntilInStop and Release need.
      gate_cv_.wait(lock, [this] { return !held_; });
    }
    ZThreadBase::Stop();
  }

  // The log is not owned and must outlive the stop. Each probe appends under its own mutex only,
  // so probes that share a log have to be stopped one after another.
  void RecordStopsIn(std::vector<std::string>* log) { stop_log_ = log; }
  // Takes no lock, so call it before another thread can reach Stop, that is, before the probe is
  // added to the registry.
  void HoldInStop() { held_ = true; }
  void Release() {
    std::lock_guard<std::mutex> lock(gate_mutex_);
    held_ = false;
    gate_cv_.notify_all();
  }
  // in_stop_ is never set back, so a caller that arrives after Stop has begun still gets true.
  // False means the guard time ran out.
  bool WaitUntilInStop() {
    std::unique_lock<std::mutex> lock(gate_mutex_);
    return gate_cv_.wait_for(lock, kHangGuard, [this] { return in_stop_; });
  }
  bool stopped() const { return IsStopped(); }
  int steps() const { return steps_.load(); }

 protected:
  void DoWork() override { ++steps_; }

 private:
  std::mutex gate_mutex_;
  std::condition_variable gate_cv_;
  bool held_ = false;
  bool in_stop_ = false;
  std::vector<std::string>* stop_log_ = nullptr;
  // Atomic because the worker counts while the test reads.
  std::atomic<int> steps_{0};
};

struct KindCase {
  int32_t kind;
  int32_t mode;
  int32_t interval;
  // The class to test for is a compile-time type, so each row wraps its own dynamic_cast in a
  // function.
  std::function<bool(ZThreadBase*)> is_expected_class;
};

TEST(ZThreadFactoryTest, CreatesTheClassOfEachKind) {
  const KindCase cases[] = {
      {kThreadKindDocuments, kThreadModeOnDemand, 200,
       [](ZThreadBase* t) { return dynamic_cast<ZGetDocThreads*>(t) != nullptr; }},
      {kThreadKindCaptureState, kThreadModeOnDemand, 200,
       [](ZThreadBase* t) { return dynamic_cast<ZQueryStateThread*>(t) != nullptr; }},
      {kThreadKindCommand, kThreadModeFree, 200,
       [](ZThreadBase* t) { return dynamic_cast<ZGetCommandThread*>(t) != nullptr; }},
      {kThreadKindLayout, kThreadModeFree, 100,
       [](ZThreadBase* t) { return dynamic_cast<ZGetLayoutThread*>(t) != nullptr; }},
  };
  for (const KindCase& test : cases) {
    SCOPED_TRACE(test.kind);
    // The thread is created but never started; only the object's class and properties are
    // examined.
    std::shared_ptr<ZThreadBase> thread = ZThreadFactory::Instance()->Create(
        test.kind, "control-id", nullptr, test.mode, test.interval);
    ASSERT_TRUE(thread);
    EXPECT_TRUE(test.is_expected_class(thread.get()));
    EXPECT_EQ(thread->GetKind(), test.kind);
    EXPECT_EQ(thread->GetName(), "control-id");
    EXPECT_EQ(thread->GetMode(), test.mode);
  }
}

TEST(ZThreadFactoryTest, UnknownKindsGiveNothing) {
  // An unknown kind gives an empty pointer, not a default class, so callers have to check the
  // result.
  for (int32_t kind : {0, 5, -1, INT_MAX}) {
    EXPECT_FALSE(
        ZThreadFactory::Instance()->Create(kind, "control-id", nullptr, kThreadModeFree, 100))
        << kind;
  }
}

TEST(ZThreadRegistryTest, AddRefusesWhatIsListedAlready) {
  // The registry is shared by the whole process. Each registry test therefore ends by stopping
  // what it listed, so that the next one finds an empty list.
  ZThreadRegistry* registry = ZThreadRegistry::Instance();
  auto thread = std::make_shared<ProbeThread>(kThreadKindCommand, "a");
  EXPECT_TRUE(registry->Add(thread));
  EXPECT_FALSE(registry->Add(thread));
  EXPECT_FALSE(registry->Add(nullptr));
  // Another object of the same kind and name is a different thread.
  EXPECT_TRUE(registry->Add(std::make_shared<ProbeThread>(kThreadKindCommand, "a")));
  EXPECT_EQ(registry->Find(kThreadKindCommand, "a"), thread) << "the first listed wins";
  EXPECT_TRUE(registry->StopAll());
}

TEST(ZThreadRegistryTest, FindMatchesKindAndName) {
  ZThreadRegistry* registry = ZThreadRegistry::Instance();
  auto command = std::make_shared<ProbeThread>(kThreadKindCommand, "a");
  auto layout_a = std::make_shared<ZGetLayoutThread>("a", nullptr);
  auto layout_b = std::make_shared<ZGetLayoutThread>("b", nullptr);
  // Same kind and name as layout_a but listed later, so a lookup for "a" must still return
  // layout_a.
  auto layout_a_again = std::make_shared<ZGetLayoutThread>("a", nullptr);
  for (const std::shared_ptr<ZThreadBase>& thread :
       std::vector<std::shared_ptr<ZThreadBase>>{command, layout_a, layout_b, layout_a_again})
    ASSERT_TRUE(registry->Add(thread));

  EXPECT_EQ(registry->Find(kThreadKindCommand, "a"), command);
  EXPECT_EQ(registry->Find(kThreadKindLayout, "b"), layout_b);
  EXPECT_FALSE(registry->Find(kThreadKindCommand, "b"));
  EXPECT_FALSE(registry->Find(kThreadKindCaptureState, "a"));
  EXPECT_EQ(registry->FindLayoutThread("a"), layout_a) << "skips the command thread named a";
  EXPECT_EQ(registry->FindLayoutThread("b"), layout_b);
  EXPECT_FALSE(registry->FindLayoutThread("c"));
  EXPECT_TRUE(registry->StopAll());
}

TEST(ZThreadRegistryTest, StopAllStopsInListOrderAndLetsGo) {
  ZThreadRegistry* registry = ZThreadRegistry::Instance();
  EXPECT_TRUE(registry->StopAll()) << "nothing listed";

  std::vector<std::string> stops;
  std::vector<std::weak_ptr<ProbeThread>> listed;
  for (const char* name : {"first", "second", "third"}) {
    auto thread = std::make_shared<ProbeThread>(kThreadKindCommand, name);
    thread->RecordStopsIn(&stops);
    thread->Start();
    ASSERT_TRUE(registry->Add(thread));
    // Stored as a weak reference. Once the loop variable is gone, the registry holds the only
    // strong one, so expired() shows whether StopAll let go.
    listed.push_back(thread);
  }
  const std::shared_ptr<ProbeThread> kept = listed[1].lock();

  EXPECT_TRUE(registry->StopAll());
  EXPECT_EQ(stops, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_FALSE(registry->Find(kThreadKindCommand, "first"));
  EXPECT_TRUE(listed[0].expired());
  EXPECT_TRUE(listed[2].expired());
  ASSERT_FALSE(listed[1].expired()) << "a caller's reference keeps its thread";
  EXPECT_TRUE(kept->stopped());
  // An unchanged count over 50 ms shows that the worker has really ended and was not merely marked
  // as stopped.
  const int steps = kept->steps();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(kept->steps(), steps);
}

TEST(ZThreadRegistryTest, LookupsDoNotWaitForAStopInProgress) {
  ZThreadRegistry* registry = ZThreadRegistry::Instance();
  auto slow = std::make_shared<ProbeThread>(kThreadKindLayout, "a");
  slow->HoldInStop();
  ASSERT_TRUE(registry->Add(slow));

  auto stop_all = std::async(std::launch::async, [registry] { return registry->StopAll(); });
  ASSERT_TRUE(slow->WaitUntilInStop());

  // Would block for as long as Stop is held if the registry kept its lock around it.
  auto lookups = std::async(std::launch::async, [registry] {
    // The probe's Stop is still held at this point, yet it can no longer be found: StopAll takes
    // the list out before it stops anything.
    const bool gone = !registry->Find(kThreadKindLayout, "a");
    auto fresh = std::make_shared<ZGetLayoutThread>("a", nullptr);
    const bool added = registry->Add(fresh);
    return gone && added && registry->FindLayoutThread("a") == fresh;
  });
  // The result is only stored here, and the probe is released before the assertion. An early
  // return with the gate closed would block in the destructor of the std::async future, which
  // waits for its task.
  const std::future_status lookup_status = lookups.wait_for(kHangGuard);
  slow->Release();
  ASSERT_EQ(lookup_status, std::future_status::ready);
  EXPECT_TRUE(lookups.get());
  ASSERT_EQ(stop_all.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(stop_all.get());
  EXPECT_TRUE(registry->FindLayoutThread("a")) << "added after the list was taken out";
  EXPECT_TRUE(registry->StopAll());
}

TEST(ZThreadRegistryTest, StopAllWhileOthersLookUp) {
  ZThreadRegistry* registry = ZThreadRegistry::Instance();
  std::atomic<bool> done{false};
  std::atomic<int> found{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        if (std::shared_ptr<ZGetLayoutThread> layout = registry->FindLayoutThread("control-id")) {
          pilot_types_v2::LayoutResult result;
          // The thread may have been stopped and dropped from the registry by now; the shared
          // pointer keeps the object alive for this call.
          layout->GetLastLayout(&result);
          ++found;
        }
        if (std::shared_ptr<ZThreadBase> command =
                registry->Find(kThreadKindCommand, "control-id")) {
          command->GetMode();
        }
      }
    });
  }
  for (int round = 0; round < 50; ++round) {
    auto layout = std::make_shared<ZGetLayoutThread>("control-id", nullptr);
    auto command = std::make_shared<ProbeThread>(kThreadKindCommand, "control-id");
    layout->Start();
    command->Start();
    ASSERT_TRUE(registry->Add(layout));
    ASSERT_TRUE(registry->Add(command));
    // Without the local references, the last one may belong to a reader, in which case the thread
    // object is destroyed on that reader's thread.
    layout.reset();
    command.reset();
    // Gives the readers a chance to find the pair before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(registry->StopAll());
  }
  done = true;
  for (std::thread& reader : readers)
    reader.join();
  // Without this check the test would also pass if no reader ever met a listed layout thread.
  EXPECT_GT(found.load(), 0);
  EXPECT_FALSE(registry->FindLayoutThread("control-id"));
}

}  // namespace
}  // namespace pilot
