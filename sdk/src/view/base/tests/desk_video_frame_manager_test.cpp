// Desk video frames handed in directly or through the facade's signal: the cut and its
// failures, the frame formats, records that outlive newer frames, Start twice, the
// save-patrol-image switch, and a busy main thread that must not pile frames up.
#include "view/base/desk_video_frame_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "application.h"
#include "base/at_exit_manager.h"
#include "support/desk_video_frame_manager_peer.h"
#include "support/item_layout_manager_peer.h"
#include "support/log_capture.h"
#include "view/base/item_layout_manager.h"

namespace vell {
namespace {

using vell_test::DeskVideoFrameManagerPeer;
using vell_test::ItemLayoutManagerPeer;

// The type number decides how the points are read in these tests: type 2 yields a rectangle from
// two or four corners, while type 5 yields none.
pilot::LayoutItem Seat(const std::string& id,
                       int32_t row,
                       int32_t col,
                       int32_t type,
                       std::vector<pilot::Point> points) {
  pilot::LayoutItem item;
  item.id = id;
  item.device_id = "device-" + id;
  item.type = pilot::kItemTypeDesk;
  item.valid = true;
  item.grid_row = row;
  item.grid_col = col;
  item.geometry.type = type;
  item.geometry.points = std::move(points);
  return item;
}

// Four corners of the rectangle from (x1, y1) to the excluded corner (x2, y2).
std::vector<pilot::Point> Corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // With the far corner excluded, a width is simply x2 - x1: Corners(10, 20, 110, 100) gives 100
  // by 80.
  return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

QImage Frame(QRgb colour,
             QImage::Format format = QImage::Format_RGB32,
             int width = kFrameWidth,
             int height = kFrameHeight) {
  QImage frame(width, height, format);
  // Filling through QColor converts the colour to the image's format. The overload that takes a
  // number would store it as a raw pixel value, which means something different in each format.
  frame.fill(QColor::fromRgba(colour));
  return frame;
}

// Runs the event loop while waiting, since a delivery posted to the main thread can't happen
// otherwise. It returns false after 30 seconds, so a delivery that never comes fails the test
// instead of hanging it.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class DeskVideoFrameManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the environment would make the tests write image files, so the switch
    // is cleared before each one.
    unsetenv(Application::kSavePatrolImageVariable);
    ASSERT_TRUE(vell_app::ZAppInterface::Create());
    ItemLayoutManager::Instance();
    pilot::Layout layout;
    layout.kind = pilot::kLayoutKindDesk;
    layout.width = kFrameWidth;
    layout.height = kFrameHeight;
    // One seat for each outcome of the cut. "right" spans 230 to 321, so it is 91 wide and passes
    // the frame's edge at 320. "lowest" is 10 + 2147483648 = 2147483658 wide, more than an int can
    // hold, and "widest" is 2147483647 + 5 = 2147483652.
    layout.items = {
        Seat("desk", 0, 0, 2, Corners(10, 20, 110, 100)),                // QRect(10, 20, 100, 80)
        Seat("polygon", 0, 1, 5, Corners(120, 20, 220, 100)),            // no rectangle
        Seat("right", 0, 2, 2, Corners(230, 20, kFrameWidth + 1, 100)),  // one pixel too wide
        Seat("bottom", 1, 0, 2, {{10, 140}, {110, kFrameHeight + 1}}),   // one pixel too low
        Seat("corner", 1, 1, 2, {{120, 140}, {kFrameWidth, kFrameHeight}}),  // fits exactly
        // Corners at the ends of the int range: wider than an int, and left of the frame.
        Seat("lowest", 3, 0, 2, {{INT32_MIN, 0}, {10, 10}}),
        Seat("widest", 3, 1, 2, {{-5, 0}, {INT32_MAX, 10}}),
        Seat("left", 3, 2, 2, {{-5, 0}, {20, 10}}),
    };
    ItemLayoutManagerPeer::ApplyLayout(layout);
    manager_ = DeskVideoFrameManager::Instance();
    QObject::connect(manager_, &DeskVideoFrameManager::VideoUpdate, &receiver_,
                     [this] { ++updates_; });
  }
  void TearDown() override {
    // The manager is stopped first, while the facade whose signal Start() connects to still
    // exists.
    manager_->Stop();
    vell_app::ZAppInterface::Destroy();
  }

  AtExitManager exit_manager_;
  DeskVideoFrameManager* manager_ = nullptr;
  QObject receiver_;
  int updates_ = 0;
};

TEST_F(DeskVideoFrameManagerTest, BeforeTheFirstFrameEveryCutIsEmptyAndSilent) {
  vell_test::ScopedLogCapture log;
  // These cells include the polygon and both seats that overrun the frame, yet nothing may be
  // logged: without a frame the cut ends before it judges the geometry.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col)
      EXPECT_EQ(manager_->GetDeskFrame(row, col), nullptr) << row << "," << col;
  }
  EXPECT_TRUE(log.Lines().empty());
  // The size comes from the layout alone.
  EXPECT_EQ(manager_->GetDeskSize(0, 0), QSize(100, 80));
}

