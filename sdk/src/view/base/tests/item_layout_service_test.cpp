// The seat layout against the simulator, started by the classroom fixture at its place in the
// start order: the request the service receives, one request per facade signal, the signals
// of a success and what they carry, the service's layout changes, and requests that find the
// service stopped or the facade destroyed.
#include "view/base/item_layout_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "support/classroom_fixture.h"
#include "support/item_layout_manager_peer.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"

namespace vell {
namespace {

using vell_test::ClassroomFixture;
using vell_test::ItemLayoutManagerPeer;

constexpr char kDeskScenario[] = R"({"seats": 6, "grid": {"rows": 2, "columns": 3}})";
constexpr char kFolderScenario[] = R"({"seats": 4, "device_mode": 1})";

// Records both signals as a direct receiver sees them: on the emitting thread, with the
// layouted flag as it reads at that moment.
class LayoutRecorder {
 public:
  struct Event {
    bool layouted_signal;  // false: LayoutChanged
    bool flag;
    bool on_main_thread;
  };
  struct Layouted {
    pilot::LayoutParam param;
    pilot::Layout layout;
    QList<Item> items;
  };

  explicit LayoutRecorder(ItemLayoutManager* manager) {
    QThread* main_thread = QThread::currentThread();
    QObject::connect(
        manager, &ItemLayoutManager::LayoutChanged, &context_,
        [this, manager, main_thread] {
          std::lock_guard<std::mutex> lock(mutex_);
          events_.push_back(
              {false, manager->IsLayouted(), QThread::currentThread() == main_thread});
        },
        Qt::DirectConnection);
    QObject::connect(
        manager, &ItemLayoutManager::Layouted, &context_,
        [this, manager, main_thread](pilot::LayoutParam param, pilot::Layout layout,
                                     QList<Item> items) {
          std::lock_guard<std::mutex> lock(mutex_);
          events_.push_back({true, manager->IsLayouted(), QThread::currentThread() == main_thread});
          layouted_.push_back({param, layout, items});
        },
        Qt::DirectConnection);
  }

  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return layouted_.size();
  }
  Layouted Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return layouted_.empty() ? Layouted() : layouted_.back();
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<Layouted> layouted_;
  QObject context_;
};

ClassroomFixture::Options LayoutOptions(const char* scenario, pilot::DeviceMode mode) {
  ClassroomFixture::Options options;
  options.scenario_json = scenario;
  options.device_mode = mode;
  options.item_layout = true;
  // The test connects once its receivers are in place.
  options.connect = false;
  return options;
}

// Number of journal entries of `method` so far.
size_t CallsOf(vell_test::PilotSimProcess& sim, const std::string& method) {
  return vell_test::EntriesOf(sim.Journal(), method).size();
}

// Waits until the client has polled the service's layout twice more, so that any change it
// was going to report has been reported, then until every request that caused has been run.
void Settle(ClassroomFixture& classroom, const std::string& method) {
  const size_t polls = CallsOf(classroom.sim(), method);
  ASSERT_TRUE(classroom.sim().WaitForJournal(
      [&](const std::vector<vell_test::SimJournalEntry>& entries) {
        return vell_test::EntriesOf(entries, method).size() >= polls + 2;
      },
      30000));
  QCoreApplication::processEvents();
  ASSERT_TRUE(ItemLayoutManagerPeer::Flush());
  QCoreApplication::processEvents();
  ASSERT_TRUE(ItemLayoutManagerPeer::Flush());
}

// The seat ids of `items`, in their order.
std::vector<std::string> IdsOf(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  for (const Item& item : items)
    ids.push_back(item.id);
  return ids;
}

std::vector<std::string> IdsOf(const QList<Item>& items) {
  return IdsOf(std::vector<Item>(items.begin(), items.end()));
}

TEST(ItemLayoutServiceTest, DeskRequestAndTheSignalsOfASuccess) {
  ClassroomFixture classroom(LayoutOptions(kDeskScenario, pilot::kDeviceModeDesk));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ItemLayoutManager* manager = ItemLayoutManager::Instance();
  LayoutRecorder recorder(manager);
  ASSERT_EQ(classroom.Connect(), pilot::kErrorOk);

  // The connection's request finds no layout yet and changes nothing; the service client's
  // first poll reports a layout, whose request succeeds.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->IsLayouted(); }));
  const std::vector<LayoutRecorder::Event> events = recorder.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].layouted_signal);
  EXPECT_TRUE(events[1].layouted_signal);
  for (const LayoutRecorder::Event& event : events) {
    EXPECT_FALSE(event.flag) << "the flag is set after both signals";
    EXPECT_FALSE(event.on_main_thread) << "both signals come from the layout thread";
  }

  const std::vector<vell_test::SimJournalEntry> desk =
      vell_test::EntriesOf(classroom.sim().Journal(), "GetDeskLayout");
  ASSERT_FALSE(desk.empty());
  const std::string& request = desk.front().request;
  EXPECT_NE(request.find("bgd_color=6238235"), std::string::npos) << request;
  EXPECT_NE(request.find("row_space=8"), std::string::npos) << request;
  EXPECT_NE(request.find("col_space=8"), std::string::npos) << request;
  EXPECT_NE(request.find("seat_table_size=[]"), std::string::npos) << request;
  EXPECT_TRUE(vell_test::EntriesOf(classroom.sim().Journal(), "GetFolderLayout").empty());

  // The signal's list: one entry per service item in the service's order, carrying only the
  // id, the device id and the cell.
  const LayoutRecorder::Layouted layouted = recorder.Last();
  EXPECT_EQ(layouted.param.bgd_color, 6238235);
  EXPECT_EQ(layouted.param.row_space, 8);
  ASSERT_EQ(layouted.layout.items.size(), 6u);
  ASSERT_EQ(layouted.items.size(), 6);
  for (int i = 0; i < 6; ++i) {
    const Item& entry = layouted.items[i];
    const pilot::LayoutItem& service_item = layouted.layout.items[static_cast<size_t>(i)];
    const std::string number = "0" + std::to_string(i + 1);
    EXPECT_EQ(entry.id, "desk-" + number);
    EXPECT_EQ(entry.id, service_item.id);
    EXPECT_EQ(entry.device_id, "device-" + number);
    EXPECT_EQ(entry.list_col, i % 3);
    EXPECT_EQ(entry.list_row, i / 3);
    EXPECT_EQ(entry.list_col, service_item.grid_col);
    EXPECT_EQ(entry.grid_row, -1);
    EXPECT_EQ(entry.grid_col, -1);
    EXPECT_TRUE(entry.device_ip.empty());
    EXPECT_TRUE(entry.points.empty());
    EXPECT_FALSE(entry.present);
  }

  // The lookups hold the applied layout.
  EXPECT_EQ(manager->GetGridSize(), QSize(3, 2));
  EXPECT_EQ(manager->GetLayoutSize(), QSize(layouted.layout.width, layouted.layout.height));
  EXPECT_GT(manager->GetMaxItemSize().width(), 0);
  const std::vector<Item> items = manager->GetItems();
  ASSERT_EQ(items.size(), 6u);
  for (const Item& item : items)
    EXPECT_TRUE(item.present) << item.id;
  const Item last = manager->GetItemByGrid(1, 2);
  EXPECT_EQ(last.id, "desk-06");
  EXPECT_EQ(last.device_ip, "127.0.0.7");
  EXPECT_EQ(last.type, pilot::kItemTypeDesk);
  EXPECT_FALSE(last.points.empty());
}

