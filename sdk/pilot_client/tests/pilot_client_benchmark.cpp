// The device service client against the simulator, each figure beside a baseline measured in
// the same run: a facade call against a bare generated-client call, one document poll step
// fetching a 3 MB page against a plain loopback copy of the same bytes, the CPU time of an
// idle client before and after it connects, and the capture-to-callback time of 48 desks
// against the floor that the simulator's timeline and the poll intervals set. Figures only,
// no assertion. The facade exists once per process, so every part runs in a child process of
// its own (the program runs itself with the part's name); the parts that start the service
// through the facade use port 7749, so nothing else may hold it meanwhile.
//
//   <build>/benchmarks/pilot_client_benchmark [part] [seconds]
//   parts: facade-call, document-poll, idle-cpu, capture-48 (all, one after another, if none)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <thrift/transport/TSocket.h>

#include "PilotServiceV2.h"
#include "bounded_protocol.h"
#include "capture_tasks_manager.h"
#include "client/ZClient.h"
#include "client/ZClientManager.h"
#include "notify_center.h"
#include "pilot.h"
#include "support/child_process_util.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"
#include "thread/ZGetDocThreads.h"
#include "util/thrift_utils.h"

namespace {

namespace wire = pilot_types_v2;
using Clock = std::chrono::steady_clock;

constexpr char kHost[] = "127.0.0.1";
constexpr uint16_t kServicePort = 7749;
constexpr int kDesks = 48;
// The facade's poll intervals and its four document workers (pilot.cpp, ZGetDocThreads).
constexpr int kDocumentPollIntervalMs = 200;
// Taken from the worker class itself, so the poll floor worked out in Capture48 follows the real
// worker count.
constexpr int kDocumentWorkers = pilot::ZGetDocThreads::kWorkerCount;
// What one GetCapturedDocument reply carries at most (the simulator's rule).
constexpr int kDocumentsPerReply = 4;
// Requested from the simulator through the scenario. The loopback copy is sized from the page that
// actually arrives, so both sides move the same number of bytes even if the two sizes differ.
constexpr int kPageBytes = 3000000;
// Bounds every wait, so a fault shows as a message instead of a stuck run.
constexpr int kWaitGuardMs = 60000;

// Leaves through std::exit from any depth, so destructors of locals in the calling part do not
// run. The non-zero status is what tells a parent process that the part failed.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "pilot_client_benchmark: %s\n", what.c_str());
  std::exit(1);
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Works on its own copy, so the caller's samples keep their order. An even count gives the upper
// of the two middle values: 30 samples yield the 16th smallest (index 15), 5 samples the third. No
// samples give 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Tests the condition before the clock, so one that already holds returns true without sleeping,
// and one that comes true during the last sleep still counts. The 1 ms sleep limits how finely a
// caller can see the change; the condition runs on the calling thread.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = kWaitGuardMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Pads to two digits for 1 to 48: desk 7 gives "desk-07" and desk 48 gives "desk-48".
std::string DeskId(int desk) {
  return (desk < 10 ? "desk-0" : "desk-") + std::to_string(desk);
}

void UseScenario(const std::string& json) {
  const std::string path = vell_test::IsolationRoot() + "/scenario.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is published.
  std::ofstream(path) << json;
  setenv("PENDRAKEL_VELL_SIM_SCENARIO", path.c_str(), 1);
}

// Starts the service through the facade and connects, as a host does.
pilot::Pilot* StartFacade(const std::string& scenario_json, bool connect) {
  // Must come before Initialize: a process started there inherits the environment as it stands at
  // that moment.
  UseScenario(scenario_json);
  pilot::Pilot* pilot = pilot::Pilot::GetInstance();
  if (!pilot || pilot->Initialize(vell_test::BinDir() + "/pilot", false, "") != pilot::kErrorOk)
    Fail("the facade cannot start the service");
  if (connect &&
      pilot->Connect(pilot::kDeviceModeDesk, {1, 0, 0}, "{}", kHost, kServicePort, nullptr, 3000,
                     pilot::ZClientManager::kDefaultEcoIdleThreshold) != pilot::kErrorOk) {
    Fail("the facade cannot connect");
  }
  return pilot;
}

// A generated client on a connection of its own.
struct BareClient {
  // The receive timeout is set before the connection opens, so a silent service ends a call after
  // 10 s. A failed open is reported by a Thrift exception, not by a return value.
  BareClient(const std::string& host, int port) {
    auto socket = vell::protocol::MakeSocket(host, port);
    socket->setRecvTimeout(10000);
    protocol = vell::protocol::MakeBoundedProtocol(socket);
    protocol->getTransport()->open();
    client = std::make_unique<pilot_v2::PilotServiceV2Client>(protocol);
  }
  // Shared with the generated client below, which reads and writes through this same protocol
  // object and so needs it for as long as calls are made.
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
  std::unique_ptr<pilot_v2::PilotServiceV2Client> client;
};

// RUSAGE_SELF sums user and system time over all threads of this process and leaves out child
// processes, so the service's own time is not mixed into the client figure.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// User plus system time of another process, from /proc/PID/stat.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or parentheses, so the last
  // ')' is the only reliable place to start splitting at spaces.
  const size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos)
    return 0;
  // Fields after the name start at 3 (state); utime and stime are fields 14 and 15.
  std::vector<std::string> fields;
  // Skips the ')' and the space after it, landing on the state field.
  size_t at = end_of_name + 2;
  while (at < text.size() && fields.size() < 13) {
    const size_t space = text.find(' ', at);
    // With no further space, the length wraps to a huge value and substr cuts it at the end of the
    // text, so the last field is still taken whole.
    fields.push_back(text.substr(at, space - at));
    at = space == std::string::npos ? text.size() : space + 1;
  }
  // A process that is gone leaves an empty or short text and counts as 0 seconds.
  if (fields.size() < 13)
    return 0;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  // Index 0 holds field 3, so indexes 11 and 12 are fields 14 and 15. At 100 ticks per second, 150
  // user and 50 system ticks give 2.0 s.
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// Returns -1 when the simulator does not answer or names no pid. No /proc entry matches -1, so
// ProcessCpuSeconds then yields 0.
pid_t ServicePid(vell_test::PilotSimProcess* sim) {
  std::vector<std::string> lines;
  if (sim->Command("info", &lines) != "ok" || lines.empty())
    return -1;
  const size_t at = lines[0].find("\"pid\":");
  // The searched key is 6 characters long, so the number starts 6 past the match; atoi stops at
  // the first character that is not a digit.
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::atoi(lines[0].c_str() + at + 6));
}

