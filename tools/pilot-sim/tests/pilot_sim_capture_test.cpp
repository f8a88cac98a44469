// Captures as the library meets them: the status timeline of every task, each document
// handed out once to concurrent pollers, real JPEG pages whose QR codes say what the
// scenario says, stop-all, capture by gesture and the document variants.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "page_reader.h"
#include "page_renderer.h"
#include "scenario.h"
#include "sim_client.h"
#include "support/pilot_sim_helper.h"

namespace pilot_sim_test {
namespace {

namespace wire = pilot_types_v2;
using vell_test::PilotSimProcess;

constexpr int kDesks = 48;
// An upper bound for polling loops, not an expected duration; a passing test leaves them as soon
// as its documents are in.
constexpr int kHangGuardMs = 60000;
// zbar reports the code's corners; ours are the symbol's own, so allow a module or two.
constexpr int kCornerTolerance = 14;

// Two digits at least, so desk 7 is "desk-07".
std::string DeskId(int desk) {
  char text[16];
  std::snprintf(text, sizeof(text), "desk-%02d", desk);
  return text;
}

// Desks 1 to 48 get "1001" to "1048", the same ids that ClassroomOptions() writes into the
// scenario.
std::string StudentId(int desk) {
  return std::to_string(1000 + desk);
}

// A scenario of 48 seats with the given delays. The ids are joined by hand as "1001","1002",...
// with no comma before the first, to keep the JSON valid.
PilotSimProcess::Options ClassroomOptions(int queue_ms, int capture_ms) {
  std::string ids;
  for (int desk = 1; desk <= kDesks; ++desk)
    ids += std::string(desk == 1 ? "" : ",") + "\"" + StudentId(desk) + "\"";
  PilotSimProcess::Options options;
  options.scenario_json =
      "{\"seats\": 48, \"timings\": {\"queue_ms\": " + std::to_string(queue_ms) +
      ", \"capture_ms\": " + std::to_string(capture_ms) + "}, \"student_ids\": [" + ids + "]}";
  return options;
}

// Both ends are included. Task ids depend on the desk alone, so two orders for the same desk
// differ only in their capture id.
wire::CaptureDocumentsRequest Order(const std::string& capture_id, int first, int last) {
  wire::CaptureDocumentsRequest order;
  for (int desk = first; desk <= last; ++desk) {
    wire::CaptureDocumentRequest task;
    task.item_id = DeskId(desk);
    task.task_id = "task-" + std::to_string(desk);
    task.capture_id = capture_id;
    order.tasks.push_back(task);
  }
  return order;
}

// Returns the service's own result code; the tests below expect 1 for an accepted order.
int Capture(SimClient& control, const wire::CaptureDocumentsRequest& order) {
  wire::Result result;
  control->CaptureDocuments(result, MakeRequest(), order);
  return result.error;
}

// A single poll. It consumes what it returns, so a caller that drops the result loses those
// documents.
wire::DocumentResult TakeDocuments(SimClient& client) {
  wire::DocumentResult result;
  client->GetCapturedDocument(result, MakeRequest());
  return result;
}

// Polls until `count` documents arrived (or the hang guard ends), like a document worker.
std::vector<wire::Document> CollectDocuments(SimClient& client, size_t count) {
  std::vector<wire::Document> documents;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
  // The count is checked between replies: one reply may carry the total past `count`, and the
  // deadline may leave it short. Callers therefore assert the size before they index.
  while (documents.size() < count && std::chrono::steady_clock::now() < deadline) {
    wire::DocumentResult result = TakeDocuments(client);
    for (wire::Document& document : result.documents)
      documents.push_back(std::move(document));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return documents;
}

// Compares each axis separately and accepts any reported corner. With a tolerance of 14, a corner
// found at (100, 100) matches (114, 86) but not (115, 100).
bool NearCorner(const FoundCode& found, const wire::Point& point) {
  for (const auto& corner : found.corners) {
    if (std::abs(corner.first - point.x) <= kCornerTolerance &&
        std::abs(corner.second - point.y) <= kCornerTolerance) {
      return true;
    }
  }
  return false;
}

// The reply's code must be on the page: same text, corners where the reader found them.
void ExpectCodeOnPage(const wire::QRCode& code, const ReadPage& page, const std::string& where) {
  const FoundCode* found = nullptr;
  for (const FoundCode& candidate : page.codes) {
    if (candidate.text == code.text)
      found = &candidate;
  }
  // A failed ASSERT leaves only this helper, not the test that called it; here it also guards the
  // dereference of `found` below.
  ASSERT_NE(found, nullptr) << where << ": no code \"" << code.text << "\" on the page";
  ASSERT_EQ(code.polygon.size(), 4u) << where;
  for (const wire::Point& point : code.polygon)
    EXPECT_TRUE(NearCorner(*found, point)) << where << ": corner " << point.x << "," << point.y;
  EXPECT_EQ(code.find_pattern.size(), 3u) << where;
}

TEST(PilotSimCapture, EveryDeskOnceToFourConcurrentPollersWithReadablePages) {
  // Phases of 300 ms are long against the 20 ms status polls, so both the queued and the capturing
  // state can be observed.
  PilotSimProcess sim(ClassroomOptions(300, 300));
  ASSERT_TRUE(sim.Start());
  // Each thread talks through a client of its own, as a Thrift client must not be shared between
  // threads; these two stay on the main thread.
  SimClient control(sim.port());
  SimClient command(sim.port());
  ASSERT_EQ(Capture(control, Order("capture-1", 1, kDesks)), 1);

  std::mutex mutex;
  std::map<std::string, wire::Document> documents;  // by task id
  int duplicates = 0;
  std::atomic<bool> done{false};
  std::vector<std::thread> pollers;
  for (int worker = 0; worker < 4; ++worker) {
    pollers.emplace_back([&] {
      SimClient document(sim.port());
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
      while (!done && std::chrono::steady_clock::now() < deadline) {
        wire::DocumentResult result = TakeDocuments(document);
        // Taken after the call returns, so the pollers' requests really overlap and the lock
        // covers just the shared map and counter.
        std::lock_guard<std::mutex> lock(mutex);
        // Code 3 goes with an empty list and 1 with at least one document.
        EXPECT_EQ(result.result.error, result.documents.empty() ? 3 : 1);
        for (wire::Document& received : result.documents) {
          // The key is copied before the document is moved, because a pair builds its first member
          // first. A task id already in the map makes emplace report false, which counts as a
          // duplicate.
          if (!documents.emplace(received.task_id, std::move(received)).second)
            ++duplicates;
        }
        if (documents.size() >= static_cast<size_t>(kDesks))
          done = true;
      }
    });
  }

  std::set<int> statuses_seen;
  std::set<int> queue_indexes_seen;
  bool status_after_document = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    // This snapshot must come before the status request. A task in it had its document delivered
    // already, so finding it in the later status is a real error; taken afterwards, a document
    // arriving between the two calls would fail the test wrongly.
    std::set<std::string> received;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (const auto& entry : documents)
        received.insert(entry.first);
    }
    wire::CaptureStatusResult status;
    command->GetCaptureStatus(status, MakeRequest());
    for (const wire::CaptureStatusData& entry : status.item_capture_status) {
      statuses_seen.insert(entry.status);
      if (entry.status == wire::CaptureStatus::CAPTURE_STATUS_QUEUE)
        queue_indexes_seen.insert(entry.queue_index);
      status_after_document = status_after_document || received.count(entry.task_id) > 0;
      EXPECT_EQ(entry.capture_id, "capture-1");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Once the pollers are joined, `documents` and `duplicates` can be read without the lock.
  for (std::thread& poller : pollers)
    poller.join();

  EXPECT_EQ(duplicates, 0);
  ASSERT_EQ(documents.size(), static_cast<size_t>(kDesks));
  EXPECT_EQ(statuses_seen, (std::set<int>{1, 2})) << "queued, then capturing; never idle";
  EXPECT_GT(queue_indexes_seen.size(), 1u);
  EXPECT_FALSE(status_after_document) << "a task leaves the list once its document is ready";
  wire::CaptureStatusResult final_status;
  command->GetCaptureStatus(final_status, MakeRequest());
  EXPECT_TRUE(final_status.item_capture_status.empty());
  EXPECT_EQ(TakeDocuments(command).result.error, 3) << "every document went out once";

  for (int desk = 1; desk <= kDesks; ++desk) {
    SCOPED_TRACE(DeskId(desk));
    // Throws when the task id is missing, which fails the test instead of comparing against an
    // empty document.
    const wire::Document& document = documents.at("task-" + std::to_string(desk));
    EXPECT_EQ(document.item_id, DeskId(desk));
    EXPECT_EQ(document.capture_id, "capture-1");
    ASSERT_TRUE(document.__isset.document_datas);
    ASSERT_EQ(document.document_datas.size(), 1u);
    const wire::DocumentData& data = document.document_datas[0];
    EXPECT_EQ(data.pixel_format, 4);
    const ReadPage page = ReadJpegPage(data.image_data);
    ASSERT_TRUE(page.decoded);
    EXPECT_EQ(page.width, data.width);
    EXPECT_EQ(page.height, data.height);
    // Height over width must lie between about 1.404 and 1.424, whatever resolution the page has.
    EXPECT_NEAR(static_cast<double>(page.height) / page.width, std::sqrt(2.0), 0.01) << "A4";

    // For desk 7 the page code reads "7&1&studentId=1007" and the outside code "studentId=1007".
    const std::string page_text = std::to_string(desk) + "&1&studentId=" + StudentId(desk);
    const std::string outside_text = "studentId=" + StudentId(desk);
    ASSERT_EQ(data.qrcodes.size(), 1u);
    EXPECT_EQ(data.qrcodes[0].text, page_text);
    ASSERT_EQ(document.outside_document_qrcodes.size(), 1u);
    EXPECT_EQ(document.outside_document_qrcodes[0].text, outside_text);
    // The reply lists the two codes in different fields, yet both are drawn in the same image.
    ASSERT_EQ(page.codes.size(), 2u) << "the reader finds both codes on the page";
    ExpectCodeOnPage(data.qrcodes[0], page, "page code");
    ExpectCodeOnPage(document.outside_document_qrcodes[0], page, "outside code");
  }
  EXPECT_NE(documents.at("task-1").document_datas[0].image_data,
            documents.at("task-2").document_datas[0].image_data)
      << "each desk has its own page";
}

TEST(PilotSimCapture, RefusedOrdersStopAllAndCaptureByGesture) {
  PilotSimProcess sim(ClassroomOptions(50, 50));
  ASSERT_TRUE(sim.Start());
  SimClient control(sim.port());

  wire::CaptureDocumentsRequest unknown = Order("capture-x", 1, 2);
  // The first task stays valid, so the refusal shows that one bad item is enough to reject the
  // order.
  unknown.tasks[1].item_id = "desk-99";
  EXPECT_EQ(Capture(control, unknown), 2) << "an unknown item refuses the whole order";
  ASSERT_TRUE(sim.Do("status CaptureDocuments 5"));
  EXPECT_EQ(Capture(control, Order("capture-y", 1, 2)), 5);
  ASSERT_TRUE(sim.Do("reset-faults"));
  // Longer than the 50 ms queue and 50 ms capture of a task, so wrongly started work would have
  // had time to produce a document.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(TakeDocuments(control).result.error, 3) << "refused orders start nothing";

  ASSERT_EQ(Capture(control, Order("capture-1", 1, 3)), 1);
  wire::Result stopped;
  control->StopCaptureAll(stopped, MakeRequest());
  EXPECT_EQ(stopped.error, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  wire::CaptureStatusResult status;
  control->GetCaptureStatus(status, MakeRequest());
  EXPECT_TRUE(status.item_capture_status.empty());
  EXPECT_EQ(TakeDocuments(control).result.error, 3) << "stopped tasks leave no documents";

  // A status override on GetCapturedDocument hands nothing out; the document waits.
  ASSERT_EQ(Capture(control, Order("capture-2", 4, 4)), 1);
  // Lets the document become ready first; otherwise the override would be tested with nothing to
  // hold back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(sim.Do("status GetCapturedDocument 9"));
  EXPECT_EQ(TakeDocuments(control).result.error, 9);
  ASSERT_TRUE(sim.Do("status GetCapturedDocument clear"));
  std::vector<wire::Document> later = CollectDocuments(control, 1);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].task_id, "task-4");

  // rfind(text, 0) == 0 is a "starts with" check, used here so that the wording after "error" may
  // vary.
  EXPECT_EQ(sim.Command("gesture desk-02").rfind("error", 0), 0u) << "gestures are off";
  wire::EnableCaptureDocumentByGestureRequest enable;
  control->EnableCaptureDocumentByGesture(stopped, MakeRequest(), enable);
  EXPECT_EQ(stopped.error, 1);
  // A task id given with the command is used as it is. The next gesture has none and gets
  // "gesture-2", so the number counts the first gesture as well.
  EXPECT_EQ(sim.Command("gesture desk-02 client-task-7"), "ok client-task-7");
  EXPECT_EQ(sim.Command("gesture desk-03"), "ok gesture-2");
  EXPECT_EQ(sim.Command("gesture desk-77").rfind("error unknown item", 0), 0u);
  std::vector<wire::Document> gestures = CollectDocuments(control, 2);
  ASSERT_EQ(gestures.size(), 2u);
  EXPECT_EQ(gestures[0].item_id, "desk-02");
  EXPECT_EQ(gestures[0].task_id, "client-task-7");
  EXPECT_EQ(gestures[0].capture_id, "") << "the client files it under its current capture";
  control->DisableCaptureDocumentByGesture(stopped, MakeRequest());
  EXPECT_EQ(sim.Command("gesture desk-02").rfind("error", 0), 0u);

  std::vector<std::string> lines;
  wire::MarkDocumentParameters marking;
  // The parameters are observed through the "captures" control command, whose single line reports
  // whether marking is set.
  marking.type = wire::MarkType::MARK_TYPE_STANDARD_ANSWER_SHEET;
  control->SetMarkDocumentParameters(stopped, MakeRequest(), marking);
  ASSERT_EQ(sim.Command("captures", &lines), "ok");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"marking\":true"), std::string::npos) << lines[0];
  control->ClearMarkDocumentParameters(stopped, MakeRequest());
  // Emptied so that the line from the first call cannot stand in for the second answer.
  lines.clear();
  ASSERT_EQ(sim.Command("captures", &lines), "ok");
  EXPECT_NE(lines.at(0).find("\"marking\":false"), std::string::npos) << lines[0];
}

