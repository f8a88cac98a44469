// The seat layout in-process: layouts applied through the test peer, the lookups and sizes
// they leave, requests without a thread or a service, service numbers at their limits, the
// device-mode predicates, the geometry seams, and lookups racing the layout thread.
#include "view/base/item_layout_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointF>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "support/hang_guard.h"
#include "support/item_layout_manager_peer.h"
#include "support/log_capture.h"
#include "view/base/ui_config.h"

namespace vell {
namespace {

using vell_test::ItemLayoutManagerPeer;

// Builds a present desk seat whose centre follows from its cell: row 1, column 2 gives cx = 2 *
// 110 + 50 = 270 and cy = 90 + 40 = 130. The centre ignores `width` and `height`. The cell is
// converted to float before the multiplication, so a cell at INT_MAX does not overflow an int
// here.
pilot::LayoutItem Seat(const std::string& id,
                       int32_t row,
                       int32_t col,
                       float width = 100.0f,
                       float height = 80.0f,
                       std::vector<pilot::Point> points = {}) {
  pilot::LayoutItem item;
  item.id = id;
  item.device_id = "device-" + id;
  item.device_ip = "10.0.0.1";
  item.type = pilot::kItemTypeDesk;
  item.valid = true;
  item.grid_row = row;
  item.grid_col = col;
  item.geometry.width = width;
  item.geometry.height = height;
  item.geometry.cx = static_cast<float>(col) * 110.0f + 50.0f;
  item.geometry.cy = static_cast<float>(row) * 90.0f + 40.0f;
  item.geometry.type = 2;
  item.geometry.points = std::move(points);
  return item;
}

pilot::Layout MakeLayout(std::vector<pilot::LayoutItem> items,
                         int32_t width = 880,
                         int32_t height = 540) {
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindDesk;
  layout.width = width;
  layout.height = height;
  layout.items = std::move(items);
  return layout;
}

// Keeps the list order, so comparing the result checks the sorting as well as the membership.
std::vector<std::string> IdsOf(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  for (const Item& item : items)
    ids.push_back(item.id);
  return ids;
}

// Processes the main thread's events until `done` holds; a hang guard, not a speed bound.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // Calls queued for objects on this thread are delivered here; merely sleeping in the loop
    // would leave them pending.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The state before a first layout and after Reset. The grid of INT_MAX x INT_MAX sets it apart
// from an applied layout without seats, whose grid is 0 x 0.
void ExpectNoLayout(ItemLayoutManager* manager) {
  EXPECT_EQ(manager->GetGridSize(), QSize(INT_MAX, INT_MAX));
  EXPECT_EQ(manager->GetLayoutSize(), QSize(0, 0));
  EXPECT_EQ(manager->GetMaxItemSize(), QSize(0, 0));
  EXPECT_TRUE(manager->GetItems().empty());
  EXPECT_FALSE(manager->IsLayouted());
}

// Most cases need the facade only so that the manager is built as the start-up builds it.
class ItemLayoutManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The facade has to exist before the manager's first Instance() call, because the manager
    // connects to it only while it is being built.
    ASSERT_TRUE(vell_app::ZAppInterface::Create());
    manager_ = ItemLayoutManager::Instance();
  }
  void TearDown() override { vell_app::ZAppInterface::Destroy(); }

  // Built before SetUp and destroyed after TearDown, so the singletons made by a case belong to
  // this scope, and the facade is already destroyed when the at-exit run starts.
  AtExitManager exit_manager_;
  ItemLayoutManager* manager_ = nullptr;
};

TEST_F(ItemLayoutManagerTest, StartsWithoutALayoutAndResetReturnsThere) {
  ExpectNoLayout(manager_);
  EXPECT_TRUE(manager_->GetItem("desk-01").IsEmpty());

  ItemLayoutManagerPeer::ApplyLayout(MakeLayout({Seat("a", 0, 0), Seat("b", 1, 2)}, 640, 480));
  EXPECT_EQ(manager_->GetLayoutSize(), QSize(640, 480));
  // The grid is the largest column and row, each plus one: cells (0, 0) and (1, 2) give 3 columns
  // by 2 rows. QSize holds the columns as its width.
  EXPECT_EQ(manager_->GetGridSize(), QSize(3, 2));
  EXPECT_EQ(manager_->GetMaxItemSize(), QSize(100, 80));
  EXPECT_EQ(manager_->GetItems().size(), 2u);

  // Reset forgets the seats altogether, whereas a layout that leaves a seat out keeps it as
  // absent.
  manager_->Reset();
  ExpectNoLayout(manager_);
  EXPECT_TRUE(manager_->GetItem("a").IsEmpty());
}