TEST(ItemLayoutServiceTest, FolderRequestAndTheEarlyEmptyLayout) {
  ClassroomFixture classroom(LayoutOptions(kFolderScenario, pilot::kDeviceModeFolder));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ItemLayoutManager* manager = ItemLayoutManager::Instance();
  LayoutRecorder recorder(manager);
  ASSERT_EQ(classroom.Connect(), pilot::kErrorOk);

  // Before the client has fetched any layout, a folder request is answered with an empty
  // one, which is applied like any other.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return recorder.Count() >= 1; }));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->IsLayouted(); }));
  // The real layout follows with the client's report.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return recorder.Count() >= 2; }));
  const std::vector<LayoutRecorder::Event> events = recorder.Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_FALSE(events[0].flag);
  EXPECT_FALSE(events[1].flag);
  EXPECT_TRUE(events[2].flag) << "the early empty layout set the flag";

  const std::vector<vell_test::SimJournalEntry> folder =
      vell_test::EntriesOf(classroom.sim().Journal(), "GetFolderLayout");
  ASSERT_FALSE(folder.empty());
  const std::string& request = folder.front().request;
  EXPECT_NE(request.find("width=800"), std::string::npos) << request;
  EXPECT_NE(request.find("height=400"), std::string::npos) << request;
  EXPECT_NE(request.find("bgd_gain=75"), std::string::npos) << request;
  EXPECT_NE(request.find("blur_ratio=50"), std::string::npos) << request;
  EXPECT_NE(request.find("enable_antialiasing=0"), std::string::npos) << request;
  EXPECT_NE(request.find("enable_pure_bgd_color=1"), std::string::npos) << request;
  EXPECT_TRUE(vell_test::EntriesOf(classroom.sim().Journal(), "GetDeskLayout").empty());

  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->GetItems().size() == 4u; }));
  EXPECT_EQ(recorder.Last().items.size(), 4);
  EXPECT_TRUE(manager->GetItem("desk-04").present);
  EXPECT_TRUE(manager->IsLayouted());
}