TEST(PilotSimCapture, DocumentVariantsChangeTheNextDocuments) {
  PilotSimProcess sim(ClassroomOptions(20, 20));
  ASSERT_TRUE(sim.Start());
  SimClient control(sim.port());
  // The variants wait in a queue and are used one per document in the order given: desks 1 to 4
  // take one each, and desk 5 gets an ordinary document.
  for (const char* variant : {"no-pages", "empty-image", "no-capture-id", "unknown-task"})
    ASSERT_TRUE(sim.Do(std::string("document ") + variant)) << variant;
  ASSERT_EQ(Capture(control, Order("capture-1", 1, 5)), 1);
  std::vector<wire::Document> documents = CollectDocuments(control, 5);
  ASSERT_EQ(documents.size(), 5u);

  EXPECT_TRUE(documents[0].document_datas.empty()) << "no pages";
  ASSERT_EQ(documents[1].document_datas.size(), 1u);
  EXPECT_TRUE(documents[1].document_datas[0].image_data.empty()) << "empty image bytes";
  EXPECT_EQ(documents[2].capture_id, "");
  // The task id survives although the capture id is blank, and it confirms that the third variant
  // met the third desk.
  EXPECT_EQ(documents[2].task_id, "task-3");
  // Only the prefix is compared; the rest of the id is left to the simulator.
  EXPECT_EQ(documents[3].task_id.rfind("unknown-task-", 0), 0u) << documents[3].task_id;
  EXPECT_EQ(documents[3].capture_id, "capture-1");
  ASSERT_EQ(documents[4].document_datas.size(), 1u) << "variants are used up";
  EXPECT_FALSE(documents[4].document_datas[0].image_data.empty());

  // No order is open here, so the three documents come from the command alone and arrive in one
  // reply.
  ASSERT_TRUE(sim.Do("document extra 3"));
  wire::DocumentResult extra = TakeDocuments(control);
  EXPECT_EQ(extra.result.error, 1);
  ASSERT_EQ(extra.documents.size(), 3u) << "more documents than were ordered";
  std::set<std::string> task_ids;
  for (const wire::Document& document : extra.documents)
    task_ids.insert(document.task_id);
  // Three entries in a set mean that the extra documents carry distinct task ids.
  EXPECT_EQ(task_ids.size(), 3u);
  EXPECT_EQ(TakeDocuments(control).result.error, 3);

  // Leaves a variant waiting and resets before any capture can use it, so desk 6 must come back
  // with its page.
  ASSERT_TRUE(sim.Do("document no-pages"));
  ASSERT_TRUE(sim.Do("reset-faults"));
  ASSERT_EQ(Capture(control, Order("capture-2", 6, 6)), 1);
  documents = CollectDocuments(control, 1);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].document_datas.size(), 1u) << "reset-faults drops waiting variants";
  // Missing, unknown, surplus and out-of-range arguments; "document extra" took 3 above but must
  // refuse 0 and 17.
  for (const char* refused :
       {"document", "document pages", "document extra 0", "document extra 17", "gesture",
        "captures now", "page", "page desk-99", "page desk-01 x"}) {
    EXPECT_EQ(sim.Command(refused).rfind("error", 0), 0u) << refused;
  }
}

