// The device boot dialog and the reconnect overlay with its panel, on the offscreen platform,
// under the library's application object adopting the test's QApplication (whose command line
// gives `detect-device-time`): the grid of tiles, the state changes from the device manager
// (emitted by the test, or from the simulator's `device state`), the texts of both views in
// English and Chinese, the countdown, and the overlay's Exec with its time-out, retry and ends.
#include "view/device/devices_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "base/at_exit_manager.h"
#include "support/classroom_fixture.h"
#include "view/base/throbber.h"
#include "view/base/view_meta_types.h"
#include "view/base/z_style_manager.h"
#include "view/device/color_shinning_view.h"
#include "view/device/device_manager.h"
#include "view/device/device_view.h"
#include "view/device/error_devices_view.h"
#include "view/device/internal_devices_view.h"

namespace vell {
namespace {

using vell_test::ClassroomFixture;

// Drives two views that listen to the same device manager signal: a boot dialog that reports
// readiness by signals, and a reconnect overlay whose Exec blocks in a local event loop until its
// panel asks to close. A test first makes the application, since widgets need one, and may then
// start the simulated classroom to get real device lists and states. Other tests emit the
// manager's signal themselves with made-up devices. Steps meant for the time inside Exec are
// queued just before it is called, because the call does not return until the wait is over.
Device MakeDevice(const std::string& name, int x, int y) {
  Device device;
  device.name = name;
  device.x = x;
  device.y = y;
  return device;
}

// Finds a child at any depth by its object name, and gives null when there is none. The callers
// use the result directly, so renaming a label in a view crashes these tests instead of failing a
// check.
template <typename T>
QLabel* Label(T* view, const char* name) {
  return view->template findChild<QLabel*>(name);
}

template <typename T>
QPushButton* Button(T* view, const char* name) {
  return view->template findChild<QPushButton*>(name);
}

// The tile of the device at seat (x, y).
template <typename T>
DeviceView* TileAt(T* view, int x, int y) {
  // Searches by seat alone and gives null when no tile stands there, which the tests also use to
  // show that a device was not added.
  for (const auto& [tile, unused] : view->device_views()) {
    if (tile->device().x == x && tile->device().y == y)
      return tile;
  }
  return nullptr;
}

bool ShowsThrobber(QWidget* view) {
  // The view has two pages in one stacked layout, so asking for the current page tells the waiting
  // state from the others. A view without such a layout counts as not showing the throbber.
  auto* stack = view->findChild<QStackedLayout*>();
  return stack && stack->currentWidget() == view->findChild<QFrame*>("throbberFrame");
}

class DevicesViewTest : public ::testing::Test {
 protected:
  // The classroom is taken down while the application object still exists. The remaining members
  // follow in reverse order of declaration.
  void TearDown() override {
    classroom_.reset();
    app_.reset();
  }

  // The application object adopting a QApplication made here, as a host's, with these
  // options on its command line. The QApplication ends with the test, after the singletons.
  void MakeApplication(const std::vector<std::string>& options) {
    // Qt picks its platform when the QApplication is constructed, so this must be set before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses the argv array for as long as it lives, so
    // neither may be local to this function. Being static they outlast each test's application,
    // and each call fills them anew.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    static int argc = 0;
    texts = {"vell_devices_view_test"};
    texts.insert(texts.end(), options.begin(), options.end());
    pointers.clear();
    // The pointers are taken after the last insertion, since a growing vector would move its
    // strings and leave them dangling.
    for (std::string& text : texts)
      pointers.push_back(text.data());
    // The closing null follows the argv convention and is not counted in argc.
    pointers.push_back(nullptr);
    argc = static_cast<int>(texts.size());
    qt_app_ = std::make_unique<QApplication>(argc, pointers.data());
    app_ = std::make_unique<Application>(argc, pointers.data(), "PEnDrakel", "vell.ui", false);
    // A failed assertion here returns from this helper alone. That is why the tests wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(app_->ParseCommandLine());
  }

