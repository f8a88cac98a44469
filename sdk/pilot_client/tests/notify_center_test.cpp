/*
 * Checks how ZNotifyCenter hands events to the installed callback table and to registered
 * observers. Table entries and observer hooks both write into shared global lists, so one sequence
 * shows which side ran, in what order, and with which pointer. Comparing those pointers with the
 * caller's tells a copy from the original. The fixture registers its observer on the single hub
 * and takes it away again, while the tests install the tables they need. A separate test covers
 * ObserverList with plain listeners.
 */
#include "notify_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/ipc_frame.h"
#include "observer_list.h"

namespace pilot {
namespace {

// What reached the table entries and the observer, in order, with the pointers seen.
std::vector<std::string> g_events;
// Runs parallel to g_events: index i of both lists belongs to the same call.
std::vector<const void*> g_pointers;

// Both lists grow here together, which keeps their indexes aligned. Pointers are stored for
// comparison only and are not followed later.
void Record(const std::string& event, const void* pointer) {
  g_events.push_back(event);
  g_pointers.push_back(pointer);
}

// Leaves can_enter_eco_mode unset, so the test of that question has to add its own entry.
NotifyCallbacks RecordingTable() {
  NotifyCallbacks table;
  table.on_documents = [](const std::vector<SDocumentInfo>* p) { Record("documents", p); };
  table.on_capture_status = [](const std::vector<CaptureStatusData>* p) { Record("status", p); };
  table.on_command_key = [](const ECommandKey* p) { Record("key", p); };
  table.reserved = [] { Record("reserved", nullptr); };
  table.on_layout_changed = [](const Layout* p) { Record("layout", p); };
  table.on_devices = [](const std::vector<Device>* p) { Record("devices", p); };
  // Records twice for one event, so that both pointers can be checked; one device state therefore
  // adds two entries.
  table.on_device_state = [](const Device* device, const DeviceState* state) {
    Record("device", device);
    Record("state", state);
  };
  table.on_video_frame = [](const IpcFrame* p) { Record("frame", p); };
  table.on_eco_mode_changed = [](const bool* p) { Record("eco", p); };
  return table;
}

// Overrides five hooks and records them with an "observer" prefix, which sets them apart from the
// table entries of the same event.
class RecordingObserver : public ZNotifyCenter::Observer {
 public:
  void OnServiceStarted() override { Record("observer started", nullptr); }
  void OnServiceStopped() override { Record("observer stopped", nullptr); }
  void OnLayoutChanged(const Layout* layout) override {
    Record("observer layout", layout);
    // The value is read during the call, because the observer's layout is a copy and the test
    // looks at the width only afterwards.
    layout_width = layout->width;
  }
  // Keeps the pointer without following it, so a null frame can be passed through.
  void OnVideoFrame(const IpcFrame* frame) override { Record("observer frame", frame); }
  void OnEcoModeChanged(const bool* entered) override {
    Record("observer eco", entered);
    eco_value = *entered;
  }

  int32_t layout_width = 0;
  bool eco_value = false;
};

// The hub outlives the tests as a singleton, so what SetUp registers must be undone in TearDown.
class ZNotifyCenterTest : public ::testing::Test {
 protected:
  void SetUp() override { hub_->AddObserver(&observer_); }
  void TearDown() override {
    // The hub holds a pointer to a member of this fixture, so it must be removed before the
    // fixture is destroyed.
    hub_->RemoveObserver(&observer_);
    hub_->SetCallbacks(NotifyCallbacks());
  }

