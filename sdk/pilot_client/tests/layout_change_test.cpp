// The layout poll's change detection on hand-built replies: which differences count, which
// do not, and the two log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "thread/ZGetLayoutThread.h"

namespace pilot {
namespace {

namespace wire = pilot_types_v2;

// Builds the four corners in order from the top left along the top edge, then back along the
// bottom. Corners are cut to int32 while the centre and size stay doubles. Rect(200, 0, 200, 150)
// gives the corners (200,0), (400,0), (400,150), (200,150) and the centre (300, 75).
wire::Geometry Rect(double left, double top, double width, double height) {
  wire::Geometry geometry;
  geometry.type = wire::GeometryType::GEOMETRY_TYPE_RECT;
  // Only the first corner spells out its pair type; the list's element type is deduced from it and
  // the other braces convert to it.
  for (const auto& [x, y] : {std::pair<double, double>{left, top},
                             {left + width, top},
                             {left + width, top + height},
                             {left, top + height}}) {
    wire::Point point;
    point.x = static_cast<int32_t>(x);
    point.y = static_cast<int32_t>(y);
    geometry.points.push_back(point);
  }
  geometry.cx = left + width / 2;
  geometry.cy = top + height / 2;
  geometry.width = width;
  geometry.height = height;
  return geometry;
}

// Sub-item ids count from 1 while their offsets count from 0: Desk("desk-02", 200, 2) carries
// desk-02-doc-1 at left 200 and desk-02-doc-2 at left 250.
wire::Item Desk(const std::string& id, double left, int sub_items = 0) {
  wire::Item item;
  item.type = wire::ItemType::ITEM_TYPE_DESK;
  item.id = id;
  item.data = R"({"device":{"ip":"127.0.0.2","id":"device-01"}})";
  item.geometry = Rect(left, 0, 200, 150);
  item.device_id = "device-" + id;
  for (int i = 0; i < sub_items; ++i) {
    wire::Item document;
    document.type = wire::ItemType::ITEM_TYPE_DOCUMENT;
    document.id = id + "-doc-" + std::to_string(i + 1);
    document.geometry = Rect(left + i * 50, 75, 50, 75);
    item.items_on_item.push_back(document);
  }
  return item;
}

// Three desks, the second carrying two documents, on a 1920x1080 canvas.
wire::LayoutResult Classroom() {
  // The cases below edit by index, so the order matters: items[1] is the one desk with sub-items,
  // and items[2] is the last.
  wire::LayoutResult layout;
  layout.result.error = 1;
  layout.width = 1920;
  layout.height = 1080;
  layout.items = {Desk("desk-01", 0), Desk("desk-02", 200, 2), Desk("desk-03", 400)};
  return layout;
}

// One row of the table: an edit applied to a fresh Classroom() and whether the result must count
// as changed against an unedited one.
struct ChangeCase {
  const char* what;
  std::function<void(wire::LayoutResult*)> edit;
  bool changed;
};

// The rows pin both sides of the rule, so a field that starts or stops counting in IsLayoutChanged
// fails a row here.
TEST(LayoutChangeTest, WhatCountsAsAChange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ChangeCase cases[] = {
      {"the same reply", [](wire::LayoutResult*) {}, false},
      {"a new width", [](wire::LayoutResult* l) { l->width = 1280; }, true},
      {"a new height", [](wire::LayoutResult* l) { l->height = 720; }, true},
      {"one item less", [](wire::LayoutResult* l) { l->items.pop_back(); }, true},
      {"a new id at the same count", [](wire::LayoutResult* l) { l->items[2].id = "desk-09"; },
       true},
      {"a changed cx", [](wire::LayoutResult* l) { l->items[1].geometry.cx += 0.5; }, true},
      {"a changed angle", [](wire::LayoutResult* l) { l->items[0].geometry.angle = 90; }, true},
      {"a moved corner", [](wire::LayoutResult* l) { l->items[0].geometry.points[2].y += 1; },
       true},
      {"a corner less", [](wire::LayoutResult* l) { l->items[0].geometry.points.pop_back(); },
       true},
      {"another geometry type",
       [](wire::LayoutResult* l) {
         // The points stay as they were, so the type alone must decide.
         l->items[0].geometry.type = wire::GeometryType::GEOMETRY_TYPE_POLYGON;
       },
       true},
      {"a NaN in a geometry", [nan](wire::LayoutResult* l) { l->items[0].geometry.cy = nan; },
       true},
      {"a sub-item more", [](wire::LayoutResult* l) { l->items[0] = Desk("desk-01", 0, 1); }, true},
      {"a moved sub-item",
       [](wire::LayoutResult* l) { l->items[1].items_on_item[1].geometry.cx += 3; }, true},
      {"a sub-item with a new id at the same count",
       [](wire::LayoutResult* l) {
         // The shift by 3 would count for a sub-item that matches by id, as the row before shows.
         // With an id the held desk lacks there is no partner to compare with, and the count is
         // still 2, so no change is reported. A new id among the top-level items does count.
         l->items[1].items_on_item[1].id = "desk-02-doc-7";
         l->items[1].items_on_item[1].geometry.cx += 3;
       },
       false},
      {"the items in another order",
       [](wire::LayoutResult* l) { std::swap(l->items[0], l->items[2]); }, false},
      {"the sub-items in another order",
       [](wire::LayoutResult* l) {
         // Sub-items are paired by id. Paired by position, they would differ, since their centres
         // lie at x 225 and 275.
         std::swap(l->items[1].items_on_item[0], l->items[1].items_on_item[1]);
       },
       false},
      {"only the data text", [](wire::LayoutResult* l) { l->items[0].data = "{}"; }, false},
      {"the item type, device id, grid and grid geometry",
       [](wire::LayoutResult* l) {
         // Four ignored fields are edited in one row; if one of them began to count, the failure
         // would not say which.
         l->items[0].type = wire::ItemType::ITEM_TYPE_FOLDER;
         l->items[0].device_id = "device-99";
         l->items[0].grid.row = 5;
         l->items[0].grid_geometry = Rect(9, 9, 1, 1);
       },
       false},
      {"the reply's status", [](wire::LayoutResult* l) { l->result.error = 0; }, false},
  };
  for (const ChangeCase& test : cases) {
    // A fresh layout per row keeps one edit from leaking into the next.
    wire::LayoutResult next = Classroom();
    test.edit(&next);
    // The new reply goes first and the held one second; the log lines tested below depend on that
    // order.
    EXPECT_EQ(IsLayoutChanged(next, Classroom()), test.changed) << test.what;
  }
}

TEST(LayoutChangeTest, EmptyRepliesAreEqual) {
  // Two default layouts have no items and equal sizes, so nothing is left to differ.
  EXPECT_FALSE(IsLayoutChanged(wire::LayoutResult(), wire::LayoutResult()));
  wire::LayoutResult empty;
  EXPECT_TRUE(IsLayoutChanged(Classroom(), empty));
  // With the size made equal, only the item count, 3 against 0, can report the change.
  empty.width = 1920;
  empty.height = 1080;
  EXPECT_TRUE(IsLayoutChanged(Classroom(), empty)) << "same size, items appeared";
}

TEST(LayoutChangeTest, DuplicateIdsMatchTheFirstHeldItem) {
  wire::LayoutResult held = Classroom();
  held.items[2].id = "desk-01";  // a second desk-01 further right
  wire::LayoutResult next = held;
  // Size, count and the set of ids still agree after the swap, so the lookup of the doubled id
  // decides. The first item of next has its centre at x 500, while the held desk-01 found for it
  // has 100.
  std::swap(next.items[0], next.items[2]);
  // Both of next's desk-01 are compared with the held one at 0: the moved one differs.
  EXPECT_TRUE(IsLayoutChanged(next, held));
}

TEST(LayoutChangeTest, GeometryEquality) {
  const wire::Geometry a = Rect(10, 20, 30, 40);
  EXPECT_TRUE(IsGeometryEqual(a, a));
  wire::Geometry b = a;
  // There is no tolerance: 40 and 40 + 1e-9 are different doubles, so the geometries differ.
  b.height += 1e-9;
  EXPECT_FALSE(IsGeometryEqual(a, b));
  b = a;
  b.width = std::nan("");
  // Both arguments are the same object, so a shortcut that compares addresses first would break
  // this.
  EXPECT_FALSE(IsGeometryEqual(b, b)) << "a NaN equals nothing, itself included";
  b = a;
  // Negative and positive zero differ in their bits but compare equal, so a bytewise comparison
  // would fail here.
  b.angle = -0.0;
  EXPECT_TRUE(IsGeometryEqual(a, b)) << "compared as numbers";
}

TEST(LayoutChangeTest, LogsTheSizeChangeAndTheNewId) {
  vell_test::ScopedLogCapture log;
  wire::LayoutResult next = Classroom();
  // The items are untouched, so the size rule alone reports the change.
  next.width = 1280;
  ASSERT_TRUE(IsLayoutChanged(next, Classroom()));
  const auto size_lines =
      log.Matching("detect layout width or height changed new: 1280x1080, old: 1920x1080");
  ASSERT_EQ(size_lines.size(), 1u);
  EXPECT_EQ(size_lines[0].severity, vell::LOG_INFO);
  EXPECT_NE(size_lines[0].text.find(":ZGetLayoutThread.cpp("), std::string::npos)
      << size_lines[0].text;

  // Emptying the capture keeps the size line out of the counts for the next rule.
  log.Clear();
  next = Classroom();
  // The count stays at 3, so the decision must come from the unknown id and not from the number of
  // items.
  next.items[1].id = "desk-42";
  ASSERT_TRUE(IsLayoutChanged(next, Classroom()));
  EXPECT_EQ(log.Count("detect desk id has new items desk-42"), 1u);

  // The other rules decide without a line.
  log.Clear();
  next = Classroom();
  next.items[0].geometry.cx += 1;
  ASSERT_TRUE(IsLayoutChanged(next, Classroom()));
  next = Classroom();
  next.items.pop_back();
  ASSERT_TRUE(IsLayoutChanged(next, Classroom()));
  EXPECT_TRUE(log.Lines().empty());
}

// A large layout, its items in reverse order: each comparison looks every item up once.
TEST(LayoutChangeScaleTest, AHundredThousandItemsCompareInOneStep) {
  constexpr int kItems = 100000;
  wire::LayoutResult held;
  held.width = 1920;
  held.height = 1080;
  for (int i = 0; i < kItems; ++i) {
    wire::Item item;
    item.id = "desk-" + std::to_string(i);
    // A distinct centre per item makes a lookup that returns the wrong item show up as a change.
    item.geometry.cx = i;
    held.items.push_back(item);
  }
  wire::LayoutResult next = held;
  // Reversal is costly for a search that starts at the front for each item: 1 + 2 + ... + 100000
  // is about five billion comparisons.
  std::reverse(next.items.begin(), next.items.end());
  std::atomic<bool> done{false};
  bool changed = true;
  bool moved = false;
  // Running on its own thread lets the test thread give up at the deadline instead of waiting with
  // it.
  std::thread compare([&] {
    changed = IsLayoutChanged(next, held);
    // After the reversal the front item is desk-99999 with cx 99999, so -1 is a real move that the
    // second comparison must find.
    next.items.front().geometry.cx = -1;
    moved = IsLayoutChanged(next, held);
    // Set last: the atomic store makes both results visible to the test thread once it reads true.
    done = true;
  });
  // A hang guard only: the quadratic search took minutes here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done.load()) << "the comparison did not end within 60 s";
  compare.join();
  EXPECT_FALSE(changed);
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace pilot