  // The simulator's classroom with the device manager started as the start-up starts it;
  // `devices_` is its first device list, every device all good.
  void StartClassroom(const char* scenario) {
    ClassroomFixture::Options options;
    options.scenario_json = scenario;
    options.start_device_manager = true;
    classroom_ = std::make_unique<ClassroomFixture>(options);
    // Connected before the classroom starts, so that the first list cannot slip by. Later lists
    // are ignored once a non-empty one is stored, which keeps the devices the tests refer to
    // fixed.
    QObject::connect(DeviceManager::Instance(), &DeviceManager::ReceivedDevices, &receiver_,
                     [this](std::vector<Device> devices) {
                       if (devices_.empty())
                         devices_ = devices;
                     });
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !devices_.empty(); }));
    // The list and the states are waited for separately. The list must come first, because the
    // state check is already true for an empty list.
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return AllInState({true, true, true}); }));
  }

  bool AllInState(const DeviceState& state) {
    // Asks the device manager for its own record of each device, not a view, so it shows what a
    // view would read on creating its tiles.
    for (const Device& device : devices_) {
      if (DeviceManager::Instance()->GetDeviceState(device) != state)
        return false;
    }
    return true;
  }

  // An unknown id gives a default device instead of a failure, so a mistyped id shows up later as
  // a tile that cannot be found.
  Device DeviceWithId(const std::string& id) const {
    for (const Device& device : devices_) {
      if (device.device_id == id)
        return device;
    }
    return Device();
  }

  // Emits the manager's signal without touching the states the manager stores. The checks that
  // follow right after rely on the connected views handling the signal before emit returns.
  static void EmitState(const Device& device, const DeviceState& state) {
    emit DeviceManager::Instance()->DeviceStateChanged(device, state);
  }

  // Declared first and so destroyed last: the exit manager below it, and the widgets local to a
  // test, are gone before the QApplication ends.
  std::unique_ptr<QApplication> qt_app_;
  AtExitManager exit_manager_;
  std::unique_ptr<Application> app_;
  std::unique_ptr<ClassroomFixture> classroom_;
  QObject receiver_;
  std::vector<Device> devices_;
};

TEST_F(DevicesViewTest, TheBootDialogWaitsWithIntervalsButNoRunningTimers) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({}));
  QWidget host;
  auto* dialog = new DevicesView(&host);
  EXPECT_EQ(dialog->objectName(), "devicesView");
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
  // A point far outside the dialog still counts as a header hit, so the whole dialog acts as its
  // header.
  EXPECT_TRUE(dialog->HeaderHitTest(QPoint(-5000, -5000)));
  EXPECT_EQ(Label(dialog, "versionLabel")->text(), "0.9.1774");
  EXPECT_EQ(Label(dialog, "detectDeviceErrorTimeLabel")->text(), "90");
  EXPECT_FALSE(Button(dialog, "logoButton")->isEnabled());
  EXPECT_TRUE(Button(dialog, "retryButton")->isHidden());
  // The 90 seconds in the label and this interval of 90000 ms are the same default, used because
  // no option is given on the command line.
  EXPECT_EQ(dialog->timeout_timer()->interval(), 90000);
  EXPECT_EQ(dialog->countdown_timer()->interval(), 1000);
  EXPECT_FALSE(dialog->timeout_timer()->isActive());
  EXPECT_FALSE(dialog->countdown_timer()->isActive());
  EXPECT_FALSE(ShowsThrobber(dialog));

  // The two signals must be the first methods the class adds, in this order, and the count of 2
  // means that it declares no other signal, slot or invokable method.
  const QMetaObject* meta = dialog->metaObject();
  EXPECT_EQ(meta->method(meta->methodOffset()).methodSignature(), "DevicesReady()");
  EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), "DevicesNotReady()");
  EXPECT_EQ(meta->methodCount() - meta->methodOffset(), 2);

  Throbber* throbber = dialog->throbber();
  dialog->show();
  // The throbber follows the dialog's visibility, so it does not keep running behind a hidden
  // dialog.
  EXPECT_TRUE(throbber->IsRunning());
  dialog->hide();
  EXPECT_FALSE(throbber->IsRunning());
  // Nothing ever starts the timers: no time-out by itself.
  dialog->show();
  EXPECT_FALSE(dialog->timeout_timer()->isActive());
  EXPECT_FALSE(dialog->countdown_timer()->isActive());
  // While it waits, the seconds stand in the middle of the throbber.
  dialog->SetDevices({MakeDevice("10.0.0.1", 0, 0)});
  // The layout has to settle before the positions are compared.
  QCoreApplication::processEvents();
  QLabel* time = Label(dialog, "detectDeviceErrorTimeLabel");
  EXPECT_EQ(time->size(), time->sizeHint());
  // One pixel of difference is allowed because the centre of a rectangle is rounded to whole
  // pixels, which depends on whether its size is odd or even.
  EXPECT_LE((time->geometry().center() - throbber->geometry().center()).manhattanLength(), 1);
  // The close button closes the dialog.
  Button(dialog, "closeButton")->click();
  EXPECT_FALSE(dialog->isVisible());

  // Known to Qt's meta-type system by name.
  RegisterViewMetaTypes();
  for (const char* name : {"vell::DevicesView*", "vell::ErrorDevicesView*"})
    EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
}