  ZNotifyCenter* hub_ = ZNotifyCenter::Instance();
  RecordingObserver observer_;
};

TEST_F(ZNotifyCenterTest, EntryRunsBeforeObserversWhichGetCopiesOfLayoutAndFlag) {
  hub_->SetCallbacks(RecordingTable());
  Layout layout;
  layout.width = 640;
  IpcFrame frame;
  const bool entered = true;

  hub_->OnLayoutChanged(&layout);
  hub_->OnVideoFrame(&frame);
  hub_->OnEcoModeChanged(&entered);

  EXPECT_EQ(g_events, (std::vector<std::string>{"layout", "observer layout", "frame",
                                                "observer frame", "eco", "observer eco"}));
  ASSERT_EQ(g_pointers.size(), 6u);
  EXPECT_EQ(g_pointers[0], &layout);
  // A different address with the right width, 640, shows that observers were given a copy of the
  // layout.
  EXPECT_NE(g_pointers[1], &layout);
  EXPECT_EQ(observer_.layout_width, 640);
  // The frame is not copied: the entry and the observer see the caller's own object.
  EXPECT_EQ(g_pointers[2], &frame);
  EXPECT_EQ(g_pointers[3], &frame);
  EXPECT_EQ(g_pointers[4], &entered);
  EXPECT_NE(g_pointers[5], &entered);
  EXPECT_TRUE(observer_.eco_value);
}

TEST_F(ZNotifyCenterTest, EventsWithoutObserverHookReachOnlyTheirEntryUnchanged) {
  hub_->SetCallbacks(RecordingTable());
  const std::vector<SDocumentInfo> documents(2);
  const std::vector<CaptureStatusData> statuses(1);
  const ECommandKey key = kCommandKeyF5;
  const std::vector<Device> devices(3);
  const Device device;
  const DeviceState state;

  hub_->OnDocuments(&documents);
  hub_->OnCaptureStatus(&statuses);
  hub_->OnCommandKey(&key);
  hub_->OnDevices(&devices);
  hub_->OnDeviceState(&device, &state);

  EXPECT_EQ(g_events,
            (std::vector<std::string>{"documents", "status", "key", "devices", "device", "state"}));
  // Equal addresses show that these events pass the caller's data on without a copy.
  EXPECT_EQ(g_pointers,
            (std::vector<const void*>{&documents, &statuses, &key, &devices, &device, &state}));
}

TEST_F(ZNotifyCenterTest, ObserversHearEventsWithoutATable) {
  Layout layout;
  const bool entered = false;

  hub_->OnServiceStarted();
  hub_->OnLayoutChanged(&layout);
  hub_->OnVideoFrame(nullptr);
  hub_->OnEcoModeChanged(&entered);
  hub_->OnServiceStopped();
  // With neither an entry nor an observer hook for documents, this call must leave no trace in the
  // list below.
  hub_->OnDocuments(nullptr);

  EXPECT_EQ(g_events,
            (std::vector<std::string>{"observer started", "observer layout", "observer frame",
                                      "observer eco", "observer stopped"}));
  EXPECT_EQ(g_pointers[2], nullptr);
}

TEST_F(ZNotifyCenterTest, NullTableUninstallsEveryEntry) {
  hub_->SetCallbacks(RecordingTable());
  hub_->SetCallbacks(NotifyCallbacks());
  // With the observer gone too, an event recorded now could come only from a table entry that
  // survived.
  hub_->RemoveObserver(&observer_);
  const ECommandKey key = kCommandKeyF1;
  Layout layout;

  hub_->OnCommandKey(&key);
  hub_->OnLayoutChanged(&layout);
  hub_->OnVideoFrame(nullptr);

  EXPECT_TRUE(g_events.empty());
}

// Global because the entry that reads it captures nothing.
bool g_can_enter = false;

TEST_F(ZNotifyCenterTest, CanEnterEcoModeIsTheHostsAnswerAndNoWithoutEntry) {
  EXPECT_FALSE(hub_->CanEnterEcoMode());

  NotifyCallbacks table = RecordingTable();
  table.can_enter_eco_mode = [] { return g_can_enter; };
  hub_->SetCallbacks(table);
  g_can_enter = true;
  EXPECT_TRUE(hub_->CanEnterEcoMode());
  g_can_enter = false;
  EXPECT_FALSE(hub_->CanEnterEcoMode());
}

struct Listener {
  explicit Listener(std::vector<int>* calls, int name) : calls(calls), name(name) {}
  // Packs listener and value into one number: listener 2 hearing 7 records 207.
  void Hear(int value) { calls->push_back(name * 100 + value); }
  std::vector<int>* calls;
  int name;
};

TEST(ObserverListTest, KeepsOneEntryPerObserverInAddOrder) {
  std::vector<int> calls;
  Listener first(&calls, 1);
  Listener second(&calls, 2);
  Listener absent(&calls, 3);
  ObserverList<Listener> list;

  list.AddObserver(&second);
  list.AddObserver(&first);
  // Adding second again must neither notify it twice nor move it behind first, hence 207 before
  // 107.
  list.AddObserver(&second);
  // Removing an observer that was never added must leave the list as it is.
  list.RemoveObserver(&absent);
  list.Notify(&Listener::Hear, 7);
  EXPECT_EQ(calls, (std::vector<int>{207, 107}));

  calls.clear();
  list.RemoveObserver(&second);
  // Notify also takes a callable, which gets the observer ahead of the arguments: 7 + 1 heard by
  // listener 1 gives 108.
  list.Notify([](Listener* listener, int value) { listener->Hear(value + 1); }, 7);
  EXPECT_EQ(calls, (std::vector<int>{108}));
}

}  // namespace
}  // namespace pilot
