/*
 * Drives one demo run from start to teardown and turns each outcome into an exit code. Run() opens
 * the output folder, initializes the client, connects, reads the layout, then either idles or
 * captures in rounds. The client's callbacks find the session through g_session and leave
 * documents and failed tasks in queues under documents_mutex_. CaptureAll() empties those queues,
 * matches them to the tasks it ordered and saves the pages.
 */
#include "demo_session.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/guid.h"
#include "stop_signal.h"

namespace pilot_demo {
namespace {

constexpr char kServiceHost[] = "127.0.0.1";
constexpr int kLayoutWaitMs = 5000;
// Covers a whole capture round, repeated orders included; ordering a desk again does not extend
// it.
constexpr auto kCaptureTimeout = std::chrono::seconds(120);
// How often one desk is ordered again after its task ended without a document.
constexpr int kMaxOrdersPerDesk = 5;
// The idle time before eco mode, in 100-ns units: 45 minutes, longer than any demo run.
constexpr int64_t kEcoIdleThreshold = 27000000000LL;

// Set by the constructor and cleared by the destructor. The callbacks are static and have no other
// way to the session, so those that use it check for null first.
DemoSession* g_session = nullptr;
// Shared by standard output and standard error, so lines printed by callbacks and by Run() do not
// mix.
std::mutex g_print_mutex;

void PrintLogLine(const std::string& line, int&) {
  std::lock_guard<std::mutex> lock(g_print_mutex);
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string JoinQrTexts(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts)
    joined += (joined.empty() ? "" : "|") + text;
  return joined;
}

}  // namespace

DemoSession::DemoSession(DemoOptions options) : options_(std::move(options)) {
  g_session = this;
}

DemoSession::~DemoSession() {
  g_session = nullptr;
}

void DemoSession::Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_print_mutex);
  std::printf("%s\n", line.c_str());
  // Flushed for each line, so progress shows at once even when the output goes to a pipe or a
  // file.
  std::fflush(stdout);
}

void DemoSession::OnDocuments(const std::vector<pilot::SDocumentInfo>* documents) {
  if (!g_session || !documents)
    return;
  {
    // Appends rather than replaces, since several calls may come before CaptureAll() next empties
    // the queue.
    std::lock_guard<std::mutex> lock(g_session->documents_mutex_);
    g_session->documents_.insert(g_session->documents_.end(), documents->begin(), documents->end());
  }
  g_session->documents_arrived_.notify_all();
}

void DemoSession::OnCaptureStatus(const std::vector<pilot::CaptureStatusData>* statuses) {
  if (!g_session || !statuses)
    return;
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(g_session->documents_mutex_);
    for (const pilot::CaptureStatusData& status : *statuses) {
      if (status.status == pilot::kCaptureStatusFinishedWithoutDocument) {
        g_session->failed_tasks_.push_back(status.task_id);
        failed = true;
      }
    }
  }
  // Other statuses add nothing to the queue, so the waiting loop is woken only when a task has
  // failed.
  if (failed)
    g_session->documents_arrived_.notify_all();
}

void DemoSession::OnCommandKey(const pilot::ECommandKey* key) {
  if (key)
    Print("key: F" + std::to_string(static_cast<int>(*key)));
}

void DemoSession::OnDevices(const std::vector<pilot::Device>* devices) {
  if (g_session && devices)
    g_session->device_count_ = static_cast<int>(devices->size());
}

void DemoSession::OnVideoFrame(const pilot::IpcFrame* frame) {
  if (g_session && frame)
    ++g_session->frames_;
}