TEST_F(DevicesViewTest, TheStyleSheetsShapeTheTilesAndFollowTheErrorProperty) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({}));
  // Loaded before the views are made, so that the tiles get their sizes from the style sheets;
  // this test sets none itself.
  ASSERT_TRUE(ZStyleManager::Instance()->LoadStyleSheets());
  QWidget host;
  host.resize(1200, 800);
  host.show();
  auto* dialog = new DevicesView(&host);
  dialog->SetDevices({MakeDevice("10.0.0.1", 0, 0), MakeDevice("10.0.0.2", 1, 0)});
  dialog->show();
  auto* overlay = new ErrorDevicesView(&host);
  overlay->devices_view()->SetDevices({MakeDevice("10.0.0.1", 0, 0)});
  overlay->show();
  QCoreApplication::processEvents();
  // One tile from each view, because both must get the same look from the style sheets.
  for (DeviceView* tile : {TileAt(dialog, 1, 0), TileAt(overlay->devices_view(), 0, 0)}) {
    ASSERT_NE(tile, nullptr);
    // 150 x 100 inside the 2-pixel border.
    EXPECT_EQ(tile->size(), QSize(154, 104));
    EXPECT_EQ(tile->device_label()->size(), QSize(70, 36));
    EXPECT_EQ(tile->color_view()->geometry(), QRect(154 - 20 - 5, 5, 20, 20));
    QLabel* status = tile->status_label();
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor("#000000"));
    EXPECT_NE(status->font().weight(), QFont::Bold);
    tile->MarkBootFailed();
    // No events are processed between the mark and this check. The style depends on the error
    // property, and Qt does not restyle a widget when a property changes, so the tile itself has
    // to reapply the style.
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor("#FF0000"));
    EXPECT_EQ(status->font().weight(), QFont::Bold);
    tile->ClearBootFailure();
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor("#000000"));
  }
  EXPECT_EQ(Button(dialog, "closeButton")->size(), QSize(50, 20));
  EXPECT_EQ(dialog->findChild<QFrame*>("topFrame")->size(), QSize(480, 48));
  EXPECT_EQ(overlay->devices_view()->findChild<QFrame*>("topFrame")->size(), QSize(480, 48));
}

TEST_F(DevicesViewTest, SeatsAreNumberedAndPlacedByColumnAndRowOnce) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({}));
  QWidget host;
  auto* dialog = new DevicesView(&host);
  // An empty list leaves the dialog as if no list had been given: no waiting page appears, and the
  // next list is still accepted.
  dialog->SetDevices({});
  EXPECT_TRUE(dialog->device_views().empty());
  EXPECT_FALSE(ShowsThrobber(dialog));

  const std::vector<Device> seats = {MakeDevice("10.0.0.1", 0, 0), MakeDevice("10.0.0.2", 1, 0),
                                     MakeDevice("10.0.0.3", 0, 1), MakeDevice("10.0.0.4", 1, 1)};
  dialog->SetDevices(seats);
  ASSERT_EQ(dialog->device_views().size(), 4u);
  auto* grid = dialog->findChild<QGridLayout*>();
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < 4; ++i) {
    DeviceView* tile = TileAt(dialog, seats[i].x, seats[i].y);
    ASSERT_NE(tile, nullptr);
    // The number is x + 2 * y + 1, which for these seats equals their place in the list: (1, 0) is
    // device 2 and (0, 1) is device 3.
    EXPECT_EQ(tile->device_name_label()->text(), QString("device %1:").arg(i + 1));
    EXPECT_EQ(tile->device().name, seats[i].name);
    int row = -1, column = -1, row_span = 0, column_span = 0;
    // getItemPosition reports the row first and then the column, so y is compared with the row and
    // x with the column.
    grid->getItemPosition(grid->indexOf(tile), &row, &column, &row_span, &column_span);
    EXPECT_EQ(row, seats[i].y);
    EXPECT_EQ(column, seats[i].x);
    // Unknown to the device manager: all false.
    EXPECT_EQ(tile->state(), DeviceState());
    EXPECT_EQ(tile->status_label()->text(), "device is booting now, wait for network working");
  }
  EXPECT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->columnCount(), 2);
  EXPECT_EQ(Label(dialog, "deviceStatusLabel")->text(), "waiting for 4 devices started");
  EXPECT_FALSE(Label(dialog, "deviceStatusLabel")->property("error").toBool());
  // The first list that is not empty switches the dialog to its waiting page.
  EXPECT_TRUE(ShowsThrobber(dialog));

  // A second list, or an empty one, changes nothing.
  dialog->SetDevices({MakeDevice("10.0.0.9", 3, 3)});
  dialog->SetDevices({});
  EXPECT_EQ(dialog->device_views().size(), 4u);
  EXPECT_EQ(TileAt(dialog, 3, 3), nullptr);
  EXPECT_EQ(grid->count(), 4);

  // Seat (2, 0) is numbered like (0, 1) and stands in column 2.
  auto* panel = new internal::DevicesView(&host);
  // The numbering assumes two seats in a row whatever the real width: 2 + 2 * 0 + 1 = 3, just as 0
  // + 2 * 1 + 1 = 3. Two seats can therefore share a number while their grid cells differ. A fresh
  // panel is used because the dialog above already has its devices.
  panel->SetDevices({MakeDevice("10.0.0.5", 2, 0)});
  DeviceView* tile = TileAt(panel, 2, 0);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->device_name_label()->text(), "device 3:");
  auto* panel_grid = panel->findChild<QGridLayout*>();
  int row = -1, column = -1, row_span = 0, column_span = 0;
  panel_grid->getItemPosition(panel_grid->indexOf(tile), &row, &column, &row_span, &column_span);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 2);
}

