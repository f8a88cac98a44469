// The device status tiles and their dots on the offscreen platform: the colour rule with the
// blink clock's phases, dots of tiles made at different times blinking in step, status texts
// per flag combination, and the boot-failure mark.
#include "view/device/device_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>
#include <set>
#include <vector>

#include "base/at_exit_manager.h"
#include "view/device/color_shinning_view.h"
#include "view/device/device_color.h"

namespace vell {
namespace {

// Checks tiles against the single blink clock that their dots share. A dot joins the clock's list
// when its tile is made and leaves it when the tile is deleted, and both its colour and the
// painted pixel follow the clock's current phase. Phases index this table directly, so a phase of
// 1 means the shade 227. Tiles are children of one host window, and most tests set flags, then
// compare the status text, the error property and the dot. Waiting for a tick means running the
// event loop, so values read without such a wait belong to the same phase.
const int kShades[] = {255, 227, 204};

// Counts from 0 to 7 with the connected flag in the highest bit, so the list starts with all flags
// false and ends with all true.
std::vector<DeviceState> AllStates() {
  std::vector<DeviceState> states;
  for (int bits = 0; bits < 8; ++bits)
    states.push_back({(bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0});
  return states;
}

// The flags print as digits, for example "(1, 0, 1)". The tiles' status texts are built from the
// same string, so a test can work out the text it expects from the state alone.
std::string Name(const DeviceState& state) {
  return "(" + std::to_string(state.connected) + ", " + std::to_string(state.doc_camera_valid) +
         ", " + std::to_string(state.vf_camera_valid) + ")";
}

// The colour painted in the middle of a dot.
QColor PaintedColour(ColorShinningView* dot) {
  // Grabbing renders the widget at once, so the pixel shows the current phase without waiting for
  // a repaint event. The centre is read to keep clear of the dot's edge.
  const QImage image = dot->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

class DeviceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.resize(600, 300);
    // The layout installs itself on the host, which owns it. AddTile finds it again through
    // host_.layout().
    new QHBoxLayout(&host_);
  }

  // A detailed tile in the shown host window, with a text for every flag combination but
  // (true, false, true).
  DeviceView* AddTile(bool detailed = true) {
    auto* tile = new DeviceView(detailed, &host_);
    for (const DeviceState& state : AllStates()) {
      // The combination left out gives the tests a state without a text, for which the label must
      // be empty.
      if (state.connected && !state.doc_camera_valid && state.vf_camera_valid)
        continue;
      tile->SetStateMessage(state, QString::fromStdString("text " + Name(state)));
    }
    tile->setFixedSize(150, 100);
    host_.layout()->addWidget(tile);
    host_.show();
    return tile;
  }

  // Members are destroyed in reverse order, so the host and its tiles go before the exit manager.
  AtExitManager exit_manager_;
  QWidget host_;
};

TEST_F(DeviceViewTest, TheColourRuleFollowsTheFlagsTheBootMarkAndThePhase) {
  DeviceColor* clock = DeviceColor::Instance();
  for (const DeviceState& state : AllStates()) {
    for (bool boot_failed : {false, true}) {
      // Read in one turn of the event loop, so no tick falls in between.
      const QColor colour = clock->Color(state, boot_failed);
      const int red = kShades[clock->red_phase()];
      const int green = kShades[clock->green_phase()];
      QColor expected;
      // The order of these checks is the rule: a working device is solid green even with the boot
      // mark set, and a connected one blinks green even then. The mark matters just for an
      // unconnected device, where it turns the blinking red into a solid one.
      if (state.IsAllGood())
        expected = QColor(0, 255, 0);
      else if (state.connected)
        expected = QColor(0, green, 0);
      else if (boot_failed)
        expected = QColor(255, 0, 0);
      else
        expected = QColor(red, 0, 0);
      EXPECT_EQ(colour, expected) << Name(state) << " boot failed " << boot_failed;
      EXPECT_EQ(colour.alpha(), 255);
    }
  }
  EXPECT_EQ(clock->timer().interval(), DeviceColor::kBlinkIntervalMs);
  EXPECT_TRUE(clock->timer().isActive());
}

TEST_F(DeviceViewTest, TilesMadeAtDifferentTimesBlinkInStep) {
  DeviceView* first = AddTile();
  first->SetState({true, true, false});
  DeviceColor* clock = DeviceColor::Instance();
  // Let the clock move on before the second tile exists.
  const uint64_t phase = clock->green_phase();
  // The first dot has now been through at least one tick. If each tile counted its own phases from
  // its creation, the two would be out of step from here on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock->green_phase() != phase; }, 20000));
  DeviceView* second = AddTile();
  second->SetState({true, false, false});
  ASSERT_EQ(clock->views().size(), 2u);
  EXPECT_EQ(clock->views()[0], first->color_view());
  EXPECT_EQ(clock->views()[1], second->color_view());

  std::set<int> shades;
  for (int tick = 0; tick < 4; ++tick) {
    const uint64_t now = clock->green_phase();
    // Waiting for a change from the phase just read places each sample after a new tick. Both dots
    // are then painted before the event loop runs again, so no tick can fall between the two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->green_phase() != now; }, 20000));
    const QColor a = PaintedColour(first->color_view());
    const QColor b = PaintedColour(second->color_view());
    EXPECT_EQ(a, b) << "tick " << tick;
    // Both tiles are connected but not all good, in two different combinations, so both must show
    // the green blink with no red in it.
    EXPECT_EQ(a.red(), 0);
    EXPECT_EQ(a.green(), kShades[clock->green_phase()]);
    shades.insert(a.green());
  }
  // Four ticks in a row go through all three shades.
  EXPECT_EQ(shades, (std::set<int>{255, 227, 204}));
  // The red phase steps with the green one.
  EXPECT_EQ(clock->red_phase(), clock->green_phase());

  // Deleting a tile must take its dot off the clock's list, or the clock would keep a pointer to a
  // destroyed view.
  delete second;
  ASSERT_EQ(clock->views().size(), 1u);
  EXPECT_EQ(clock->views()[0], first->color_view());
}

TEST_F(DeviceViewTest, TheStatusTextFollowsTheFlags) {
  DeviceView* tile = AddTile();
  EXPECT_EQ(tile->objectName(), "deviceView");
  EXPECT_EQ(tile->color_view()->objectName(), "colorShiningView");
  EXPECT_EQ(tile->device_label()->objectName(), "deviceLabel");
  EXPECT_EQ(tile->device_name_label()->objectName(), "deviceNameLabel");
  EXPECT_EQ(tile->status_label()->objectName(), "statusLabel");
  EXPECT_EQ(tile->device().x, -1);
  EXPECT_EQ(tile->device().y, -1);
  EXPECT_EQ(tile->device().type, -1);
  // Built with all flags false; its text was set afterwards.
  EXPECT_FALSE(tile->IsWorking());
  // Setting a message does not refresh the label, even when it belongs to the tile's current
  // state. The text appears with the next SetState.
  EXPECT_TRUE(tile->status_label()->text().isEmpty());

  for (const DeviceState& state : AllStates()) {
    // The first state in the list equals the one the tile was built with, so SetState must refresh
    // the text even when no flag changes.
    tile->SetState(state);
    const bool missing = state.connected && !state.doc_camera_valid && state.vf_camera_valid;
    EXPECT_EQ(tile->status_label()->text().toStdString(), missing ? "" : "text " + Name(state));
    EXPECT_FALSE(tile->status_label()->property("error").toBool()) << Name(state);
    EXPECT_EQ(tile->IsWorking(), state.IsAllGood()) << Name(state);
    EXPECT_EQ(tile->color_view()->state(), state);
  }
  tile->SetStateMessage({true, false, true}, "late text");
  // The loop left the tile with all flags true, so this call switches to the combination whose
  // text was just added.
  tile->SetState({true, false, true});
  EXPECT_EQ(tile->status_label()->text(), "late text");
  tile->SetDeviceName("device 7:");
  EXPECT_EQ(tile->device_name_label()->text(), "device 7:");

  // The dot keeps to the top-right corner.
  tile->setFixedSize(180, 120);
  // Lets pending resize and layout events arrive before the geometry is read. At a width of 180, a
  // dot of width w must start at 175 - w.
  QCoreApplication::processEvents();
  const QRect dot = tile->color_view()->geometry();
  EXPECT_EQ(dot.x(), tile->width() - dot.width() - 5);
  EXPECT_EQ(dot.y(), 5);
}

TEST_F(DeviceViewTest, APlainTileHoldsTheDotAlone) {
  DeviceView* tile = AddTile(false);
  EXPECT_EQ(tile->device_label(), nullptr);
  EXPECT_EQ(tile->device_name_label(), nullptr);
  EXPECT_EQ(tile->status_label(), nullptr);
  // indexOf gives -1 for a widget outside the layout, so this shows that the layout manages the
  // dot.
  EXPECT_GE(tile->layout()->indexOf(tile->color_view()), 0);
  tile->SetState({false, false, false});
  // There is no status label to write to here, so marking must work without one and still reach
  // the dot.
  tile->MarkBootFailed();
  EXPECT_EQ(tile->color_view()->boot_mark(), ColorShinningView::kBootFailed);
}

TEST_F(DeviceViewTest, MarkBootFailedLeavesWorkingTilesAndMarksTheOthers) {
  struct Case {
    DeviceState state;
    bool marked;
  };
  // Just the first row is all good. The others fail by one, two or three flags, with the connected
  // flag on in some and off in others, because the dot's colour depends on that flag.
  const Case cases[] = {
      {{true, true, true}, false}, {{true, true, false}, true},   {{true, false, false}, true},
      {{false, true, true}, true}, {{false, false, false}, true},
  };
  for (const Case& c : cases) {
    DeviceView* tile = AddTile();
    tile->SetState(c.state);
    // Kept to prove that clearing the mark, or setting the state again, brings back exactly the
    // text shown before it.
    const QString before = tile->status_label()->text();
    tile->MarkBootFailed();
    QLabel* status = tile->status_label();
    ColorShinningView* dot = tile->color_view();
    if (!c.marked) {
      EXPECT_EQ(status->text(), before);
      EXPECT_FALSE(status->property("error").toBool());
      // Calling MarkBootFailed on a working tile is not without effect: its dot is marked as done,
      // which differs from the unknown mark left by clearing.
      EXPECT_EQ(dot->boot_mark(), ColorShinningView::kBootDone);
      EXPECT_EQ(dot->CurrentColor(), QColor(0, 255, 0));
      continue;
    }
    EXPECT_EQ(status->text(), "failed to boot") << Name(c.state);
    EXPECT_TRUE(status->property("error").toBool());
    EXPECT_EQ(dot->boot_mark(), ColorShinningView::kBootFailed);
    if (c.state.connected) {
      // Still the green blink.
      const QColor colour = dot->CurrentColor();
      EXPECT_EQ(colour.red(), 0) << Name(c.state);
      EXPECT_EQ(colour.green(), kShades[DeviceColor::Instance()->green_phase()]);
    } else {
      // Solid red, whatever the phase.
      EXPECT_EQ(dot->CurrentColor(), QColor(255, 0, 0)) << Name(c.state);
      EXPECT_EQ(PaintedColour(dot), QColor(255, 0, 0));
    }

    tile->ClearBootFailure();
    EXPECT_EQ(status->text(), before);
    EXPECT_FALSE(status->property("error").toBool());
    EXPECT_EQ(dot->boot_mark(), ColorShinningView::kBootUnknown);
    // A later SetState shows the flags' own text again too.
    tile->MarkBootFailed();
    // Setting the same flags again is enough to replace the failure text and reset the error
    // property. The dot's mark is not checked after this.
    tile->SetState(c.state);
    EXPECT_EQ(status->text(), before);
    EXPECT_FALSE(status->property("error").toBool());
  }
}

TEST_F(DeviceViewTest, TheFailureTextReadsInChinese) {
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  // The translator must be in place before the tile is marked, since the failure text is looked up
  // at that moment.
  QCoreApplication::installTranslator(&translator);
  DeviceView* tile = AddTile();
  tile->MarkBootFailed();
  // The label is expected to keep the text it received, so the check can follow the removal.
  QCoreApplication::removeTranslator(&translator);
  EXPECT_EQ(tile->status_label()->text(), QString::fromUtf8("设备启动失败"));
}

}  // namespace
}  // namespace vell
