/*
 * Checks thread names from two sides: what the library returns and what the kernel shows in each
 * thread's comm file. ParkedThread supplies a live thread with a known kernel id that can be named
 * from outside, while other tests use short-lived threads to cover naming from within and naming
 * after the end.
 */
#include "platform/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace vell {
namespace platform {
namespace {

std::string KernelName(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

pid_t CurrentTid() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// A thread that parks until released, so it can be named and inspected from outside.
class ParkedThread {
 public:
  // Returns only after Run has stored the id, so tid() can be read without the lock from then on.
  ParkedThread() : thread_([this] { Run(); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait(lock, [this] { return tid_ != 0; });
  }
  ~ParkedThread() {
    {
      // The flag changes under the mutex so that the parked thread cannot miss the notification
      // between testing the flag and going to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

  std::thread& thread() { return thread_; }
  pid_t tid() const { return tid_; }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    tid_ = CurrentTid();
    started_.notify_all();
    // Waiting gives up the mutex, which is what lets the constructor see the id and return.
    released_.wait(lock, [this] { return release_; });
  }

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable released_;
  pid_t tid_ = 0;
  bool release_ = false;
  // Declared last because the thread starts during construction and uses the members above at
  // once.
  std::thread thread_;
};

TEST(ThreadNameTest, LongNamesKeepHeadAndTailWithinTheSystemLimit) {
  // The 16-byte case is the shortest that gets cut: 7 bytes, "~" and 7 bytes make 15, so the two
  // middle bytes " b" are dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"document io thread 1", "documen~hread 1"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"sixteen bytes!!!", "sixteen~ytes!!!"},
      {"short", "short"},
      {"", ""},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(SystemThreadName(name), expected) << name;
    EXPECT_LE(SystemThreadName(name).size(), kMaxSystemThreadNameBytes) << name;
  }
}

TEST(ThreadNameTest, NamingAnotherThreadReachesTheSystemAndTheTable) {
  ParkedThread parked;
  SetThreadName(parked.thread(), "document io thread 1");
  EXPECT_EQ(KernelName(parked.tid()), "documen~hread 1");
  EXPECT_EQ(ThreadNameByHandle(parked.thread().native_handle()), "document io thread 1");

  SetThreadNameByHandle(parked.thread().native_handle(), "poll");
  EXPECT_EQ(KernelName(parked.tid()), "poll");
  EXPECT_EQ(ThreadNameByHandle(parked.thread().native_handle()), "poll");
}

TEST(ThreadNameTest, CurrentThreadNameAndTheSystemNameAgree) {
  std::string seen_full;
  std::string seen_kernel;
  // The kernel name is read inside the worker, since its comm file disappears with the thread;
  // join makes both strings ready to compare.
  std::thread worker([&] {
    SetCurrentThreadName("capture status poll thread");
    seen_full = CurrentThreadName();
    seen_kernel = KernelName(CurrentTid());
  });
  worker.join();
  EXPECT_EQ(seen_full, "capture status poll thread");
  EXPECT_EQ(seen_kernel, "capture~ thread");
}

TEST(ThreadNameTest, ARenameOutsideTheTableWinsOverTheStaleEntry) {
  ParkedThread parked;
  SetThreadName(parked.thread(), "layout poll thread");
  // Goes around the table, which still holds "layout poll thread". That shortens to "layout ~
  // thread", not "renamed", so the entry is passed over.
  pthread_setname_np(parked.thread().native_handle(), "renamed");
  EXPECT_EQ(ThreadNameByHandle(parked.thread().native_handle()), "renamed");
}

TEST(ThreadNameTest, AThreadThatHasEndedKeepsNoName) {
  std::atomic<pid_t> tid{0};
  std::thread ended([&tid] { tid = CurrentTid(); });
  // Wait, bounded, until the kernel has let the thread go while it is still joinable.
  const std::string task = "/proc/self/task/";
  // Up to 5000 sleeps of 1 ms. The thread is not joined yet, so its handle stays valid although
  // the kernel no longer lists it.
  for (int i = 0; i < 5000; ++i) {
    if (tid != 0 && access((task + std::to_string(tid.load())).c_str(), F_OK) != 0)
      break;
    usleep(1000);
  }
  // Tells a loop that ran out of time from one that saw the thread end.
  ASSERT_NE(tid.load(), 0);
  ASSERT_NE(access((task + std::to_string(tid.load())).c_str(), F_OK), 0);
  SetThreadName(ended, "ended thread");
  // The system refused the name, so nothing was remembered, and the lookup finds neither an entry
  // nor a system name.
  EXPECT_EQ(ThreadNameByHandle(ended.native_handle()), "");
  ended.join();

  SetThreadName(ended, "joined");  // not joinable any more: nothing happens
  std::thread never_started;
  SetThreadName(never_started, "none");
}

}  // namespace
}  // namespace platform
}  // namespace vell