// --- facade-call ----------------------------------------------------------------------------

void FacadeCall() {
  constexpr int kCalls = 2000;
  constexpr int kRounds = 5;
  pilot::Pilot* pilot = StartFacade(R"({"seats": 48})", true);
  BareClient bare(kHost, kServicePort);
  std::vector<double> facade_us, bare_us;
  // Both kinds of call run in every round, so a slow drift of the machine's load or clock speed
  // touches both medians alike.
  for (int round = 0; round < kRounds; ++round) {
    pilot::DeviceMode mode = pilot::kDeviceModeUnknown;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      if (pilot->GetDeviceMode(&mode) != pilot::kErrorOk)
        Fail("GetDeviceMode through the facade failed");
    }
    // Milliseconds for the whole batch become microseconds per call: a batch of 100 ms over 2000
    // calls gives 50 us.
    facade_us.push_back(Milliseconds(Clock::now() - start) * 1000 / kCalls);
    start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      // A fresh reply and a fresh request are built for each call, so their construction is part
      // of the bare figure.
      wire::DeviceModeResult reply;
      bare.client->GetDeviceMode(reply, pilot::MakeRequest(""));
      // On the wire an error value of 1 means success, unlike the facade calls, which are compared
      // with kErrorOk.
      if (reply.result.error != 1)
        Fail("GetDeviceMode on the bare client failed");
    }
    bare_us.push_back(Milliseconds(Clock::now() - start) * 1000 / kCalls);
  }
  const double facade = Median(facade_us);
  const double plain = Median(bare_us);
  std::printf("[facade-call] GetDeviceMode, %d calls per round, %d rounds, alternating\n", kCalls,
              kRounds);
  std::printf("  pilot::Pilot (its control connection)   : %8.1f us/call (median)\n", facade);
  std::printf("  PilotServiceV2Client (own connection)   : %8.1f us/call (median)\n", plain);
  std::printf("  ratio facade/bare: %.3f\n", facade / plain);
  pilot::Pilot::DestroyInstance();
}

