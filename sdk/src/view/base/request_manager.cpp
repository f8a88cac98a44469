/*
 * Runs posted work on a fixed set of threads that share one queue, one mutex and one condition
 * variable. PostTask wraps the functions and a token into a task and pushes it; a worker in Run
 * takes the first entry meant for it, calls the work, runs or posts the completion, and last of
 * all marks the token done. Null entries travel through the same queue and end one worker each.
 */
#include "view/base/request_manager.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "platform/thread_name.h"
#include "view/base/ui_task_event.h"

namespace vell {
namespace {

// One entry per thread. Types 1 and 2 have a single worker and so keep posting order; two requests
// of type 3 can overlap and finish in either order.
constexpr int kWorkerTypes[RequestManager::kWorkerCount] = {1, 2, 3, 3};
constexpr char kWorkerThreadName[] = "request routine thread";

}  // namespace

void RequestManager::Token::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wakeups and a request that completed before the wait began.
  condition_.wait(lock, [this] { return done_; });
}

bool RequestManager::Token::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

bool RequestManager::Token::result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

void RequestManager::Token::Complete(bool result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    done_ = true;
  }
  condition_.notify_all();
}

RequestManager* RequestManager::Instance() {
  return LazyInstance<RequestManager>::Get([] { return new RequestManager(); });
}

RequestManager* RequestManager::InstanceIfExists() {
  return LazyInstance<RequestManager>::GetIfExists();
}

RequestManager::RequestManager() {
  // Main-thread completions are events to this object, so it must live on the application's
  // thread even when a worker asked for it first.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "RequestManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  workers_.reserve(kWorkerCount);
  // Each thread may enter Take at once; the mutex, condition and queue are members already
  // constructed by now.
  for (int type : kWorkerTypes) {
    workers_.emplace_back(&RequestManager::Run, this, type);
    platform::SetThreadName(workers_.back(), kWorkerThreadName);
  }
}

RequestManager::~RequestManager() {
  // A worker quits at its first marker, so four markers end four workers. Tasks queued ahead of
  // the markers still run, and join waits for them.
  for (int i = 0; i < kWorkerCount; ++i)
    Push(nullptr);
  for (std::thread& worker : workers_)
    worker.join();
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.clear();
}

bool RequestManager::Initialize() {
  return true;
}

void RequestManager::Uninitialize() {}

std::shared_ptr<RequestManager::Token> RequestManager::PostTask(Work work,
                                                                Done done,
                                                                bool done_on_main_thread,
                                                                const int& type) {
  if (type < kMinRequestType || type > kMaxRequestType) {
    LOG(ERROR) << "invalid request type " << type;
    return nullptr;
  }
  auto task = std::make_unique<Task>();
  task->work = std::move(work);
  task->done = std::move(done);
  task->done_on_main_thread = done_on_main_thread;
  task->type = type;
  task->token = std::make_shared<Token>();
  // Copied before the push: afterwards the worker owns the task and may already have destroyed it.
  TokenPtr token = task->token;
  Push(std::move(task));
  return token;
}

bool RequestManager::event(QEvent* event) {
  if (UITaskEvent* task_event = UITaskEvent::Receive(event))
    task_event->Run();
  return QObject::event(event);
}

void RequestManager::Push(std::unique_ptr<Task> task) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(std::move(task));
  }
  // Waiters differ in type, so waking just one could pick a worker that cannot take this entry and
  // leave it lying.
  queue_condition_.notify_all();
}

std::unique_ptr<RequestManager::Task> RequestManager::Take(int type) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  auto mine = [type](const std::unique_ptr<Task>& entry) { return !entry || entry->type == type; };
  std::deque<std::unique_ptr<Task>>::iterator found;
  queue_condition_.wait(lock, [&] {
    // Searches from the front. With types 2, 1 and then a marker queued, a type 3 worker takes the
    // marker, while a type 1 worker takes the 1 first.
    found = std::find_if(queue_.begin(), queue_.end(), mine);
    return found != queue_.end();
  });
  std::unique_ptr<Task> task = std::move(*found);
  queue_.erase(found);
  return task;
}

void RequestManager::Run(int type) {
  LOG(INFO) << "request thread started, type " << type;
  for (;;) {
    std::unique_ptr<Task> task = Take(type);
    if (!task) {
      LOG(INFO) << "request thread quit, type " << type;
      return;
    }
    bool result = task->work ? task->work(task->token) : false;
    if (task->done) {
      if (task->done_on_main_thread)
        UITaskEvent::Post(this, task->done, task->token);
      else
        task->done(task->token);
    }
    // Comes last, so a completion on the worker still sees done() false, and calling Wait() on its
    // own token there would block forever.
    task->token->Complete(result);
  }
}

}  // namespace vell