TEST(ItemLayoutServiceTest, EachFacadeSignalGivesOneRequest) {
  ClassroomFixture classroom(LayoutOptions(kDeskScenario, pilot::kDeviceModeDesk));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ItemLayoutManager* manager = ItemLayoutManager::Instance();
  LayoutRecorder recorder(manager);
  ASSERT_EQ(classroom.Connect(), pilot::kErrorOk);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->IsLayouted(); }));
  Settle(classroom, "GetDeskLayout");
  ASSERT_EQ(recorder.Count(), 1u);

  // The service lists two seats the other way round and puts two sheets on one of them. The
  // client compares layouts seat by seat, so the new order alone is no change it reports;
  // with the sheets it reports one, and one request follows.
  ASSERT_TRUE(classroom.sim().Do("layout swap 0 1"));
  ASSERT_TRUE(classroom.sim().Do("layout sub-items 0 2"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return recorder.Count() >= 2; }));
  EXPECT_EQ(
      IdsOf(recorder.Last().items),
      (std::vector<std::string>{"desk-02", "desk-01", "desk-03", "desk-04", "desk-05", "desk-06"}));
  EXPECT_EQ(IdsOf(manager->GetItems()).front(), "desk-02");
  const Item swapped = manager->GetItem("desk-02");
  EXPECT_EQ(swapped.order, 0);
  EXPECT_EQ(swapped.sub_items.size(), 2u);
  EXPECT_EQ(swapped.grid_col, 1) << "the seat keeps its cell";
  EXPECT_EQ(manager->GetItem("desk-01").order, 1);

  // A seat changes its id: the new one is listed, the old one stays absent in its cell.
  ASSERT_TRUE(classroom.sim().Do("layout id 2 seat-x"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return recorder.Count() >= 3; }));
  EXPECT_TRUE(manager->GetItem("seat-x").present);
  const Item old_seat = manager->GetItem("desk-03");
  EXPECT_FALSE(old_seat.present);
  EXPECT_EQ(old_seat.order, 2);
  EXPECT_EQ(manager->GetItemByGrid(old_seat.grid_row, old_seat.grid_col).id, "seat-x");
  EXPECT_EQ(manager->GetItems().size(), 7u);

  // A failed connection attempt on the connection thread, as the facade reports it: the
  // request it gives finds the layout the client still holds.
  vell_app::ZAppInterface* facade = classroom.facade();
  std::thread attempt([facade] { emit facade->Connected(pilot::kErrorConnectionFailed); });
  attempt.join();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return recorder.Count() >= 4; }));

  Settle(classroom, "GetDeskLayout");
  EXPECT_EQ(recorder.Count(), 4u) << "requests are neither merged nor repeated";
}