TEST_F(DevicesViewTest, StateChangesUpdateTheirTilesAndReportEveryComingToWork) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({}));
  QWidget host;
  auto* dialog = new DevicesView(&host);
  const Device a = MakeDevice("10.0.0.1", 0, 0);
  const Device b = MakeDevice("10.0.0.2", 1, 0);
  dialog->SetDevices({a, b});
  QSignalSpy ready(dialog, &DevicesView::DevicesReady);
  QSignalSpy not_ready(dialog, &DevicesView::DevicesNotReady);
  // The dialog does not start this timer by itself, so the test does, to see that readiness stops
  // it.
  dialog->timeout_timer()->start();

  // Tiles match by name, seat x and seat y; the other fields do not matter.
  Device a_as_state = a;
  // The number and the device id are changed on purpose: the tile must still be found, because the
  // comparison of devices leaves both out.
  a_as_state.number = Device::kStateNumber;
  a_as_state.device_id = "other";
  EmitState(a_as_state, {true, true, true});
  EXPECT_EQ(TileAt(dialog, 0, 0)->status_label()->text(), "device is working now");
  EXPECT_EQ(TileAt(dialog, 1, 0)->state(), DeviceState());
  // One of two tiles works, which is not enough for a report.
  EXPECT_EQ(ready.count(), 0);
  EmitState(MakeDevice("10.0.0.2", 1, 1), {true, true, true});  // same name, other seat
  EXPECT_EQ(TileAt(dialog, 1, 0)->state(), DeviceState());

  // With the second tile working, the dialog sends its signal, sets its ready flag and stops the
  // time-out together.
  EmitState(b, {true, true, true});
  EXPECT_EQ(ready.count(), 1);
  EXPECT_TRUE(dialog->ready());
  EXPECT_FALSE(dialog->timeout_timer()->isActive());
  // Still all working: no second report, also for a change that matches no tile.
  EmitState(b, {true, true, true});
  // No tile matches this device, so the tiles stay all working. The dialog reports the moment of
  // becoming ready, not each change while it is ready, and the count stays at 1.
  EmitState(MakeDevice("10.9.9.9", 5, 5), {false, false, false});
  EXPECT_EQ(ready.count(), 1);

  EmitState(b, {true, true, false});
  // A tile that stops working takes the ready flag back without any signal, and so allows the
  // second report below once it works again.
  EXPECT_FALSE(dialog->ready());
  EXPECT_EQ(TileAt(dialog, 1, 0)->status_label()->text(),
            "device network is working now, initializing");
  EmitState(b, {true, true, true});
  EXPECT_EQ(ready.count(), 2);
  // Losing a device after readiness does not send this signal. Nothing in this test reaches it,
  // although the time-out timer was started.
  EXPECT_EQ(not_ready.count(), 0);

  // Without tiles, the first change of any device counts as all working.
  auto* empty_dialog = new DevicesView(&host);
  QSignalSpy empty_ready(empty_dialog, &DevicesView::DevicesReady);
  auto* empty_panel = new internal::DevicesView(&host);
  QSignalSpy closed(empty_panel, &internal::DevicesView::CloseBtnClicked);
  // With no tiles there is none that fails, so a change for an unknown device, even one with all
  // flags false, makes both empty views report.
  EmitState(MakeDevice("10.9.9.9", 5, 5), {false, false, false});
  EXPECT_EQ(empty_ready.count(), 1);
  EXPECT_EQ(closed.count(), 1);

  // The panel reports every change that leaves its tiles all working, and its close button.
  auto* panel = new internal::DevicesView(&host);
  panel->SetDevices({a});
  QSignalSpy panel_closed(panel, &internal::DevicesView::CloseBtnClicked);
  EmitState(a, {false, true, true});
  EXPECT_EQ(panel_closed.count(), 0);
  EmitState(a, {true, true, true});
  EXPECT_EQ(panel_closed.count(), 1);
  // Unlike the dialog, the panel has no memory of having reported: its tile still works, so a
  // change that concerns another device is reported again.
  EmitState(MakeDevice("10.9.9.9", 5, 5), {false, false, false});
  EXPECT_EQ(panel_closed.count(), 2);
  // The button ends in the same signal as a recovery, so a listener cannot tell the two apart.
  Button(panel, "closeButton")->click();
  EXPECT_EQ(panel_closed.count(), 3);
}

