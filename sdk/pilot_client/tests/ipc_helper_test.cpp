/*
 * Checks the message and pipe code piece by piece: message bytes, the reader's cursor, the block
 * pool, pipe names, the table of open pipes and the lazily made singleton. The message and reader
 * tests run over tables of hand-written bytes, which pins the wire layout independently of the
 * code that produces it. The pipe tests talk to a real socket server and put calls that are meant
 * to block on other threads with a time limit. IpcPipeTable is a shared instance, so a test that
 * expects id 1 needs a table that has not handed out an id yet.
 */
#include "ipc/ipc_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/local_socket_server.h"
#include "support/log_capture.h"
#include "support/test_isolation.h"

namespace pilot {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::seconds;

Bytes BytesOf(const IpcMessage& m) {
  return Bytes(m.data(), m.data() + m.size());
}

// Fields sit at offsets 0, 4, 8 and 12. payload_size is stored as given and need not match what
// follows, which lets tests make truncated and oversized messages.
Bytes Header(uint32_t tag, uint32_t value, uint32_t payload_size) {
  Bytes b(kIpcHeaderSize);
  StoreLe32(b.data(), kIpcMagic);
  StoreLe32(b.data() + 4, tag);
  StoreLe32(b.data() + 8, value);
  StoreLe32(b.data() + 12, payload_size);
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(IpcMessageTest, BuilderWritesExactBytes) {
  const Bytes five = {'a', 'b', 'c', 'd', 'e'};
  Bytes hundred(100);
  for (size_t i = 0; i < hundred.size(); ++i)
    hundred[i] = static_cast<uint8_t>(i + 1);
  const struct {
    const char* name;
    uint32_t tag;
    std::function<void(IpcMessage&)> build;
    Bytes expected;
  } cases[] = {
      {"empty",
       0,
       [](IpcMessage&) {},
       {0x6C, 0x6C, 0x65, 0x76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"int32", 0, [](IpcMessage& m) { m.AppendInt32(5); }, Cat(Header(0, 0, 4), {5, 0, 0, 0})},
      {"negative int32", 0, [](IpcMessage& m) { m.AppendInt32(-2); },
       Cat(Header(0, 0, 4), {0xFE, 0xFF, 0xFF, 0xFF})},
      {"padded append", 0, [&](IpcMessage& m) { m.Append(five.data(), five.size()); },
       Cat(Header(0, 0, 8), {'a', 'b', 'c', 'd', 'e', 0, 0, 0})},
      {"frame hello",
       kFrameTag,
       [](IpcMessage& m) { m.AppendInt32(0x01020304); },
       {0x6C, 0x6C, 0x65, 0x76, 0x50, 0x49, 0x4C, 0x54, 0, 0, 0, 0, 4, 0, 0, 0, 4, 3, 2, 1}},
      {"notify hello", 0,
       [](IpcMessage& m) {
         m.AppendInt32(MESSAGE_HELLO);
         m.AppendInt32(static_cast<int32_t>(kDefaultNotifyHello));
       },
       Cat(Header(0, 0, 8), {0, 0, 0, 0, 0x59, 0x46, 0x54, 0x4E})},
      {"growth past the first 64 bytes", 0,
       [&](IpcMessage& m) {
         // 4 + 100 bytes of payload behind the 16-byte header make 120, past the first 64, so the
         // header and the int must survive the growth. The zero-length append must add nothing.
         m.AppendInt32(7);
         m.Append(hundred.data(), hundred.size());
         m.Append(five.data(), 0);
       },
       Cat(Cat(Header(0, 0, 104), {7, 0, 0, 0}), hundred)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IpcMessage m(c.tag, 0);
    c.build(m);
    EXPECT_EQ(c.expected, BytesOf(m));
    // The payload length includes padding: five appended bytes count as 8.
    EXPECT_EQ(c.expected.size() - kIpcHeaderSize, m.payload_length());
  }
}

// Below 16 bytes the length is unknown and total is 0. From 16 bytes on total is known, here 16 +
// 8 = 24, even while the message is incomplete. For an exact fit next is the end pointer, not
// null, so null means incomplete.
TEST(IpcMessageTest, FindCompleteMessageComputesLengthsIn64Bits) {
  const Bytes message = Cat(Header(0, 0, 8), Bytes(8, 0xAA));
  const Bytes two = Cat(message, Header(0, 0, 0));
  // The true total is 0x10000000F. Cut to 32 bits it would be 15, and these 16 bytes would pass
  // for a complete message.
  const Bytes huge = Header(0, 0, 0xFFFFFFFF);  // 16 + payload_size wraps in 32 bits
  const struct {
    const char* name;
    const Bytes* bytes;
    size_t length;
    bool complete;
    uint64_t total;
    ptrdiff_t next;  // offset of next, or -1 for null
  } cases[] = {
      {"15 bytes", &message, 15, false, 0, -1},
      {"header only", &message, 16, false, 24, -1},
      {"one byte short", &message, 23, false, 24, -1},
      {"exact", &message, 24, true, 24, 24},
      {"followed by another", &two, two.size(), true, 24, 24},
      {"payload size near 4 GiB", &huge, huge.size(), false, 0x10000000Full, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* begin = c.bytes->data();
    const CompleteMessage found = FindCompleteMessage(begin, begin + c.length);
    EXPECT_EQ(c.complete, found.complete);
    EXPECT_EQ(c.total, found.total_length);
    EXPECT_EQ(c.next < 0 ? nullptr : begin + c.next, found.next);
  }
}

// Total minus payload size is what remains for the header: 20 - 4 = 16 in the normal case, but 16
// - 16 = 0 and 19 - 2 = 17 in two refused ones. A reader over a refused view must fail on its
// first read, so a caller that skips valid() gets no data.
TEST(IpcMessageTest, WrapRefusesHeadersThatDoNotFit) {
  const struct {
    const char* name;
    Bytes bytes;
    uint64_t total;
    bool valid;
  } cases[] = {
      {"normal", Cat(Header(kFrameTag, 9, 4), {1, 0, 0, 0}), 20, true},
      {"shorter than a header", Header(0, 0, 0), 15, false},
      {"payload size equals total", Header(0, 0, 16), 16, false},
      {"payload size beyond total", Header(0, 0, 0xFFFFFFFF), 16, false},
      {"header size not a multiple of 4", Cat(Header(0, 0, 2), {1, 2, 3}), 19, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IpcMessage view = IpcMessage::Wrap(c.bytes.data(), c.total);
    EXPECT_EQ(c.valid, view.valid());
    IpcMessageReader reader(view);
    int32_t v = 0;
    EXPECT_EQ(c.valid, reader.ReadInt32(&v));
    if (c.valid) {
      EXPECT_EQ(kFrameTag, view.tag());
      EXPECT_EQ(1, v);
    }
  }
}

// One step of a reader case: which item to read, whether it succeeds, what it gives and
// where the cursor stands afterwards.
enum class Item { kInt32, kInt64, kUInt16, kString };
// number and text are compared only when the read succeeds; cursor is compared after failures too.
struct Step {
  Item item;
  bool ok;
  int64_t number;
  std::string text;
  size_t cursor;
};

// A failed read moves the cursor to the end of the payload, so the reads after it fail as well.
// The last item may lack its padding: a uint16 with 2 bytes left moves the cursor from 4 to 6, and
// a 3-byte string behind its length ends at 7. An int64 needs no 8-byte alignment.
TEST(IpcMessageReaderTest, ReadsItemsWithinThePayload) {
  const struct {
    const char* name;
    Bytes payload;
    std::vector<Step> steps;
  } cases[] = {
      {"empty message", {}, {{Item::kInt32, false, 0, "", 0}, {Item::kUInt16, false, 0, "", 0}}},
      {"int32",
       {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       {{Item::kInt32, true, 5, "", 4},
        {Item::kInt32, true, -1, "", 8},
        {Item::kInt32, false, 0, "", 8}}},
      {"uint16 in a full slot",
       {0xFF, 0xFF, 0xAA, 0xBB, 9, 0, 0, 0},
       {{Item::kUInt16, true, 65535, "", 4}, {Item::kInt32, true, 9, "", 8}}},
      {"uint16 with 2 bytes left",
       {1, 0, 0, 0, 0x34, 0x12},
       {{Item::kInt32, true, 1, "", 4},
        {Item::kUInt16, true, 0x1234, "", 6},
        {Item::kUInt16, false, 0, "", 6}}},
      {"uint16 with 1 byte left",
       {1, 0, 0, 0, 7},
       {{Item::kInt32, true, 1, "", 4}, {Item::kUInt16, false, 0, "", 5}}},
      {"int64 at offset 4",
       {1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 0x81},
       {{Item::kInt32, true, 1, "", 4},
        {Item::kInt64, true, static_cast<int64_t>(0x8102030405060708ull), "", 12}}},
      {"empty string",
       {0, 0, 0, 0, 7, 0, 0, 0},
       {{Item::kString, true, 0, "", 4}, {Item::kInt32, true, 7, "", 8}}},
      {"padded string",
       {3, 0, 0, 0, 'a', 'b', 'c', 0, 5, 0, 0, 0},
       {{Item::kString, true, 0, "abc", 8}, {Item::kInt32, true, 5, "", 12}}},
      {"string with its padding cut off",
       {3, 0, 0, 0, 'a', 0, 'c'},
       {{Item::kString, true, 0, std::string("a\0c", 3), 7}, {Item::kInt32, false, 0, "", 7}}},
      {"negative string length",
       {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0},
       {{Item::kString, false, 0, "", 8}, {Item::kInt32, false, 0, "", 8}}},
      {"over-long string",
       {5, 0, 0, 0, 'a', 'b', 'c', 'd', 1, 0, 0, 0},
       {{Item::kInt32, true, 5, "", 4}, {Item::kString, false, 0, "", 12}}},
      {"string length beyond the payload",
       {9, 0, 0, 0, 'a', 'b', 'c', 'd'},
       {{Item::kString, false, 0, "", 8}, {Item::kInt32, false, 0, "", 8}}},
      {"failure is sticky",
       {1, 0, 0, 0, 2, 0, 0, 0},
       {{Item::kInt32, true, 1, "", 4},
        {Item::kInt64, false, 0, "", 8},
        {Item::kInt32, false, 0, "", 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header states the payload's true size, odd ones included, so a failed step comes from
    // the items and not from Wrap.
    const Bytes bytes = Cat(Header(0, 0, static_cast<uint32_t>(c.payload.size())), c.payload);
    const IpcMessage view = IpcMessage::Wrap(bytes.data(), bytes.size());
    ASSERT_TRUE(view.valid());
    IpcMessageReader reader(view);
    EXPECT_EQ(c.payload.size(), reader.limit());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      int64_t number = 0;
      // A start value that no case expects, so a ReadString that reports success without writing
      // fails the empty-string case.
      std::string text = "unset";
      bool ok = false;
      switch (step.item) {
        case Item::kInt32: {
          int32_t v = 0;
          ok = reader.ReadInt32(&v);
          number = v;
          break;
        }
        case Item::kInt64:
          ok = reader.ReadInt64(&number);
          break;
        case Item::kUInt16: {
          uint16_t v = 0;
          ok = reader.ReadUInt16(&v);
          number = v;
          break;
        }
        case Item::kString:
          ok = reader.ReadString(&text);
          break;
      }
      EXPECT_EQ(step.ok, ok);
      if (ok && step.item == Item::kString) {
        EXPECT_EQ(step.text, text);
      } else if (ok) {
        EXPECT_EQ(step.number, number);
      }
      EXPECT_EQ(step.cursor, reader.cursor());
    }
  }
}

// The blob is not copied: the pointer lies 16 + 4 bytes into the message and holds as long as the
// message bytes do. The length is 5, but the cursor moves past the padding to 4 + 5 + 3 = 12, so a
// second read finds nothing.
TEST(IpcMessageReaderTest, BlobPointsIntoTheMessage) {
  const Bytes bytes = Cat(Header(kFrameTag, 0, 12), {5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0});
  const IpcMessage view = IpcMessage::Wrap(bytes.data(), bytes.size());
  IpcMessageReader reader(view);
  const uint8_t* blob = nullptr;
  int32_t length = -1;
  ASSERT_TRUE(reader.ReadBlob(&blob, &length));
  EXPECT_EQ(bytes.data() + kIpcHeaderSize + 4, blob);
  EXPECT_EQ(5, length);
  EXPECT_EQ(12u, reader.cursor());
  EXPECT_FALSE(reader.ReadBlob(&blob, &length));
}

TEST(IpcMessageFormatTest, HelloValueComesFromTheEnvironment) {
  const struct {
    const char* text;  // null: unset
    uint32_t value;
  } cases[] = {
      {nullptr, 0x4E544659},
      {"", 0x4E544659},
      {"1234", 1234},
      {"0x1F", 0x1F},
      {"0XfFfFfFfF", 0xFFFFFFFF},
      {"4294967295", 0xFFFFFFFF},
      {"4294967296", 0x4E544659},
      {"-1", 0x4E544659},
      {" 7", 0x4E544659},
      {"12ab", 0x4E544659},
      {"0x", 0x4E544659},
      {"0x1g", 0x4E544659},
  };
  // The variable changes from case to case, so NotifyHelloValue() must look it up on each call.
  // Text that is not wholly a decimal or 0x number within 32 bits gives the default: 4294967295 is
  // taken, 4294967296 is not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    if (c.text)
      setenv(kNotifyHelloEnvironmentVariable, c.text, 1);
    else
      unsetenv(kNotifyHelloEnvironmentVariable);
    EXPECT_EQ(c.value, NotifyHelloValue());
  }
}

TEST(IpcMemoryPoolTest, HandsOutBlocksLowestFirst) {
  constexpr size_t kBlock = 16 * 1024 * 1024;
  auto pool = IpcMemoryPool::Create(4 * kBlock, kBlock);
  ASSERT_NE(nullptr, pool);
  // One byte more than a block is refused although all four blocks are free: an allocation does
  // not span blocks.
  EXPECT_EQ(nullptr, pool->Allocate(kBlock + 1));
  uint8_t* blocks[4];
  for (int i = 0; i < 4; ++i) {
    blocks[i] = pool->Allocate(i == 0 ? kBlock : 100);
    ASSERT_NE(nullptr, blocks[i]);
    if (i > 0) {
      EXPECT_EQ(blocks[i - 1] + kBlock, blocks[i]);
    }
  }
  EXPECT_EQ(nullptr, pool->Allocate(1));
  // Release wants the exact start of a block and returns 0 on success, 1 otherwise. An address
  // inside a block and null are refused and free nothing.
  EXPECT_EQ(1, pool->Release(blocks[1] + 1));
  EXPECT_EQ(1, pool->Release(nullptr));
  EXPECT_EQ(0u, pool->free_block_count());
  // Freed in the order 2, 1 and handed out as 1, 2: the position in the pool decides, not which
  // was freed first.
  EXPECT_EQ(0, pool->Release(blocks[2]));
  EXPECT_EQ(0, pool->Release(blocks[1]));
  EXPECT_EQ(blocks[1], pool->Allocate(kBlock));
  EXPECT_EQ(blocks[2], pool->Allocate(kBlock));
  EXPECT_EQ(nullptr, pool->Allocate(kBlock));
}

TEST(IpcMemoryPoolTest, LastBlockHoldsTheRemainder) {
  auto pool = IpcMemoryPool::Create(10, 4);
  ASSERT_NE(nullptr, pool);
  EXPECT_EQ(3u, pool->block_count());
  uint8_t* first = pool->Allocate(4);
  ASSERT_NE(nullptr, pool->Allocate(4));
  // The first free block is the 2-byte remainder; no later block is tried.
  EXPECT_EQ(nullptr, pool->Allocate(3));
  // The refused request left the remainder block free, so one that fits still gets it, 4 + 4 bytes
  // past the first.
  EXPECT_EQ(first + 8, pool->Allocate(2));
  EXPECT_EQ(nullptr, IpcMemoryPool::Create(0, 4));
  EXPECT_EQ(nullptr, IpcMemoryPool::Create(4, 0));
}

TEST(MakePipeNameTest, PrefixesTheName) {
  EXPECT_EQ("\\\\.\\pipe\\vell.notify", MakePipeName("notify"));
  EXPECT_EQ("\\\\.\\pipe\\vell.pilot", MakePipeName(kFrameChannelName));
}

// The device service's end of one pipe, listening in the test's IPC folder.
class IpcPipeTableTest : public testing::Test {
 protected:
  // Open("test") connects to a socket named like the last part of the pipe name, vell.test, so the
  // server has to listen under that file name in the IPC folder.
  IpcPipeTableTest() : server_(vell_test::IpcDir() + "/vell.test") {}
  void SetUp() override { ASSERT_TRUE(server_.ok()); }

  IpcPipeTable* table_ = IpcPipeTable::Instance();
  vell_test::LocalSocketServer server_;
};

TEST_F(IpcPipeTableTest, IdsStartAtOneAndNeverRepeat) {
  vell_test::ScopedLogCapture capture;
  // With nobody listening, Open must give up rather than wait, hence the other thread and the
  // limit of 5 seconds.
  auto missing = std::async(std::launch::async, [this] { return table_->Open("missing"); });
  ASSERT_EQ(std::future_status::ready, missing.wait_for(seconds(5)));
  EXPECT_EQ(0u, missing.get());
  EXPECT_EQ(0u, table_->Open(""));
  // The first id is still 1, so the two failed opens above used up none.
  EXPECT_EQ(1u, table_->Open("test"));
  EXPECT_EQ(2u, table_->Open("test"));
  EXPECT_TRUE(table_->Close(1));
  EXPECT_EQ(3u, table_->Open("test"));
  EXPECT_FALSE(table_->Close(1));
  // Three lines for three successful opens and none besides: the failed opens and the closes log
  // nothing.
  const auto opened = capture.Matching("created pipe name \\\\.\\pipe\\vell.test with handle 0x");
  EXPECT_EQ(3u, opened.size());
  EXPECT_EQ(3u, capture.Lines().size());
}

TEST_F(IpcPipeTableTest, IdZeroAndUnknownIdsFail) {
  const uint32_t id = table_->Open("test");
  ASSERT_NE(0u, id);
  char buffer[4] = {};
  // 0 is what a failed Open returns, and id + 1 has not been handed out yet. Neither call may
  // disturb the pipe that is open.
  for (uint32_t bad : {0u, id + 1}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(table_->Write(bad, "x", 1));
    EXPECT_EQ(-1, table_->Read(bad, buffer, sizeof(buffer)));
    EXPECT_FALSE(table_->Close(bad));
  }
  EXPECT_TRUE(table_->Close(id));
  EXPECT_FALSE(table_->Write(id, "x", 1));
  EXPECT_EQ(-1, table_->Read(id, buffer, sizeof(buffer)));
}

TEST_F(IpcPipeTableTest, TransfersBytesAndEndOfStreamGivesMinusOne) {
  const uint32_t id = table_->Open("test");
  const int peer = server_.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(table_->Write(id, "hello", 5));
  EXPECT_EQ(Bytes({'h', 'e', 'l', 'l', 'o'}), vell_test::ReadExactly(peer, 5));
  ASSERT_TRUE(vell_test::WriteAll(peer, "abcdef", 6));
  char buffer[4] = {};
  // Read returns what is there, up to the buffer size, instead of waiting to fill the buffer: six
  // bytes come as 4 and then 2.
  EXPECT_EQ(4, table_->Read(id, buffer, sizeof(buffer)));
  EXPECT_EQ(2, table_->Read(id, buffer, sizeof(buffer)));
  server_.ClosePeer(peer);
  EXPECT_EQ(-1, table_->Read(id, buffer, sizeof(buffer)));
  // A vanished peer: the write fails instead of raising SIGPIPE.
  EXPECT_FALSE(table_->Write(id, "x", 1) && table_->Write(id, "x", 1));
  EXPECT_TRUE(table_->Close(id));
}

TEST_F(IpcPipeTableTest, CloseEndsTransfersBlockedOnOtherThreads) {
  const uint32_t reading = table_->Open("test");
  const uint32_t writing = table_->Open("test");
  // The pipe called reading was opened first, so its connection is the first one accepted. The
  // second peer is accepted below but never read from.
  const int reading_peer = server_.Accept();
  ASSERT_GE(server_.Accept(), 0);
  auto read = std::async(std::launch::async, [&] {
    char buffer[16];
    return table_->Read(reading, buffer, sizeof(buffer));
  });
  auto write = std::async(std::launch::async, [&] {
    // 32 MiB is more than the socket buffers take, so with nobody reading at the other end the
    // write blocks.
    std::vector<char> big(32 * 1024 * 1024);
    return table_->Write(writing, big.data(), big.size());
  });
  // Gives both calls time to block, so that Close() has to wake them and not just turn later calls
  // away.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(table_->Close(reading));
  EXPECT_TRUE(table_->Close(writing));
  ASSERT_EQ(std::future_status::ready, read.wait_for(seconds(10)));
  ASSERT_EQ(std::future_status::ready, write.wait_for(seconds(10)));
  EXPECT_EQ(-1, read.get());
  EXPECT_FALSE(write.get());
  // Once the blocked calls let go, the descriptor is closed: the peer sees the end.
  EXPECT_TRUE(vell_test::ReadExactly(reading_peer, 1, 5000).empty());
}

TEST_F(IpcPipeTableTest, OpenRefusesAnUnsafeFolder) {
  // 0755 opens the folder to other users, and Open refuses it although the server is listening.
  // After 0700 is restored the next Open succeeds, so the folder is checked on each call; id 1
  // shows that the refusal used no id.
  ASSERT_EQ(0, chmod(vell_test::IpcDir().c_str(), 0755));
  EXPECT_EQ(0u, table_->Open("test"));
  ASSERT_EQ(0, chmod(vell_test::IpcDir().c_str(), 0700));
  EXPECT_EQ(1u, table_->Open("test"));
}

// Counts constructions, so the test can tell one shared instance from several. The counter is
// atomic because racing constructors would change it at the same time.
struct Counted {
  static std::atomic<int> constructions;
  Counted() {
    ++constructions;
    // Widens the window in which other threads find the creating marker.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};
std::atomic<int> Counted::constructions{0};

TEST(LazySingletonTest, RacingThreadsGetOneInstance) {
  static SingletonSlot slot{0};
  std::atomic<bool> go{false};
  std::vector<std::future<Counted*>> callers;
  for (int i = 0; i < 8; ++i) {
    callers.push_back(std::async(std::launch::async, [&] {
      // The threads spin until all eight have been launched, so that their calls overlap instead
      // of coming one after the other.
      while (!go.load())
        std::this_thread::yield();
      return GetLazySingleton<Counted>(&slot, [] { return new Counted(); });
    }));
  }
  go = true;
  Counted* first = callers[0].get();
  ASSERT_NE(nullptr, first);
  for (size_t i = 1; i < callers.size(); ++i)
    EXPECT_EQ(first, callers[i].get());
  // Equal pointers alone would not rule out a thread that built a second object and threw it away;
  // the count does.
  EXPECT_EQ(1, Counted::constructions.load());
  EXPECT_EQ(first, GetLazySingleton<Counted>(&slot, [] { return new Counted(); }));

  auto a = std::async(std::launch::async, [] { return IpcPipeTable::Instance(); });
  auto b = std::async(std::launch::async, [] { return IpcPipeTable::Instance(); });
  EXPECT_EQ(a.get(), b.get());
}

}  // namespace
}  // namespace pilot