// --- document-poll --------------------------------------------------------------------------

// Runs exactly one poll step of the document poll on the caller's thread.
class DocumentPollStep : public pilot::ZGetDocThreads {
 public:
  using ZGetDocThreads::ZGetDocThreads;
  // Makes the inherited work function callable from outside, so a step can be timed without the
  // poll interval around it.
  void Step() { DoWork(); }
};

// Holds the size of the page seen last, not a sum. DocumentPoll reads it after the warm-up to size
// the loopback copy.
std::atomic<long long> g_page_bytes{0};
// Runs up over the whole part and is never reset, so the expected value grows by one with each
// poll step.
std::atomic<int> g_documents{0};

// Registered as a plain function pointer, which is why its results go to globals. DocumentPoll
// checks the count right after Step returns, so it relies on the delivery having happened by then.
void CountDocuments(const std::vector<pilot::SDocumentInfo>* documents) {
  for (const pilot::SDocumentInfo& document : *documents) {
    for (const pilot::SDocumentPage& page : document.pages)
      g_page_bytes = static_cast<long long>(page.image_data.size());
  }
  g_documents += static_cast<int>(documents->size());
}

// Gives -1 when the command fails or the key is absent. That never equals the 1 that order_one
// waits for, so a failed query is simply tried again until the wait guard expires.
int ReadyDocuments(vell_test::PilotSimProcess* sim) {
  std::vector<std::string> lines;
  if (sim->Command("captures", &lines) != "ok" || lines.empty())
    return -1;
  const size_t at = lines[0].find("\"ready\":");
  return at == std::string::npos ? -1 : std::atoi(lines[0].c_str() + at + 8);
}

// A loopback TCP peer that answers every 1-byte request with `bytes` bytes.
class LoopbackCopy {
 public:
  explicit LoopbackCopy(size_t bytes) : data_(bytes, 'x') {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the kernel picks a free one at bind. getsockname writes it
    // back into the same address, which the client socket then connects to.
    socklen_t length = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      Fail("cannot listen on loopback");
    }
    // Started only once the socket listens and all members are constructed. The client may connect
    // before accept runs, because the listen queue holds the connection.
    server_ = std::thread([this] {
      const int peer = accept(listener_, nullptr, nullptr);
      char request = 0;
      // Waits for the next request byte; when the client side shuts down, recv returns 0 and the
      // thread ends.
      while (peer >= 0 && recv(peer, &request, 1, MSG_WAITALL) == 1) {
        size_t sent = 0;
        while (sent < data_.size()) {
          // One send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a closed
          // connection into an error result instead of a SIGPIPE that would kill the process.
          const ssize_t n = send(peer, data_.data() + sent, data_.size() - sent, MSG_NOSIGNAL);
          if (n <= 0)
            break;
          sent += static_cast<size_t>(n);
        }
      }
      if (peer >= 0)
        close(peer);
    });
    client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Turns Nagle's algorithm off, so the one-byte request cannot be held back and add delay to
    // the measured copy.
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (connect(client_, reinterpret_cast<sockaddr*>(&address), length) != 0)
      Fail("cannot connect on loopback");
    // Allocates and writes the whole buffer up front, which keeps allocation and first-touch page
    // faults out of the timed fetches.
    buffer_.assign(bytes, 0);
  }
  ~LoopbackCopy() {
    // The shutdown must precede the join, since it is what wakes the server thread from recv. The
    // listener is closed last, after the thread that uses it has ended.
    shutdown(client_, SHUT_RDWR);
    close(client_);
    server_.join();
    close(listener_);
  }
  // One request and its whole answer into the preallocated buffer.
  void Fetch() {
    const char request = 1;
    if (send(client_, &request, 1, MSG_NOSIGNAL) != 1)
      Fail("loopback request failed");
    size_t got = 0;
    // TCP delivers the answer in pieces of any size, so reading goes on until the full count is
    // in. A leftover byte would be taken as part of the next answer.
    while (got < buffer_.size()) {
      const ssize_t n = recv(client_, buffer_.data() + got, buffer_.size() - got, 0);
      if (n <= 0)
        Fail("loopback copy stopped short");
      got += static_cast<size_t>(n);
    }
  }

 private:
  std::string data_;
  std::vector<char> buffer_;
  int listener_ = -1;
  int client_ = -1;
  std::thread server_;
};