TEST_F(DevicesViewTest, TheCountdownStopsAtZero) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({"--detect-device-time=3"}));
  QWidget host;
  auto* dialog = new DevicesView(&host);
  QLabel* time = Label(dialog, "detectDeviceErrorTimeLabel");
  EXPECT_EQ(time->text(), "3");
  // A fast countdown instead of one tick a second.
  dialog->countdown_timer()->start(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return time->text() == "0"; }, 20000));
  // Leaves time for about ten more ticks of the 5 ms timer. Without a stop at zero the label would
  // turn negative.
  QTest::qWait(50);  // further ticks
  EXPECT_EQ(time->text(), "0");
  EXPECT_EQ(dialog->countdown(), 0);
  // The label must be resized along with its text, since its place over the throbber depends on
  // its size.
  EXPECT_EQ(time->size(), time->sizeHint());
}

// One language's expected texts. Both lists hold six entries in the order of kCombinations, and
// their positions are what ties a text to a state.
struct Texts {
  const char* language;  // "" for the source texts
  // (false, false, false), (true, false, false), (true, false, true), (true, true, false),
  // (true, true, true), (false, true, true), then the combinations without text.
  std::vector<std::string> dialog_tiles;
  std::vector<std::string> panel_tiles;
  std::string dialog_waiting, dialog_failed, panel_waiting, panel_failed;
  std::string hint, retry, close, logo, seat_one, failed_to_boot;
};

// The first six have texts in both views and the last two have none. Changing the order here means
// changing both lists in each Texts value.
const DeviceState kCombinations[] = {
    {false, false, false}, {true, false, false}, {true, false, true},  {true, true, false},
    {true, true, true},    {false, true, true},  {false, true, false}, {false, false, true}};

// Runs the same fixture once for each language given below.
class DevicesViewTextsTest : public DevicesViewTest, public ::testing::WithParamInterface<Texts> {};

TEST_P(DevicesViewTextsTest, TilesAndMessagesOfBothViews) {
  const Texts& texts = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeApplication({}));
  QTranslator translator;
  // The source texts need no translator, so the empty language skips the loading.
  if (*texts.language) {
    ASSERT_TRUE(translator.load(QString(":/languages/vell.ui_%1.qm").arg(texts.language)));
    // Installed before the views are built, because they set their texts while they are created
    // and given devices.
    QCoreApplication::installTranslator(&translator);
  }
  QWidget host;
  auto* dialog = new DevicesView(&host);
  auto* panel = new internal::DevicesView(&host);
  const std::vector<Device> seats = {MakeDevice("10.0.0.1", 0, 0), MakeDevice("10.0.0.2", 1, 0)};
  dialog->SetDevices(seats);
  panel->SetDevices(seats);
  // These tiles live on the stack yet have the host as parent. Being declared after it they are
  // destroyed first and detach themselves, so the host does not delete them a second time.
  DeviceView dialog_tile(true, &host);
  DeviceView panel_tile(true, &host);
  // Each view fills a tile with its own messages. Using separate tiles keeps this check apart from
  // the grid, whose tiles stay all false until the time-out below.
  dialog->InitStateMessages(&dialog_tile);
  panel->InitStateMessages(&panel_tile);

  for (size_t i = 0; i < std::size(kCombinations); ++i) {
    dialog_tile.SetState(kCombinations[i]);
    panel_tile.SetState(kCombinations[i]);
    // Positions 6 and 7 are the combinations without a text, where the label must be empty and not
    // keep the text of the step before.
    const std::string dialog_expected = i < 6 ? texts.dialog_tiles[i] : "";
    const std::string panel_expected = i < 6 ? texts.panel_tiles[i] : "";
    EXPECT_EQ(dialog_tile.status_label()->text().toStdString(), dialog_expected) << i;
    EXPECT_EQ(panel_tile.status_label()->text().toStdString(), panel_expected) << i;
  }
  EXPECT_EQ(Label(dialog, "deviceStatusLabel")->text().toStdString(), texts.dialog_waiting);
  EXPECT_EQ(Label(panel, "deviceStatusLabel")->text().toStdString(), texts.panel_waiting);
  EXPECT_EQ(Button(dialog, "retryButton")->text().toStdString(), texts.retry);
  EXPECT_EQ(Button(panel, "closeButton")->text().toStdString(), texts.close);
  EXPECT_EQ(Button(dialog, "logoButton")->text().toStdString(), texts.logo);
  EXPECT_EQ(TileAt(dialog, 0, 0)->device_name_label()->text().toStdString(), texts.seat_one);

  // The time-out, here at once: message 2 in red, the hint, retry, failed tiles.
  dialog->timeout_timer()->start(0);
  panel->timeout_timer()->start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // The host is not shown, so isVisible would stay false. isVisibleTo asks whether the button
    // would appear if the view did.
    return Button(dialog, "retryButton")->isVisibleTo(dialog) &&
           Button(panel, "retryButton")->isVisibleTo(panel);
  }));
  EXPECT_EQ(Label(dialog, "deviceStatusLabel")->text().toStdString(), texts.dialog_failed);
  EXPECT_EQ(Label(panel, "deviceStatusLabel")->text().toStdString(), texts.panel_failed);
  EXPECT_EQ(Label(dialog, "solutionLabel")->text().toStdString(), texts.hint);
  // This tile's device is unknown to the device manager, so its flags are all false and the
  // time-out marks it as failed.
  EXPECT_EQ(TileAt(panel, 1, 0)->status_label()->text().toStdString(), texts.failed_to_boot);
  if (*texts.language)
    QCoreApplication::removeTranslator(&translator);
}

