// The simulator's frame channel against the library's own frame channel (IpcChannelManager
// over the real socket): frames of the set size and rate after the hello, size changes and
// their limits, the edge-size and foreign messages, bursts, pauses, eco mode, closes, and a
// restart after a crash that leaves both channel sockets behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipc_channel_manager.h"
#include "ipc/ipc_frame.h"
#include "ipc/ipc_message_format.h"
#include "notify_test_client.h"
#include "platform/local_channel.h"
#include "sim_client.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"

namespace pilot_sim_test {
namespace {

namespace wire = pilot_types_v2;
using pilot::IpcChannelManager;
using pilot::IpcFrame;
using vell_test::PilotSimProcess;
using Clock = std::chrono::steady_clock;

// The tests play the client inside their own process: they start a simulator with small frames,
// open the IpcChannelManager singleton, steer the stream with control commands and read what
// arrives. Two counters show what happened: the number in each frame's header, which starts at 1
// for each new session, and the simulator's own count of frames sent, read by FramesSent. The
// singleton outlives each test, so it has to be closed before the next Open. A frame's block is
// valid only until Release, so header and pixels are read or copied before that.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kReadTimeoutMs = 20000;

// The size is written out in the JSON text and must be kept equal to kWidth and kHeight by hand.
// The final "}}" closes both the timings and the whole scenario.
PilotSimProcess::Options SmallFrames(int interval_ms) {
  PilotSimProcess::Options options;
  options.scenario_json = R"({"seats": 2, "frame": {"width": 320, "height": 180},)"
                          R"( "timings": {"frame_interval_ms": )" +
                          std::to_string(interval_ms) + "}}";
  return options;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The offset counts from the start of the message block, where the header lies, not from the
// pixels in frame.data.
uint32_t HeaderField(const IpcFrame& frame, size_t offset) {
  return pilot::LoadLe32(frame.block + offset);
}

// ReadFrame with a hang guard: a read still blocked after `timeout_ms` is ended by closing
// the channel, and counts as failed.
bool ReadFrameWithin(IpcFrame* frame, int timeout_ms = kReadTimeoutMs) {
  // The async policy is needed: a deferred task would not run during wait_for, and the guard would
  // see it as not ready.
  std::future<bool> read = std::async(
      std::launch::async, [frame] { return IpcChannelManager::Instance()->ReadFrame(frame); });
  if (read.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready)
    return read.get();
  // Close must come before get, which otherwise waits for the very read that is stuck. After this
  // path the channel is closed and has to be opened again.
  IpcChannelManager::Instance()->Close();
  read.get();
  return false;
}

// Reads and drops frames until the stream ends; false when it still runs after 1000 frames.
bool StreamEnds() {
  IpcFrame frame;
  bool read = true;
  // Frames already queued when the stream was cut are still delivered, so the end may come only
  // after several good reads.
  for (int i = 0; i < 1000 && read; ++i) {
    read = ReadFrameWithin(&frame);
    frame.Release();
  }
  return !read;
}

// The "frames" counter of the simulator's only frame session; -1 when there is none.
int64_t FramesSent(PilotSimProcess* sim) {
  std::vector<std::string> lines;
  if (sim->Command("channels", &lines) != "ok")
    return -1;
  for (const std::string& line : lines) {
    if (line.find(R"("channel":"frames")") == std::string::npos)
      continue;
    const size_t at = line.find(R"("frames":)");
    // The key with its quotes and colon is 9 characters long, and stoll stops at the first
    // character after the digits: "frames":12, gives 12. The colon also keeps the search from
    // matching the channel's name, which is "frames" as well.
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + 9));
  }
  return -1;
}

// Waits until the simulator has let go of every earlier frame client.
bool WaitForNoFrameSession(PilotSimProcess* sim) {
  // The simulator may notice a client's close a little later, so this polls for about five
  // seconds.
  for (int i = 0; i < 500; ++i) {
    if (FramesSent(sim) < 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True when the counter moves by at most one frame (one may be on its way) in `window`.
bool StreamHeld(PilotSimProcess* sim, std::chrono::milliseconds window) {
  // A frame session must be open: without one both counts are -1, and the difference of 0 would
  // read as a held stream.
  const int64_t before = FramesSent(sim);
  std::this_thread::sleep_for(window);
  return FramesSent(sim) - before <= 1;
}

// Reads frames on its own thread, as the library's video thread does, so the simulator is
// never held up by a full socket; remembers the last frame's number.
class FrameConsumer {
 public:
  FrameConsumer()
      : thread_([this] {
          IpcFrame frame;
          while (IpcChannelManager::Instance()->ReadFrame(&frame)) {
            // The number lies in the block, so it is taken before Release gives the block back.
            last_ = HeaderField(frame, pilot::kIpcValueOffset);
            frame.Release();
          }
        }) {}
  // Closing the channel ends the reader.
  ~FrameConsumer() {
    // The order matters: the reader may be blocked in ReadFrame, and join would wait for it
    // forever if the channel were still open.
    IpcChannelManager::Instance()->Close();
    thread_.join();
  }

  uint32_t last() const { return last_; }

 private:
  // Declared before thread_ because members are initialized in this order and the reader writes
  // here as soon as it starts. It stays 0 until the first frame.
  std::atomic<uint32_t> last_{0};
  std::thread thread_;
};

class PilotSimFramesTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a test that stops early does not leave the shared channel
  // open for the next one.
  void TearDown() override { IpcChannelManager::Instance()->Close(); }
};

TEST_F(PilotSimFramesTest, FramesOfTheSetSizeFollowTheHello) {
  PilotSimProcess sim(SmallFrames(20));
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  IpcFrame first;
  ASSERT_TRUE(ReadFrameWithin(&first));
  EXPECT_EQ(first.width, kWidth);
  EXPECT_EQ(first.height, kHeight);
  // Four bytes a pixel and no row padding: 320 * 180 * 4 = 230400.
  EXPECT_EQ(first.size, kWidth * kHeight * 4);
  EXPECT_EQ(HeaderField(first, pilot::kIpcTagOffset), pilot::kFrameTag);
  EXPECT_EQ(HeaderField(first, pilot::kIpcValueOffset), 1u) << "frames count from 1";
  for (int i = 0; i < first.size; i += 4)
    ASSERT_EQ(first.data[i + 3], 0xFF) << "32-bit pixels with an opaque top byte, at " << i;
  // The pixels are copied because the frame's memory may not be used after Release, and the
  // comparison needs both frames.
  const std::vector<uint8_t> first_pixels(first.data, first.data + first.size);
  const int64_t first_timestamp = first.timestamp;
  first.Release();

  IpcFrame second;
  ASSERT_TRUE(ReadFrameWithin(&second));
  EXPECT_EQ(HeaderField(second, pilot::kIpcValueOffset), 2u);
  // Equal timestamps are allowed; only going backwards is an error.
  EXPECT_GE(second.timestamp, first_timestamp);
  EXPECT_NE(std::memcmp(first_pixels.data(), second.data, first_pixels.size()), 0)
      << "consecutive frames differ";

  std::vector<std::string> lines;
  ASSERT_EQ(sim.Command("channels", &lines), "ok");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("pid":)" + std::to_string(getpid())), std::string::npos)
      << "the hello carries the client's process id: " << lines[0];
}

TEST_F(PilotSimFramesTest, FramesComeNoFasterThanTheSetInterval) {
  constexpr int kIntervalMs = 50;
  constexpr int kFrames = 11;
  PilotSimProcess sim(SmallFrames(500));
  ASSERT_TRUE(sim.Start());
  // Replaces the scenario's 500 ms before the client connects. The argument is the interval in
  // milliseconds, not a count per second.
  ASSERT_TRUE(sim.Do("frames rate " + std::to_string(kIntervalMs)));
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  IpcFrame frame;
  ASSERT_TRUE(ReadFrameWithin(&frame));
  // The clock starts after the first frame, so 11 frames span 10 intervals.
  const Clock::time_point start = Clock::now();
  for (int i = 1; i < kFrames; ++i) {
    frame.Release();
    ASSERT_TRUE(ReadFrameWithin(&frame)) << i;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Half of the nominal 500 ms, so 250 ms, is enough: if the first read was late, the frames
  // queued behind it shorten the measured span.
  EXPECT_GE(elapsed, (kFrames - 1) * kIntervalMs / 2);
  // Reaching number 11 on the eleventh read shows that the gaps were not made by dropping frames.
  EXPECT_EQ(HeaderField(frame, pilot::kIpcValueOffset), static_cast<uint32_t>(kFrames))
      << "no frame skipped";
}

TEST_F(PilotSimFramesTest, TheSizeChangesWithinTheChannelsLimits) {
  struct Case {
    int width;
    int height;
    bool accepted;
  };
  // A message is width * height * 4 bytes of pixels plus a 36-byte header: 247 * 4 + 36 = 1024 and
  // 246 * 4 + 36 = 1020. The width has to fit in 16 unsigned bits, so 65535 passes and 65536 does
  // not; read as signed, 65535 would turn into -1.
  const Case cases[] = {
      {247, 1, true},      // 1024 bytes in all, the smallest message the client takes
      {246, 1, false},     // 1020 bytes
      {65535, 1, true},    // the widest; the uint16 is not sign-extended
      {65535, 63, true},   // just under one block
      {65535, 65, false},  // over one block
      {0, 10, false},     {65536, 1, false},
  };
  PilotSimProcess sim(SmallFrames(10));
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string reply =
        sim.Command("frames size " + std::to_string(c.width) + " " + std::to_string(c.height));
    // A refused size is judged by the reply alone, and nothing is read for it.
    if (!c.accepted) {
      EXPECT_EQ(reply.rfind("error", 0), 0u) << reply;
      continue;
    }
    ASSERT_EQ(reply, "ok");
    IpcFrame frame;
    // Frames of the earlier size may still be queued, so up to 100 reads are allowed before the
    // new size must show.
    for (int i = 0; i < 100 && (frame.width != c.width || frame.height != c.height); ++i) {
      frame.Release();
      ASSERT_TRUE(ReadFrameWithin(&frame));
    }
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    EXPECT_EQ(frame.size, c.width * c.height * 4);
  }
}

TEST_F(PilotSimFramesTest, EdgeMessagesAreTakenOrDroppedAsTheClientRules) {
  struct Case {
    const char* command;
    bool delivered;    // the message itself reaches the consumer
    int size;          // its pixel bytes when delivered
    const char* line;  // the client's one log line, "" for none
  };
  // The number after "send" is the size of the whole message, so the consumer sees 36 bytes less:
  // 1024 gives 988. Both ends of the accepted range are tried with a neighbour just outside: 1023
  // is dropped silently, 16777217 with a log line.
  const Case cases[] = {
      {"frames send 1023", false, 0, ""},
      {"frames send 1024", true, 1024 - 36, ""},
      {"frames send 2000 0", false, 0, ""},
      {"frames send 2000 0x544C4951", false, 0, ""},
      {"frames send bad-blob", false, 0, "failed to read frame data"},
      {"frames send 16777216", true, 16777216 - 36, ""},
      {"frames send 16777217", false, 0, "discarding frame message of 16777217 bytes"},
  };
  PilotSimProcess sim(SmallFrames(20));
  ASSERT_TRUE(sim.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The message is meant for the next client. If the previous session were still alive, it could
    // go there instead.
    ASSERT_TRUE(WaitForNoFrameSession(&sim));
    // Sent while no client is connected, so it is waiting when the client opens and comes ahead of
    // frame 1.
    ASSERT_TRUE(sim.Do(c.command));
    // Started just before Open, so it holds only the lines of this case.
    vell_test::ScopedLogCapture capture;
    ASSERT_TRUE(IpcChannelManager::Instance()->Open());
    IpcFrame frame;
    ASSERT_TRUE(ReadFrameWithin(&frame));
    if (c.delivered) {
      EXPECT_EQ(frame.size, c.size);
      EXPECT_EQ(frame.height, 1);
      // A sent message carries 0 and does not use up a number, which is why the frame after a
      // dropped one is still number 1.
      EXPECT_EQ(HeaderField(frame, pilot::kIpcValueOffset), 0u) << "not a numbered frame";
    } else {
      EXPECT_EQ(frame.width, kWidth) << "the next regular frame follows";
      EXPECT_EQ(HeaderField(frame, pilot::kIpcValueOffset), 1u);
    }
    if (*c.line) {
      ASSERT_EQ(capture.Lines().size(), 1u);
      EXPECT_EQ(capture.Lines()[0].severity, vell::LOG_ERROR);
      EXPECT_EQ(capture.Count(c.line), 1u);
    } else {
      // The streamed text is evaluated only when the check fails, so Lines()[0] is not touched
      // while the list is empty.
      EXPECT_TRUE(capture.Lines().empty()) << capture.Lines()[0].text;
    }
    frame.Release();
    // Each case needs a new session, both to receive its waiting message first and to count from 1
    // again.
    IpcChannelManager::Instance()->Close();
  }
  // These are refused by the command itself, unlike the sizes above that are sent and left for the
  // client to drop.
  for (const char* bad :
       {"frames send 15", "frames send 33554433", "frames send 100 -1", "frames send bad",
        "frames burst 0", "frames burst 17", "frames rate 0", "frames eco maybe"}) {
    EXPECT_EQ(sim.Command(bad).rfind("error", 0), 0u) << bad;
  }
}

TEST_F(PilotSimFramesTest, ABurstComesAtOnceWhateverTheRate) {
  // A minute between frames is longer than the 20 seconds a read may take, so a burst held to the
  // rate would fail the reads below.
  PilotSimProcess sim(SmallFrames(60000));
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  IpcFrame frame;
  ASSERT_TRUE(ReadFrameWithin(&frame));
  EXPECT_EQ(HeaderField(frame, pilot::kIpcValueOffset), 1u) << "the first frame comes at once";
  ASSERT_TRUE(sim.Do("frames burst 3"));
  for (uint32_t expected = 2; expected <= 4; ++expected) {
    frame.Release();
    ASSERT_TRUE(ReadFrameWithin(&frame));
    EXPECT_EQ(HeaderField(frame, pilot::kIpcValueOffset), expected)
        << "with a minute between frames, only the burst brings these";
  }
}

TEST_F(PilotSimFramesTest, PauseAndEcoModeHoldTheStream) {
  // At 20 ms a frame, a running stream sends about 20 frames in this window, far from the one that
  // StreamHeld allows.
  const auto kWindow = std::chrono::milliseconds(400);
  PilotSimProcess sim(SmallFrames(20));
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  // From here on this thread does all the reading, and the test looks only at the counters.
  FrameConsumer consumer;

  ASSERT_TRUE(sim.Do("frames pause"));
  EXPECT_TRUE(StreamHeld(&sim, kWindow));
  ASSERT_TRUE(sim.Do("frames resume"));
  EXPECT_FALSE(StreamHeld(&sim, kWindow));

  SimClient first(sim.port());
  SimClient second(sim.port());
  // Eco mode holds the stream only when every connection has asked for it, so both must be known
  // to the simulator before the first request. Otherwise one request could already count as all of
  // them.
  for (int i = 0; i < 1000 && sim.Connections().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(sim.Connections().size(), 2u);
  wire::SetEnableEcoModeRequest eco;
  eco.enable_eco_mode = true;
  wire::Result result;
  first->SetEnableEcoMode(result, MakeRequest(), eco);
  EXPECT_FALSE(StreamHeld(&sim, kWindow)) << "one connection still awake";
  second->SetEnableEcoMode(result, MakeRequest(), eco);
  EXPECT_TRUE(StreamHeld(&sim, kWindow)) << "every connection in eco mode";
  // The connections stay in eco mode; only the simulator's response to it changes, and "follow"
  // brings the hold back.
  ASSERT_TRUE(sim.Do("frames eco ignore"));
  EXPECT_FALSE(StreamHeld(&sim, kWindow)) << "frames during eco mode on demand";
  ASSERT_TRUE(sim.Do("frames eco follow"));
  EXPECT_TRUE(StreamHeld(&sim, kWindow));

  // The client sees the stream again.
  eco.enable_eco_mode = false;
  second->SetEnableEcoMode(result, MakeRequest(), eco);
  // Taken after the wake-up, so only a frame sent later can have a higher number. Both counters
  // belong to the one session opened above and can be compared directly.
  const int64_t resumed_from = FramesSent(&sim);
  for (int i = 0; i < 2000 && consumer.last() <= resumed_from; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(consumer.last(), resumed_from);
}

TEST_F(PilotSimFramesTest, ClosesAndBadHellosEndTheStream) {
  PilotSimProcess sim(SmallFrames(20));
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  IpcFrame frame;
  ASSERT_TRUE(ReadFrameWithin(&frame));
  frame.Release();
  ASSERT_TRUE(sim.Do("frames close"));
  EXPECT_TRUE(StreamEnds()) << "the end of the stream ends the reader";
  // The client side still has to be closed after the simulator ended the stream, before it can
  // open a new session.
  IpcChannelManager::Instance()->Close();
  ASSERT_TRUE(IpcChannelManager::Instance()->Open()) << "and a new client is served";
  ASSERT_TRUE(ReadFrameWithin(&frame));
  frame.Release();
  IpcChannelManager::Instance()->Close();

  // A hello with the notify tag instead of the frame tag.
  std::unique_ptr<vell::platform::LocalChannel> raw = vell::platform::LocalChannel::Connect(
      FrameSocketPath(), vell::platform::LocalChannel::BusyPolicy::kFail, nullptr);
  ASSERT_NE(raw, nullptr);
  // Zeroed, with only the magic and a payload size of 4 filled in below, so the tag field stays 0.
  uint8_t hello[pilot::kFrameHelloMessageSize] = {};
  pilot::StoreLe32(hello, pilot::kIpcMagic);
  pilot::StoreLe32(hello + pilot::kIpcPayloadSizeOffset, 4);
  ASSERT_TRUE(raw->Send(hello, sizeof(hello)));
  uint8_t byte = 0;
  // The size and magic are right, so the tag alone makes the simulator hang up instead of sending
  // frame 1.
  EXPECT_EQ(raw->Receive(&byte, 1), -1) << "closed without a frame";

  ASSERT_TRUE(sim.Do("frames listen off"));
  EXPECT_FALSE(IpcChannelManager::Instance()->Open()) << "no socket, the open fails at once";
  ASSERT_TRUE(sim.Do("frames listen on"));
  // Turning the listener back on is enough for new clients; the simulator is not restarted.
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  ASSERT_TRUE(ReadFrameWithin(&frame));
}

TEST_F(PilotSimFramesTest, ARestartAfterACrashReplacesBothSockets) {
  PilotSimProcess sim(SmallFrames(20));
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  IpcFrame frame;
  ASSERT_TRUE(ReadFrameWithin(&frame));
  frame.Release();

  sim.Kill();
  EXPECT_TRUE(FileExists(NotifySocketPath())) << "a crash leaves the sockets behind";
  EXPECT_TRUE(FileExists(FrameSocketPath()));
  // Frames that reached the socket before the kill are read first, then the reads fail.
  EXPECT_TRUE(StreamEnds()) << "the crash ends the reader";
  IpcChannelManager::Instance()->Close();
  EXPECT_FALSE(IpcChannelManager::Instance()->Open()) << "nobody listens on the stale socket";
  NotifyTestClient stale;
  EXPECT_FALSE(stale.Connect());

  ASSERT_TRUE(sim.Restart());
  ASSERT_TRUE(IpcChannelManager::Instance()->Open());
  ASSERT_TRUE(ReadFrameWithin(&frame));
  // The new process counts from 1, so this cannot be a frame left over from the old one.
  EXPECT_EQ(HeaderField(frame, pilot::kIpcValueOffset), 1u);
  frame.Release();
  NotifyTestClient client;
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SendHello());
  // The first message after the notify hello is the device list, which shows that this second
  // socket is served again too.
  EXPECT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_ENUM);

  IpcChannelManager::Instance()->Close();
  // The notify client is still connected here, and the stop must end cleanly all the same.
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(FileExists(NotifySocketPath())) << "a clean stop removes the sockets";
  EXPECT_FALSE(FileExists(FrameSocketPath()));
}

}  // namespace
}  // namespace pilot_sim_test
