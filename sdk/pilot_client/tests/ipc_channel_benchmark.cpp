// Throughput of the video frame channel for 1920x1080 frames of 32-bit pixels, against a
// plain reader that receives the same stream from the same server socket into one preallocated
// buffer. Both run in one process, alternating, so the ratio compares like with like.
//
//   build/release/benchmarks/ipc_channel_benchmark [frames per round] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipc_channel_manager.h"
#include "ipc/ipc_message_format.h"
#include "platform/local_channel.h"
#include "support/local_socket_server.h"
#include "support/test_isolation.h"

namespace {

using Clock = std::chrono::steady_clock;
using vell::platform::LocalChannel;

constexpr uint16_t kWidth = 1920;
constexpr uint16_t kHeight = 1080;

// Lays out one message as header, 20 bytes of items and 8294400 pixel bytes. The vector starts
// zeroed, so the header's value field and the timestamp at p + 8, which are not written here, stay
// 0.
std::vector<uint8_t> FrameMessage() {
  const size_t pixels = size_t{kWidth} * kHeight * 4;
  const size_t payload = 4 + 4 + 8 + 4 + pixels;
  std::vector<uint8_t> b(pilot::kIpcHeaderSize + payload);
  pilot::StoreLe32(b.data(), pilot::kIpcMagic);
  pilot::StoreLe32(b.data() + pilot::kIpcTagOffset, pilot::kFrameTag);
  pilot::StoreLe32(b.data() + pilot::kIpcPayloadSizeOffset, static_cast<uint32_t>(payload));
  uint8_t* p = b.data() + pilot::kIpcHeaderSize;
  pilot::StoreLe32(p, kWidth);
  pilot::StoreLe32(p + 4, kHeight);
  // 1920 * 1080 * 4 is a multiple of 4, so the blob needs no padding after it.
  pilot::StoreLe32(p + 16, static_cast<uint32_t>(pixels));
  for (size_t i = 0; i < pixels; ++i)
    p[20 + i] = static_cast<uint8_t>(i);
  return b;
}

// Accepts the next client and streams `frames` copies of `message` to it.
std::thread StartWriter(vell_test::LocalSocketServer* server,
                        const std::vector<uint8_t>* message,
                        int frames,
                        bool read_hello,
                        int* peer) {
  // The lambda copies the pointers, not what they point to: server, message and peer must outlive
  // the thread, and the peer descriptor may be read only after join().
  return std::thread([=] {
    *peer = server->Accept();
    // The frame channel sends a hello when it opens. The plain reader sends nothing, so waiting
    // for a hello there would leave both sides blocked.
    if (read_hello)
      vell_test::ReadExactly(*peer, pilot::kFrameHelloMessageSize);
    for (int i = 0; i < frames; ++i)
      vell_test::WriteAll(*peer, message->data(), message->size());
  });
}

double RunChannel(vell_test::LocalSocketServer* server,
                  const std::vector<uint8_t>& message,
                  int frames) {
  pilot::IpcChannelManager* channel = pilot::IpcChannelManager::Instance();
  if (!channel->Open()) {
    std::fprintf(stderr, "cannot open the frame channel\n");
    std::exit(1);
  }
  int peer = -1;
  std::thread writer = StartWriter(server, &message, frames, true, &peer);
  // The clock starts once the connection is up and the writer launched, and stops before join()
  // and Close(), so connecting and teardown do not count.
  const Clock::time_point start = Clock::now();
  pilot::IpcFrame frame;
  int got = 0;
  while (got < frames && channel->ReadFrame(&frame)) {
    // Giving the block back is part of the timed work, as ReadFrame needs free blocks to go on.
    frame.Release();
    ++got;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  // The channel is one shared instance, and Open() on an open channel makes no new connection.
  // Without this the writer of the next channel round would wait in Accept().
  channel->Close();
  server->ClosePeer(peer);
  if (got != frames) {
    std::fprintf(stderr, "frame channel delivered %d of %d frames\n", got, frames);
    std::exit(1);
  }
  return seconds;
}

double RunPlain(vell_test::LocalSocketServer* server,
                const std::vector<uint8_t>& message,
                int frames,
                uint8_t* buffer,
                size_t buffer_size) {
  std::shared_ptr<LocalChannel> channel =
      LocalChannel::Connect(server->path(), LocalChannel::BusyPolicy::kWait, nullptr);
  if (!channel) {
    std::fprintf(stderr, "cannot connect the plain reader\n");
    std::exit(1);
  }
  int peer = -1;
  std::thread writer = StartWriter(server, &message, frames, false, &peer);
  const Clock::time_point start = Clock::now();
  // Counts bytes, not messages: the default 120 frames come to 995332320 bytes. Receive overwrites
  // the buffer from its start, and std::min keeps the last request within what is left of the
  // stream.
  size_t left = message.size() * static_cast<size_t>(frames);
  while (left > 0) {
    const ssize_t got = channel->Receive(buffer, std::min(left, buffer_size));
    if (got < 0)
      break;
    left -= static_cast<size_t>(got);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  server->ClosePeer(peer);
  if (left != 0) {
    std::fprintf(stderr, "plain reader stopped short\n");
    std::exit(1);
  }
  return seconds;
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value; with an even
// count it gives the upper of the middle two, so {1, 2, 3, 4} gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  vell_test::IsolateProcess();
  // std::atoi gives 0 for text that is no number, so such an argument becomes 1, as do 0 and
  // negative ones. At least one round leaves Median() a value to pick.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  vell_test::LocalSocketServer server(vell_test::IpcDir() + "/vell.pilot");
  if (!server.ok()) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  const std::vector<uint8_t> message = FrameMessage();
  const size_t buffer_size = pilot::kFrameBlockSize;
  std::vector<uint8_t> buffer(buffer_size, 0);  // preallocated and touched once

  std::vector<double> channel_seconds, plain_seconds;
  for (int round = 0; round < rounds; ++round) {
    channel_seconds.push_back(RunChannel(&server, message, frames));
    plain_seconds.push_back(RunPlain(&server, message, frames, buffer.data(), buffer_size));
  }
  const double megabytes = static_cast<double>(message.size()) * frames / 1e6;
  const double channel = Median(channel_seconds);
  const double plain = Median(plain_seconds);
  std::printf("frames of %ux%u x 4 bytes (%zu bytes per message), %d per round, %d rounds\n",
              kWidth, kHeight, message.size(), frames, rounds);
  std::printf("frame channel : %8.1f MB/s  %7.1f frames/s (median)\n", megabytes / channel,
              frames / channel);
  std::printf("plain reader  : %8.1f MB/s  %7.1f frames/s (median)\n", megabytes / plain,
              frames / plain);
  // Both rates share one byte count, so their ratio is the inverse ratio of the times: 0.5 s for
  // the channel and 0.4 s for the plain reader print 0.800.
  std::printf("ratio channel/plain: %.3f\n", plain / channel);
  vell_test::FinishIsolation(false);
  return 0;
}
