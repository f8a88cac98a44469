// Per-seat video crops, frames handed in on reader threads of the test: the frame-rate
// decision, the backlog drop, the loop's lifecycle, the cut's pixels and buffers, borrowing,
// bad seats, and the reader, extraction and main threads together.
#include "view/base/item_video_frame_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "support/item_layout_manager_peer.h"
#include "support/item_video_frame_manager_peer.h"
#include "support/log_capture.h"
#include "view/base/item_layout_manager.h"

namespace vell {
namespace {

using vell_test::ItemLayoutManagerPeer;
using vell_test::ItemVideoFrameManagerPeer;

// The tests count captured log lines by these texts, so a rewording in the manager has to be
// matched here. Checks that expect a count of zero would otherwise keep passing without testing
// anything.
constexpr char kDelayLine[] = "Extract item image loop delay too much, reduce the fps";
constexpr char kAlreadyRunningLine[] = "Extract item image loop is already running, stop it first";
constexpr char kNotRunningLine[] = "Extract item image loop is not running";
// The same colour the tests pass to ExtractItemImage as QColor(0, 0, 0, 229), in the form
// QImage::pixel returns it.
const QRgb kOutside = qRgba(0, 0, 0, 229);

// Builds a valid desk seat from an outline alone. Every seat starts in cell (0, 0), and ApplySeats
// then gives each one a column of its own.
pilot::LayoutItem Seat(const std::string& id, int32_t type, std::vector<pilot::Point> points) {
  pilot::LayoutItem item;
  item.id = id;
  item.device_id = "device-" + id;
  item.type = pilot::kItemTypeDesk;
  item.valid = true;
  item.grid_row = 0;
  item.grid_col = 0;
  item.geometry.type = type;
  item.geometry.points = std::move(points);
  return item;
}

// Puts the seats into the layout manager through its peer, so no service or connection is needed.
// The seats go side by side in row 0, because seats left in cell (0, 0) would compete for one
// place.
void ApplySeats(std::vector<pilot::LayoutItem> seats) {
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindFolder;
  layout.width = 640;
  layout.height = 480;
  for (size_t i = 0; i < seats.size(); ++i)
    seats[i].grid_col = static_cast<int32_t>(i);
  layout.items = std::move(seats);
  ItemLayoutManagerPeer::ApplyLayout(layout);
}

// Each pixel tells where it lies: red x, green y, blue (x + y), all mod 256.
QImage PatternFrame(int width, int height) {
  // RGB32 pixels read back with alpha 255, so they compare equal to the opaque pixels of an ARGB32
  // cut. The pixel at (80, 60), for example, is red 80, green 60, blue 140.
  QImage frame(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
  }
  return frame;
}

// A frame whose width numbers it.
QImage NumberedFrame(int number) {
  QImage frame(100 + number, 40, QImage::Format_RGB32);
  frame.fill(Qt::gray);
  return frame;
}

// Hands `count` numbered frames to the manager on a reader thread of the test.
void HandInOnReader(int first, int count) {
  // The frames are handed in one after another on a thread that is joined before returning, so the
  // caller can check the queue and the latest frame at once, without waiting.
  std::thread reader([first, count] {
    for (int i = first; i < first + count; ++i)
      ItemVideoFrameManager::Instance()->OnVideoImage(NumberedFrame(i));
  });
  reader.join();
}

// Turns the queued frames back into their numbers, oldest pick first: a width of 106 is frame 6.
std::vector<int> QueuedNumbers() {
  std::vector<int> numbers;
  for (const QImage& frame : ItemVideoFrameManagerPeer::QueuedFrames())
    numbers.push_back(frame.width() - 100);
  return numbers;
}

// Lines other than the extraction loop's start and exit, which its thread logs at its own time.
std::vector<std::string> CutLines(const vell_test::ScopedLogCapture& log) {
  std::vector<std::string> lines;
  for (const vell_test::CapturedLine& line : log.Lines()) {
    if (line.text.find("Extract item image loop start") == std::string::npos &&
        line.text.find("Extract item image loop exit") == std::string::npos)
      lines.push_back(line.text);
  }
  return lines;
}

// Runs the main thread's events while it waits, so work queued to that thread can go on. The
// condition is tested before the deadline, and after 30 seconds the result is false, which lets
// the caller's ASSERT fail instead of hanging.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The box runs from (20, 20) to (220, 170). GetItemSize counts both end pixels and gives 201 x
// 151, while the cut picture is 200 x 150.
const std::vector<pilot::Point> kTriangle = {{20, 20}, {220, 20}, {20, 170}};

// Gives each test new managers with one seat, "triangle". TearDown destroys the facade first. The
// exit manager is a member, so it goes later, with the fixture object, and takes the singletons
// with it; a lowered target or a stopped loop therefore does not carry over to the next test.
class ItemVideoFrameManagerTest : public ::testing::Test {
 protected:
  // The facade and the seat are in place before the frame manager is made, because its extraction
  // loop runs from construction on.
  void SetUp() override {
    ASSERT_TRUE(vell_app::ZAppInterface::Create());
    ItemLayoutManager::Instance();
    ApplySeats({Seat("triangle", 5, kTriangle)});
    manager_ = ItemVideoFrameManager::Instance();
  }
  void TearDown() override { vell_app::ZAppInterface::Destroy(); }

