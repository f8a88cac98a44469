// One run of the console demo on pilot::Pilot: start or attach to the device service,
// connect, print the devices and the layout, capture every desk (as often as asked), save
// each page, disconnect.
//
// The client's callback entries are plain functions; they reach the one session through a
// process-wide pointer and only hand data over (queue, counters, printed lines), so no
// callback ever calls back into the client. Run() is called once, from the main thread.
#ifndef TOOLS_PILOT_DEMO_DEMO_SESSION_H_
#define TOOLS_PILOT_DEMO_DEMO_SESSION_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "demo_options.h"
#include "page_saver.h"
#include "pilot.h"

namespace pilot_demo {

// Exit codes of the demo.
enum DemoExit {
  kExitOk = 0,
  kExitUsage = 2,
  kExitServiceFailed = 3,
  kExitConnectFailed = 4,
  kExitDocumentsMissing = 5,
  kExitOutputFailed = 6,
  kExitInterrupted = 130,
};

class DemoSession {
 public:
  explicit DemoSession(DemoOptions options);
  ~DemoSession();
  DemoSession(const DemoSession&) = delete;
  DemoSession& operator=(const DemoSession&) = delete;

  int Run();

 private:
  static void OnDocuments(const std::vector<pilot::SDocumentInfo>* documents);
  static void OnCaptureStatus(const std::vector<pilot::CaptureStatusData>* statuses);
  static void OnCommandKey(const pilot::ECommandKey* key);
  static void OnDevices(const std::vector<pilot::Device>* devices);
  static void OnVideoFrame(const pilot::IpcFrame* frame);
  static void Print(const std::string& line);

  int Connect(pilot::Pilot* client);
  int CaptureAll(pilot::Pilot* client, const pilot::Layout& layout, int capture_number);
  // Connected and idle until `until` (or Ctrl-C), printing the frame rate every second.
  int StayIdle(std::chrono::steady_clock::time_point until);
  // False when a page could not be written.
  bool SaveDocument(const pilot::SDocumentInfo& document, int capture_number);
  // Prints the frame rate once a second has passed since the last time.
  void PrintFrameRate(std::chrono::steady_clock::time_point* next, long* frames_before);

  DemoOptions options_;
  PageSaver saver_;
  std::map<std::string, int> seat_index_;  // item id -> position in the layout

  std::mutex documents_mutex_;
  std::condition_variable documents_arrived_;
  std::vector<pilot::SDocumentInfo> documents_;
  // Tasks the client reported finished without a document (a capture cut by a restart of the
  // service); their desks are ordered again.
  std::vector<std::string> failed_tasks_;
  std::atomic<int> device_count_{-1};
  std::atomic<long> frames_{0};
};

}  // namespace pilot_demo

#endif  // TOOLS_PILOT_DEMO_DEMO_SESSION_H_