TEST_F(ItemLayoutManagerTest, TheEmptyItemHasNoIdNoCellAndUnknownTypes) {
  // A lookup that finds nothing returns this default item. Its cell is -1 because 0 is a valid row
  // and column; its order is 0, the same as a first seat's, so the order cannot be used to
  // recognise an empty item.
  const Item empty = manager_->GetItemByGrid(0, 0);
  EXPECT_TRUE(empty.id.empty());
  EXPECT_TRUE(empty.name.empty());
  EXPECT_TRUE(empty.points.empty());
  EXPECT_EQ(empty.width, 0.0f);
  EXPECT_EQ(empty.cx, 0.0f);
  EXPECT_EQ(empty.geometry_type, -1);
  EXPECT_EQ(empty.type, pilot::kItemTypeUnknown);
  EXPECT_FALSE(empty.present);
  EXPECT_EQ(empty.grid_row, -1);
  EXPECT_EQ(empty.grid_col, -1);
  EXPECT_TRUE(empty.sub_items.empty());
  EXPECT_EQ(empty.order, 0);
  EXPECT_EQ(empty.list_col, -1);
  EXPECT_EQ(empty.list_row, -1);
}

TEST_F(ItemLayoutManagerTest, ASeatMissingFromTheNextLayoutStaysAbsentInItsCell) {
  ItemLayoutManagerPeer::ApplyLayout(
      MakeLayout({Seat("a", 0, 0), Seat("b", 0, 1), Seat("c", 1, 0)}));
  // b and c are gone; d takes b's cell.
  ItemLayoutManagerPeer::ApplyLayout(MakeLayout({Seat("a", 0, 0), Seat("d", 0, 1)}));

  // Orders at this point: a has 0, d has 1, and the absent b and c keep 1 and 2 from the first
  // layout.
  const std::vector<Item> items = manager_->GetItems();
  // At an equal order the present seat comes before the absent one it replaced.
  EXPECT_EQ(IdsOf(items), (std::vector<std::string>{"a", "d", "b", "c"}));
  // Only present seats count: a and d fill one row of two columns, and the absent c in row 1 adds
  // nothing.
  EXPECT_EQ(manager_->GetGridSize(), QSize(2, 1));

  // An absent seat keeps its last cell, order and device; only `present` changes.
  const Item b = manager_->GetItem("b");
  EXPECT_FALSE(b.present);
  EXPECT_EQ(b.grid_row, 0);
  EXPECT_EQ(b.grid_col, 1);
  EXPECT_EQ(b.order, 1);
  EXPECT_EQ(b.device_id, "device-b");
  // The cell answers with the first seat in list order: the new one.
  EXPECT_EQ(manager_->GetItemByGrid(0, 1).id, "d");
  EXPECT_TRUE(manager_->GetItemByGrid(0, 1).present);
  // c's cell is outside the new grid, yet c still answers there.
  const Item c = manager_->GetItemByGrid(1, 0);
  EXPECT_EQ(c.id, "c");
  EXPECT_FALSE(c.present);
  for (const Item& item : items)
    EXPECT_EQ(item.present, item.id == "a" || item.id == "d") << item.id;

  // Back in a later layout, the seat is present again at its new place.
  ItemLayoutManagerPeer::ApplyLayout(MakeLayout({Seat("b", 2, 2)}));
  EXPECT_TRUE(manager_->GetItem("b").present);
  EXPECT_EQ(manager_->GetItemByGrid(2, 2).id, "b");
  // All four ids are still listed although the last layout named just b, so the list grows with
  // each new id until Reset.
  EXPECT_EQ(manager_->GetItems().size(), 4u);
}