int DemoSession::Run() {
  std::string error;
  // Comes before anything touches the client, so this early return has nothing to tear down.
  if (!saver_.Open(options_.output_dir, &error)) {
    std::fprintf(stderr, "pilot-demo: %s\n", error.c_str());
    return kExitOutputFailed;
  }
  pilot::SetLogForwarder(options_.verbose ? &PrintLogLine : nullptr);
  // A service we start listens where we will connect; the library passes its environment on.
  setenv("PENDRAKEL_VELL_SIM_PORT", std::to_string(options_.port).c_str(), 1);

  pilot::Pilot* client = pilot::Pilot::GetInstance();
  pilot::NotifyCallbacks callbacks;
  callbacks.on_documents = &DemoSession::OnDocuments;
  callbacks.on_capture_status = &DemoSession::OnCaptureStatus;
  callbacks.on_command_key = &DemoSession::OnCommandKey;
  callbacks.on_devices = &DemoSession::OnDevices;
  callbacks.on_video_frame = &DemoSession::OnVideoFrame;
  // Set before Initialize(), so that notifications sent while the service starts are not missed.
  client->SetCallbacks(callbacks);

  int result = kExitOk;
  // Ctrl-C while the service's notify channel is awaited: Uninitialize ends that wait.
  StopSignal::SetHook([client] { client->Uninitialize(); });
  const pilot::Error started = client->Initialize(options_.service_dir, options_.attach, "");
  // Removed as soon as Initialize() returns. From here on an interrupt is noticed by polling
  // StopSignal, and the teardown below is left to call Uninitialize().
  StopSignal::SetHook(nullptr);
  // Tested before the error code, so a start cut short by Ctrl-C ends as interrupted and not as a
  // service failure.
  if (StopSignal::Requested()) {
    result = kExitInterrupted;
  } else if (started != pilot::kErrorOk) {
    std::fprintf(stderr, "pilot-demo: cannot %s the device service (error %d)\n",
                 options_.attach ? "attach to" : "start", static_cast<int>(started));
    result = kExitServiceFailed;
  } else {
    // The count is -1 until a device list arrives; that prints as 0.
    Print("devices: " + std::to_string(std::max(0, device_count_.load())));
    result = Connect(client);
  }

  if (result == kExitOk) {
    pilot::Layout layout;
    const pilot::Error got = client->GetLayout(pilot::LayoutParam(), &layout, kLayoutWaitMs);
    if (got != pilot::kErrorOk) {
      std::fprintf(stderr, "pilot-demo: no layout from the device service (error %d)\n",
                   static_cast<int>(got));
      result = kExitConnectFailed;
    } else {
      Print("layout: " + std::to_string(layout.items.size()) + " items " +
            std::to_string(layout.width) + "x" + std::to_string(layout.height));
      // Numbers every layout item from 1, not just the desks: for desk, other item, desk, the
      // desks get 1 and 3. SaveDocument() uses 0 for an item that is not in the layout.
      for (size_t i = 0; i < layout.items.size(); ++i)
        seat_index_[layout.items[i].id] = static_cast<int>(i) + 1;
      const auto started_at = std::chrono::steady_clock::now();
      const auto until = started_at + std::chrono::seconds(options_.duration_s);
      if (options_.captures == 0)
        result = StayIdle(until);
      // Goes on while either the count or the time asks for more. With 2 captures and 0 seconds it
      // runs rounds 1 and 2; with 1 capture and 60 seconds it starts new rounds until 60 seconds
      // have passed, and the last one may run past that.
      for (int number = 1; result == kExitOk && options_.captures > 0; ++number) {
        result = CaptureAll(client, layout, number);
        const bool more_runs = number < options_.captures;
        const bool more_time = std::chrono::steady_clock::now() < until;
        if (!more_runs && !more_time)
          break;
      }
    }
  }

  // Reached by every outcome after the output folder was opened, failed starts and interrupts
  // included.
  client->Disconnect();
  client->Uninitialize();
  pilot::Pilot::DestroyInstance();
  pilot::SetLogForwarder(nullptr);
  if (result == kExitOk)
    Print("done");
  return result;
}

// Tries again until the connection stands, the deadline passes, Ctrl-C arrives or the service
// gives an answer that another try would not change.
int DemoSession::Connect(pilot::Pilot* client) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options_.connect_timeout_s);
  pilot::Error error = pilot::kErrorFailed;
  while (!StopSignal::Requested() && std::chrono::steady_clock::now() < deadline) {
    pilot::ServerInfo info;
    error = client->Connect(pilot::kDeviceModeDesk, pilot::ClientVersion{1, 0, 0}, "pilot-demo",
                            kServiceHost, options_.port, &info, 1000, kEcoIdleThreshold);
    if (error == pilot::kErrorOk)
      return kExitOk;
    // A version mismatch or a refused login is final, so the rest of the timeout is not spent on
    // it.
    if (error == pilot::kErrorIncompatibleVersion || error == pilot::kErrorLoginRefused)
      break;
    StopSignal::WaitFor(std::chrono::milliseconds(500));
  }
  if (StopSignal::Requested())
    return kExitInterrupted;
  std::fprintf(stderr, "pilot-demo: cannot connect to the device service at %s:%u (error %d)\n",
               kServiceHost, static_cast<unsigned>(options_.port), static_cast<int>(error));
  return kExitConnectFailed;
}

