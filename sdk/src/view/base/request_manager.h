// Moves blocking calls to the device service off the Qt main thread.
//
//   auto token = vell::RequestManager::Instance()->PostTask(
//       [](std::shared_ptr<vell::RequestManager::Token>) { return SendToService(); },
//       nullptr, false, 1);
//   token->Wait();
//   bool sent = token->result();
//
// Four worker threads, created with the object and ended only by its destruction, serve the
// request types 1, 2, 3 and 3 from one shared queue, so requests of one type run one after
// another in posting order while requests of another type are not held up by them. A request's
// completion callback runs on its worker, or, when asked for, on the Qt main thread (an event
// of type 1001 posted to this object). A token's waiter wakes after the work and after a
// completion that runs on the worker; a main-thread completion may still be pending then.
//
// Ownership and threads: a lazy singleton (Instance), a QObject that lives on the application's
// thread; it is created and destroyed there (destruction comes from the at-exit manager and
// joins the workers). PostTask and Token may be used from any thread. Requests still queued at
// destruction behind the quit markers are dropped and their tokens never complete.
#ifndef SDK_SRC_VIEW_BASE_REQUEST_MANAGER_H_
#define SDK_SRC_VIEW_BASE_REQUEST_MANAGER_H_

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QEvent;

namespace vell {

template <typename T>
class LazyInstance;

class RequestManager : public QObject {
  Q_OBJECT

 public:
  // The completion record of one request, shared by the poster and the worker.
  class Token {
   public:
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    // Blocks, without a time limit, until the request's work (and a completion that runs on
    // the worker) has returned.
    void Wait();

    bool done() const;
    // The work's result: false until the request is done, and false for a request without work.
    bool result() const;

   private:
    friend class RequestManager;
    void Complete(bool result);

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool done_ = false;
    bool result_ = false;
  };

  using TokenPtr = std::shared_ptr<Token>;
  using Work = std::function<bool(std::shared_ptr<Token>)>;
  using Done = std::function<void(std::shared_ptr<Token>)>;

  // Request types served by the workers.
  static constexpr int kMinRequestType = 1;
  static constexpr int kMaxRequestType = 3;
  static constexpr int kWorkerCount = 4;

  static RequestManager* Instance();
  static RequestManager* InstanceIfExists();

  RequestManager(const RequestManager&) = delete;
  RequestManager& operator=(const RequestManager&) = delete;

  // Both are called by the view controller; the workers run until destruction.
  bool Initialize();
  void Uninitialize();

  // Queues `work` for the worker of `type` and returns the request's token. Either function
  // may be empty. A type other than 1, 2 or 3 is refused: an ERROR line, an empty token, and
  // neither function ever runs.
  std::shared_ptr<Token> PostTask(Work work, Done done, bool done_on_main_thread, const int& type);

 protected:
  bool event(QEvent* event) override;

 private:
  // One posted request; a null task in the queue is a quit marker.
  struct Task {
    Work work;
    Done done;
    TokenPtr token;
    bool done_on_main_thread = false;
    int type = 0;
  };

  friend class LazyInstance<RequestManager>;

  // Starts the four workers. Destruction posts one quit marker per worker and joins them in
  // creation order.
  RequestManager();
  ~RequestManager() override;

  void Push(std::unique_ptr<Task> task);
  std::unique_ptr<Task> Take(int type);
  void Run(int type);

  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  std::deque<std::unique_ptr<Task>> queue_;
  std::vector<std::thread> workers_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_REQUEST_MANAGER_H_