TEST_F(DeskVideoFrameManagerTest, CutsTheDeskAndRefusesBadSeatsWithTheirLines) {
  // The frame is handed in without Start(), and the update is announced before the call returns.
  manager_->OnVideoImage(Frame(qRgb(1, 2, 3)));
  EXPECT_EQ(updates_, 1);

  std::shared_ptr<DeskVideoFrame> desk = manager_->GetDeskFrame(0, 0);
  ASSERT_NE(desk, nullptr);
  EXPECT_EQ(desk->desk.size(), QSize(100, 80));
  EXPECT_EQ(desk->desk.pixel(0, 0), qRgb(1, 2, 3));
  // This seat ends exactly at the frame's edges, 120 + 200 = 320 and 140 + 100 = 240, and still
  // counts as inside.
  ASSERT_NE(manager_->GetDeskFrame(1, 1), nullptr);
  EXPECT_EQ(manager_->GetDeskFrame(1, 1)->desk.size(), QSize(200, 100));

  struct Case {
    int row;
    int col;
    std::string line;
  };
  // Two different refusals are told apart. A rectangle that is missing or too wide for an int is
  // invalid in itself, while a sound one that leaves the frame is reported together with the
  // frame's rectangle. The seat at x = -5 is of the second kind.
  const std::vector<Case> cases = {
      {0, 1, "invalid desk geometry to extract desk image QRect(0, 0, 0, 0)"},
      {0, 2,
       "original image not contain the desk rect image which original image rect "
       "QRect(0, 0, 320, 240) desk rect QRect(230, 20, 91, 80)"},
      {1, 0,
       "original image not contain the desk rect image which original image rect "
       "QRect(0, 0, 320, 240) desk rect QRect(10, 140, 100, 101)"},
      {3, 0, "invalid desk geometry to extract desk image QRect(-2147483648, 0, 2147483658, 10)"},
      {3, 1, "invalid desk geometry to extract desk image QRect(-5, 0, 2147483652, 10)"},
      {3, 2,
       "original image not contain the desk rect image which original image rect "
       "QRect(0, 0, 320, 240) desk rect QRect(-5, 0, 25, 10)"},
  };
  for (const Case& c : cases) {
    vell_test::ScopedLogCapture log;
    EXPECT_EQ(manager_->GetDeskFrame(c.row, c.col), nullptr) << c.line;
    // Exactly one line per refusal: a seat caught by one check must not be logged by the other as
    // well.
    ASSERT_EQ(log.Lines().size(), 1u) << c.line;
    EXPECT_EQ(log.Count(c.line), 1u) << log.Lines()[0].text;
  }

  // A cell without a seat: empty and silent.
  vell_test::ScopedLogCapture log;
  EXPECT_EQ(manager_->GetDeskFrame(5, 5), nullptr);
  // A default QSize is invalid, so a caller can tell an empty cell from a desk that has a size.
  EXPECT_EQ(manager_->GetDeskSize(5, 5), QSize());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DeskVideoFrameManagerTest, DeskSizeFollowsTheRectangleAndLogsThePolygon) {
  EXPECT_EQ(manager_->GetDeskSize(0, 0), QSize(100, 80));
  EXPECT_EQ(manager_->GetDeskSize(0, 2), QSize(91, 80));  // the frame is not asked
  vell_test::ScopedLogCapture log;
  EXPECT_FALSE(manager_->GetDeskSize(0, 1).isValid());
  // The size query writes the same line as the cut does for a seat without a rectangle.
  EXPECT_EQ(log.Count("invalid desk geometry to extract desk image QRect(0, 0, 0, 0)"), 1u);
  // A desk wider than an int has no size.
  EXPECT_FALSE(manager_->GetDeskSize(3, 0).isValid());
  EXPECT_FALSE(manager_->GetDeskSize(3, 1).isValid());
}