void DocumentPoll() {
  constexpr int kRounds = 30;
  vell_test::PilotSimProcess::Options options;
  options.scenario_json = R"({"seats": 48, "timings": {"queue_ms": 0, "capture_ms": 0},
                              "page_bytes": )" +
                          std::to_string(kPageBytes) + "}";
  vell_test::PilotSimProcess sim(options);
  std::string error;
  if (!sim.Start(&error))
    Fail("cannot start the simulator: " + error);
  // A separate connection that places every order and also makes the bare fetches, while the poll
  // step uses the document connection below.
  BareClient control(kHost, sim.port());
  pilot::ConnectParam param;
  param.host = kHost;
  param.port = static_cast<uint16_t>(sim.port());
  std::shared_ptr<pilot::ZClient> document = pilot::ZClient::Create(false);
  if (!document->Connect(param))
    Fail("the document connection cannot connect");
  pilot::NotifyCallbacks callbacks;
  callbacks.on_documents = &CountDocuments;
  // No facade is created in this part, so the callback is registered with the notify center
  // directly. It has to be in place before the first step, whose delivery is checked.
  pilot::ZNotifyCenter::Instance()->SetCallbacks(callbacks);
  DocumentPollStep step("benchmark", document);

  // One task per step, so that every step fetches exactly one page.
  auto order_one = [&](int round) {
    wire::CaptureDocumentsRequest order;
    wire::CaptureDocumentRequest task;
    task.item_id = DeskId(1);
    task.task_id = "task-" + std::to_string(round);
    task.capture_id = "capture";
    order.tasks.push_back(task);
    wire::Result accepted;
    control.client->CaptureDocuments(accepted, pilot::MakeRequest(""), order);
    // Waiting for exactly one ready document keeps the simulator's capture time out of the
    // timings. It also requires that the previous document was already fetched, since a leftover
    // would make the count 2.
    if (accepted.error != 1 || !WaitFor([&] { return ReadyDocuments(&sim) == 1; }))
      Fail("the simulator has no document ready");
  };
  order_one(-1);  // renders and caches the page
  step.Step();
  if (g_documents.load() != 1)
    Fail("the warm-up step fetched no document");
  // Read only after the warm-up delivery, because until then the value is 0.
  const size_t page_bytes = static_cast<size_t>(g_page_bytes.load());
  LoopbackCopy copy(page_bytes);
  // An untimed first fetch, matching the warm-up that the poll step had.
  copy.Fetch();

  std::vector<double> step_ms, bare_ms, copy_ms;
  for (int round = 0; round < kRounds; ++round) {
    // Every order needs its own task id: round 3 uses task-6 for the poll step and task-7 for the
    // bare fetch, and the warm-up used -1.
    order_one(2 * round);
    Clock::time_point start = Clock::now();
    step.Step();
    step_ms.push_back(Milliseconds(Clock::now() - start));
    // The warm-up already counted one document, so round 0 must end at 2 and round 29 at 31. The
    // bare fetches bypass the callback and do not raise this count.
    if (g_documents.load() != round + 2)
      Fail("a poll step fetched no document");
    // The step has taken the previous document, so the bare client needs a new one. The order
    // stays outside the timed span.
    order_one(2 * round + 1);
    start = Clock::now();
    wire::DocumentResult fetched;
    // Receives and decodes the reply into the wire types only; what the poll step takes beyond
    // this is its conversion and hand-over.
    control.client->GetCapturedDocument(fetched, pilot::MakeRequest(""));
    bare_ms.push_back(Milliseconds(Clock::now() - start));
    if (fetched.documents.size() != 1)
      Fail("the bare client fetched no document");
    start = Clock::now();
    copy.Fetch();
    copy_ms.push_back(Milliseconds(Clock::now() - start));
  }
  document->Disconnect();
  const double poll = Median(step_ms);
  const double bare = Median(bare_ms);
  const double plain = Median(copy_ms);
  std::printf("[document-poll] one GetCapturedDocument step, one page of %zu bytes, %d rounds\n",
              page_bytes, kRounds);
  std::printf("  ZGetDocThreads step (fetch, convert, hand to the hub) : %7.2f ms (median)\n",
              poll);
  std::printf("  bare PilotServiceV2Client GetCapturedDocument        : %7.2f ms (median)\n", bare);
  std::printf("  plain loopback TCP copy of the same bytes             : %7.2f ms (median)\n",
              plain);
  std::printf("  ratio step/copy: %.2f   step/bare: %.2f   bare/copy: %.2f\n", poll / plain,
              poll / bare, bare / plain);
  sim.Stop();
}

