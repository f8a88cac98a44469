/*
 * Exercises the object that keeps the login device mode, a progress value per stage key and the
 * last desk and folder layout replies. Most cases call a local instance directly, so they start
 * from default values. The hub case registers such an instance as an observer and raises events on
 * the process-wide hub, which then move the stages as a side effect.
 */
#include "state_machine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ipc/ipc_frame.h"

namespace pilot {
namespace {

// A private state per test, so cases do not depend on the process-wide one.
class State : public StateMachine {};

// Three items in row 0, columns 0 to 2, with ids desk-00 to desk-02. Tests copy this reply and
// change one field to get a reply that differs.
pilot_types_v2::LayoutResult DeskReply() {
  pilot_types_v2::LayoutResult reply;
  reply.result.error = 1;
  reply.width = 1920;
  reply.height = 1080;
  for (int i = 0; i < 3; ++i) {
    pilot_types_v2::Item item;
    item.id = "desk-0" + std::to_string(i);
    item.data = R"({"device":{"ip":"127.0.0.2","id":"device-01"}})";
    item.grid.row = 0;
    item.grid.col = i;
    reply.items.push_back(item);
  }
  return reply;
}

TEST(StateMachineTest, InstanceIsOneLastingObject) {
  std::vector<StateMachine*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of the presized vector, and all are joined before it is
  // read, so no lock is needed.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = StateMachine::Instance(); });
  for (std::thread& thread : threads)
    thread.join();
  for (StateMachine* instance : seen)
    EXPECT_EQ(instance, StateMachine::Instance());
}

TEST(StateMachineTest, StartsUnknownAndEmpty) {
  State state;
  EXPECT_EQ(state.GetLoginDeviceMode(), kDeviceModeUnknown);
  for (int32_t key = STAGE_SERVICE; key <= STAGE_ECO; ++key)
    EXPECT_EQ(state.GetStage(key), 0) << key;
  const pilot_types_v2::LayoutResult desk = state.GetDeskLayoutResult();
  EXPECT_EQ(desk.result.error, 0);
  EXPECT_TRUE(desk.items.empty());
  EXPECT_TRUE(state.GetFolderLayoutResult().items.empty());

  state.SetLoginDeviceMode(kDeviceModeFolder);
  EXPECT_EQ(state.GetLoginDeviceMode(), kDeviceModeFolder);
}

TEST(StateMachineTest, OnlyTheFiveKeysExist) {
  State state;
  struct Case {
    int32_t key;
    bool settable;
  };
  for (const Case& c : {Case{STAGE_SERVICE, true}, Case{3, true}, Case{STAGE_ECO, true},
                        Case{5, false}, Case{7, false}, Case{-1, false}}) {
    EXPECT_EQ(state.SetStage(c.key, 2), c.settable) << c.key;
    // A refused key reads as 0, the same as a key that was never set. Only the result of SetStage
    // tells the two apart.
    EXPECT_EQ(state.GetStage(c.key), c.settable ? 2 : 0) << c.key;
  }
}

TEST(StateMachineTest, HubEventsMoveTheStagesAndResetClearsOnlyListedKeys) {
  State state;
  ZNotifyCenter* hub = ZNotifyCenter::Instance();
  // The hub is given the address of a local, so the observer must be removed before the state is
  // destroyed.
  hub->AddObserver(&state);
  Layout layout;
  IpcFrame frame;

  hub->OnServiceStarted();
  EXPECT_EQ(state.GetStage(STAGE_SERVICE), 1);
  // No table is installed: the state hears the layout all the same.
  hub->OnLayoutChanged(&layout);
  hub->OnVideoFrame(&frame);
  ASSERT_TRUE(state.SetStage(STAGE_ECO, 1));
  EXPECT_EQ(state.GetStage(STAGE_LAYOUT), 1);
  EXPECT_EQ(state.GetStage(STAGE_FRAME), 1);

  // The stray key 9 must not disturb the reset of the two real ones.
  state.ResetStages({STAGE_LAYOUT, STAGE_FRAME, 9});
  EXPECT_EQ(state.GetStage(STAGE_LAYOUT), 0);
  EXPECT_EQ(state.GetStage(STAGE_FRAME), 0);
  EXPECT_EQ(state.GetStage(STAGE_SERVICE), 1);
  EXPECT_EQ(state.GetStage(STAGE_ECO), 1);

  // With the eco stage at 1 a frame leaves the frame stage at 0, while the same call above, with
  // the eco stage still 0, raised it to 1.
  hub->OnVideoFrame(&frame);
  hub->OnVideoFrame(nullptr);
  EXPECT_EQ(state.GetStage(STAGE_FRAME), 0);
  const bool entered = true;
  hub->OnEcoModeChanged(&entered);
  EXPECT_EQ(state.GetStage(STAGE_ECO), 1);
  hub->OnServiceStopped();
  EXPECT_EQ(state.GetStage(STAGE_SERVICE), 2);
  hub->RemoveObserver(&state);
}

TEST(StateMachineTest, KeepsTheLastDifferingReplyPerLayoutKind) {
  State state;
  const pilot_types_v2::LayoutResult first = DeskReply();
  state.OnGetDeskLayout(first, pilot_types_v2::GetDeskLayoutRequest());
  EXPECT_EQ(state.GetDeskLayoutResult(), first);
  EXPECT_TRUE(state.GetFolderLayoutResult().items.empty());

  pilot_types_v2::LayoutResult moved = first;
  // Only the column of the middle item changes, from 1 to 7. A comparison of ids or item counts
  // alone would miss it and keep the old reply.
  moved.items[1].grid.col = 7;
  state.OnGetDeskLayout(moved, pilot_types_v2::GetDeskLayoutRequest());
  EXPECT_EQ(state.GetDeskLayoutResult().items[1].grid.col, 7);

  pilot_types_v2::LayoutResult nested = moved;
  // Here the difference lies one level down, in the sub-items.
  nested.items[0].items_on_item.push_back(pilot_types_v2::Item());
  state.OnGetDeskLayout(nested, pilot_types_v2::GetDeskLayoutRequest());
  EXPECT_EQ(state.GetDeskLayoutResult(), nested);

  state.OnGetFolderLayout(first, pilot_types_v2::GetFolderLayoutRequest());
  EXPECT_EQ(state.GetFolderLayoutResult(), first);
  EXPECT_EQ(state.GetDeskLayoutResult(), nested);
}

}  // namespace
}  // namespace pilot