TEST_F(DeskVideoFrameManagerTest, CutsTheFourFormatsAndStoresTheOthersSilently) {
  struct Case {
    QImage::Format format;
    // Refused formats are still stored and announced; only the cut returns null for them, and it
    // logs nothing.
    int bytes_per_pixel;  // 0: refused
  };
  const std::vector<Case> cases = {
      {QImage::Format_RGB32, 4},
      {QImage::Format_ARGB32, 4},
      {QImage::Format_ARGB32_Premultiplied, 4},
      {QImage::Format_RGB888, 3},
      {QImage::Format_RGB16, 0},
      {QImage::Format_Grayscale8, 0},
      {QImage::Format_RGBA8888, 0},
  };
  for (const Case& c : cases) {
    const QImage frame = Frame(qRgb(40, 50, 60), c.format);
    const int before = updates_;
    vell_test::ScopedLogCapture log;
    manager_->OnVideoImage(frame);
    EXPECT_EQ(updates_, before + 1) << c.format;
    // Equal pixel addresses mean that the stored frame shares the buffer of the one handed in,
    // without a copy.
    EXPECT_EQ(DeskVideoFrameManagerPeer::LatestFrame().constBits(), frame.constBits());
    std::shared_ptr<DeskVideoFrame> desk = manager_->GetDeskFrame(0, 0);
    EXPECT_TRUE(log.Lines().empty()) << c.format;
    if (c.bytes_per_pixel == 0) {
      EXPECT_EQ(desk, nullptr) << c.format;
      continue;
    }
    ASSERT_NE(desk, nullptr) << c.format;
    EXPECT_EQ(desk->desk.format(), c.format);
    // The desk keeps the row stride of the whole frame, because it is a window onto the frame's
    // memory and not an image with rows of its own.
    EXPECT_EQ(desk->desk.bytesPerLine(), frame.bytesPerLine());
    // The desk starts 20 rows down and 10 pixels in. With 4 bytes per pixel a row is 1280 bytes,
    // so the offset is 1280 * 20 + 40 = 25640; with 3 bytes a row is 960 and the offset is 19230.
    EXPECT_EQ(desk->desk.constBits(),
              frame.constBits() + frame.bytesPerLine() * 20 + c.bytes_per_pixel * 10);
    // The last pixel of the 100 by 80 desk, so the far corner is read too.
    EXPECT_EQ(desk->desk.pixel(99, 79), qRgb(40, 50, 60)) << c.format;
  }
}

TEST_F(DeskVideoFrameManagerTest, RecordsShareTheirFrameAndKeepItAfterNewerFrames) {
  manager_->OnVideoImage(Frame(qRgb(200, 0, 0)));
  std::shared_ptr<DeskVideoFrame> kept = manager_->GetDeskFrame(1, 1);
  ASSERT_NE(kept, nullptr);
  const uchar* start = kept->frame.constBits();
  const uchar* end = start + kept->frame.sizeInBytes();
  const uchar* first = kept->desk.constBits();
  // The end is counted from the last row's start plus its visible pixels, not as stride times
  // height, which would run past the buffer. Here 1280 * 99 + 800 = 127520 bytes, added to the
  // desk's offset of 1280 * 140 + 480 = 179680, give 307200, the size of the whole frame.
  const uchar* last =
      first + kept->desk.bytesPerLine() * (kept->desk.height() - 1) + kept->desk.width() * 4;
  EXPECT_GE(first, start);
  EXPECT_LE(last, end);
  EXPECT_EQ(last, end);  // the bottom-right desk ends with the frame

  for (int i = 0; i < 3; ++i)
    manager_->OnVideoImage(Frame(qRgb(0, 0, 200)));
  // The record holds its own reference to the frame it was cut from, so the desk's pixels stay in
  // place when newer frames replace the manager's. Without that reference the desk would point
  // into freed memory.
  EXPECT_EQ(kept->frame.constBits(), start);
  EXPECT_EQ(kept->desk.constBits(), first);
  EXPECT_EQ(kept->desk.pixel(0, 0), qRgb(200, 0, 0));
  EXPECT_EQ(kept->desk.pixel(199, 99), qRgb(200, 0, 0));
  EXPECT_EQ(manager_->GetDeskFrame(1, 1)->desk.pixel(0, 0), qRgb(0, 0, 200));
}

TEST_F(DeskVideoFrameManagerTest, StartTwiceConnectsOnceAndStopKeepsTheFrame) {
  EXPECT_TRUE(manager_->Start());
  // A second Start() is refused and must not add a second connection, which would announce each
  // frame twice.
  EXPECT_FALSE(manager_->Start());
  emit vell_app::ZAppInterface::Instance()->sigVideoImage(Frame(qRgb(9, 9, 9)));
  ASSERT_TRUE(WaitFor([this] { return updates_ >= 1; }));
  // One more pass over the events gives a duplicate announcement the chance to show before the
  // count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(updates_, 1);

  manager_->Stop();
  emit vell_app::ZAppInterface::Instance()->sigVideoImage(Frame(qRgb(8, 8, 8)));
  QCoreApplication::processEvents();
  EXPECT_EQ(updates_, 1);
  // After Stop() the emitted frame is not taken, but the last one received, with colour 9, can
  // still be cut.
  ASSERT_NE(manager_->GetDeskFrame(0, 0), nullptr);
  EXPECT_EQ(manager_->GetDeskFrame(0, 0)->desk.pixel(0, 0), qRgb(9, 9, 9));
  // Start() is refused only while running; after a Stop() it succeeds again.
  EXPECT_TRUE(manager_->Start());
}