  AtExitManager exit_manager_;
  ItemVideoFrameManager* manager_ = nullptr;
};

TEST_F(ItemVideoFrameManagerTest, PicksFramesByTheTargetAndAnnouncesEveryFrameOnTheReader) {
  manager_->StopExtractLoop();  // frames stay queued
  std::mutex mutex;
  std::vector<bool> on_reader;
  QObject receiver;
  // A direct connection runs the lambda on the emitting thread, which is how the test sees where
  // the signal comes from. It also means the vector is filled off the main thread, hence the
  // mutex.
  QObject::connect(
      manager_, &ItemVideoFrameManager::VideoUpdate, &receiver,
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        on_reader.push_back(QThread::currentThread() != receiver.thread());
      },
      Qt::DirectConnection);

  HandInOnReader(0, 20);
  // At the initial target of 5 every second frame is picked, yet all 20 are announced.
  EXPECT_EQ(QueuedNumbers(), (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(on_reader.size(), 20u);
    for (bool reader : on_reader)
      EXPECT_TRUE(reader);
  }
  // Frame 19 was not picked, but it is still the latest: the frame-rate decision limits only what
  // is queued for cutting.
  EXPECT_EQ(manager_->GetLatestFrame().width(), 100 + 19);

  struct Case {
    int32_t target;
    std::vector<int> picked;
  };
  // The expected picks follow a step of 10 / target, rounded up, that starts afresh every ten
  // frames. For target 4 the step is 3, giving 0, 3, 6, 9 and then 10, 13, 16, 19.
  const std::vector<Case> cases = {
      {4, {0, 3, 6, 9, 10, 13, 16, 19}},
      {3, {0, 4, 8, 10, 14, 18}},
      {2, {0, 5, 10, 15}},
      {1, {0, 10}},
  };
  for (const Case& c : cases) {
    // Both resets are needed: picks left from the previous case would mix with the new ones, and
    // the count has to begin at frame 0 again.
    ItemVideoFrameManagerPeer::ClearQueue();
    ItemVideoFrameManagerPeer::RestartFrameRate(c.target);
    HandInOnReader(0, 20);
    EXPECT_EQ(QueuedNumbers(), c.picked) << "target " << c.target;
  }
  manager_->StartExtractLoop();
}

TEST_F(ItemVideoFrameManagerTest, FallingBehindEmptiesTheQueueAndLowersTheTargetForGood) {
  vell_test::ScopedLogCapture log;
  // Three picked frames: two remain when the loop takes one, so all are cut.
  manager_->StopExtractLoop();
  // At target 5, frames 0 to 5 give the picks 0, 2 and 4.
  HandInOnReader(0, 6);
  ASSERT_EQ(manager_->QueuedFrameCount(), 3u);
  manager_->StartExtractLoop();
  ASSERT_TRUE(WaitFor([this] { return manager_->QueuedFrameCount() == 0; }));
  // An empty queue shows only that the last frame was taken, not that a cut has finished, so the
  // picture is waited for separately.
  ASSERT_TRUE(WaitFor([this] { return manager_->GetItemImage("triangle") != nullptr; }));
  EXPECT_EQ(log.Count(kDelayLine), 0u);
  EXPECT_EQ(manager_->target_fps(), 5);

  // Four picked frames waiting when the loop takes one: all dropped, the target one lower,
  // down to 1 and no further.
  const std::vector<int32_t> targets = {4, 3, 2, 1, 1};
  int next = 6;
  for (size_t round = 0; round < targets.size(); ++round) {
    manager_->StopExtractLoop();
    ItemVideoFrameManagerPeer::ClearQueue();
    // Restarts the count at the present target, so that the first frame of the round is a pick
    // whatever the earlier rounds left behind.
    ItemVideoFrameManagerPeer::RestartFrameRate(manager_->target_fps());
    // Enough frames for four picks at the present target.
    int handed = 0;
    // Frames go in one at a time so that the queue stops at exactly four. From target 5 down to 1
    // this takes 7, 10, 11, 16 and 31 frames, well below the limit of 100 that ends the test if
    // picks stop coming.
    while (manager_->QueuedFrameCount() < 4) {
      HandInOnReader(next++, 1);
      ASSERT_LT(++handed, 100);
    }
    manager_->StartExtractLoop();
    // The capture spans all rounds, so the count grows by one each time. The exact comparison also
    // shows that one backlog gives one line.
    ASSERT_TRUE(WaitFor([&] { return log.Count(kDelayLine) == round + 1; })) << round;
    ASSERT_TRUE(WaitFor([this] { return manager_->QueuedFrameCount() == 0; }));
    EXPECT_EQ(manager_->target_fps(), targets[round]) << round;
  }

  // Stop and Start keep the lowered target.
  manager_->Stop();
  ASSERT_TRUE(manager_->Start());
  EXPECT_EQ(manager_->target_fps(), 1);
  manager_->Stop();
}

TEST_F(ItemVideoFrameManagerTest, StartStopAndTheQueueLeftByStop) {
  vell_test::ScopedLogCapture log;
  ASSERT_TRUE(manager_->Start());
  // Start still succeeds when it finds the loop running: it logs this line and connects to the
  // facade's signal. Once connected, a further Start returns false.
  EXPECT_EQ(log.Count(kAlreadyRunningLine), 1u);  // the loop runs from construction
  EXPECT_FALSE(manager_->Start());

  // Frames through the facade's signal, on a reader thread, reach the manager directly.
  std::thread reader(
      [] { emit vell_app::ZAppInterface::Instance()->sigVideoImage(PatternFrame(320, 240)); });
  reader.join();
  // No events are processed between the join and this check, so a queued connection would fail
  // here.
  EXPECT_EQ(manager_->GetLatestFrame().size(), QSize(320, 240));
  ASSERT_TRUE(WaitFor([this] { return manager_->GetItemImage("triangle") != nullptr; }));

  manager_->Stop();
  // The loop was running, so this first Stop has something to stop and does not log the line.
  EXPECT_EQ(log.Count(kNotRunningLine), 0u);
  // No longer connected.
  std::thread late(
      [] { emit vell_app::ZAppInterface::Instance()->sigVideoImage(NumberedFrame(50)); });
  late.join();
  EXPECT_EQ(manager_->GetLatestFrame().size(), QSize(320, 240));

  // Frames handed in while stopped stay queued until the next Start.
  ApplySeats({Seat("triangle", 5, kTriangle), Seat("later", 2, {{0, 0}, {40, 30}})});
  HandInOnReader(0, 3);  // frames 1 and 3 of the manager's count: picks at 2 only
  HandInOnReader(3, 2);
  // The count goes on across Stop. The 320 x 240 frame was number 0, so the five frames here are
  // numbers 1 to 5, and the picks are 2 and 4.
  ASSERT_EQ(manager_->QueuedFrameCount(), 2u);
  EXPECT_EQ(manager_->GetLatestFrame().width(), 100 + 4);
  // This seat was added after Stop, so its picture can come only from the frames queued meanwhile.
  // "triangle" already has one and would prove nothing.
  EXPECT_EQ(manager_->GetItemImage("later"), nullptr);
  ASSERT_TRUE(manager_->Start());
  ASSERT_TRUE(WaitFor([this] { return manager_->QueuedFrameCount() == 0; }));
  ASSERT_TRUE(WaitFor([this] { return manager_->GetItemImage("later") != nullptr; }));
  manager_->Stop();
  EXPECT_EQ(manager_->GetLatestFrame().width(), 100 + 4);
}

// Does without the fixture because the exit manager has to go within the test, while the log
// capture is still there to see what the destructor writes.
TEST(ItemVideoFrameManagerLifetimeTest, DestructorStopsTheLoopAndLogsWhenStopAlreadyDid) {
  vell_test::ScopedLogCapture log;
  {
    AtExitManager exit_manager;
    ASSERT_TRUE(vell_app::ZAppInterface::Create());
    ItemVideoFrameManager::Instance();
    // The loop logs its start on its own thread, so the line may come after Instance has returned.
    ASSERT_TRUE(WaitFor([&] { return log.Count("Extract item image loop start") == 1; }));
    ItemVideoFrameManager::Instance()->Stop();
    // Checked without waiting: Stop returns only after the loop has logged its exit.
    EXPECT_EQ(log.Count("Extract item image loop exit"), 1u);
    vell_app::ZAppInterface::Destroy();
    EXPECT_EQ(log.Count(kNotRunningLine), 0u);
  }
  // The destructor stops the loop once more and finds it already stopped, which gives this one
  // line. It runs when the exit manager goes, after the facade has been destroyed.
  EXPECT_EQ(log.Count(kNotRunningLine), 1u);
  EXPECT_EQ(ItemVideoFrameManager::InstanceIfExists(), nullptr);
}

// In the picture's coordinates the slanted edge is x / 200 + y / 150 = 1. The point (10, 120)
// gives 0.85 and lies inside, (190, 60) gives 1.35 and lies outside. The sample points keep away
// from the edge, where the exact pixels depend on how it is drawn.
TEST_F(ItemVideoFrameManagerTest, CutKeepsTheOutlineAndPaintsTheRestOfTheBox) {
  const QImage frame = PatternFrame(320, 240);
  ASSERT_TRUE(manager_->ExtractItemImage(frame, "triangle", QColor(0, 0, 0, 229)));
  EXPECT_EQ(manager_->GetItemSize("triangle"), QSize(201, 151));
  std::shared_ptr<ItemVideoFrameManager::ItemImage> seat = manager_->GetItemImage("triangle");
  ASSERT_NE(seat, nullptr);
  QImage picture = seat->Acquire();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(200, 150));
  EXPECT_EQ(picture.format(), QImage::Format_ARGB32);
  // Inside the outline, away from its edges: the frame's pixels from the outline's corner.
  for (const QPoint& inside : {QPoint(5, 5), QPoint(60, 40), QPoint(100, 20), QPoint(10, 120)})
    EXPECT_EQ(picture.pixel(inside), frame.pixel(inside + QPoint(20, 20))) << inside.x();
  // Outside it, within the box.
  for (const QPoint& outside : {QPoint(199, 149), QPoint(150, 120), QPoint(190, 60)})
    EXPECT_EQ(picture.pixel(outside), kOutside) << outside.x();
  seat->Release();
}

TEST_F(ItemVideoFrameManagerTest, BuffersHoldTheLargestPictureAndAtLeastTheMinimum) {
  ApplySeats({Seat("wide", 2, {{10, 10}, {410, 10}, {410, 310}, {10, 310}}),
              Seat("small", 5, {{5, 5}, {105, 5}, {105, 105}, {5, 105}})});
  const QImage frame = PatternFrame(420, 320);
  ASSERT_TRUE(manager_->ExtractItemImage(frame, "wide", QColor(0, 0, 0, 229)));
  ASSERT_TRUE(manager_->ExtractItemImage(frame, "small", QColor(0, 0, 0, 229)));
  std::shared_ptr<ItemVideoFrameManager::ItemImage> wide = manager_->GetItemImage("wide");
  std::shared_ptr<ItemVideoFrameManager::ItemImage> small = manager_->GetItemImage("small");
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(small, nullptr);
  for (int i = 0; i < 2; ++i) {
    // 400 x 300 pixels of 4 bytes are 480000. The small seat needs only 100 x 100 x 4 = 40000 and
    // gets the minimum of 360000. Both buffers of a seat are the same size.
    EXPECT_EQ(wide->Capacity(i), 480000u) << i;
    EXPECT_EQ(small->Capacity(i), 360000u) << i;
  }
  EXPECT_EQ(manager_->GetItemSize("wide"), QSize(401, 301));
  EXPECT_EQ(manager_->GetItemSize("small"), QSize(101, 101));

  // A smaller outline later: the buffers keep their size.
  ApplySeats({Seat("wide", 2, {{10, 10}, {60, 60}})});
  ASSERT_TRUE(manager_->ExtractItemImage(frame, "wide", QColor(0, 0, 0, 229)));
  // The new picture needs only 50 x 50 x 4 = 10000 bytes. The pointer fetched before the layout
  // change still serves, since the seat keeps its image object under the same id.
  EXPECT_EQ(wide->Capacity(0), 480000u);
  QImage picture = wide->Acquire();
  EXPECT_EQ(picture.size(), QSize(50, 50));
  // The borrowed picture is a view of the seat's buffer, not a copy, so its pixels may be relied
  // on only until Release.
  EXPECT_EQ(picture.constBits(), wide->Buffer(0));
  wide->Release();
}

TEST_F(ItemVideoFrameManagerTest, BothBuffersBorrowedBlockTheCutSilently) {
  const QImage frame = PatternFrame(320, 240);
  ASSERT_TRUE(manager_->ExtractItemImage(frame, "triangle", QColor(0, 0, 0, 229)));
  std::shared_ptr<ItemVideoFrameManager::ItemImage> seat = manager_->GetItemImage("triangle");
  ASSERT_NE(seat, nullptr);
  // A seat has two buffers, and both can be borrowed even after a single cut. The third Acquire
  // gives a null image.
  QImage first = seat->Acquire();
  QImage second = seat->Acquire();
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_NE(first.constBits(), second.constBits());
  EXPECT_TRUE(seat->Acquire().isNull());

  vell_test::ScopedLogCapture log;
  // With no free buffer the cut fails instead of overwriting a picture someone is reading. One
  // Release is enough for the next cut to succeed.
  EXPECT_FALSE(manager_->ExtractItemImage(frame, "triangle", QColor(0, 0, 0, 229)));
  EXPECT_TRUE(CutLines(log).empty());
  // The borrowed pictures are untouched.
  EXPECT_EQ(first.pixel(60, 40), frame.pixel(80, 60));

  seat->Release();  // gives back the last one acquired
  EXPECT_TRUE(manager_->ExtractItemImage(frame, "triangle", QColor(0, 0, 0, 229)));
  EXPECT_TRUE(CutLines(log).empty());
}

TEST_F(ItemVideoFrameManagerTest, SeatsThatCannotBeCut) {
  // The first seat has a usable outline but an unknown type, the other two have known types but
  // too few points. The loop below also asks for ids that no seat here has.
  ApplySeats({Seat("unknown-type", -1, {{0, 0}, {50, 0}, {50, 50}, {0, 50}}),
              Seat("one-point", 5, {{10, 10}}), Seat("no-points", 2, {})});
  const QImage frame = PatternFrame(320, 240);
  vell_test::ScopedLogCapture log;
  for (const std::string id : {"unknown-type", "one-point", "no-points", "absent", ""}) {
    EXPECT_FALSE(manager_->ExtractItemImage(frame, id, QColor(0, 0, 0, 229))) << id;
    EXPECT_FALSE(manager_->GetItemSize(id).isValid()) << id;
    EXPECT_EQ(manager_->GetItemImage(id), nullptr) << id;
  }
  EXPECT_TRUE(CutLines(log).empty());
  // A null frame cuts nothing either.
  ApplySeats({Seat("triangle", 5, kTriangle)});
  // The seat itself can be cut, so the failure is due to the frame alone.
  EXPECT_FALSE(manager_->ExtractItemImage(QImage(), "triangle", QColor(0, 0, 0, 229)));
}

TEST_F(ItemVideoFrameManagerTest, OutlineValuesAtTheIntLimitsAreClamped) {
  ApplySeats({Seat("far", 5, {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}})});
  // The true width would be INT_MAX - INT_MIN + 1, or 2^32, which does not fit an int, so each
  // side is held at INT_MAX.
  EXPECT_EQ(manager_->GetItemSize("far"), QSize(INT_MAX, INT_MAX));
  const QImage frame = PatternFrame(64, 48);
  // The picture is limited to the frame's size; the frame lies outside the outline's box.
  EXPECT_TRUE(manager_->ExtractItemImage(frame, "far", QColor(0, 0, 0, 229)));
  std::shared_ptr<ItemVideoFrameManager::ItemImage> seat = manager_->GetItemImage("far");
  ASSERT_NE(seat, nullptr);
  // Limited to the frame, the picture needs 64 x 48 x 4 = 12288 bytes, so the buffer has the
  // minimum size.
  EXPECT_EQ(seat->Capacity(0), 360000u);
}

