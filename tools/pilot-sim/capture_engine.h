// The captures of the classroom. Every task of an order is queued (status 2, its place in
// the order as queue index) for the scenario's queue_ms, then capturing (status 1) for
// capture_ms, the desks working side by side; then its document is ready and the task
// leaves the status list (the wire has no "done" status, and an idle report would finish
// a task without its document). Each ready document is handed out exactly once, however
// many connections ask at the same time.
//
// Time is read from the steady clock whenever a reply is built, so no thread of its own
// runs. Pages come from the PageRenderer (rendered once per desk); the documents a reply
// carries are built outside the lock. Memory is bounded: at most kMaxTasks tasks wait or
// lie ready, at most kMaxVariants document variants wait. Thread-safe.
#ifndef TOOLS_PILOT_SIM_CAPTURE_ENGINE_H_
#define TOOLS_PILOT_SIM_CAPTURE_ENGINE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "pilot_types_v2_types.h"
#include "scenario.h"

namespace pilot_sim {

class PageRenderer;

class CaptureEngine {
 public:
  static constexpr size_t kMaxTasks = 4096;
  static constexpr size_t kMaxDocumentsPerReply = 4;
  static constexpr size_t kMaxVariants = 256;
  static constexpr int kMaxExtraDocuments = 16;
  // The pixel format code of a JPEG page.
  static constexpr int32_t kPixelFormatJpeg = 4;

  // Changes to the next documents handed out, one document each, in the order given.
  enum class Variant {
    kNoPages,      // a document without pages
    kEmptyImage,   // one page with no image bytes
    kNoCaptureId,  // the capture id left empty
    kUnknownTask,  // a task id that was never ordered
  };

  // One task of an order, its item already resolved to the desk's seat.
  struct Task {
    std::string item_id;
    int seat = 0;
    std::string task_id;
    std::string capture_id;
  };

  struct Counts {
    size_t queued = 0;
    size_t capturing = 0;
    size_t ready = 0;
    size_t variants = 0;
    int extra_documents = 0;
    bool gesture_enabled = false;
    bool marking = false;
  };

  CaptureEngine(const Scenario& scenario, PageRenderer* pages);
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // Queues the tasks of one order. False, with nothing queued, when they would pass
  // kMaxTasks.
  bool Capture(const std::vector<Task>& tasks);
  // A capture that a gesture at the desk started; false while capture by gesture is off
  // (or kMaxTasks wait). Its status and document carry an empty capture id; an empty task
  // id becomes "gesture-N". The task id used goes to `task_id`.
  bool Gesture(const Task& task, std::string* task_id);
  // Forgets every task, the ready documents included.
  void StopAll();

  void SetGestureEnabled(bool enabled);
  void SetMarkParameters(const pilot_types_v2::MarkDocumentParameters& parameters);
  void ClearMarkParameters();

  // The tasks still queued or capturing, in order.
  std::vector<pilot_types_v2::CaptureStatusData> Status();
  // Up to kMaxDocumentsPerReply ready documents (plus extra documents when asked for);
  // empty when none is ready.
  std::vector<pilot_types_v2::Document> TakeDocuments();

  bool AddVariant(Variant variant);
  // The next reply also carries `count` documents that nobody ordered (1 to
  // kMaxExtraDocuments), whether or not another is ready.
  bool AddExtraDocuments(int count);
  void ClearVariants();

  Counts GetCounts();

  // The JPEG bytes that a document of `seat` (0-based) carries; false for a seat without a
  // page.
  bool PageBytes(int seat, std::string* bytes);

 private:
  using Clock = std::chrono::steady_clock;

  struct Pending {
    Task task;
    int queue_index = 0;
    Clock::time_point capture_at;
    Clock::time_point ready_at;
  };
  struct Outgoing {
    Task task;
    bool has_variant = false;
    Variant variant = Variant::kNoPages;
  };

  bool QueueLocked(const std::vector<Task>& tasks);
  // Moves the tasks whose capture ended to the ready list.
  void AdvanceLocked(Clock::time_point now);
  pilot_types_v2::Document BuildDocument(const Outgoing& outgoing, int unknown_number);

  const std::chrono::milliseconds queue_time_;
  const std::chrono::milliseconds capture_time_;
  PageRenderer* const pages_;

  std::mutex mutex_;
  std::deque<Pending> pending_;
  std::deque<Task> ready_;
  std::deque<Variant> variants_;
  int extra_documents_ = 0;
  int documents_made_ = 0;  // numbers the unknown and extra task ids
  int gestures_ = 0;        // numbers the gesture task ids
  Task last_task_;          // what the extra documents imitate
  bool gesture_enabled_ = false;
  bool marking_ = false;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CAPTURE_ENGINE_H_