TEST_F(ItemLayoutManagerTest, SeatsWithEqualOrdersKeepPresentFirstThenTheirEarlierOrder) {
  struct Step {
    std::vector<std::string> ids;       // the next layout, in service order
    std::vector<std::string> expected;  // the seat list after it
  };
  // The steps run on one manager without a Reset, so each starts from the list the previous one
  // left. The sort goes by order, then present before absent, then earlier position. In the fifth
  // step w takes 0 and x takes 1, while the absent y and z keep 0 and 1, which gives w, y, x, z.
  const std::vector<Step> steps = {
      {{"x", "y"}, {"x", "y"}},           {{"y"}, {"y", "x"}},  // y takes order 0 from the absent x
      {{"z"}, {"z", "y", "x"}},            // two absent seats at order 0 keep their list order
      {{"x", "z"}, {"x", "y", "z"}},       // the absent y keeps order 0, z moved to 1
      {{"w", "x"}, {"w", "y", "x", "z"}},  // each order: the present seat, then the absent
      {{}, {"w", "y", "x", "z"}},          // all absent: the list order stays
  };
  for (const Step& step : steps) {
    std::vector<pilot::LayoutItem> seats;
    // The index serves as the column only to give each seat its own cell; the order comes from the
    // position in the layout.
    for (size_t i = 0; i < step.ids.size(); ++i)
      seats.push_back(Seat(step.ids[i], 0, static_cast<int32_t>(i)));
    ItemLayoutManagerPeer::ApplyLayout(MakeLayout(seats));
    EXPECT_EQ(IdsOf(manager_->GetItems()), step.expected)
        << "after " << step.ids.size() << " seats";
  }
}

TEST_F(ItemLayoutManagerTest, TheSameSeatsInAnotherOrderTakeTheNewOrderAndLatestGeometry) {
  pilot::LayoutItem sub_item = Seat("sheet-1", -1, -1, 20.0f, 30.0f);
  sub_item.type = pilot::kItemTypeDocument;
  ItemLayoutManagerPeer::ApplyLayout(
      MakeLayout({Seat("a", 0, 0), Seat("b", 0, 1), Seat("c", 0, 2)}));

  // Every field set here differs from the first layout, so a value left over from the earlier seat
  // would show in the checks below.
  pilot::LayoutItem moved_a = Seat("a", 1, 1, 140.0f, 60.0f, {{5, 6}, {144, 6}, {144, 65}});
  moved_a.geometry.angle = 12.5f;
  moved_a.geometry.type = 5;
  moved_a.device_ip = "10.0.0.9";
  moved_a.sub_items = {sub_item};
  ItemLayoutManagerPeer::ApplyLayout(MakeLayout({Seat("c", 0, 0), moved_a, Seat("b", 0, 2)}));

  const std::vector<Item> items = manager_->GetItems();
  EXPECT_EQ(IdsOf(items), (std::vector<std::string>{"c", "a", "b"}));
  for (size_t i = 0; i < items.size(); ++i) {
    // With every known seat present, the order is simply the position in the new layout, so it
    // equals the list index.
    EXPECT_EQ(items[i].order, static_cast<int32_t>(i));
    EXPECT_TRUE(items[i].present);
  }
  const Item a = items[1];
  EXPECT_EQ(a.grid_row, 1);
  EXPECT_EQ(a.grid_col, 1);
  EXPECT_EQ(a.width, 140.0f);
  EXPECT_EQ(a.height, 60.0f);
  EXPECT_EQ(a.angle, 12.5f);
  EXPECT_EQ(a.cx, moved_a.geometry.cx);
  EXPECT_EQ(a.geometry_type, 5);
  EXPECT_EQ(a.device_ip, "10.0.0.9");
  ASSERT_EQ(a.points.size(), 3u);
  EXPECT_EQ(a.points[1].x, 144);
  ASSERT_EQ(a.sub_items.size(), 1u);
  EXPECT_EQ(a.sub_items[0].id, "sheet-1");
  // Applying a layout leaves the name and the list cell at their empty values, even for a seat
  // that is otherwise fully updated.
  EXPECT_TRUE(a.name.empty());
  EXPECT_EQ(a.list_col, -1);
  EXPECT_EQ(a.list_row, -1);

  // Sub-items dropped by the service are dropped here too.
  moved_a.sub_items.clear();
  ItemLayoutManagerPeer::ApplyLayout(MakeLayout({moved_a}));
  EXPECT_TRUE(manager_->GetItem("a").sub_items.empty());
}