// Prints the frames counted since the last print: 120 before and 150 now gives 30. The next time
// moves on by exactly one second from the previous due time, so a late call does not shift the
// schedule.
void DemoSession::PrintFrameRate(std::chrono::steady_clock::time_point* next, long* frames_before) {
  if (std::chrono::steady_clock::now() < *next)
    return;
  const long frames_now = frames_.load();
  Print("frames: " + std::to_string(frames_now - *frames_before) + "/s");
  *frames_before = frames_now;
  *next += std::chrono::seconds(1);
}

int DemoSession::StayIdle(std::chrono::steady_clock::time_point until) {
  Print("idle for " + std::to_string(options_.duration_s) + " s");
  auto next_rate = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  long frames_before = frames_.load();
  while (std::chrono::steady_clock::now() < until) {
    // Serves as both the pause and the Ctrl-C check.
    if (StopSignal::WaitFor(std::chrono::milliseconds(100)))
      return kExitInterrupted;
    PrintFrameRate(&next_rate, &frames_before);
  }
  return kExitOk;
}

namespace {

pilot::CaptureDocumentTask NewTask(const std::string& item_id) {
  pilot::CaptureDocumentTask task;
  task.item_id = item_id;
  // Four characters of prefix and at most 28 of the GUID keep the id within 32 characters.
  task.task_id = "HTP_" + vell::platform::NewGuidString().substr(0, 28);
  return task;
}

}  // namespace