// The frame reader hands in frames through the facade while the extraction thread cuts them
// and the main thread borrows and reads the pictures, asks sizes and the latest frame.
TEST_F(ItemVideoFrameManagerTest, ReaderExtractionAndMainThreadsTogether) {
  ApplySeats({Seat("triangle", 5, kTriangle), Seat("box", 2, {{100, 100}, {300, 220}}),
              Seat("quad", 5, {{150, 10}, {300, 40}, {280, 200}, {160, 160}})});
  ASSERT_TRUE(manager_->Start());
  std::atomic<bool> done{false};
  std::thread reader([&done] {
    const QImage frame = PatternFrame(320, 240);
    for (int i = 0; i < 200; ++i) {
      // The deep copy gives each frame pixels of its own, as separately decoded frames would have,
      // instead of one block shared by all.
      emit vell_app::ZAppInterface::Instance()->sigVideoImage(frame.copy());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.store(true);
  });
  int pictures = 0;
  while (!done.load()) {
    for (const std::string id : {"triangle", "box", "quad"}) {
      EXPECT_TRUE(manager_->GetItemSize(id).isValid());
      std::shared_ptr<ItemVideoFrameManager::ItemImage> seat = manager_->GetItemImage(id);
      // A seat has no image until its first cut, which may not have happened yet in the early
      // rounds.
      if (!seat)
        continue;
      QImage picture = seat->Acquire();
      if (!picture.isNull()) {
        ++pictures;
        // Reads the last pixel, at the far end of the picture's data. The volatile keeps the read
        // from being optimised away.
        volatile QRgb read = picture.pixel(picture.width() - 1, picture.height() - 1);
        (void)read;
      }
      seat->Release();
    }
    // A picture proves that a frame has arrived, so from then on the latest frame cannot be null.
    if (pictures > 0) {
      EXPECT_FALSE(manager_->GetLatestFrame().isNull());
    }
    QCoreApplication::processEvents();
  }
  reader.join();
  manager_->Stop();
  // Without this the test could pass having never borrowed a picture.
  EXPECT_GT(pictures, 0);
  // How far the target falls depends on the machine's speed, so only its lower bound is checked.
  EXPECT_GE(manager_->target_fps(), 1);
}

}  // namespace
}  // namespace vell
