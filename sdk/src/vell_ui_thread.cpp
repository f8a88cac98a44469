#include "vell_ui_thread.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/logging.h"

namespace vell {

namespace {

// The callback queue and the thread that drains it. Allocated once and never destroyed: a
// host may exit without stopping the library, and threads that post during static
// destruction must still find the queue and its locks.
struct CallbackQueue {
  std::mutex queue_mutex;
  std::condition_variable queue_condition;
  std::deque<VellUIThread::Task> tasks;  // an empty function is the stop marker
  std::mutex thread_mutex;               // guards creating and ending the thread
  std::thread* thread = nullptr;
};

CallbackQueue& Queue() {
  static CallbackQueue* const queue = new CallbackQueue();
  return *queue;
}

// The id registry: every hash handed out and the string it was made from. Never destroyed,
// like the queue, and never cleared.
struct IdRegistry {
  std::mutex mutex;
  std::map<uint32_t, std::string> strings;
};

IdRegistry& Registry() {
  static IdRegistry* const registry = new IdRegistry();
  return *registry;
}

thread_local bool in_host_code = false;

constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr int kIdDigits = 8;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

VellUIThread::CallbackThreadStart VellUIThread::StartCallbackThread() {
  CallbackQueue& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.thread_mutex);
  if (queue.thread)
    return CallbackThreadStart::kAlreadyRunning;
  try {
    queue.thread = new std::thread(&VellUIThread::CallbackThreadMain);
  } catch (const std::system_error& error) {
    LOG(ERROR) << "failed to create the callback thread: " << error.what();
    return CallbackThreadStart::kFailed;
  }
  return CallbackThreadStart::kStarted;
}

void VellUIThread::PostCallback(Task task) {
  if (!task)
    return;
  CallbackQueue& queue = Queue();
  {
    std::lock_guard<std::mutex> lock(queue.queue_mutex);
    queue.tasks.push_back(std::move(task));
  }
  queue.queue_condition.notify_one();
}

void VellUIThread::StopCallbackThread() {
  CallbackQueue& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.thread_mutex);
  if (!queue.thread)
    return;
  {
    std::lock_guard<std::mutex> queue_lock(queue.queue_mutex);
    queue.tasks.push_back(Task());
  }
  queue.queue_condition.notify_one();
  queue.thread->join();
  delete queue.thread;
  queue.thread = nullptr;
}

bool VellUIThread::IsCallbackThreadRunning() {
  CallbackQueue& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.thread_mutex);
  return queue.thread != nullptr;
}

void VellUIThread::CallbackThreadMain() {
  CallbackQueue& queue = Queue();
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(queue.queue_mutex);
      queue.queue_condition.wait(lock, [&queue] { return !queue.tasks.empty(); });
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    if (!task)
      return;
    try {
      HostCodeScope host_code;
      task();
    } catch (...) {
      LOG(ERROR) << "callback task threw";
    }
  }
}

bool VellUIThread::InHostCode() {
  return in_host_code;
}

VellUIThread::HostCodeScope::HostCodeScope() : previous_(in_host_code) {
  in_host_code = true;
}

VellUIThread::HostCodeScope::~HostCodeScope() {
  in_host_code = previous_;
}

uint32_t VellUIThread::HashId(const std::string& text) {
  uint32_t hash = kFnvOffsetBasis;
  for (char c : text) {
    if (c == '\0')
      break;
    // Signed widening: a byte of 0x80 or more also flips the upper 24 bits.
    hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    hash *= kFnvPrime;
  }
  return hash;
}

id_t VellUIThread::MakeId(std::string text) {
  const uint32_t hash = HashId(text);
  {
    IdRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.strings[hash] = std::move(text);
  }
  static const char kDigits[] = "0123456789abcdef";
  id_t id;
  std::memset(&id, 0, sizeof(id));
  for (int i = 0; i < kIdDigits; ++i)
    id.id[i] = kDigits[(hash >> (4 * (kIdDigits - 1 - i))) & 0xf];
  return id;
}

std::string VellUIThread::LookupId(const char* id) {
  if (!id)
    return std::string();
  uint32_t hash = 0;
  for (int i = 0; i < kIdDigits; ++i) {
    const int value = HexDigitValue(id[i]);
    if (value < 0)
      break;  // also stops at the terminating zero
    hash = (hash << 4) | static_cast<uint32_t>(value);
  }
  IdRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.strings.find(hash);
  return it == registry.strings.end() ? std::string() : it->second;
}

size_t VellUIThread::IdRegistrySize() {
  IdRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.strings.size();
}

}  // namespace vell
