// A program for the at-exit test: its at-exit manager is a static, so the singletons die during
// static teardown, after main has destroyed the QCoreApplication. One singleton owns a thread
// that keeps logging through that teardown; that thread also waits on a main-thread call that
// never gets to run. Prints what happened and exits 0.
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/at_exit_manager.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/ui_thread.h"

namespace {

vell::AtExitManager g_exit_manager;

std::atomic<int> g_function_runs{0};

void CountRun(void*) {
  g_function_runs.fetch_add(1);
}

void StderrSink(const std::string& line, int& /*severity*/) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class Ticker {
 public:
  static Ticker* Instance() {
    return vell::LazyInstance<Ticker>::Get([] { return new Ticker(); });
  }

  bool waiting() const { return waiting_.load(); }

 private:
  friend class vell::LazyInstance<Ticker>;

  Ticker() : thread_(&Ticker::Loop, this) {}

  ~Ticker() {
    tearing_down_.store(true);
    while (lines_during_teardown_.load() < 1)
      Pause();
    stop_.store(true);
    thread_.join();
    std::printf("ticker stopped %s\n",
                QCoreApplication::instance() ? "with an application" : "without an application");
    std::fflush(stdout);
  }

  void Loop() {
    vell::UIThread* dispatcher = nullptr;
    while (!(dispatcher = vell::UIThread::InstanceIfExists()))
      Pause();
    auto token = dispatcher->Run(&CountRun, nullptr);
    waiting_.store(true);
    token->Wait(0);
    LOG(INFO) << "waiter released: function ran " << g_function_runs.load();
    while (!stop_.load()) {
      if (tearing_down_.load()) {
        LOG(INFO) << "ticker logged during teardown";
        lines_during_teardown_.fetch_add(1);
      } else {
        LOG(INFO) << "tick";
      }
      Pause();
    }
  }

  std::atomic<bool> waiting_{false};
  std::atomic<bool> tearing_down_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> lines_during_teardown_{0};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  vell::SetLogSink(vell::LogDomain::kCore, &StderrSink);
  auto* app = new QCoreApplication(argc, argv);
  // Made first, so it dies last: the dispatcher's end releases its waiting thread first.
  Ticker::Instance();
  vell::UIThread::Instance();
  while (!Ticker::Instance()->waiting())
    Pause();
  delete app;
  return 0;
}
