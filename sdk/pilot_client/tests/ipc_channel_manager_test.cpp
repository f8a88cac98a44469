/*
 * Drives the client's frame channel over a real local socket, with the test playing the device
 * service: it writes hand-built frame messages to the accepted peer and checks what ReadFrame
 * hands back. The fixture opens the channel, accepts it and reads off its hello before frames are
 * written. Timestamps serve as labels that tell which message came through after others were
 * dropped. The channel is one shared instance with four blocks, which tests use up by holding
 * frames, and TearDown closes it so that the next test can open it anew.
 */
#include "ipc/ipc_channel_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ipc/ipc_message_format.h"
#include "support/local_socket_server.h"
#include "support/log_capture.h"
#include "support/test_isolation.h"

namespace pilot {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kFrameItemsSize = 4 + 4 + 8 + 4;  // width, height, timestamp, blob length
// The 16-byte header plus 20 bytes of items puts the first pixel byte at offset 36.
constexpr size_t kPixelOffset = kIpcHeaderSize + kFrameItemsSize;

// Stands for "use the real length". It lies outside the range of the 32-bit length field, so it
// cannot clash with an override such as -2.
constexpr int64_t kPixelCount = INT64_MIN;

// A frame message as the device service writes it. `blob_length` overrides the length
// field, for malformed messages.
Bytes FrameMessage(uint16_t width,
                   uint16_t height,
                   int64_t timestamp,
                   size_t pixel_bytes,
                   uint8_t fill,
                   uint32_t tag = kFrameTag,
                   int64_t blob_length = kPixelCount) {
  // Padding counts in the payload size but not in the blob length: 987 pixel bytes take 988 here,
  // the last one left 0.
  const size_t payload = kFrameItemsSize + static_cast<size_t>(PaddedItemSize(pixel_bytes));
  Bytes b(kIpcHeaderSize + payload, 0);
  StoreLe32(b.data(), kIpcMagic);
  StoreLe32(b.data() + kIpcTagOffset, tag);
  StoreLe32(b.data() + kIpcValueOffset, 0x11223344);
  StoreLe32(b.data() + kIpcPayloadSizeOffset, static_cast<uint32_t>(payload));
  uint8_t* p = b.data() + kIpcHeaderSize;
  // Width and height are 16-bit values at the start of 4-byte slots; the upper two bytes of both
  // slots stay 0.
  p[0] = static_cast<uint8_t>(width);
  p[1] = static_cast<uint8_t>(width >> 8);
  p[4] = static_cast<uint8_t>(height);
  p[5] = static_cast<uint8_t>(height >> 8);
  StoreLe64(p + 8, static_cast<uint64_t>(timestamp));
  StoreLe32(p + 16,
            static_cast<uint32_t>(blob_length == kPixelCount ? static_cast<int64_t>(pixel_bytes)
                                                             : blob_length));
  for (size_t i = 0; i < pixel_bytes; ++i)
    p[kFrameItemsSize + i] = static_cast<uint8_t>(fill + i);
  return b;
}

// The smallest frame the channel takes: 1024 bytes in all.
Bytes SmallFrame(uint8_t fill) {
  // Leaves 1024 - 36 = 988 pixel bytes, far more than 2 x 3 pixels need, so the expected size
  // comes from the blob length and not from the dimensions. The fill value doubles as the
  // timestamp.
  return FrameMessage(2, 3, fill, 1024 - kPixelOffset, fill);
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Expects bytes that count up from fill and wrap after 255. Stops at the first wrong byte, so a
// shifted frame gives one failure rather than thousands.
void ExpectPixels(const IpcFrame& frame, uint8_t fill, size_t count) {
  ASSERT_NE(nullptr, frame.data);
  ASSERT_EQ(static_cast<int32_t>(count), frame.size);
  for (size_t i = 0; i < count; ++i) {
    if (frame.data[i] != static_cast<uint8_t>(fill + i)) {
      ADD_FAILURE() << "pixel byte " << i;
      return;
    }
  }
}

// The device service's end of the frame pipe, and the client channel under test.
class IpcChannelManagerTest : public testing::Test {
 protected:
  void TearDown() override { channel_->Close(); }

  // Not part of SetUp, because one test first needs opens that find no listener.
  void StartServer() {
    server_ = std::make_unique<vell_test::LocalSocketServer>(vell_test::IpcDir() + "/vell.pilot");
    ASSERT_TRUE(server_->ok());
  }

  // Opens the channel and accepts it; returns the server's descriptor after the hello.
  int OpenAndAccept() {
    EXPECT_TRUE(channel_->Open());
    const int peer = server_->Accept();
    EXPECT_GE(peer, 0);
    EXPECT_EQ(kFrameHelloMessageSize, vell_test::ReadExactly(peer, kFrameHelloMessageSize).size());
    return peer;
  }

  // Writes on another thread, for messages larger than the socket buffers.
  static std::future<bool> WriteAsync(int peer, Bytes bytes) {
    return std::async(std::launch::async, [peer, bytes = std::move(bytes)] {
      return vell_test::WriteAll(peer, bytes.data(), bytes.size());
    });
  }

  // ReadFrame on another thread, so a test can bound how long it may block.
  std::future<bool> ReadAsync(IpcFrame* frame) {
    return std::async(std::launch::async, [this, frame] { return channel_->ReadFrame(frame); });
  }

  // ReadFrame with a hang guard.
  bool Read(IpcFrame* frame) {
    auto result = ReadAsync(frame);
    if (result.wait_for(seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "ReadFrame hangs";
      // Close() makes the stuck ReadFrame return; without it get() below would hang too.
      channel_->Close();
    }
    return result.get();
  }

  IpcChannelManager* channel_ = IpcChannelManager::Instance();
  std::unique_ptr<vell_test::LocalSocketServer> server_;
};

TEST_F(IpcChannelManagerTest, OpenSendsTheHelloOnce) {
  StartServer();
  ASSERT_TRUE(channel_->Open());
  const int peer = server_->Accept();
  ASSERT_GE(peer, 0);
  // A 16-byte header with value 0 and payload size 4, then four bytes for the process id, which is
  // filled in below because it changes from run to run.
  Bytes expected = {0x6C, 0x6C, 0x65, 0x76, 0x50, 0x49, 0x4C, 0x54, 0, 0,
                    0,    0,    4,    0,    0,    0,    0,    0,    0, 0};
  StoreLe32(expected.data() + 16, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(expected, vell_test::ReadExactly(peer, expected.size()));

  // Opening an open channel succeeds without a second connection and without a second hello on the
  // first one.
  EXPECT_TRUE(channel_->Open());
  EXPECT_FALSE(server_->HasPendingClient(100));
  EXPECT_FALSE(vell_test::Readable(peer, 100));
}

TEST_F(IpcChannelManagerTest, FailedOpensLeaveEveryBlockFree) {
  // Four failures match the four blocks: if a failed open kept one, none would be left for the
  // reads below.
  for (int i = 0; i < 4; ++i) {
    auto opened = std::async(std::launch::async, [this] { return channel_->Open(); });
    ASSERT_EQ(std::future_status::ready, opened.wait_for(seconds(5)));
    EXPECT_FALSE(opened.get());
  }
  IpcFrame frame;
  EXPECT_FALSE(channel_->ReadFrame(&frame));
  StartServer();
  const int peer = OpenAndAccept();
  ASSERT_TRUE(vell_test::WriteAll(
      peer, Cat(Cat(SmallFrame(1), SmallFrame(2)), SmallFrame(3)).data(), 3 * 1024));
  // Three held frames and the channel's own block: all four blocks are needed.
  IpcFrame held[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Read(&held[i])) << i;
    EXPECT_EQ(i + 1, held[i].timestamp);
  }
}

TEST_F(IpcChannelManagerTest, DropsShortAndForeignMessagesWithoutALogLine) {
  StartServer();
  const int peer = OpenAndAccept();
  vell_test::ScopedLogCapture capture;
  // A well-formed frame one byte short of the minimum.
  Bytes short_frame = FrameMessage(2, 2, 1, 1023 - kPixelOffset, 9);
  // The builder pads 987 pixel bytes to 988, which gives 1024 in all. Cutting the padding byte and
  // storing 1007 as the payload size leaves a consistent message of 1023 bytes.
  short_frame.resize(1023);
  StoreLe32(short_frame.data() + kIpcPayloadSizeOffset, 1023 - kIpcHeaderSize);
  // Long enough and well formed, so the tag alone is the reason to drop it.
  const Bytes foreign = FrameMessage(2, 2, 1, 2000 - kPixelOffset, 9, /*tag=*/0);
  ASSERT_EQ(2000u, foreign.size());
  const Bytes stream = Cat(Cat(short_frame, foreign), SmallFrame(7));
  ASSERT_TRUE(vell_test::WriteAll(peer, stream.data(), stream.size()));
  IpcFrame frame;
  ASSERT_TRUE(Read(&frame));
  EXPECT_EQ(7, frame.timestamp);
  EXPECT_EQ(2, frame.width);
  EXPECT_EQ(3, frame.height);
  ExpectPixels(frame, 7, 1024 - kPixelOffset);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(IpcChannelManagerTest, AFrameWhoseDataDoesNotParseIsDroppedWithOneLine) {
  StartServer();
  const int peer = OpenAndAccept();
  const struct {
    const char* name;
    int64_t blob_length;
  } cases[] = {{"longer than the payload", 4000}, {"negative", -2}};
  IpcFrame frame;
  uint8_t fill = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vell_test::ScopedLogCapture capture;
    // The blob length is wrong but the payload size is right, so the channel can still find where
    // the next message starts. With 2000 pixel bytes, a length of 4000 runs past the payload.
    const Bytes bad = FrameMessage(2, 2, 1, 2000, 1, kFrameTag, c.blob_length);
    const Bytes stream = Cat(bad, SmallFrame(++fill));
    ASSERT_TRUE(vell_test::WriteAll(peer, stream.data(), stream.size()));
    ASSERT_TRUE(Read(&frame));
    EXPECT_EQ(fill, frame.timestamp);
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(vell::LOG_ERROR, capture.Lines()[0].severity);
    EXPECT_EQ("failed to read frame data", vell_test::MessageOf(capture.Lines()[0].text));
  }
}

TEST_F(IpcChannelManagerTest, DeliversFieldsInPlace) {
  StartServer();
  const int peer = OpenAndAccept();
  const size_t pixels = 65535 * 4;
  auto writer = WriteAsync(peer, FrameMessage(65535, 1, -1234567890123LL, pixels, 3));
  IpcFrame frame;
  ASSERT_TRUE(Read(&frame));
  EXPECT_TRUE(writer.get());
  // The top of the 16-bit range: a width read as signed would come out as -1.
  EXPECT_EQ(65535, frame.width);
  EXPECT_EQ(1, frame.height);
  EXPECT_EQ(-1234567890123LL, frame.timestamp);
  // The pixels sit where they arrived: right after the items, in the frame's own block.
  ASSERT_NE(nullptr, frame.block);
  EXPECT_EQ(frame.block + kPixelOffset, frame.data);
  ExpectPixels(frame, 3, pixels);
}

TEST_F(IpcChannelManagerTest, TwoFramesInOneWriteAreBothDelivered) {
  StartServer();
  const int peer = OpenAndAccept();
  auto writer = WriteAsync(peer, Cat(FrameMessage(640, 360, 1, 640 * 360 * 4, 5), SmallFrame(6)));
  IpcFrame first, second;
  ASSERT_TRUE(Read(&first));
  // Waiting for the writer before the second read makes sure that both messages have been sent by
  // then.
  ASSERT_TRUE(writer.get());
  EXPECT_EQ(1, first.timestamp);
  ExpectPixels(first, 5, 640 * 360 * 4);
  // Nothing more arrives: the second frame must come from what is already buffered.
  ASSERT_TRUE(Read(&second));
  EXPECT_EQ(6, second.timestamp);
  EXPECT_NE(first.block, second.block);
  ExpectPixels(second, 6, 1024 - kPixelOffset);
}

TEST_F(IpcChannelManagerTest, ARecordStillHoldingAFrameIsReleasedBeforeRefill) {
  StartServer();
  const int peer = OpenAndAccept();
  IpcFrame frame;
  // Six frames through one record outnumber the four blocks. If a refill dropped the old block
  // without freeing it, the fourth read would find none free and wait.
  for (uint8_t i = 1; i <= 6; ++i) {
    ASSERT_TRUE(vell_test::WriteAll(peer, SmallFrame(i).data(), 1024));
    ASSERT_TRUE(Read(&frame)) << int{i};
    EXPECT_EQ(i, frame.timestamp);
  }
}

TEST_F(IpcChannelManagerTest, AConsumerHoldingThreeFramesMakesTheReaderWait) {
  StartServer();
  const int peer = OpenAndAccept();
  Bytes stream;
  for (uint8_t i = 1; i <= 4; ++i)
    stream = Cat(stream, SmallFrame(i));
  ASSERT_TRUE(vell_test::WriteAll(peer, stream.data(), stream.size()));
  IpcFrame held[3];
  // The channel keeps a block of its own for receiving, so three held frames use up all four.
  // Handing over the fourth frame takes a fresh block in its place, and none is free until a frame
  // is released.
  for (auto& frame : held)
    ASSERT_TRUE(Read(&frame));
  IpcFrame fourth;
  auto waiting = ReadAsync(&fourth);
  EXPECT_EQ(std::future_status::timeout, waiting.wait_for(milliseconds(200)));
  held[1].Release();
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(seconds(10)));
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(4, fourth.timestamp);
}

TEST_F(IpcChannelManagerTest, CloseEndsTheWaitForAFreeBlock) {
  StartServer();
  const int peer = OpenAndAccept();
  Bytes stream;
  for (uint8_t i = 1; i <= 4; ++i)
    stream = Cat(stream, SmallFrame(i));
  ASSERT_TRUE(vell_test::WriteAll(peer, stream.data(), stream.size()));
  IpcFrame held[3];
  for (auto& frame : held)
    ASSERT_TRUE(Read(&frame));
  IpcFrame fourth;
  testing::internal::CaptureStderr();
  auto waiting = ReadAsync(&fourth);
  EXPECT_EQ(std::future_status::timeout, waiting.wait_for(milliseconds(200)));
  channel_->Close();
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(seconds(10)));
  // get() comes before the end of the capture, so the reader has finished and its line is in the
  // text.
  const bool last = waiting.get();
  const std::string stderr_text = testing::internal::GetCapturedStderr();
  // The fourth frame had already arrived, so it is still delivered after Close(), although no
  // block could be had to replace its own.
  EXPECT_TRUE(last);
  EXPECT_EQ(4, fourth.timestamp);
  EXPECT_NE(std::string::npos,
            stderr_text.find("failed to allocate memory from memory pool for size 16777216\n"))
      << stderr_text;
  EXPECT_FALSE(channel_->ReadFrame(&fourth));
  // Every block comes back once the frames are released: the channel opens and reads again.
  for (auto& frame : held)
    frame.Release();
  const int again = OpenAndAccept();
  // The same four frames again: one block lost on the way would make the third read below run into
  // its time limit.
  ASSERT_TRUE(vell_test::WriteAll(again, stream.data(), stream.size()));
  for (auto& frame : held)
    ASSERT_TRUE(Read(&frame));
}

TEST_F(IpcChannelManagerTest, AMessageLargerThanABlockIsDiscardedWithOneLine) {
  StartServer();
  const int peer = OpenAndAccept();
  vell_test::ScopedLogCapture capture;
  // 16777216 - 36 = 16777180 pixel bytes. Four more give the 16777220 of the log line, the
  // smallest step that keeps the length a multiple of 4.
  const size_t largest = kFrameBlockSize - kPixelOffset;  // exactly one block in all
  const Bytes oversized = FrameMessage(4, 4, 1, largest + 4, 1);
  const Bytes exact = FrameMessage(4, 4, 2, largest, 2);
  ASSERT_EQ(kFrameBlockSize, exact.size());
  auto writer = WriteAsync(peer, Cat(Cat(oversized, exact), SmallFrame(3)));
  IpcFrame frame;
  // Getting the exact-size frame next shows that the channel skipped just the oversized message:
  // one byte more or less and the next header would not line up.
  ASSERT_TRUE(Read(&frame));
  EXPECT_EQ(2, frame.timestamp);
  ExpectPixels(frame, 2, largest);
  ASSERT_TRUE(Read(&frame));
  EXPECT_EQ(3, frame.timestamp);
  EXPECT_TRUE(writer.get());
  const auto lines = capture.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(vell::LOG_ERROR, lines[0].severity);
  EXPECT_EQ(
      "discarding frame message of 16777220 bytes, larger than the frame block of "
      "16777216 bytes",
      vell_test::MessageOf(lines[0].text));
}

TEST_F(IpcChannelManagerTest, EndOfStreamEndsTheReader) {
  StartServer();
  const int peer = OpenAndAccept();
  const Bytes frame_bytes = SmallFrame(1);
  ASSERT_TRUE(vell_test::WriteAll(peer, frame_bytes.data(), 500));  // half a frame, then EOF
  server_->ClosePeer(peer);
  IpcFrame frame;
  EXPECT_FALSE(Read(&frame));
  // The end is lasting: a later read fails as well, and the half frame never surfaces.
  EXPECT_FALSE(Read(&frame));
  EXPECT_EQ(nullptr, frame.data);
}

TEST_F(IpcChannelManagerTest, CloseEndsABlockedReadAndTheChannelOpensAgain) {
  StartServer();
  OpenAndAccept();
  // A null record is refused at once, even though the channel is open and nothing has arrived.
  EXPECT_FALSE(channel_->ReadFrame(nullptr));
  IpcFrame frame;
  auto blocked = ReadAsync(&frame);
  // The timeout shows that the read is waiting before Close() is called; otherwise this would
  // merely test a read on a closed channel.
  EXPECT_EQ(std::future_status::timeout, blocked.wait_for(milliseconds(100)));
  channel_->Close();
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(seconds(10)));
  EXPECT_FALSE(blocked.get());
  EXPECT_FALSE(channel_->ReadFrame(&frame));
  channel_->Close();

  const int peer = OpenAndAccept();
  ASSERT_TRUE(vell_test::WriteAll(peer, SmallFrame(8).data(), 1024));
  ASSERT_TRUE(Read(&frame));
  EXPECT_EQ(8, frame.timestamp);
}

}  // namespace
}  // namespace pilot