TEST(ItemLayoutServiceTest, ClearResetAndTheManagersOwnReset) {
  ClassroomFixture classroom(LayoutOptions(kDeskScenario, pilot::kDeviceModeDesk));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ItemLayoutManager* manager = ItemLayoutManager::Instance();
  LayoutRecorder recorder(manager);
  ASSERT_EQ(classroom.Connect(), pilot::kErrorOk);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->IsLayouted(); }));

  ASSERT_TRUE(classroom.sim().Do("layout clear"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return recorder.Count() >= 2; }));
  EXPECT_TRUE(recorder.Last().items.isEmpty());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->GetGridSize() == QSize(0, 0); }));
  EXPECT_TRUE(manager->IsLayouted());
  std::vector<Item> items = manager->GetItems();
  ASSERT_EQ(items.size(), 6u);
  for (const Item& item : items)
    EXPECT_FALSE(item.present) << item.id;

  ASSERT_TRUE(classroom.sim().Do("layout reset"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return recorder.Count() >= 3; }));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->GetGridSize() == QSize(3, 2); }));
  items = manager->GetItems();
  ASSERT_EQ(items.size(), 6u);
  for (const Item& item : items)
    EXPECT_TRUE(item.present) << item.id;

  // As a device-mode change does: forget everything, then ask again.
  manager->Reset();
  EXPECT_FALSE(manager->IsLayouted());
  EXPECT_EQ(manager->GetGridSize(), QSize(INT_MAX, INT_MAX));
  EXPECT_TRUE(manager->GetItems().empty());
  const size_t before = recorder.Events().size();
  manager->RequestLayout();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->IsLayouted(); }));
  const std::vector<LayoutRecorder::Event> events = recorder.Events();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_FALSE(events[before].flag);
  EXPECT_FALSE(events[before + 1].flag);
  EXPECT_EQ(manager->GetItems().size(), 6u);
}

TEST(ItemLayoutServiceTest, ARequestAfterTheServiceStoppedChangesNothingAndIsSilent) {
  ClassroomFixture classroom(LayoutOptions(kDeskScenario, pilot::kDeviceModeDesk));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ItemLayoutManager* manager = ItemLayoutManager::Instance();
  LayoutRecorder recorder(manager);
  ASSERT_EQ(classroom.Connect(), pilot::kErrorOk);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->IsLayouted(); }));
  Settle(classroom, "GetDeskLayout");
  const size_t layouted = recorder.Count();

  vell_test::ScopedLogCapture log;
  classroom.sim().Stop();
  ASSERT_TRUE(
      ClassroomFixture::WaitFor([&] { return log.Count("is disconnected with server") > 0; }));
  // The client gives up the session right after that line, on a thread of its own.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    pilot::Layout ignored;
    return classroom.facade()->GetLayout(ItemLayoutManagerPeer::MakeLayoutParam(), &ignored) !=
           pilot::kErrorOk;
  }));

  manager->RequestLayout();
  ASSERT_TRUE(ItemLayoutManagerPeer::Flush());
  QCoreApplication::processEvents();
  EXPECT_EQ(recorder.Count(), layouted);
  EXPECT_TRUE(manager->IsLayouted());
  EXPECT_EQ(manager->GetItems().size(), 6u);
  EXPECT_TRUE(manager->GetItem("desk-01").present);
  EXPECT_EQ(manager->GetGridSize(), QSize(3, 2));
  for (const vell_test::CapturedLine& line : log.Lines())
    EXPECT_EQ(line.text.find("item_layout_manager"), std::string::npos) << line.text;
}

TEST(ItemLayoutServiceTest, ARequestRunningAfterTheFacadeWasDestroyedChangesNothing) {
  ClassroomFixture classroom(LayoutOptions(kDeskScenario, pilot::kDeviceModeDesk));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ItemLayoutManager* manager = ItemLayoutManager::Instance();
  LayoutRecorder recorder(manager);
  ASSERT_EQ(classroom.Connect(), pilot::kErrorOk);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return manager->IsLayouted(); }));
  Settle(classroom, "GetDeskLayout");
  const size_t layouted = recorder.Count();

  // Hold the layout thread, queue a request behind it, destroy the facade, then let it run.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(ItemLayoutManagerPeer::RunOnLayoutThread([released] { released.wait(); }, false));
  manager->RequestLayout();
  classroom.DestroyFacade();
  ASSERT_EQ(vell_app::ZAppInterface::Instance(), nullptr);
  release.set_value();
  ASSERT_TRUE(ItemLayoutManagerPeer::Flush());
  QCoreApplication::processEvents();

  EXPECT_EQ(recorder.Count(), layouted);
  EXPECT_TRUE(manager->IsLayouted());
  EXPECT_EQ(manager->GetItems().size(), 6u);
  EXPECT_EQ(manager->GetGridSize(), QSize(3, 2));
}

}  // namespace
}  // namespace vell