INSTANTIATE_TEST_SUITE_P(
    Languages,
    DevicesViewTextsTest,
    ::testing::Values(
        Texts{"",
              {"device is booting now, wait for network working",
               "device network is working now, initializing",
               "device network is working now, initializing",
               "device network is working now, initializing", "device is working now",
               "device is booting now, wait for network working"},
              {"detect device error happened, connecting device now",
               "detect device error happened, trying to recover it",
               "detect device error happened, trying to recover it",
               "detect device error happened, trying to recover it", "device is recover done now",
               "detect device error happened, connecting device now"},
              "waiting for 2 devices started",
              "devices start failed",
              "Detect loss connection with some devices, connecting it now",
              "connect with some devices failed",
              "you can switch the turn off the lights and wait at least more than 5s then turn "
              "on the lights again",
              "retry",
              "close",
              "vell",
              "device 1:",
              "failed to boot"},
        Texts{"zh_CN",
              {"设备启动中", "正在初始化", "正在初始化", "正在初始化", "初始化完成", "设备启动中"},
              {"正在连接设备", "正在恢复设备状态", "正在恢复设备状态", "正在恢复设备状态",
               "恢复设备状态成功", "正在连接设备"},
              "等待2台设备启动中",
              "设备启动失败",
              "检测到设备断开，尝试重新连接",
              "与设备连接失败",
              "请关闭灯并等待5秒后，再打开灯",
              "重试",
              "关闭",
              "Tamso 课堂",
              "设备1:",
              "设备启动失败"}),
    [](const ::testing::TestParamInfo<Texts>& info) {
      // Names the test after its language. A test name must not be empty, so the source texts run
      // under "Source".
      return std::string(*info.param.language ? info.param.language : "Source");
    });

TEST_F(DevicesViewTest, TheBootDialogFollowsTheSimulatorsDeviceStates) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({}));
  ASSERT_NO_FATAL_FAILURE(StartClassroom(R"({"seats": 4, "grid": {"rows": 2, "columns": 2}})"));
  QWidget host;
  auto* dialog = new DevicesView(&host);
  dialog->SetDevices(devices_);
  ASSERT_EQ(dialog->device_views().size(), 4u);
  // Each tile took its device's state from the manager.
  for (const auto& [tile, unused] : dialog->device_views()) {
    // No state change was emitted after the dialog was made, so these states can have come just
    // from the manager's records at the time of SetDevices.
    EXPECT_TRUE(tile->IsWorking());
    // In the 2 by 2 grid the seat (1, 1) becomes 1 + 2 * 1 + 1 = 4.
    EXPECT_EQ(tile->device_name_label()->text(),
              QString("device %1:").arg(tile->device().x + 2 * tile->device().y + 1));
  }
  QSignalSpy ready(dialog, &DevicesView::DevicesReady);
  const Device second = DeviceWithId("device-02");
  // The values 1 0 1 1 arrive as connected without a valid document camera, (true, false, true),
  // which has the initializing text in this dialog.
  ASSERT_TRUE(classroom_->sim().Do("device state device-02 1 0 1 1"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    DeviceView* tile = TileAt(dialog, second.x, second.y);
    return tile->status_label()->text() == "device network is working now, initializing";
  }));
  EXPECT_FALSE(dialog->ready());
  // Compared with a count taken while one tile is failing, so reports sent earlier do not matter
  // and exactly one more is expected.
  const int before = ready.count();
  ASSERT_TRUE(classroom_->sim().Do("device state device-02 1 1 1 1"));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return ready.count() == before + 1; }));
  EXPECT_TRUE(dialog->ready());
  EXPECT_EQ(TileAt(dialog, second.x, second.y)->status_label()->text(), "device is working now");
}