TEST_F(ItemLayoutManagerTest, AnIdNamedTwiceIsOneSeatAtItsLaterPosition) {
  ItemLayoutManagerPeer::ApplyLayout(
      MakeLayout({Seat("a", 0, 0), Seat("b", 0, 1), Seat("a", 2, 3, 50.0f, 40.0f)}));
  const std::vector<Item> items = manager_->GetItems();
  EXPECT_EQ(IdsOf(items), (std::vector<std::string>{"b", "a"}));
  const Item a = manager_->GetItem("a");
  // The order is the position in the service's list with the duplicate counted, so b has 1 and a
  // has 2, and no seat holds 0.
  EXPECT_EQ(a.order, 2);
  EXPECT_EQ(a.grid_row, 2);
  EXPECT_EQ(a.grid_col, 3);
  EXPECT_EQ(a.width, 50.0f);
  // The later entry replaced a's cell, so nothing answers at the earlier one any more.
  EXPECT_TRUE(manager_->GetItemByGrid(0, 0).IsEmpty());
  // The grid still counts both of a's cells.
  EXPECT_EQ(manager_->GetGridSize(), QSize(4, 3));
}

// Width and height are each the maximum over the present seats, so they may come from different
// seats or sources. In the first case 120.9 truncates to 120 from a, and 85.5 to 85 from b. An
// outline span is max - min + 1: 10 to 109 gives 100, and -50 to 49 gives 100 too.
TEST_F(ItemLayoutManagerTest, MaxItemSizeIsTheLargerOfTruncatedGeometryAndOutlineSpans) {
  struct Case {
    const char* name;
    std::vector<pilot::LayoutItem> seats;
    QSize expected;
  };
  const std::vector<Case> cases = {
      {"geometry only, truncated",
       {Seat("a", 0, 0, 120.9f, 79.99f), Seat("b", 0, 1, 99.f, 85.5f)},
       QSize(120, 85)},
      {"outline spans are inclusive",
       {Seat("a", 0, 0, 10.f, 10.f, {{10, 20}, {109, 20}, {109, 69}, {10, 69}})},
       QSize(100, 50)},
      {"each dimension from its own larger source",
       {Seat("a", 0, 0, 300.f, 5.f, {{0, 0}, {9, 0}, {9, 89}}), Seat("b", 0, 1, 20.f, 20.f)},
       QSize(300, 90)},
      {"negative outline coordinates",
       {Seat("a", 0, 0, 0.f, 0.f, {{-50, -10}, {49, 9}})},
       QSize(100, 20)},
      {"one point spans one pixel", {Seat("a", 0, 0, 0.f, 0.f, {{7, 7}})}, QSize(1, 1)},
      {"no seats", {}, QSize(0, 0)},
  };
  for (const Case& c : cases) {
    // Seats of earlier cases stay in the manager as absent. The second case would give a height of
    // 85 instead of 50 if the absent b still counted.
    ItemLayoutManagerPeer::ApplyLayout(MakeLayout(c.seats));
    EXPECT_EQ(manager_->GetMaxItemSize(), c.expected) << c.name;
  }
}

