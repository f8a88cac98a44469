// The simulator's memory over a long capture loop: every iteration orders a capture of all
// 48 desks and fetches the 48 documents; the counters show the simulator's resident set
// after the first round and after the last, so a leak or an unbounded cache shows as
// growth. Figures only, no assertion.
//
//   <build>/benchmarks/pilot_sim_capture_benchmark
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <thrift/transport/TSocket.h>

#include "PilotServiceV2.h"
#include "bounded_protocol.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"

namespace {

namespace wire = pilot_types_v2;

constexpr int kDesks = 48;

// Resident set of a process in KiB, or -1 when no VmRSS line can be read. For "VmRSS:    5120 kB",
// substr(6) drops the label, and stol skips the blanks and stops at the unit, giving 5120.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  }
  return -1;
}

wire::Request Header() {
  wire::Request request;
  request.id = "00000000000000000000000000000000";
  return request;
}

// Orders one capture of every desk and returns once as many documents have come back, so rounds do
// not overlap. The round number keeps ids distinct: desk 7 in round 2 is item "desk-07", task
// "2-7", capture "capture-2".
void CaptureAllDesks(pilot_v2::PilotServiceV2Client* client, int round) {
  wire::CaptureDocumentsRequest order;
  for (int desk = 1; desk <= kDesks; ++desk) {
    wire::CaptureDocumentRequest task;
    task.item_id = (desk < 10 ? "desk-0" : "desk-") + std::to_string(desk);
    task.task_id = std::to_string(round) + "-" + std::to_string(desk);
    task.capture_id = "capture-" + std::to_string(round);
    order.tasks.push_back(task);
  }
  wire::Result accepted;
  client->CaptureDocuments(accepted, Header(), order);
  size_t received = 0;
  while (received < kDesks) {
    wire::DocumentResult documents;
    client->GetCapturedDocument(documents, Header());
    received += documents.documents.size();
    // Pauses only after an empty reply; while documents are coming, the next poll follows at once.
    if (documents.documents.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void BM_CaptureLoop(benchmark::State& state) {
  vell_test::PilotSimProcess::Options options;
  // Timings of 1 ms keep simulated waiting a small part of each round.
  options.scenario_json = R"({"seats": 48, "timings": {"queue_ms": 1, "capture_ms": 1}})";
  vell_test::PilotSimProcess sim(options);
  std::string error;
  if (!sim.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto socket = vell::protocol::MakeSocket("127.0.0.1", sim.port());
  socket->setRecvTimeout(10000);
  auto protocol = vell::protocol::MakeBoundedProtocol(socket);
  pilot_v2::PilotServiceV2Client client(protocol);
  protocol->getTransport()->open();

  int round = 0;
  // Runs outside the timed loop, so memory that the first capture allocates belongs to the
  // baseline and does not show as growth.
  CaptureAllDesks(&client, round++);
  const long first_round_kib = ResidentKiB(sim.pid());
  for (auto _ : state)
    CaptureAllDesks(&client, round++);
  const long last_round_kib = ResidentKiB(sim.pid());
  state.counters["rss_first_round_kib"] = static_cast<double>(first_round_kib);
  state.counters["rss_last_round_kib"] = static_cast<double>(last_round_kib);
  // Counts the warm-up round too: 200 iterations make 201 rounds and 9648 documents, while the
  // items processed cover the timed 9600.
  state.counters["documents"] = static_cast<double>(round) * kDesks;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDesks);
  sim.Stop();
}
// A fixed iteration count keeps the growth figure comparable between runs, as it depends on the
// number of rounds.
BENCHMARK(BM_CaptureLoop)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vell_test::IsolateProcess();
  // The final 0 leaves a value already in the environment untouched.
  setenv("VELL_BIN_DIR", VELL_DEFAULT_BIN_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vell_test::FinishIsolation(false);
  return 0;
}
