// The events to the host against the simulator: the seat layout's Layouted from its layout
// thread, and a capture whose Started comes from the request worker and whose documents come
// from the intake on the client's document poll thread. The host sees them on the callback
// thread, the capture's tasks before its documents.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/meta_types.h"
#include "host_event_tasks.h"
#include "support/classroom_fixture.h"
#include "support/pilot_sim_helper.h"
#include "tests/host_events_test_util.h"
#include "vell_ui_thread.h"
#include "view/base/capture_document_manager.h"
#include "view/base/document/document_data_center.h"
#include "view/base/item_layout_manager.h"

namespace vell_test {
namespace {

using vell::VellUIThread;

// The link is left empty here so that each test can bring the simulator to the state it needs
// before the host starts to listen.
class HostEventsServiceTest : public ::testing::Test {
 protected:
  // Signals that cross threads queued need their argument types known to Qt's meta system, so this
  // comes before any signal can be emitted.
  void SetUp() override {
    vell::RegisterMetaTypes();
    ASSERT_EQ(VellUIThread::StartCallbackThread(), VellUIThread::CallbackThreadStart::kStarted);
    config_ = host_.Config();
  }
  void TearDown() override {
    // The callback thread stops before the link goes, so no callback is still running while the
    // link is taken down.
    VellUIThread::StopCallbackThread();
    link_.reset();
  }

  Host host_;
  vell_config config_;
  std::unique_ptr<HostLink> link_;
};

// Single digits get a zero in front, so 9 gives desk-09 and 10 gives desk-10. Up to 99 the text
// order is then the number order.
std::vector<std::string> Desks(int count) {
  std::vector<std::string> desks;
  for (int i = 1; i <= count; ++i)
    desks.push_back((i < 10 ? "desk-0" : "desk-") + std::to_string(i));
  return desks;
}

TEST_F(HostEventsServiceTest, TwelveSeatsGiveTwelveIdsInLayoutOrderAndAClearedLayoutNone) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 12, "grid": {"rows": 3, "columns": 4}})";
  options.item_layout = true;
  // Starting without connecting leaves time to swap the seats and store the host's block. The
  // first layout then already shows the swap and finds a listener.
  options.connect = false;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  // The service's order differs from the id order: the layout order is what counts.
  ASSERT_TRUE(classroom.sim().Do("layout swap 0 11"));
  link_ = std::make_unique<HostLink>();
  link_->Store(config_);
  ASSERT_EQ(classroom.Connect(), pilot::kErrorOk);
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return !h.layouts().empty(); }));

  // The same exchange as the simulator's swap of 0 and 11: desk-12, desk-02 to desk-11, desk-01.
  std::vector<std::string> expected = Desks(12);
  std::swap(expected.front(), expected.back());
  std::vector<std::string> ids;
  host_.Read([&ids](Host& h) { ids = h.layouts().front(); });
  ASSERT_EQ(ids.size(), 12u);
  for (size_t i = 0; i < ids.size(); ++i) {
    // Both directions are checked: the name makes the id the host got, and that id leads back to
    // the name.
    EXPECT_EQ(ids[i], std::string(VellUIThread::MakeId(expected[i]).id)) << i;
    EXPECT_EQ(VellUIThread::LookupId(ids[i].c_str()), expected[i]);
  }

  // A cleared layout has to arrive as a callback with no ids. Looking at the last layout keeps the
  // wait right however many came before it.
  ASSERT_TRUE(classroom.sim().Do("layout clear"));
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return h.layouts().back().empty(); }));
  EXPECT_TRUE(host_.OnOneCallbackThread(std::this_thread::get_id()));
}

TEST_F(HostEventsServiceTest, ACapturesTasksComeBeforeItsDocumentsWithTheServicesBytes) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 3})";
  options.document_intake = true;
  options.capture_documents = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  link_ = std::make_unique<HostLink>();
  link_->Store(config_);

  using Manager = vell::CaptureDocumentManager;
  Manager::CaptureDocumentTasks tasks;
  // desk-03 is asked for before desk-01, so a list sorted by id on its way to the host would be
  // noticed.
  for (const std::string& item : {std::string("desk-03"), std::string("desk-01")}) {
    Manager::CaptureDocumentTask task;
    task.item_id = item;
    task.task_id = "T-" + item;
    tasks.push_back(task);
  }
  const std::string capture_id = "c0ffee00c0ffee00c0ffee00c0ffee00";
  // The request runs on another thread. Wait blocks until it has finished, and result then tells
  // whether it succeeded.
  auto token = Manager::Instance()->RequestCaptureDocumentTasks(capture_id, tasks,
                                                                vell::CAPTURE_TYPE_MULTI, 1);
  ASSERT_NE(token, nullptr);
  token->Wait();
  ASSERT_TRUE(token->result());
  ASSERT_TRUE(host_.WaitFor([](Host& h) { return h.documents().size() == 2; }));
  // The host and the classroom's own list are filled separately. The loop at the end reads that
  // list, so it is waited for too.
  ASSERT_TRUE(classroom.WaitForDocuments(2));

  // One tasks entry and two documents. Only the first place is fixed, as the documents may come in
  // either order and are told apart by item id.
  ASSERT_EQ(host_.order().size(), 3u);
  EXPECT_EQ(host_.order()[0], "tasks " + capture_id);
  const CaptureTasksCopy& seen_tasks = host_.capture_tasks().at(0);
  EXPECT_EQ(seen_tasks.tasks, (std::vector<std::pair<std::string, std::string>>{
                                  {"desk-03", "T-desk-03"}, {"desk-01", "T-desk-01"}}));

  for (const DocumentCopy& document : host_.documents()) {
    SCOPED_TRACE(document.item_id);
    EXPECT_EQ(document.capture_id, capture_id);
    EXPECT_EQ(document.task_id, "T-" + document.item_id);
    ASSERT_EQ(document.image_count, 1);
    const ImageCopy& image = document.images[0];
    size_t bytes = 0;
    std::string hash;
    // The expected size and hash come from the simulator for this desk, so the host's bytes are
    // compared with what the service sent and not with the model's copy.
    ASSERT_TRUE(classroom.sim().PageSum(document.item_id, &bytes, &hash));
    EXPECT_EQ(image.format, 2);
    EXPECT_EQ(image.refcount, 1);
    EXPECT_EQ(image.width, 840);
    EXPECT_EQ(image.height, 1188);
    EXPECT_EQ(static_cast<size_t>(image.size), bytes);
    EXPECT_EQ(Fnv1a64Hex(image.bytes), hash);
    EXPECT_EQ(image.id.size(), 32u) << "a document id of 32 hexadecimal digits";
    // The page's code on the image, the desk strip's code in the document's own array.
    ASSERT_EQ(image.qrcode_count, 1);
    EXPECT_NE(image.qrcodes[0].text.find("&1&studentId="), std::string::npos);
    EXPECT_EQ(image.qrcodes[0].point_count, 4);
    ASSERT_EQ(document.qrcode_count, 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The page's code above may hold its part anywhere.
    EXPECT_EQ(document.qrcodes[0].text.rfind("studentId=", 0), 0u);
  }
  // The model's page images gave their bytes to the host.
  for (const auto& document : classroom.documents())
    EXPECT_EQ(document->document_datas.at(0)->image->GetData(), nullptr) << document->item_id;
}

}  // namespace
}  // namespace vell_test