// Runs `step` inside the local loop that Exec is about to start.
void InsideExec(std::function<void()> step) {
  // A timer of 0 ms fires once an event loop runs. Called directly before Exec, it therefore runs
  // after the overlay has begun to wait. The steps capture locals by reference, which holds
  // because Exec returns before those locals go away.
  QTimer::singleShot(0, std::move(step));
}

TEST_F(DevicesViewTest, ExecTimesOutRetriesAndEndsWhenEveryTileWorks) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({"--detect-device-time=2"}));
  ASSERT_NO_FATAL_FAILURE(StartClassroom(R"({"seats": 3, "grid": {"rows": 1, "columns": 3}})"));
  // device-01 works, device-02 is connected but not ready, device-03 is not connected.
  ASSERT_TRUE(classroom_->sim().Do("device state device-02 1 0 1 1"));
  ASSERT_TRUE(classroom_->sim().Do("device state device-03 0 1 1 1"));
  const Device first = DeviceWithId("device-01");
  const Device second = DeviceWithId("device-02");
  const Device third = DeviceWithId("device-03");
  // The panel reads the states from the manager when it gets its devices, so both changes must
  // have arrived there first.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    return DeviceManager::Instance()->GetDeviceState(second) == DeviceState{true, false, true} &&
           DeviceManager::Instance()->GetDeviceState(third) == DeviceState{false, true, true};
  }));

  QWidget host;
  host.resize(1200, 800);
  host.show();
  auto* overlay = new ErrorDevicesView(&host);
  EXPECT_EQ(overlay->objectName(), "errorDevicesView");
  EXPECT_FALSE(overlay->isVisible());
  auto* panel = overlay->findChild<internal::DevicesView*>();
  ASSERT_NE(panel, nullptr);
  panel->SetDevices(devices_);
  QLabel* time = Label(panel, "detectDeviceErrorTimeLabel");
  QLabel* status = Label(panel, "deviceStatusLabel");
  QPushButton* retry = Button(panel, "retryButton");

  QElapsedTimer clock;
  bool timed_out = false;
  qint64 timed_out_after = 0;
  int nested = 0;
  // Queued now, run inside the wait. By then the overlay must be visible, showing its throbber and
  // the full two seconds, with both timers running; unlike the boot dialog, Exec starts them.
  InsideExec([&] {
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(time->text(), "2");
    EXPECT_TRUE(panel->timeout_timer()->isActive());
    EXPECT_TRUE(panel->countdown_timer()->isActive());
    EXPECT_TRUE(ShowsThrobber(panel));
    // A second call while the first still waits must return at once with -1 and not start another
    // loop inside it. The result is kept and checked at the end.
    nested = overlay->Exec();
    // Polls until the time-out has shown its page.
    auto* poll = new QTimer(&host);
    // The pointer is captured by value because it is a local of this step, which ends long before
    // the timer fires. The other captures are locals of the test and live until Exec has returned.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      // The retry button appears with the time-out page, so its visibility serves as the sign that
      // the time-out has happened.
      if (!retry->isVisible())
        return;
      // Stopped first, so that the checks and the retry below run once.
      poll->stop();
      timed_out = true;
      timed_out_after = clock.elapsed();
      EXPECT_EQ(status->text(), "connect with some devices failed");
      EXPECT_TRUE(status->property("error").toBool());
      EXPECT_EQ(Label(panel, "solutionLabel")->text().toStdString(),
                "you can switch the turn off the lights and wait at least more than 5s then "
                "turn on the lights again");
      EXPECT_FALSE(ShowsThrobber(panel));
      EXPECT_TRUE(time->isHidden());
      EXPECT_FALSE(panel->countdown_timer()->isActive());
      // The time-out marks the tiles that are not working and leaves this one with its normal text
      // and no error.
      EXPECT_EQ(TileAt(panel, first.x, first.y)->status_label()->text(),
                "device is recover done now");
      EXPECT_FALSE(TileAt(panel, first.x, first.y)->status_label()->property("error").toBool());
      for (const Device& failed : {second, third}) {
        DeviceView* tile = TileAt(panel, failed.x, failed.y);
        EXPECT_EQ(tile->status_label()->text(), "failed to boot");
        EXPECT_TRUE(tile->status_label()->property("error").toBool());
        EXPECT_EQ(tile->color_view()->boot_mark(), ColorShinningView::kBootFailed);
      }
      // The third device is not connected, so the mark turns its dot solid red. The second is
      // connected, and its dot would go on blinking green.
      EXPECT_EQ(TileAt(panel, third.x, third.y)->color_view()->CurrentColor(), QColor(255, 0, 0));

      // Retry restores the waiting page.
      retry->click();
      EXPECT_EQ(status->text(), "Detect loss connection with some devices, connecting it now");
      EXPECT_FALSE(status->property("error").toBool());
      EXPECT_TRUE(Label(panel, "solutionLabel")->text().isEmpty());
      EXPECT_TRUE(ShowsThrobber(panel));
      EXPECT_FALSE(retry->isVisible());
      EXPECT_FALSE(time->isHidden());
      EXPECT_EQ(time->text(), "2");
      EXPECT_TRUE(panel->timeout_timer()->isActive());
      EXPECT_TRUE(panel->countdown_timer()->isActive());
      // The tile shows the text for its unchanged flags again. Retrying clears the mark but does
      // not make the device work.
      EXPECT_EQ(TileAt(panel, second.x, second.y)->status_label()->text(),
                "detect device error happened, trying to recover it");
      EXPECT_EQ(TileAt(panel, third.x, third.y)->color_view()->boot_mark(),
                ColorShinningView::kBootUnknown);
      // Every device comes back: the panel closes the overlay.
      EXPECT_TRUE(classroom_->sim().Do("device state * 1 1 1 1"));
    });
    poll->start(20);
  });
  // Hang guard only.
  QTimer::singleShot(30000, &host, [&] {
    ADD_FAILURE() << "Exec did not end";
    emit panel->CloseBtnClicked();
  });
  // Started directly before Exec, so the time measured at the time-out page covers the whole wait.
  clock.start();
  // 0 means that the wait ended through the panel, whether by a recovery or by the close button;
  // -1 is kept for calls that did not get that far.
  EXPECT_EQ(overlay->Exec(), 0);
  EXPECT_EQ(nested, -1);
  EXPECT_TRUE(timed_out);
  EXPECT_GE(timed_out_after, 2000);
  EXPECT_FALSE(overlay->isVisible());
  // Retry had started both timers again, so ending the wait must stop them, or a time-out would
  // later mark tiles in a hidden overlay.
  EXPECT_FALSE(panel->timeout_timer()->isActive());
  EXPECT_FALSE(panel->countdown_timer()->isActive());
  for (const auto& [tile, unused] : panel->device_views())
    EXPECT_TRUE(tile->IsWorking());
}

