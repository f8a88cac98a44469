// A seat buffer whose growth the allocator refuses: the cut fails with its lines, the old
// buffer stays as it was, and a later cut that fits paints inside that old buffer (which the
// address sanitizer checks). The allocator must answer a refusal with a null pointer rather
// than end the process: this program asks the sanitizer for that.
#include "view/base/item_video_frame_manager.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "support/item_layout_manager_peer.h"
#include "support/log_capture.h"
#include "view/base/item_layout_manager.h"

// Read by the address sanitizer at start-up; the environment's ASAN_OPTIONS still take
// precedence for any option they name.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace vell {
namespace {

using vell_test::ItemLayoutManagerPeer;

constexpr int kHuge = 1 << 24;  // a picture of 2^24 x 2^24 pixels: 4 PiB

void ApplySeat(std::vector<pilot::Point> points) {
  pilot::LayoutItem item;
  item.id = "seat";
  item.device_id = "device-seat";
  item.type = pilot::kItemTypeDesk;
  item.valid = true;
  item.grid_row = 0;
  item.grid_col = 0;
  item.geometry.type = 5;
  item.geometry.points = std::move(points);
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindFolder;
  layout.width = 640;
  layout.height = 480;
  layout.items = {item};
  ItemLayoutManagerPeer::ApplyLayout(layout);
}

TEST(ItemImageAllocationTest, RefusedGrowthKeepsTheOldBufferForTheNextCut) {
  AtExitManager exit_manager;
  ASSERT_TRUE(vell_app::ZAppInterface::Create());
  ItemLayoutManager::Instance();
  ItemVideoFrameManager* manager = ItemVideoFrameManager::Instance();
  manager->StopExtractLoop();
  const QColor colour(0, 0, 0, 229);

  // A first cut: two buffers of 400 x 300 pictures.
  ApplySeat({{0, 0}, {400, 0}, {400, 300}, {0, 300}});
  QImage frame(400, 300, QImage::Format_RGB32);
  frame.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(manager->ExtractItemImage(frame, "seat", colour));
  std::shared_ptr<ItemVideoFrameManager::ItemImage> seat = manager->GetItemImage("seat");
  ASSERT_NE(seat, nullptr);
  const uchar* old_buffers[2] = {seat->Buffer(0), seat->Buffer(1)};
  ASSERT_EQ(seat->Capacity(0), 480000u);
  ASSERT_EQ(seat->Capacity(1), 480000u);
  QImage before = seat->Acquire();
  const QSize old_size = before.size();
  seat->Release();

  // An outline as large as a frame that claims 2^24 x 2^24 pixels. The cut fails before it
  // would read them, so the frame needs no real pixels.
  static uchar no_pixels[64];
  const QImage huge(no_pixels, kHuge, kHuge, static_cast<qsizetype>(kHuge) * 4,
                    QImage::Format_RGB32);
  ASSERT_FALSE(huge.isNull());
  ApplySeat({{0, 0}, {kHuge, 0}, {kHuge, kHuge}, {0, kHuge}});
  {
    vell_test::ScopedLogCapture log;
    EXPECT_FALSE(manager->ExtractItemImage(huge, "seat", colour));
    EXPECT_EQ(log.Count("failed to allocate buffer for item image"), 1u);
    EXPECT_EQ(log.Count("failed to initialize item image by item id seat"), 1u);
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(seat->Buffer(i), old_buffers[i]) << i;
    EXPECT_EQ(seat->Capacity(i), 480000u) << i;
  }
  QImage kept = seat->Acquire();
  EXPECT_EQ(kept.size(), old_size);
  EXPECT_EQ(kept.constBits(), old_buffers[0]);
  seat->Release();

  // Directly: the same refusal, the same buffers.
  {
    vell_test::ScopedLogCapture log;
    EXPECT_FALSE(seat->Initialize(kHuge, kHuge));
    EXPECT_EQ(log.Count("failed to allocate buffer for item image"), 1u);
  }
  EXPECT_EQ(seat->Capacity(0), 480000u);

  // A later cut that fits paints every byte of its picture inside the old buffer.
  ApplySeat({{0, 0}, {400, 0}, {400, 300}, {0, 300}});
  frame.fill(qRgb(90, 80, 70));
  ASSERT_TRUE(manager->ExtractItemImage(frame, "seat", colour));
  QImage after = seat->Acquire();
  EXPECT_EQ(after.constBits(), old_buffers[0]);
  EXPECT_EQ(after.size(), QSize(400, 300));
  EXPECT_EQ(after.pixel(200, 150), qRgb(90, 80, 70));
  EXPECT_EQ(after.pixel(399, 299), qRgb(90, 80, 70));
  seat->Release();

  manager->StartExtractLoop();
  vell_app::ZAppInterface::Destroy();
}

}  // namespace
}  // namespace vell
