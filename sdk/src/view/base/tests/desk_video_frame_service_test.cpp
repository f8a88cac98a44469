// Desk video frames in desk mode from the simulator's frame channel, through the facade and
// the seat layout that the classroom fixture starts: frames are stored and announced on the
// main thread, and each desk of the service's layout is cut from them.
#include "view/base/desk_video_frame_manager.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <string>

#include "support/classroom_fixture.h"
#include "support/desk_video_frame_manager_peer.h"
#include "view/base/item.h"
#include "view/base/item_layout_manager.h"
#include "view/base/ui_config.h"

namespace vell {
namespace {

using vell_test::ClassroomFixture;
using vell_test::DeskVideoFrameManagerPeer;

TEST(DeskVideoFrameServiceTest, DesksAreCutFromTheServicesFrames) {
  ClassroomFixture::Options options;
  options.scenario_json =
      R"({"seats": 4, "grid": {"rows": 2, "columns": 2}, "frame": {"width": 1280, "height": 720},
          "timings": {"queue_ms": 100, "capture_ms": 300, "frame_interval_ms": 50}})";
  options.item_layout = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_TRUE(IsDeskMode(-1));
  ItemLayoutManager* layout = ItemLayoutManager::Instance();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return layout->IsLayouted(); }));

  DeskVideoFrameManager* manager = DeskVideoFrameManager::Instance();
  int updates = 0;
  bool all_on_main = true;
  QObject receiver;
  QObject::connect(manager, &DeskVideoFrameManager::VideoUpdate, &receiver, [&] {
    ++updates;
    all_on_main = all_on_main && QThread::currentThread() == receiver.thread();
  });
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return updates >= 3; }));
  EXPECT_TRUE(all_on_main);

  const QImage frame = DeskVideoFrameManagerPeer::LatestFrame();
  EXPECT_EQ(frame.size(), QSize(1280, 720));
  EXPECT_EQ(frame.format(), QImage::Format_RGB32);
  int cut = 0;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      const Item seat = layout->GetItemByGrid(row, col);
      ASSERT_FALSE(seat.IsEmpty()) << row << "," << col;
      const QSize size = manager->GetDeskSize(row, col);
      ASSERT_TRUE(size.isValid()) << seat.id;
      std::shared_ptr<DeskVideoFrame> desk = manager->GetDeskFrame(row, col);
      ASSERT_NE(desk, nullptr) << seat.id;
      EXPECT_EQ(desk->desk.size(), size);
      const uchar* start = desk->frame.constBits();
      EXPECT_GE(desk->desk.constBits(), start);
      EXPECT_LE(desk->desk.constBits() + desk->desk.bytesPerLine() * (size.height() - 1) +
                    size.width() * 4,
                start + desk->frame.sizeInBytes());
      ++cut;
    }
  }
  EXPECT_EQ(cut, 4);

  manager->Stop();
  const int stopped_at = updates;
  ClassroomFixture::WaitFor([] { return false; }, 300);
  EXPECT_LE(updates, stopped_at + 1);  // at most the delivery already on its way
  EXPECT_NE(manager->GetDeskFrame(0, 0), nullptr);
}

}  // namespace
}  // namespace vell