TEST_F(DevicesViewTest, ExecEndsWhenTheCloseButtonIsReleased) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({"--detect-device-time=2"}));
  QWidget host;
  host.resize(800, 600);
  host.show();
  auto* overlay = new ErrorDevicesView(&host);
  auto* panel = overlay->findChild<internal::DevicesView*>();
  panel->SetDevices({MakeDevice("10.0.0.1", 0, 0)});
  bool was_visible = false;
  // The tile's device is unknown to the manager and stays failing, so nothing but the click can
  // end this wait before the time-out.
  InsideExec([&] {
    was_visible = overlay->isVisible();
    Button(panel, "closeButton")->click();
  });
  EXPECT_EQ(overlay->Exec(), 0);
  EXPECT_TRUE(was_visible);
  EXPECT_FALSE(overlay->isVisible());
  // The waiting flag must be reset when Exec ends. If it stayed set, the next call would be
  // refused with -1 as a nested one.
  EXPECT_FALSE(overlay->IsWaiting());
  // It can wait again, and this time the change that leaves no tile failing ends it: with no
  // tiles at all, the first state change of any device.
  auto* empty = new ErrorDevicesView(&host);
  // The first overlay hears this change too, but its tile is not working and does not match, so
  // just the empty panel reports.
  InsideExec([&] { EmitState(MakeDevice("10.9.9.9", 0, 0), {false, false, false}); });
  EXPECT_EQ(empty->Exec(), 0);
  EXPECT_FALSE(empty->isVisible());
  // The first overlay is used a second time to show that one finished wait leaves it ready for
  // another.
  InsideExec([&] { Button(panel, "closeButton")->click(); });
  EXPECT_EQ(overlay->Exec(), 0);
}

TEST_F(DevicesViewTest, AnOverlayDeletedWhileItWaitsEndsItsExec) {
  ASSERT_NO_FATAL_FAILURE(MakeApplication({"--detect-device-time=2"}));
  QWidget host;
  host.resize(800, 600);
  host.show();
  // The pointer turns null by itself when the overlay is deleted, which the last check uses.
  QPointer<ErrorDevicesView> overlay = new ErrorDevicesView(&host);
  overlay->devices_view()->SetDevices({MakeDevice("10.0.0.1", 0, 0)});
  // Deletes the overlay from inside its own local loop. The loop must end because of that, and
  // Exec may not touch its members afterwards, since they no longer exist.
  InsideExec([&] { delete overlay.data(); });
  // A deleted overlay gives -1, so a caller can tell this end from a normal one and knows not to
  // use the overlay again.
  EXPECT_EQ(overlay->Exec(), -1);
  EXPECT_TRUE(overlay.isNull());
}

}  // namespace
}  // namespace vell