TEST_F(ItemLayoutManagerTest, AnEmptyLayoutMakesEverySeatAbsentAndTheGridEmpty) {
  ItemLayoutManagerPeer::ApplyLayout(MakeLayout({Seat("a", 0, 0), Seat("b", 3, 4)}));
  ItemLayoutManagerPeer::ApplyLayout(MakeLayout({}, 0, 0));
  // Zero here, and not the INT_MAX of the state without a layout: a layout was applied and it has
  // no cells.
  EXPECT_EQ(manager_->GetGridSize(), QSize(0, 0));
  EXPECT_EQ(manager_->GetMaxItemSize(), QSize(0, 0));
  EXPECT_EQ(manager_->GetLayoutSize(), QSize(0, 0));
  const std::vector<Item> items = manager_->GetItems();
  ASSERT_EQ(items.size(), 2u);
  for (const Item& item : items)
    EXPECT_FALSE(item.present) << item.id;
  // Lookups by cell still find absent seats although the grid itself is empty, so a result has to
  // be checked for `present`.
  EXPECT_EQ(manager_->GetItemByGrid(3, 4).id, "b");
}

TEST_F(ItemLayoutManagerTest, ServiceNumbersAtTheirLimitsGiveClampedNonNegativeSizes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    pilot::LayoutItem seat;
    QSize grid;
    QSize max_size;
  };
  // The two sources treat excess differently. Cells and outline spans are clamped: INT_MAX + 1
  // stays INT_MAX, INT_MIN + 1 becomes 0, and the outline's 2^32 - 1 rows become INT_MAX. A
  // geometry size that does not fit an int counts as 0, because converting such a float, or a NaN,
  // is undefined in C++. 2147483648 is 2^31 and just too large; 2147483520 is the next float below
  // it and passes.
  const std::vector<Case> cases = {
      {"cell at INT_MAX", Seat("a", INT_MAX, INT_MAX, 10.f, 10.f), QSize(INT_MAX, INT_MAX),
       QSize(10, 10)},
      {"cell at INT_MIN", Seat("a", INT_MIN, INT_MIN, 10.f, 10.f), QSize(0, 0), QSize(10, 10)},
      {"outline at both ends",
       Seat("a", 0, 0, 10.f, 10.f, {{INT_MAX, INT_MAX}, {-INT_MAX, -INT_MAX}, {INT_MIN, 0}}),
       QSize(1, 1), QSize(INT_MAX, INT_MAX)},
      {"NaN sizes", Seat("a", 0, 0, nan, nan), QSize(1, 1), QSize(0, 0)},
      {"negative sizes", Seat("a", 0, 0, -5.f, -0.5f), QSize(1, 1), QSize(0, 0)},
      {"infinite sizes", Seat("a", 0, 0, inf, -inf), QSize(1, 1), QSize(0, 0)},
      {"sizes beyond an int", Seat("a", 0, 0, 3.0e9f, 2147483648.0f), QSize(1, 1), QSize(0, 0)},
      {"the largest size below 2^31", Seat("a", 0, 0, 2147483520.0f, 1.0f), QSize(1, 1),
       QSize(2147483520, 1)},
  };
  for (const Case& c : cases) {
    ItemLayoutManagerPeer::ApplyLayout(MakeLayout({c.seat}));
    EXPECT_EQ(manager_->GetGridSize(), c.grid) << c.name;
    EXPECT_EQ(manager_->GetMaxItemSize(), c.max_size) << c.name;
    // The seat keeps the service's numbers as they were sent.
    const Item seat = manager_->GetItem("a");
    // Clamping applies to the derived sizes alone, so readers of an item must expect extreme cells
    // such as INT_MIN.
    EXPECT_EQ(seat.grid_row, c.seat.grid_row) << c.name;
    EXPECT_EQ(seat.points.size(), c.seat.geometry.points.size()) << c.name;
  }
}

