// The callback thread: order, stops, tasks posted while no thread runs, tasks that post,
// many posting threads, throwing tasks, the host-code mark; and racing image releases.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image_record.h"
#include "support/log_capture.h"
#include "vell/vell.h"
#include "vell_ui_thread.h"

namespace {

using vell::VellUIThread;

// Records what the tasks did, in the order they did it.
class Journal {
 public:
  // Locked because tasks add on the callback thread while the test thread may be reading.
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  // Returns a copy, so the caller compares a fixed snapshot without holding the lock.
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

using Strings = std::vector<std::string>;

// Relies on StopCallbackThread returning only after the queued tasks have run: the journal and the
// unguarded task_thread are read straight afterwards.
TEST(CallbackThread, ThreeTasksThenStopRunInOrder) {
  Journal journal;
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  std::thread::id task_thread;
  for (const char* name : {"a", "b", "c"}) {
    VellUIThread::PostCallback([&journal, &task_thread, name] {
      task_thread = std::this_thread::get_id();
      journal.Add(name);
    });
  }
  VellUIThread::StopCallbackThread();
  EXPECT_EQ(journal.Entries(), (Strings{"a", "b", "c"}));
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_FALSE(VellUIThread::IsCallbackThreadRunning());
}

TEST(CallbackThread, StopWithoutThreadReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  VellUIThread::StopCallbackThread();
  VellUIThread::StopCallbackThread();
  // The generous bound catches a stop that waits for a thread that is not there, without failing
  // on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(VellUIThread::IsCallbackThreadRunning());
}

// Tasks posted while no thread runs wait; the next thread runs them first, in order.
TEST(CallbackThread, TaskPostedAfterStopRunsFirstOnNextThread) {
  Journal journal;
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  VellUIThread::PostCallback([&journal] { journal.Add("before stop"); });
  VellUIThread::StopCallbackThread();
  VellUIThread::PostCallback([&journal] { journal.Add("waiting 1"); });
  VellUIThread::PostCallback([&journal] { journal.Add("waiting 2"); });
  // Gives a thread that wrongly survived the stop time to run the waiting tasks; checking at once
  // could pass merely by being early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(journal.Entries(), (Strings{"before stop"}));

  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  VellUIThread::PostCallback([&journal] { journal.Add("new"); });
  // This stop also drains the two waiting tasks, which refer to the local journal and must not
  // outlive it.
  VellUIThread::StopCallbackThread();
  EXPECT_EQ(journal.Entries(), (Strings{"before stop", "waiting 1", "waiting 2", "new"}));
}

TEST(CallbackThread, TaskThatPostsKeepsPostingOrder) {
  Journal journal;
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool open = false;
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  VellUIThread::PostCallback([&] {
    journal.Add("outer");
    VellUIThread::PostCallback([&journal] { journal.Add("inner"); });
    std::unique_lock<std::mutex> lock(gate_mutex);
    // Holds the callback thread inside the outer task, so that "inner" and "later" are both queued
    // before either can run. The predicate also covers a gate opened before the task gets here.
    gate.wait(lock, [&open] { return open; });
  });
  // Posted while the outer task runs, after the inner one was queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  VellUIThread::PostCallback([&journal] { journal.Add("later"); });
  {
    // Changing the flag under the mutex keeps the notification from falling between the task's
    // check and its sleep.
    std::lock_guard<std::mutex> lock(gate_mutex);
    open = true;
  }
  gate.notify_all();
  VellUIThread::StopCallbackThread();
  EXPECT_EQ(journal.Entries(), (Strings{"outer", "inner", "later"}));
}

// Each thread posts 10000 / 8 = 1250 tasks. Order is checked per posting thread, since the
// interleaving between threads is free.
TEST(CallbackThread, EightThreadsPostingLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kTasks = 10000;
  // Starts at -1 so that task 0 finds its predecessor, i - 1. If task 5 were lost, task 6 would
  // find 4 instead of 5 and count one error. A lost final task leaves no such gap, which is why
  // the total is checked too.
  std::vector<int> last_seen(kThreads, -1);
  std::atomic<int> out_of_order{0};
  std::atomic<int> ran{0};
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks / kThreads; ++i) {
        VellUIThread::PostCallback([&, t, i] {
          // Only the callback thread touches last_seen.
          if (last_seen[t] != i - 1)
            ++out_of_order;
          last_seen[t] = i;
          ++ran;
        });
      }
    });
  }
  // All posting has to end before the stop, or late tasks would stay queued and be missing from
  // the count.
  for (std::thread& poster : posters)
    poster.join();
  VellUIThread::StopCallbackThread();
  EXPECT_EQ(ran.load(), kTasks);
  EXPECT_EQ(out_of_order.load(), 0);
}