TEST_F(DeskVideoFrameManagerTest, SavePatrolImageSwitchIsReadAtEveryFrame) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString previous = QDir::currentPath();
  // The image is written under a relative name, so the current directory is moved to a temporary
  // folder and put back at the end.
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  const QString file = folder.filePath(DeskVideoFrameManager::kPatrolImageFile);

  manager_->OnVideoImage(Frame(qRgb(1, 1, 1)));
  EXPECT_FALSE(QFile::exists(file));

  setenv(Application::kSavePatrolImageVariable, "1", 1);
  manager_->OnVideoImage(Frame(qRgb(10, 20, 30), QImage::Format_RGB32, 64, 48));
  ASSERT_TRUE(QFile::exists(file));
  EXPECT_EQ(QImage(file).size(), QSize(64, 48));
  // A smaller frame follows, so the new size shows that the second save replaced the first file.
  manager_->OnVideoImage(Frame(qRgb(30, 20, 10), QImage::Format_RGB32, 32, 24));
  QImage saved(file);
  EXPECT_EQ(saved.size(), QSize(32, 24));
  EXPECT_EQ(saved.pixel(0, 0), qRgb(30, 20, 10));
  // A format the cut refuses is still saved.
  manager_->OnVideoImage(Frame(qRgb(0, 0, 0), QImage::Format_Grayscale8, 16, 12));
  EXPECT_EQ(QImage(file).size(), QSize(16, 12));

  // The value "0" counts as off even though the variable is set. The old file is removed first, so
  // that any new write would be noticed.
  setenv(Application::kSavePatrolImageVariable, "0", 1);
  ASSERT_TRUE(QFile::remove(file));
  manager_->OnVideoImage(Frame(qRgb(1, 1, 1)));
  EXPECT_FALSE(QFile::exists(file));
  unsetenv(Application::kSavePatrolImageVariable);
  QDir::setCurrent(previous);
}

// The main thread busy for 2 s while the reader hands in 10 frames a second: one frame
// waits, the newest; once the main thread is free it stores that frame and announces it once.
TEST_F(DeskVideoFrameManagerTest, BusyMainThreadKeepsOnlyTheNewestFrameWaiting) {
  ASSERT_TRUE(manager_->Start());
  constexpr int kFrames = 20;
  // The reader thread fills these lists and the main thread looks at them only after the join, so
  // they need no lock and the checks stay on the main thread.
  std::vector<bool> one_waiting(kFrames, false);
  std::vector<int> waiting_width(kFrames, 0);
  std::thread reader([&] {
    for (int i = 0; i < kFrames; ++i) {
      // Each frame has its own width, 100 to 119, so the width tells which frame is waiting. The
      // main thread is asleep, so the pending frame read right after the emit must have been
      // stored on the reader's thread.
      emit vell_app::ZAppInterface::Instance()->sigVideoImage(
          Frame(qRgb(i, i, i), QImage::Format_RGB32, 100 + i, 50));
      one_waiting[i] = DeskVideoFrameManagerPeer::DeliveryPosted();
      waiting_width[i] = DeskVideoFrameManagerPeer::PendingFrame().width();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Sleeping without running events is what makes the main thread busy. It lasts about as long as
  // the reader's 20 frames at 100 ms each, and the join doesn't run events either.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  reader.join();
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_TRUE(one_waiting[i]) << i;
    EXPECT_EQ(waiting_width[i], 100 + i) << i;
  }
  // Twenty frames have come in, but none is announced before the main thread runs its events.
  EXPECT_EQ(updates_, 0);

  ASSERT_TRUE(WaitFor([this] { return updates_ >= 1; }));
  // Events run for another 200 ms after the first update, so that further queued deliveries, if
  // there were any, would raise the count above 1.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < settle)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(updates_, 1);
  // The stored frame is the last one sent, with width 100 + 19 = 119; the nineteen before it were
  // replaced while waiting.
  EXPECT_EQ(DeskVideoFrameManagerPeer::LatestFrame().width(), 100 + kFrames - 1);
  EXPECT_TRUE(DeskVideoFrameManagerPeer::PendingFrame().isNull());
  // The flag has to be cleared by the delivery. If it stayed set, the next frame would be taken
  // for one already posted and would never be announced.
  EXPECT_FALSE(DeskVideoFrameManagerPeer::DeliveryPosted());

  // The next frame goes through as soon as the main thread runs.
  emit vell_app::ZAppInterface::Instance()->sigVideoImage(Frame(qRgb(1, 1, 1)));
  ASSERT_TRUE(WaitFor([this] { return updates_ >= 2; }));
  EXPECT_EQ(DeskVideoFrameManagerPeer::LatestFrame().width(), kFrameWidth);
}

}  // namespace
}  // namespace vell