TEST_F(ItemLayoutManagerTest, AFailedServiceCallChangesNothingAndEmitsNothing) {
  ItemLayoutManagerPeer::ApplyLayout(MakeLayout({Seat("a", 0, 0)}, 320, 200));
  int signals_seen = 0;
  // Serves as the context of both connections, which end when it is destroyed. It is declared
  // after the counter, so it goes first and no call can reach a dead counter.
  QObject receiver;
  // A direct connection runs the lambda inside the emit, so the count is final when the request
  // returns, without an event loop.
  QObject::connect(
      manager_, &ItemLayoutManager::LayoutChanged, &receiver, [&] { ++signals_seen; },
      Qt::DirectConnection);
  QObject::connect(
      manager_, &ItemLayoutManager::Layouted, &receiver,
      [&](pilot::LayoutParam, pilot::Layout, QList<Item>) { ++signals_seen; },
      Qt::DirectConnection);
  vell_test::ScopedLogCapture log;
  // The facade holds no client: every forwarder answers 3.
  ItemLayoutManagerPeer::DoRequestLayout();
  EXPECT_EQ(signals_seen, 0);
  // False although the peer applied a layout above, so this flag does not tell whether there are
  // seats or sizes to read.
  EXPECT_FALSE(manager_->IsLayouted());
  EXPECT_EQ(manager_->GetLayoutSize(), QSize(320, 200));
  EXPECT_TRUE(manager_->GetItem("a").present);
  EXPECT_FALSE(log.Contains("item_layout_manager")) << "a failed request logs nothing";
}

TEST_F(ItemLayoutManagerTest, TheRequestFollowsTheUISettings) {
  UIConfig::Instance()->SetBackgroundColor(QColor(1, 2, 3));
  const pilot::LayoutParam param = ItemLayoutManagerPeer::MakeLayoutParam();
  // Red sits in the lowest byte and blue in the third: 3 * 65536 + 2 * 256 + 1 = 197121. This is
  // the reverse of QRgb, so a QRgb value cannot be passed on unchanged.
  EXPECT_EQ(param.bgd_color, 3 * 65536 + 2 * 256 + 1);
  EXPECT_EQ(param.row_space, 8);
  EXPECT_EQ(param.col_space, 8);
  EXPECT_TRUE(param.seat_table_size.empty());
  EXPECT_EQ(param.width, 800);
  EXPECT_EQ(param.height, 400);
  EXPECT_EQ(param.bgd_gain, 75);
  EXPECT_EQ(param.blur_ratio, 50);
  EXPECT_EQ(param.enable_antialiasing, 0);
  EXPECT_TRUE(param.enable_pure_bgd_color);
}

TEST_F(ItemLayoutManagerTest, RequestLayoutWithoutARunningThreadLogsAndPostsNothing) {
  vell_test::ScopedLogCapture log;
  manager_->RequestLayout();
  // Has to be an ASSERT, since the next line indexes the first match.
  ASSERT_EQ(log.Count("layout_thread_ is null"), 1u);
  EXPECT_EQ(log.Matching("layout_thread_ is null")[0].severity, LOG_ERROR);

  manager_->StartLayoutThread();
  manager_->StartLayoutThread();  // keeps the one thread
  manager_->RequestLayout();
  // Flush waits for the posted request, so the count below is taken after it has run. That request
  // fails without a client and adds no line.
  ASSERT_TRUE(ItemLayoutManagerPeer::Flush());
  EXPECT_EQ(log.Count("layout_thread_ is null"), 1u);

  manager_->StopLayoutThread();
  manager_->StopLayoutThread();  // nothing without a thread
  manager_->RequestLayout();
  EXPECT_EQ(log.Count("layout_thread_ is null"), 2u);
  // The return value tells whether there was a thread to flush, which is how this case sees that
  // the stop took effect.
  EXPECT_FALSE(ItemLayoutManagerPeer::Flush());
}

TEST_F(ItemLayoutManagerTest, EachFacadeSignalAsksForOneLayout) {
  // Without a thread each request shows as its ERROR line.
  vell_test::ScopedLogCapture log;
  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
  // A failed connection asks for a layout as well: the code carried by the signal is not looked
  // at.
  emit facade->Connected(pilot::kErrorConnectionFailed);
  emit facade->Connected(pilot::kErrorOk);
  emit facade->sigLayoutChanged();
  // Emitted on the manager's own thread, the three requests have already run, so no waiting is
  // needed.
  EXPECT_EQ(log.Count("layout_thread_ is null"), 3u);
  // From another thread the request is made on the manager's thread.
  std::thread emitter([facade] { emit facade->sigLayoutChanged(); });
  emitter.join();
  // Still three after the join: the fourth request sits in this thread's event queue, which shows
  // that it did not run on the emitting thread. WaitFor then delivers it.
  EXPECT_EQ(log.Count("layout_thread_ is null"), 3u);
  EXPECT_TRUE(WaitFor([&] { return log.Count("layout_thread_ is null") == 4; }));
}

