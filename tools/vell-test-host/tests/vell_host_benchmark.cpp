// The capture of a whole class as a host sees it: the time from vell_capture_items_start to
// the last document callback of the test host (mode 0, the library linked), beside the same
// capture through the console demo (the client alone) and the floor that the simulator's
// timeline and the client's document poll set. Each round is a fresh process of each; the
// first round of each only warms up (the simulator renders and caches the pages). Prints,
// asserts nothing. Uses port 7749: run it where no test holds that port (or through
// scripts/in-own-namespace.sh).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/benchmark_stats.h"
#include "support/child_process_util.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDesks = 48;
constexpr int kQueueMs = 100;
constexpr int kCaptureMs = 300;
// The client's document poll: four workers, every 200 ms, up to four documents a reply.
constexpr int kPollIntervalMs = 200;
constexpr int kDocumentWorkers = 4;
constexpr int kDocumentsPerReply = 4;
// The library's page writes: four input/output workers, each pausing 100 ms after a task; a
// document reaches the host once its page is written.
constexpr int kPageWorkers = 4;
constexpr int kPageWorkerPauseMs = 100;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vell_host_benchmark: %s\n", what.c_str());
  std::exit(1);
}

// One host run: vell_init, the whole class captured, vell_uninit; its measured time.
double HostRound(int round) {
  const std::string stem = vell_test::IsolationRoot() + "/host-" + std::to_string(round);
  const vell_test::ChildRun run =
      vell_test::RunChild({vell_test::BinDir() + "/vell-test-host", "--result=" + stem + ".json",
                           "--log=" + stem + ".log", "--mode=0", "--", "--standalone"});
  std::string text;
  vell_test::ReadWhole(stem + ".json", &text);
  const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  if (run.exit_code != 0 || !result.contains("capture_to_last_document_ms"))
    Fail("the test host failed:\n" + run.output);
  return result["capture_to_last_document_ms"].toDouble();
}

// One console demo run attached to the simulator: from its "capture ID: 0/48" line to its
// "capture ID: 48/48" line, stamped as they arrive.
double DemoRound(int round) {
  std::mutex mutex;
  Clock::time_point started{}, finished{};
  const std::string total = "/" + std::to_string(kDesks);
  const vell_test::ChildRun run = vell_test::RunChild(
      {vell_test::BinDir() + "/pilot-demo", "--attach", "--captures=1",
       "--output=" + vell_test::IsolationRoot() + "/demo-" + std::to_string(round)},
      {}, [&](const std::string& line) {
        const Clock::time_point now = Clock::now();
        if (line.rfind("capture ", 0) != 0)
          return;
        std::lock_guard<std::mutex> lock(mutex);
        if (line.find(": 0" + total) != std::string::npos)
          started = now;
        else if (line.find(": " + std::to_string(kDesks) + total) != std::string::npos)
          finished = now;
      });
  if (run.exit_code != 0 || started == Clock::time_point{} || finished == Clock::time_point{})
    Fail("the console demo failed:\n" + run.output);
  return std::chrono::duration<double, std::milli>(finished - started).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  vell_test::IsolateProcess();
  setenv("VELL_BIN_DIR", VELL_DEFAULT_BIN_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  vell_test::PilotSimProcess::Options options;
  options.fixed_port = true;
  options.scenario_json = R"({"seats": 48, "timings": {"queue_ms": )" + std::to_string(kQueueMs) +
                          R"(, "capture_ms": )" + std::to_string(kCaptureMs) + "}}";
  vell_test::PilotSimProcess sim(options);
  if (!sim.Start())
    Fail("the simulator did not start");

  std::vector<double> host_ms, demo_ms;
  for (int round = 0; round <= rounds; ++round) {
    const double host = HostRound(round);
    const double demo = DemoRound(round);
    if (round == 0)
      continue;  // warm-up
    host_ms.push_back(host);
    demo_ms.push_back(demo);
  }

  // Every desk captures side by side, so every document is ready queue + capture after the
  // order; the last one comes at the first poll at or after that, plus one interval for each
  // further poll round of workers x documents per reply.
  const int ready_ms = kQueueMs + kCaptureMs;
  const int first_poll_ms = (ready_ms + kPollIntervalMs - 1) / kPollIntervalMs * kPollIntervalMs;
  const int poll_rounds = (kDesks + kDocumentWorkers * kDocumentsPerReply - 1) /
                          (kDocumentWorkers * kDocumentsPerReply);
  const int floor_ms = first_poll_ms + (poll_rounds - 1) * kPollIntervalMs;
  // Through the library the page writes bound the delivery: from the ready time on, each
  // worker writes a page every pause.
  const int writes_per_worker = (kDesks + kPageWorkers - 1) / kPageWorkers;
  const int library_floor_ms = ready_ms + (writes_per_worker - 1) * kPageWorkerPauseMs;
  const double host_median = vell_test::Median(host_ms);
  const double demo_median = vell_test::Median(demo_ms);
  std::printf(
      "[capture-to-last-callback] %d desks, queue %d ms + capture %d ms, %d rounds "
      "(after one warm-up each)\n",
      kDesks, kQueueMs, kCaptureMs, rounds);
  std::printf("  floor (timeline + %d poll rounds)  : %7d ms\n", poll_rounds, floor_ms);
  std::printf("  floor of the library's page writes: %7d ms   (%d pages a worker, %d ms apart)\n",
              library_floor_ms, writes_per_worker, kPageWorkerPauseMs);
  std::printf(
      "  test host through vell_* (median) : %7.1f ms   ratio to floor %.3f, to the "
      "page-write floor %.3f\n",
      host_median, host_median / floor_ms, host_median / library_floor_ms);
  std::printf("  console demo, client only (median): %7.1f ms   ratio to floor %.3f\n", demo_median,
              demo_median / floor_ms);
  std::printf("  ratio host/demo: %.3f\n", host_median / demo_median);
  std::fflush(stdout);
  vell_test::FinishIsolation(false);
  return 0;
}
