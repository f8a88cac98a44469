#include "view/preview/frame_mailbox.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <atomic>
#include <thread>
#include <vector>

namespace vell {
namespace media {
namespace {

// A 1 x 1 frame that carries `sequence` in its pixel.
QImage Numbered(int sequence) {
  QImage image(1, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, 0xff000000u | static_cast<unsigned>(sequence));
  return image;
}

int SequenceOf(const QImage& image) {
  return static_cast<int>(image.pixel(0, 0) & 0x00ffffffu);
}

TEST(FrameMailboxTest, NewestFrameWinsAndOnlyTheFirstPutAsksForDelivery) {
  FrameMailbox mailbox;
  EXPECT_TRUE(mailbox.Take().isNull());
  EXPECT_TRUE(mailbox.Put(Numbered(1)));
  EXPECT_FALSE(mailbox.Put(Numbered(2)));
  EXPECT_FALSE(mailbox.Put(Numbered(3)));
  EXPECT_TRUE(mailbox.HasFrame());
  const QImage taken = mailbox.Take();
  ASSERT_FALSE(taken.isNull());
  EXPECT_EQ(SequenceOf(taken), 3);
  EXPECT_FALSE(mailbox.HasFrame());
  EXPECT_TRUE(mailbox.Take().isNull());
  EXPECT_TRUE(mailbox.Put(Numbered(4)));  // empty again: asks again
  mailbox.Clear();
  EXPECT_TRUE(mailbox.Take().isNull());
  const FrameMailbox::Counts counts = mailbox.counts();
  EXPECT_EQ(counts.put, 4);
  EXPECT_EQ(counts.dropped, 3);  // 1 and 2 replaced, 4 cleared
  EXPECT_EQ(counts.taken, 1);
}

// A producer that never waits and a slow consumer: the consumer sees strictly newer frames
// each time, and every frame is either taken or counted as dropped.
TEST(FrameMailboxTest, ProducerAndConsumerThreadsLoseNoCount) {
  FrameMailbox mailbox;
  constexpr int kFrames = 20000;
  std::atomic<bool> done{false};
  std::vector<int> seen;
  std::thread consumer([&] {
    while (!done.load() || mailbox.HasFrame()) {
      const QImage frame = mailbox.Take();
      if (!frame.isNull())
        seen.push_back(SequenceOf(frame));
      else
        std::this_thread::yield();
    }
  });
  for (int i = 1; i <= kFrames; ++i)
    mailbox.Put(Numbered(i));
  done.store(true);
  consumer.join();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), kFrames);
  for (size_t i = 1; i < seen.size(); ++i)
    ASSERT_LT(seen[i - 1], seen[i]);
  const FrameMailbox::Counts counts = mailbox.counts();
  EXPECT_EQ(counts.put, kFrames);
  EXPECT_EQ(counts.taken, static_cast<int64_t>(seen.size()));
  EXPECT_EQ(counts.taken + counts.dropped, counts.put);
}

}  // namespace
}  // namespace media
}  // namespace vell
