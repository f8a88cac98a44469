#include "base/at_exit_manager.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/lazy_instance.h"
#include "support/hang_guard.h"
#include "support/log_capture.h"

namespace vell {
namespace {

std::vector<int>& DestructionOrder() {
  static std::vector<int> values;
  return values;
}

template <int N>
struct Probe {
  static Probe* Instance() {
    return LazyInstance<Probe>::Get([] { return new Probe(); });
  }
  static Probe* InstanceIfExists() { return LazyInstance<Probe>::GetIfExists(); }
  Probe() { ++constructed; }
  ~Probe() { DestructionOrder().push_back(N); }
  static inline int constructed = 0;
};

TEST(AtExitManagerTest, SingletonsDieNewestFirst) {
  DestructionOrder().clear();
  {
    AtExitManager manager;
    Probe<1>::Instance();
    Probe<2>::Instance();
    Probe<3>::Instance();
    EXPECT_EQ(Probe<2>::Instance(), Probe<2>::InstanceIfExists());
  }
  EXPECT_EQ(DestructionOrder(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Probe<1>::InstanceIfExists(), nullptr);
}

TEST(AtExitManagerTest, RegistrationWithoutManagerIsDropped) {
  vell_test::ScopedLogCapture capture;
  bool ran = false;
  AtExitManager::RegisterCallback([&] { ran = true; });
  EXPECT_EQ(capture.Count("Tried to RegisterCallback without an AtExitManager"), 1u);
  EXPECT_FALSE(ran);
}

// A plain (non-recursive) mutex deadlocks here, and running a callback before taking it off
// the queue loops for ever: the hang guard turns both into a failure.
TEST(AtExitManagerTest, CallbackRegisteredDuringTheRunRunsNext) {
  std::vector<std::string> order;
  vell_test::RunWithHangGuard("at-exit run with a nested registration", [&order] {
    AtExitManager manager;
    AtExitManager::RegisterCallback([&order] { order.push_back("first"); });
    AtExitManager::RegisterCallback([&order] {
      order.push_back("second");
      AtExitManager::RegisterCallback([&order] { order.push_back("added by second"); });
    });
    AtExitManager::RegisterCallback([&order] { order.push_back("third"); });
  });
  EXPECT_EQ(order, (std::vector<std::string>{"third", "second", "added by second", "first"}));
}

// The older singleton's destructor asks for the newer one, already destroyed: a fresh object
// is made during the run and destroyed right after, not leaked.
struct Older;
struct Newer {
  static Newer* Instance() {
    return LazyInstance<Newer>::Get([] { return new Newer(); });
  }
  Newer() { ++constructed; }
  ~Newer() { DestructionOrder().push_back(2); }
  static inline int constructed = 0;
};
struct Older {
  static Older* Instance() {
    return LazyInstance<Older>::Get([] { return new Older(); });
  }
  ~Older() {
    DestructionOrder().push_back(1);
    Newer::Instance();
  }
};

TEST(AtExitManagerTest, SingletonRecreatedDuringTheRunIsDestroyedNext) {
  DestructionOrder().clear();
  vell_test::RunWithHangGuard("at-exit run that recreates a singleton", [] {
    AtExitManager manager;
    Older::Instance();
    Newer::Instance();
  });
  EXPECT_EQ(DestructionOrder(), (std::vector<int>{2, 1, 2}));
  EXPECT_EQ(Newer::constructed, 2);
  EXPECT_EQ(LazyInstance<Newer>::GetIfExists(), nullptr);
}

TEST(AtExitManagerTest, InstanceAfterTheRunMakesAnObjectNobodyDestroys) {
  DestructionOrder().clear();
  {
    AtExitManager manager;
    Probe<7>::Instance();
  }
  EXPECT_EQ(Probe<7>::InstanceIfExists(), nullptr);
  EXPECT_EQ(Probe<7>::constructed, 1);

  vell_test::ScopedLogCapture capture;
  Probe<7>* late = Probe<7>::Instance();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(Probe<7>::constructed, 2);
  EXPECT_EQ(Probe<7>::InstanceIfExists(), late);
  EXPECT_EQ(capture.Count("Tried to RegisterCallback without an AtExitManager"), 1u);

  // A later manager knows nothing of it.
  { AtExitManager later; }
  EXPECT_EQ(Probe<7>::InstanceIfExists(), late);
  EXPECT_EQ(DestructionOrder(), (std::vector<int>{7}));
}

TEST(AtExitManagerTest, DestructorWithoutCurrentManagerRunsNothing) {
  vell_test::ScopedLogCapture capture;
  auto older = std::make_unique<AtExitManager>();
  auto newer = std::make_unique<AtExitManager>();
  int runs = 0;
  AtExitManager::RegisterCallback([&runs] { ++runs; });
  // Destroyed out of order: the older one runs the current (newer) queue and leaves no manager
  // current, so the newer one finds none.
  older.reset();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(AtExitManager::HasCurrent());
  AtExitManager::RegisterCallback([&runs] { ++runs; });
  newer.reset();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(capture.Count("Tried to ~AtExitManager without an AtExitManager"), 1u);
  EXPECT_EQ(capture.Count("Tried to RegisterCallback without an AtExitManager"), 1u);
}

TEST(AtExitManagerTest, NestedManagerRunsOnlyItsOwnCallbacks) {
  std::vector<std::string> order;
  {
    AtExitManager outer;
    AtExitManager::RegisterCallback([&order] { order.push_back("outer"); });
    {
      AtExitManager inner;
      AtExitManager::RegisterCallback([&order] { order.push_back("inner"); });
    }
    EXPECT_EQ(order, (std::vector<std::string>{"inner"}));
    EXPECT_TRUE(AtExitManager::HasCurrent());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
  EXPECT_FALSE(AtExitManager::HasCurrent());
}

// Slow to construct, so that the other threads find the creating marker and spin.
struct SlowProbe {
  static SlowProbe* Instance() {
    return LazyInstance<SlowProbe>::Get([] { return new SlowProbe(); });
  }
  SlowProbe() {
    ++constructed;
    seen_while_creating = LazyInstance<SlowProbe>::GetIfExists();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  static inline std::atomic<int> constructed{0};
  static inline SlowProbe* seen_while_creating = nullptr;
};

TEST(LazyInstanceTest, RacingThreadsBuildOneObject) {
  AtExitManager manager;
  constexpr int kThreads = 16;
  std::vector<SlowProbe*> seen(kThreads, nullptr);
  vell_test::RunWithHangGuard("racing Instance()", [&seen] {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (!go.load())
          std::this_thread::yield();
        seen[i] = SlowProbe::Instance();
      });
    }
    while (ready.load() < kThreads)
      std::this_thread::yield();
    go.store(true);
    for (std::thread& thread : threads)
      thread.join();
  });
  EXPECT_EQ(SlowProbe::constructed.load(), 1);
  ASSERT_NE(seen[0], nullptr);
  EXPECT_NE(reinterpret_cast<uintptr_t>(seen[0]), kInstanceCreating);
  for (SlowProbe* instance : seen)
    EXPECT_EQ(instance, seen[0]);
  EXPECT_EQ(SlowProbe::seen_while_creating, nullptr);
  EXPECT_EQ(LazyInstance<SlowProbe>::GetIfExists(), seen[0]);
}

TEST(LazyInstanceTest, WaitForInstanceReturnsThePublishedValue) {
  InstanceSlot slot{kInstanceCreating};
  int object = 0;
  uintptr_t result = 0;
  vell_test::RunWithHangGuard("WaitForInstance", [&] {
    std::thread publisher([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      slot.exchange(reinterpret_cast<uintptr_t>(&object));
    });
    result = WaitForInstance(&slot);
    publisher.join();
  });
  EXPECT_EQ(result, reinterpret_cast<uintptr_t>(&object));
  InstanceSlot empty{0};
  EXPECT_EQ(WaitForInstance(&empty), 0u);
}

// A program whose at-exit manager is a static: its singletons (one with a thread that keeps
// logging, one main-thread dispatcher with a call that never ran) die during static teardown,
// after main has destroyed the QCoreApplication.
TEST(AtExitManagerTest, StaticTeardownProgramExitsCleanly) {
  std::string output;
  int status = -1;
  vell_test::RunWithHangGuard("the static-teardown program", [&] {
    FILE* child = popen(VELL_STATIC_TEARDOWN_CHILD " 2>&1", "r");
    ASSERT_NE(child, nullptr);
    char buffer[4096];
    size_t read_bytes = 0;
    while ((read_bytes = fread(buffer, 1, sizeof(buffer), child)) > 0)
      output.append(buffer, read_bytes);
    status = pclose(child);
  });
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("ticker logged during teardown"), std::string::npos) << output;
  EXPECT_NE(output.find("waiter released: function ran 0"), std::string::npos) << output;
  EXPECT_NE(output.find("ticker stopped without an application"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
}

}  // namespace
}  // namespace vell