// A page padded to a larger size still decodes to the same picture and codes.
TEST(PilotSimCapture, PaddedPagesStayReadable) {
  // Drives the renderer directly, without a simulator process. `plain` is constructed before
  // page_bytes is raised, so the two differ only in the requested size.
  pilot_sim::Scenario scenario = pilot_sim::Scenario::Default();
  pilot_sim::PageRenderer plain(scenario);
  scenario.page_bytes = 3000000;
  pilot_sim::PageRenderer padded(scenario);
  for (int seat : {0, 47}) {
    const std::shared_ptr<const pilot_sim::RenderedPage> small = plain.Page(seat);
    const std::shared_ptr<const pilot_sim::RenderedPage> large = padded.Page(seat);
    ASSERT_TRUE(small && large);
    EXPECT_LT(small->jpeg.size(), 1000000u);
    EXPECT_GE(large->jpeg.size(), 3000000u);
    // Padding may overshoot by a few bytes: 3000000 to 3000007 are accepted.
    EXPECT_LT(large->jpeg.size(), 3000000u + 8);
    const ReadPage read_small = ReadJpegPage(small->jpeg);
    const ReadPage read_large = ReadJpegPage(large->jpeg);
    ASSERT_TRUE(read_large.decoded);
    EXPECT_EQ(read_large.width, read_small.width);
    EXPECT_EQ(read_large.height, read_small.height);
    // Has to be an ASSERT, since the loop indexes both lists by the same position.
    ASSERT_EQ(read_large.codes.size(), read_small.codes.size());
    for (size_t i = 0; i < read_large.codes.size(); ++i)
      EXPECT_EQ(read_large.codes[i].text, read_small.codes[i].text);
  }
}

}  // namespace
}  // namespace pilot_sim_test
