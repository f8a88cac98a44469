// Carries one function call to the Qt main thread (the thread of the application object).
//
//   auto token = vell::UIThread::Instance()->Run(&DoWork, record);
//   if (token)
//     token->Wait(0);  // 0: until done; > 0: at most that many ms; < 0: just ask
//
// Called on the main thread, Run calls the function at once and returns a token that is
// already done. Called on any other thread it posts an event of type 1001 to the dispatcher and
// returns at once; the main thread's event loop runs the function, then marks the token done,
// so whatever the function wrote is visible to a waiter once Wait returns true. An event that
// is destroyed before it ran (its dispatcher went away) also marks its token done: callers
// keep their result in a record that starts out as "not run".
//
// The dispatcher is a lazy singleton owned by the at-exit manager. It belongs to the
// application's thread: made elsewhere it logs a failed check and moves itself there. Run and
// Token::Wait may be called from any thread; the token is shared by the poster, the event and
// the waiters.
#ifndef SDK_SRC_BASE_UI_THREAD_H_
#define SDK_SRC_BASE_UI_THREAD_H_

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/lazy_instance.h"

namespace vell {

class UIThread : public QObject {
  Q_OBJECT

 public:
  using Function = void (*)(void* user_data);

  // Done once the posted function has run (or will never run); set once, never cleared.
  class Token {
   public:
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    // 0 waits until done and returns true; greater than 0 waits at most that many
    // milliseconds (steady clock) and returns the done flag; less than 0 returns it at once.
    bool Wait(int64_t timeout_ms);
    void MarkDone();

   private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
  };

  static UIThread* Instance();
  // For teardown code: the dispatcher, or null when none exists.
  static UIThread* InstanceIfExists();

  // Whether the calling thread is the thread of the running application object; false while
  // there is none.
  static bool IsUIThread();

  // Runs `function(user_data)` on the main thread. A null function gives an empty pointer and
  // nothing is posted.
  std::shared_ptr<Token> Run(Function function, void* user_data);

 protected:
  bool event(QEvent* event) override;

 private:
  friend class LazyInstance<UIThread>;

  UIThread();
  ~UIThread() override;
};

}  // namespace vell

#endif  // SDK_SRC_BASE_UI_THREAD_H_