TEST(CallbackThread, ThrowingTaskIsLoggedAndTheNextRuns) {
  vell_test::ScopedLogCapture capture;
  Journal journal;
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  VellUIThread::PostCallback([] { throw std::runtime_error("host failed"); });
  // An int is not a std::exception, so this one needs a catch-all handler, while the task above
  // could be caught by type.
  VellUIThread::PostCallback([] { throw 7; });
  VellUIThread::PostCallback([&journal] { journal.Add("after"); });
  VellUIThread::StopCallbackThread();
  EXPECT_EQ(journal.Entries(), (Strings{"after"}));
  const auto lines = capture.Matching("callback task threw");
  // One line per throwing task; the "after" entry shows that the thread outlived both.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].severity, vell::LOG_ERROR);
}

TEST(CallbackThread, TasksRunInsideTheHostCodeMark) {
  // The initial -1 tells a task that never ran from one that ran outside the mark, which stores 0.
  std::atomic<int> marked{-1};
  EXPECT_FALSE(VellUIThread::InHostCode());
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  VellUIThread::PostCallback([&marked] { marked = VellUIThread::InHostCode() ? 1 : 0; });
  VellUIThread::StopCallbackThread();
  EXPECT_EQ(marked.load(), 1);
  EXPECT_FALSE(VellUIThread::InHostCode());
  {
    VellUIThread::HostCodeScope outer;
    {
      VellUIThread::HostCodeScope inner;
      EXPECT_TRUE(VellUIThread::InHostCode());
    }
    // Leaving the inner scope must not clear the mark while the outer one lives; a flag simply
    // reset by each destructor would fail here.
    EXPECT_TRUE(VellUIThread::InHostCode());
  }
  EXPECT_FALSE(VellUIThread::InHostCode());
}

// A default-constructed task holds nothing to call. The next task shows that it neither ended the
// thread nor blocked the queue.
TEST(CallbackThread, EmptyTaskIsIgnored) {
  Journal journal;
  ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
  VellUIThread::PostCallback(VellUIThread::Task());
  VellUIThread::PostCallback([&journal] { journal.Add("still running"); });
  VellUIThread::StopCallbackThread();
  EXPECT_EQ(journal.Entries(), (Strings{"still running"}));
}

// Two threads drop the last two references at once: the record is freed exactly once.
TEST(ImageRelease, RacingLastReleasesFreeOnce) {
  // Static because the release function below captures nothing and could not reach a local
  // counter.
  static std::atomic<int> frees{0};
  for (int round = 0; round < 2000; ++round) {
    vell_image* image = vell::CreateImage(1, 1, std::string("bytes"));
    // Replaces the image's release function to count the calls. It deletes the owner as the
    // std::string given to CreateImage, so a second call would be a double free as well as a wrong
    // count.
    image->release = [](void* owner) {
      ++frees;
      delete static_cast<std::string*>(owner);
    };
    // Adds the second reference, giving each thread exactly one to drop.
    vell_image_ref(image);
    // Both threads spin on this flag so their releases come close together; otherwise the first
    // could finish before the second had even started.
    std::atomic<bool> go{false};
    std::thread first([&] {
      while (!go.load()) {
      }
      vell_image_release(image);
    });
    std::thread second([&] {
      while (!go.load()) {
      }
      vell_image_release(image);
    });
    go = true;
    first.join();
    second.join();
  }
  // One free in each of the 2000 rounds: fewer means a leak, more a repeated release.
  EXPECT_EQ(frees.load(), 2000);
}

}  // namespace