// Does not use the fixture, whose SetUp creates the facade first.
TEST(ItemLayoutManagerNoFacadeTest, CreatedWithoutTheFacadeLogsAFatalCheckAndConnectsNothing) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture log;
  ItemLayoutManager* manager = ItemLayoutManager::Instance();
  const std::vector<vell_test::CapturedLine> fatal = log.Matching("Check failed");
  // The failed check logs its line and execution goes on, so the manager exists afterwards and can
  // be tested further.
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0].severity, LOG_FATAL);
  EXPECT_NE(fatal[0].text.find("item_layout_manager"), std::string::npos);

  // A facade made afterwards reaches nothing: no request, so no "no thread" line either.
  ASSERT_TRUE(vell_app::ZAppInterface::Create());
  emit vell_app::ZAppInterface::Instance()->Connected(pilot::kErrorOk);
  emit vell_app::ZAppInterface::Instance()->sigLayoutChanged();
  EXPECT_EQ(log.Count("layout_thread_ is null"), 0u);
  ExpectNoLayout(manager);
  // Without the fixture's TearDown, the facade has to be destroyed by hand.
  vell_app::ZAppInterface::Destroy();
}

TEST(DeviceModePredicatesTest, FollowTheirModeAndTheUISettingsForMinusOne) {
  AtExitManager exit_manager;
  struct Case {
    pilot::DeviceMode current;  // the UI settings' mode
    int32_t mode;               // the argument
    bool desk;
    bool folder;
    bool dorv_desk;
  };
  // Only -1 falls back to the UI settings; -2 and 3 match no mode instead of falling back. An
  // explicit mode wins over the current one: with DorvDesk set, 0 still means desk.
  const std::vector<Case> cases = {
      {pilot::kDeviceModeDesk, 0, true, false, false},
      {pilot::kDeviceModeDesk, 1, false, true, false},
      {pilot::kDeviceModeDesk, 2, false, false, true},
      {pilot::kDeviceModeDesk, 3, false, false, false},
      {pilot::kDeviceModeDesk, -2, false, false, false},
      {pilot::kDeviceModeDesk, -1, true, false, false},
      {pilot::kDeviceModeFolder, -1, false, true, false},
      {pilot::kDeviceModeDorvDesk, -1, false, false, true},
      {pilot::kDeviceModeDorvDesk, 0, true, false, false},
      {pilot::kDeviceModeFolder, 2, false, false, true},
  };
  for (const Case& c : cases) {
    UIConfig::Instance()->SetDeviceMode(c.current);
    EXPECT_EQ(IsDeskMode(c.mode), c.desk) << "current " << c.current << ", mode " << c.mode;
    EXPECT_EQ(IsFolderMode(c.mode), c.folder) << "current " << c.current << ", mode " << c.mode;
    EXPECT_EQ(IsDorvDeskMode(c.mode), c.dorv_desk)
        << "current " << c.current << ", mode " << c.mode;
  }
  // Without an argument: the current mode.
  UIConfig::Instance()->SetDeviceMode(pilot::kDeviceModeFolder);
  // The default argument behaves like -1 and follows the mode set just above.
  EXPECT_TRUE(IsFolderMode());
  EXPECT_FALSE(IsDeskMode());
}

