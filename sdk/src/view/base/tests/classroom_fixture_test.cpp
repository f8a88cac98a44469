// The classroom fixture connects the facade to the simulator as the connection thread would,
// and the facade's signals reach a receiver on the main thread.
#include "support/classroom_fixture.h"

#include <gtest/gtest.h>

#include <QObject>

#include <string>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "view/base/capture_document_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/state_machine.h"
#include "view/base/state_task_manager.h"
#include "view/base/ui_config.h"

namespace vell_test {
namespace {

TEST(ClassroomFixtureTest, ConnectsAndDeliversTheServicesEventsToTheMainThread) {
  // The options name desk mode while the scenario makes the service answer with folder mode, so
  // the check after Start() can pass only if the UI settings took over the service's answer.
  ClassroomFixture classroom(
      {R"({"seats": 4, "device_mode": 1})", false, true, pilot::kDeviceModeDesk});
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  // The service answered in folder mode: the UI settings follow it.
  EXPECT_EQ(vell::UIConfig::Instance()->GetDeviceMode(), pilot::kDeviceModeFolder);
  int device_lists = 0;
  size_t devices = 0;
  // Declared after the two counters and so destroyed before them, which ends the connection while
  // the variables its lambda writes to still exist.
  QObject receiver;
  QObject::connect(classroom.facade(), &vell_app::ZAppInterface::sigReceivedDevices, &receiver,
                   [&](std::vector<pilot::Device> list) {
                     ++device_lists;
                     devices = list.size();
                   });
  ASSERT_TRUE(classroom.sim().Do("device remove device-02"));
  // Four seats less the removed device leave 3. Waiting for that count, not just for the first
  // list, tolerates a list of four being delivered earlier.
  EXPECT_TRUE(ClassroomFixture::WaitFor([&] { return device_lists > 0 && devices == 3; }));
}

TEST(ClassroomFixtureTest, StartsAndStopsTheStateMachinesTasks) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 2})";
  options.state_machine = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  bool ran = false;
  // A non-null result means the task was accepted. The lambda writes to a local variable, so the
  // test waits for it to run before going on.
  ASSERT_NE(vell::StateTaskManager::Instance()->PostTask(
                1, 0, [&] { ran = true; }, true),
            nullptr);
  EXPECT_TRUE(ClassroomFixture::WaitFor([&] { return ran; }));
  classroom.StopManagers();
  // StopManagers() also takes the facade away, and from then on the task manager refuses a post by
  // returning null.
  EXPECT_EQ(classroom.facade(), nullptr);
  EXPECT_EQ(vell::StateTaskManager::Instance()->PostTask(
                1, 0, [] {}, true),
            nullptr);
}

// The state machine hears the seat layout and the intake of a real classroom: the first
// layout makes key 2 ready, and a started task's document takes key 4 back to 0.
TEST(ClassroomFixtureTest, TheStateMachineFollowsTheSeatLayoutAndTheDocuments) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 4, "grid": {"rows": 1, "columns": 4}})";
  options.document_intake = true;
  options.item_layout = true;
  options.state_machine = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  vell::StateMachine* states = vell::StateMachine::Instance();
  // The layout arrives asynchronously, so its state is polled until it reads 2 before any document
  // task is started.
  EXPECT_TRUE(
      ClassroomFixture::WaitFor([&] { return states->GetState(vell::StateMachine::Layout) == 2; }));
  // The task is started before the capture, so it is already open when the document comes in. Key
  // 4 reads 1 as soon as this call returns, without a wait.
  states->StartDocumentTasks({{"T-desk-02", "desk-02"}});
  EXPECT_EQ(states->GetState(vell::StateMachine::DocumentCapture), 1);
  ASSERT_FALSE(classroom.CaptureDesks({"desk-02"}).empty());
  ASSERT_TRUE(classroom.WaitForDocuments(1));
  // Key 4 is polled as well, because it need not be back at 0 at the moment the document has
  // arrived.
  EXPECT_TRUE(ClassroomFixture::WaitFor(
      [&] { return states->GetState(vell::StateMachine::DocumentCapture) == 0; }));
}

// A capture through the capture-document manager: its started tasks take key 4 to 1, and
// their documents take it back to 0.
TEST(ClassroomFixtureTest, ARealCaptureTakesKeyFourToOneAndBack) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 2, "grid": {"rows": 1, "columns": 2}})";
  options.document_intake = true;
  options.capture_documents = true;
  options.item_layout = true;
  options.state_machine = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  // The capture is requested only once the seats are laid out.
  ASSERT_TRUE(
      ClassroomFixture::WaitFor([] { return vell::ItemLayoutManager::Instance()->IsLayouted(); }));
  vell::StateMachine* states = vell::StateMachine::Instance();
  // Keeps each value of key 4 as it changes. By the end the state is 0 again, so reading it then
  // could not show that it had ever been 1.
  std::vector<int> key4;
  QObject receiver;
  QObject::connect(states, &vell::StateMachine::StateChanged, &receiver,
                   [&](vell::StateMachine::StateKey key, int value) {
                     if (key == vell::StateMachine::DocumentCapture)
                       key4.push_back(value);
                   });
  vell::CaptureDocumentManager::CaptureDocumentTasks tasks;
  for (const char* item : {"desk-01", "desk-02"}) {
    vell::CaptureDocumentManager::CaptureDocumentTask task;
    task.item_id = item;
    task.task_id = std::string("T-") + item;
    tasks.push_back(task);
  }
  auto token = vell::CaptureDocumentManager::Instance()->RequestCaptureDocumentTasks(
      "capture-k4", tasks, vell::CAPTURE_TYPE_MULTI, 1);
  ASSERT_NE(token, nullptr);
  // Blocks until the request has its answer; result() is read only after that.
  token->Wait();
  ASSERT_TRUE(token->result());
  ASSERT_TRUE(classroom.WaitForDocuments(2));
  EXPECT_TRUE(ClassroomFixture::WaitFor(
      [&] { return states->GetState(vell::StateMachine::DocumentCapture) == 0; }));
  // Only the first and last values are fixed. How many changes lie between them is left open,
  // since the two documents may arrive at different times.
  ASSERT_FALSE(key4.empty());
  EXPECT_EQ(key4.front(), 1);
  EXPECT_EQ(key4.back(), 0);
  EXPECT_EQ(states->GetState(vell::StateMachine::DocumentCapture), 0);
}

}  // namespace
}  // namespace vell_test