// Orders one task per desk and follows each until its document arrives. A desk waits in `pending`
// under its current task id, moves to `missing` when that task fails, and returns to `pending`
// under a new id once ordered again.
int DemoSession::CaptureAll(pilot::Pilot* client, const pilot::Layout& layout, int capture_number) {
  std::vector<pilot::CaptureDocumentTask> tasks;
  // Task id -> desk of every page still missing.
  std::map<std::string, std::string> pending;
  std::map<std::string, int> orders;  // desk -> how often ordered
  for (const pilot::LayoutItem& item : layout.items) {
    if (item.type != pilot::kItemTypeDesk)
      continue;
    tasks.push_back(NewTask(item.id));
    pending[tasks.back().task_id] = item.id;
    orders[item.id] = 1;
  }
  {
    // Drops what an earlier round left behind. This must come before the order, or a document that
    // arrives quickly would be thrown away with it.
    std::lock_guard<std::mutex> lock(documents_mutex_);
    documents_.clear();
    failed_tasks_.clear();
  }
  const size_t total = tasks.size();
  const pilot::CaptureDocumentsResult ordered = client->CaptureDocuments("", tasks, nullptr);
  if (ordered.error != pilot::kErrorOk) {
    std::fprintf(stderr, "pilot-demo: the capture was refused (error %d)\n",
                 static_cast<int>(ordered.error));
    return kExitDocumentsMissing;
  }
  const std::string& id = ordered.capture_id;
  Print("capture " + id + ": 0/" + std::to_string(total));

  size_t received = 0;
  bool saved_all = true;
  // Desks whose task ended without a document, to be ordered again once the service answers.
  std::vector<std::string> missing;
  const auto deadline = std::chrono::steady_clock::now() + kCaptureTimeout;
  auto next_rate = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  long frames_before = frames_.load();
  // `pending` can be empty while failed desks still wait for the client to reconnect, so both are
  // checked.
  while ((!pending.empty() || !missing.empty()) && std::chrono::steady_clock::now() < deadline) {
    if (StopSignal::Requested())
      return kExitInterrupted;
    std::vector<pilot::SDocumentInfo> arrived;
    std::vector<std::string> failed;
    {
      std::unique_lock<std::mutex> lock(documents_mutex_);
      // The short limit lets the loop look at Ctrl-C, the connection and the frame rate even when
      // nothing arrives.
      documents_arrived_.wait_for(lock, std::chrono::milliseconds(100),
                                  [this] { return !documents_.empty() || !failed_tasks_.empty(); });
      // Swapping empties the queues under the lock; the slow saving then runs without it and does
      // not hold up the callbacks.
      arrived.swap(documents_);
      failed.swap(failed_tasks_);
    }
    for (const pilot::SDocumentInfo& document : arrived) {
      // Each task id counts once. A second document for it, or one for a task already given up,
      // finds no entry and is not saved.
      if (pending.erase(document.task_id) == 0) {
        Print("warning: unexpected document for task " + document.task_id);
        continue;
      }
      // SaveDocument() stands on the left of && so that it still runs after an earlier page has
      // failed.
      saved_all = SaveDocument(document, capture_number) && saved_all;
      Print("capture " + id + ": " + std::to_string(++received) + "/" + std::to_string(total));
    }
    for (const std::string& task_id : failed) {
      const auto task = pending.find(task_id);
      // Documents are handled first, so a task that has both a document and a failure in the same
      // pass counts as delivered.
      if (task == pending.end())
        continue;
      // The first order counts as 1, so a desk is ordered again at most four times. After the
      // fifth failure it is in neither collection, and the round ends short of its total.
      if (orders[task->second] < kMaxOrdersPerDesk)
        missing.push_back(task->second);
      pending.erase(task);
    }
    // The client accepts a new order once it is connected again.
    if (!missing.empty() && client->IsConnected()) {
      std::vector<pilot::CaptureDocumentTask> again;
      for (const std::string& item_id : missing)
        again.push_back(NewTask(item_id));
      const pilot::CaptureDocumentsResult reordered = client->CaptureDocuments("", again, nullptr);
      // When the order is refused, `missing` and the counts stay as they are, and the next pass
      // tries again.
      if (reordered.error == pilot::kErrorOk) {
        Print("capture " + id + ": ordering " + std::to_string(again.size()) +
              " missing desks again");
        // Documents for the new ids may already be queued, but they are read only in the next
        // pass, when `pending` knows the ids.
        for (const pilot::CaptureDocumentTask& task : again) {
          pending[task.task_id] = task.item_id;
          ++orders[task.item_id];
        }
        missing.clear();
      }
    }
    PrintFrameRate(&next_rate, &frames_before);
  }
  // A failed save decides the exit code even when documents are missing too.
  if (!saved_all) {
    std::fprintf(stderr, "pilot-demo: capture %s: not every page could be saved in %s\n",
                 id.c_str(), saver_.folder().c_str());
    return kExitOutputFailed;
  }
  if (received < total) {
    std::fprintf(stderr, "pilot-demo: capture %s: only %zu of %zu documents arrived\n", id.c_str(),
                 received, total);
    client->StopCaptureAll();
    return kExitDocumentsMissing;
  }
  return kExitOk;
}

// Saves every page even after one fails, and reports the failure at the end.
bool DemoSession::SaveDocument(const pilot::SDocumentInfo& document, int capture_number) {
  bool saved = true;
  const auto seat = seat_index_.find(document.item_id);
  const int seat_index = seat == seat_index_.end() ? 0 : seat->second;
  int page_number = 0;
  for (const pilot::SDocumentPage& page : document.pages) {
    std::vector<std::string> texts;
    for (const pilot::QRCode& code : page.qrcodes)
      texts.push_back(code.text);
    // These codes belong to the document, not to one page, so each of its pages gets them after
    // its own.
    for (const pilot::QRCode& code : document.outside_qrcodes)
      texts.push_back(code.text);
    // The page number rises before each save, so a failed page keeps its number and later ones do
    // not move up.
    const std::string path = saver_.Save(document.item_id, seat_index, capture_number,
                                         ++page_number, page.image_data, texts);
    if (path.empty()) {
      Print("warning: cannot save the page of " + document.item_id);
      saved = false;
    } else {
      Print("saved " + path + " qr=\"" + JoinQrTexts(texts) + "\"");
    }
  }
  return saved;
}

}  // namespace pilot_demo