TEST(ItemGeometrySeamsTest, ReplacementsAreSeparateAndAnEmptyFunctionRestoresTheDefault) {
  const QRectF tile(10, 20, 30, 40);
  // Captures the tile by value, so the stored function does not depend on this local.
  SetItemPolygonFunction(
      [tile](const std::string& id) { return id == "desk-01" ? QPolygonF(tile) : QPolygonF(); });
  EXPECT_EQ(GetItemPolygon("desk-01"), QPolygonF(tile));
  EXPECT_TRUE(GetItemPolygon("desk-02").isEmpty());
  // Only the polygon is replaced: the rectangle stays the default.
  EXPECT_TRUE(GetItemRect("desk-01").isNull());

  std::string asked;
  // This function refers to the local `asked`, so it must be replaced before the test returns; the
  // reset below does that.
  SetItemRectFunction([&](const std::string& id) {
    asked = id;
    return tile;
  });
  EXPECT_EQ(GetItemRect("desk-07"), tile);
  EXPECT_EQ(asked, "desk-07");

  // Both spellings of an empty function are covered, a null pointer and a default-constructed
  // object.
  SetItemPolygonFunction(nullptr);
  SetItemRectFunction(ItemRectFunction());
  const QPolygonF outline = GetItemPolygon("desk-01");
  // The default outline is a closed null rectangle: four corners plus the first one repeated, all
  // at the origin. It is therefore not an empty polygon, and isEmpty() cannot detect a seat
  // without an outline.
  ASSERT_EQ(outline.size(), 5);
  for (const QPointF& point : outline)
    EXPECT_EQ(point, QPointF(0, 0));
  EXPECT_TRUE(GetItemRect("desk-07").isNull());
}

TEST_F(ItemLayoutManagerTest, LookupsFromTwoThreadsRaceTheLayoutThreadsApplies) {
  manager_->StartLayoutThread();
  const pilot::Layout first =
      MakeLayout({Seat("a", 0, 0), Seat("b", 0, 1), Seat("c", 1, 0, 90.f, 70.f, {{0, 0}, {9, 9}})});
  // Applied over `first`, this gives c, d and a the orders 0, 1 and 2, while the absent b keeps 1.
  // The present d precedes b at that order, hence the final list c, d, b, a.
  const pilot::Layout second = MakeLayout({Seat("c", 0, 0), Seat("d", 0, 1), Seat("a", 2, 2)});
  // An even count makes the last index odd, so `second` is the layout applied last.
  constexpr int kApplies = 300;
  std::atomic<int> applied{0};
  std::atomic<bool> stop{false};
  vell_test::RunWithHangGuard("lookups racing the layout thread", [&] {
    // Adds up what the lookups return so that each result is really read, including the strings
    // and vectors inside the items.
    auto reader = [&](int row, int col) {
      size_t seen = 0;
      while (!stop.load()) {
        seen += manager_->GetItems().size();
        seen += manager_->GetItem("a").points.size();
        seen += manager_->GetItemByGrid(row, col).id.size();
        seen += static_cast<size_t>(manager_->GetGridSize().width() > 0);
        seen += static_cast<size_t>(manager_->GetMaxItemSize().height());
        seen += static_cast<size_t>(manager_->GetLayoutSize().width());
        seen += manager_->IsLayouted() ? 1 : 0;
      }
      return seen;
    };
    std::thread first_reader(reader, 0, 0);
    std::thread second_reader(reader, 0, 1);
    // Resets follow i = 49, 99, 149, 199 and 249. At least 50 applies come after the last one, so
    // both layouts are seen again and b is back in the list before the final check.
    for (int i = 0; i < kApplies; ++i) {
      const pilot::Layout& next = i % 2 ? second : first;
      // The task holds a reference to `first` or `second`, not to a copy. Both are declared
      // outside the loop and outlive the Flush below.
      EXPECT_TRUE(ItemLayoutManagerPeer::RunOnLayoutThread(
          [&next, &applied] {
            ItemLayoutManagerPeer::ApplyLayout(next);
            applied.fetch_add(1);
          },
          false));
      // From the main thread, as a device-mode change would; never among the last applies.
      if (i % 50 == 49 && i + 50 < kApplies)
        manager_->Reset();
    }
    // Flushed before the readers are told to stop, so they keep racing until the last apply is
    // done.
    EXPECT_TRUE(ItemLayoutManagerPeer::Flush());
    stop.store(true);
    first_reader.join();
    second_reader.join();
  });
  EXPECT_EQ(applied.load(), kApplies);
  // The last apply was `second` on top of every seat seen since the last Reset.
  EXPECT_EQ(IdsOf(manager_->GetItems()), (std::vector<std::string>{"c", "d", "b", "a"}));
  manager_->StopLayoutThread();
}

}  // namespace
}  // namespace vell