// --- idle-cpu -------------------------------------------------------------------------------

void IdleCpu(int seconds) {
  pilot::Pilot* pilot = StartFacade(R"({"seats": 48})", false);
  vell_test::PilotSimProcess sim;  // the facade's simulator, through its control socket
  const pid_t service = ServicePid(&sim);
  // Samples both processes around one sleep and scales to a minute: 0.05 s of CPU over a 10 s
  // window becomes 0.3. The measuring thread sleeps meanwhile, so the client figure comes from the
  // background threads.
  auto measure = [&](double* client, double* simulator) {
    const double client_start = CpuSeconds();
    const double service_start = ProcessCpuSeconds(service);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    *client = (CpuSeconds() - client_start) * 60 / seconds;
    *simulator = (ProcessCpuSeconds(service) - service_start) * 60 / seconds;
  };
  double initialized = 0, initialized_sim = 0, connected = 0, connected_sim = 0;
  // The unconnected state is measured first, because the connection stays open from the Connect
  // below until the instance is destroyed.
  measure(&initialized, &initialized_sim);
  if (pilot->Connect(pilot::kDeviceModeDesk, {1, 0, 0}, "{}", kHost, kServicePort, nullptr, 3000,
                     pilot::ZClientManager::kDefaultEcoIdleThreshold) != pilot::kErrorOk) {
    Fail("the facade cannot connect");
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // past the connect's own work
  measure(&connected, &connected_sim);
  std::printf("[idle-cpu] CPU seconds per minute, measured over %d s each and scaled by %.1f\n",
              seconds, 60.0 / seconds);
  std::printf("  initialized, not connected (notify channel)  : client %6.3f  service %6.3f\n",
              initialized, initialized_sim);
  std::printf(
      "  connected, idle (polls, Ping, 640x360 frames at 10/s): client %6.3f  service "
      "%6.3f\n",
      connected, connected_sim);
  // A client that used no measurable CPU before connecting prints a ratio of 0 instead of dividing
  // by zero.
  std::printf("  ratio connected/initialized (client): %.1f\n",
              initialized > 0 ? connected / initialized : 0.0);
  pilot::Pilot::DestroyInstance();
}

// --- capture-48 -----------------------------------------------------------------------------

std::mutex g_arrivals_mutex;
// Guarded by the mutex above, as are the task ids. Arrivals are cleared every round, while the ids
// are kept, so a document repeated in a later round is still noticed.
std::vector<Clock::time_point> g_arrivals;
std::set<std::string> g_task_ids;
std::atomic<int> g_duplicates{0};

void RecordDocuments(const std::vector<pilot::SDocumentInfo>* documents) {
  // Taken before the lock, so waiting for the mutex does not lengthen the measured time. All
  // documents handed over in one call share this time.
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(g_arrivals_mutex);
  for (const pilot::SDocumentInfo& document : *documents) {
    if (!g_task_ids.insert(document.task_id).second)
      ++g_duplicates;
    g_arrivals.push_back(now);
  }
}

void Capture48() {
  constexpr int kRounds = 10;
  constexpr int kQueueMs = 100;
  constexpr int kCaptureMs = 300;
  pilot::Pilot* pilot =
      StartFacade(R"({"seats": 48, "timings": {"queue_ms": )" + std::to_string(kQueueMs) +
                      R"(, "capture_ms": )" + std::to_string(kCaptureMs) + "}}",
                  true);
  pilot::NotifyCallbacks callbacks;
  callbacks.on_documents = &RecordDocuments;
  // Set before the first order, so no document of round 0 can arrive unrecorded.
  pilot->SetCallbacks(callbacks);
  std::vector<pilot::CaptureDocumentTask> tasks;
  for (int desk = 1; desk <= kDesks; ++desk) {
    pilot::CaptureDocumentTask task;
    task.item_id = DeskId(desk);
    tasks.push_back(task);
  }

  std::vector<double> first_ms, last_ms;
  // Runs from 0 to kRounds inclusive: 11 captures, of which the last 10 are recorded.
  for (int round = 0; round <= kRounds; ++round) {
    {
      std::lock_guard<std::mutex> lock(g_arrivals_mutex);
      g_arrivals.clear();
    }
    // The round number makes ids unique across the run, as the duplicate count needs: round 3 uses
    // "3-1" to "3-48". The desks in the tasks stay the same.
    for (int desk = 0; desk < kDesks; ++desk)
      tasks[static_cast<size_t>(desk)].task_id =
          std::to_string(round) + "-" + std::to_string(desk + 1);
    // Started before the order is placed, so the time of the CaptureDocuments call itself is
    // included in both latencies.
    const Clock::time_point start = Clock::now();
    const pilot::CaptureDocumentsResult result =
        pilot->CaptureDocuments("capture-" + std::to_string(round), tasks, {});
    if (result.error != pilot::kErrorOk)
      Fail("the capture was refused");
    // Two conditions end a round: 48 arrivals, then the task manager reporting every task
    // finished. The second keeps the next round from ordering while tasks of this one are still
    // open.
    if (!WaitFor([] {
          std::lock_guard<std::mutex> lock(g_arrivals_mutex);
          return g_arrivals.size() >= static_cast<size_t>(kDesks);
        }) ||
        !WaitFor(
            [] { return pilot::CaptureTasksManager::Instance()->IsAllCaptureTasksFinished(); }))
      Fail("the capture did not finish");
    // Taken again because each check released it, and callbacks write the same vector. It is freed
    // at the end of the iteration, also by the continue, before the next round clears the list.
    std::lock_guard<std::mutex> lock(g_arrivals_mutex);
    if (round == 0)
      continue;  // warm-up: renders and caches the 48 pages
    first_ms.push_back(
        Milliseconds(*std::min_element(g_arrivals.begin(), g_arrivals.end()) - start));
    last_ms.push_back(
        Milliseconds(*std::max_element(g_arrivals.begin(), g_arrivals.end()) - start));
  }
  // All desks capture side by side: every document is ready queue + capture after the order.
  // The four workers wake with the order and poll every interval; one poll round takes up to
  // workers x per-reply documents, so the last document comes at the first poll at or after
  // the ready time plus one interval for each further round.
  const int ready_ms = kQueueMs + kCaptureMs;
  // Rounds up to a whole poll interval: 400 ms is already a multiple of 200 and stays 400, while a
  // ready time of 450 would give 600.
  const int first_poll_ms =
      (ready_ms + kDocumentPollIntervalMs - 1) / kDocumentPollIntervalMs * kDocumentPollIntervalMs;
  // Division rounded up: with 4 workers and 4 documents per reply, one round takes 16, so 48 desks
  // need 3 rounds.
  const int poll_rounds = (kDesks + kDocumentWorkers * kDocumentsPerReply - 1) /
                          (kDocumentWorkers * kDocumentsPerReply);
  // The first round is already in first_poll_ms, so only the further ones add an interval: 400 + 2
  // x 200 = 800 ms.
  const int floor_ms = first_poll_ms + (poll_rounds - 1) * kDocumentPollIntervalMs;
  std::printf(
      "[capture-48] 48 desks, queue %d ms + capture %d ms, document poll every %d ms by %d "
      "workers, %d rounds\n",
      kQueueMs, kCaptureMs, kDocumentPollIntervalMs, kDocumentWorkers, kRounds);
  std::printf("  timeline floor (documents ready)          : %5d ms\n", ready_ms);
  std::printf("  poll floor, first document                : %5d ms   measured %7.1f ms (median)\n",
              first_poll_ms, Median(first_ms));
  std::printf(
      "  poll floor, last document (%d poll rounds) : %5d ms   measured %7.1f ms (median)\n",
      poll_rounds, floor_ms, Median(last_ms));
  std::printf("  ratio last/floor: %.3f   documents delivered twice: %d\n",
              Median(last_ms) / floor_ms, g_duplicates.load());
  pilot::Pilot::DestroyInstance();
}

// --- runner ---------------------------------------------------------------------------------

int RunPart(const std::string& part, int seconds) {
  // Comes before any part runs, since UseScenario writes its file below the isolation root.
  vell_test::IsolateProcess();
  // The final 0 keeps a value already in the environment, so a caller can point the run at other
  // binaries.
  setenv("VELL_BIN_DIR", VELL_DEFAULT_BIN_DIR, 0);
  if (part == "facade-call")
    FacadeCall();
  else if (part == "document-poll")
    DocumentPoll();
  else if (part == "idle-cpu")
    IdleCpu(seconds);
  else if (part == "capture-48")
    Capture48();
  else
    Fail("unknown part " + part);
  // Pushes the figures out before the isolation is wound up, so they do not depend on a later
  // flush at exit.
  std::fflush(stdout);
  vell_test::FinishIsolation(false);
  return 0;
}

// A failed part is reported and counted but does not stop the ones after it; the exit status is 1
// if at least one failed. Every child gets the seconds argument, though only idle-cpu uses it.
int RunAll(const std::string& seconds) {
  int failures = 0;
  for (const char* part : {"facade-call", "document-poll", "idle-cpu", "capture-48"}) {
    // /proc/self/exe names the running program itself, whatever path or working directory it was
    // started from.
    if (!vell_test::RunSelf("/proc/self/exe", {part, seconds})) {
      std::fprintf(stderr, "part %s failed\n", part);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is not a number into 0, which is raised to 1, so IdleCpu never divides by
  // zero. Without the argument the window is 10 s.
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  // Naming "all" explicitly allows a duration for the full run, since the seconds are only read
  // from the second argument.
  if (argc > 1 && std::strcmp(argv[1], "all") != 0)
    return RunPart(argv[1], seconds);
  return RunAll(std::to_string(seconds));
}
