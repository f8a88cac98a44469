/*
 * Streams painted frames to each connected client that has sent a valid hello. A session loops in
 * Serve: it asks NextPlan what to do, then waits, sends one injected message, or paints and sends
 * frames. Settings, queued messages and the session table are shared under mutex_, while painting
 * and sending happen outside it, so a slow client does not block the control calls. A queued
 * message or burst is consumed by whichever session asks first, not repeated to every client.
 */
#include "frame_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "frame_message.h"
#include "frame_painter.h"
#include "ipc/ipc_message_format.h"
#include "platform/clock.h"

namespace pilot_sim {
namespace {

using Clock = std::chrono::steady_clock;

// Upper limit of one wait, and so about how long a session takes to notice a changed setting.
constexpr auto kHeldPoll = std::chrono::milliseconds(10);
constexpr size_t kZeroChunk = 64 * 1024;

// Sends `n` zero bytes in chunks, so a large message needs no buffer of its size.
bool SendZeros(ChannelPeer* peer, uint64_t n) {
  static const std::vector<uint8_t> zeros(kZeroChunk, 0);
  while (n > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, zeros.size()));
    if (!peer->Send(zeros.data(), piece))
      return false;
    n -= piece;
  }
  return true;
}

}  // namespace

FrameServer::FrameServer(const ConnectionRegistry* connections, const Scenario& scenario)
    : connections_(connections),
      scenario_(scenario),
      listener_([this](ChannelPeer* peer) { Serve(peer); }),
      width_(scenario.frame_width),
      height_(scenario.frame_height),
      interval_ms_(scenario.frame_interval_ms) {}

FrameServer::~FrameServer() {
  // Sessions use the mutex and the queues, so they are stopped before the members go away.
  Stop();
}

bool FrameServer::Start(const std::string& path, std::string* error) {
  return listener_.Start(path, error);
}

void FrameServer::Stop() {
  listener_.Stop();
}

bool FrameServer::SetListening(bool listening, std::string* error) {
  return listener_.SetListening(listening, error);
}

bool FrameServer::SetSize(int width, int height, std::string* error) {
  if (!CheckFrameSize(width, height, error))
    return false;
  // Both sides change under one lock, so no plan pairs a new width with an old height.
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  height_ = height;
  return true;
}

void FrameServer::SetInterval(int interval_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  interval_ms_ = std::clamp(interval_ms, 1, Scenario::kMaxTimingMs);
}

void FrameServer::SetPaused(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = paused;
}

void FrameServer::SetFollowEcoMode(bool follow) {
  std::lock_guard<std::mutex> lock(mutex_);
  follow_eco_ = follow;
}

bool FrameServer::Burst(int count) {
  if (count < 1 || count > kMaxBurst)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Bursts not yet taken add up: 3 waiting plus 4 more make 7, cut at kMaxBurst. The call still
  // returns true when the sum is cut.
  burst_ = std::min(burst_ + count, kMaxBurst);
  return true;
}

bool FrameServer::QueueMessage(uint64_t total_size, uint32_t tag) {
  if (total_size < kMinMessageSize || total_size > kMaxMessageSize)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (injected_.size() >= kMaxQueuedMessages)
    return false;
  Injected message;
  message.total_size = total_size;
  message.tag = tag;
  injected_.push_back(message);
  return true;
}

bool FrameServer::QueueBadBlob() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (injected_.size() >= kMaxQueuedMessages)
    return false;
  Injected message;
  message.total_size = pilot::kMinFrameMessageSize;
  message.tag = pilot::kFrameTag;
  // Makes SendInjected announce a blob 4 bytes longer than the one it sends.
  message.bad_blob = true;
  injected_.push_back(message);
  return true;
}

void FrameServer::CloseSessions() {
  listener_.ClosePeers();
}

void FrameServer::ResetFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns to the scenario's values, not to those set last. Open sessions carry on and pick these
  // up with their next plan.
  width_ = scenario_.frame_width;
  height_ = scenario_.frame_height;
  interval_ms_ = scenario_.frame_interval_ms;
  paused_ = false;
  follow_eco_ = true;
  burst_ = 0;
  injected_.clear();
}

std::vector<FrameServer::SessionInfo> FrameServer::Sessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SessionInfo> result;
  for (const auto& entry : sessions_)
    result.push_back(entry.second);
  return result;
}

void FrameServer::Serve(ChannelPeer* peer) {
  SessionInfo info;
  info.session = peer->number();
  // Recorded before the hello, so Sessions() also shows a client that connected but has not
  // greeted yet.
  UpdateSession(info);
  if (ReadHello(peer, &info.client_pid)) {
    info.greeted = true;
    UpdateSession(info);
    FramePainter painter;
    std::vector<uint8_t> burst_bytes;
    uint32_t sequence = 0;
    Clock::time_point next = Clock::now();
    while (!peer->closed()) {
      const Plan plan = NextPlan();
      if (plan.held) {
        peer->Wait(kHeldPoll);
        continue;
      }
      if (plan.has_injected) {
        // Injected messages ignore the frame interval and leave next unchanged, so several queued
        // ones go out back to back.
        if (!SendInjected(peer, plan.injected))
          break;
        ++info.messages;
        UpdateSession(info);
        continue;
      }
      const Clock::time_point now = Clock::now();
      if (plan.burst == 0 && now < next) {
        // The cast drops fractions: with 0.4 ms left it gives 0, and the added millisecond keeps
        // the loop from spinning until the frame is due.
        peer->Wait(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(next - now) +
                                std::chrono::milliseconds(1),
                            std::chrono::milliseconds(kHeldPoll)));
        continue;
      }
      // Without a burst the plan says 0, which here means the one frame that is due.
      const int count = std::max(plan.burst, 1);
      bool sent = true;
      burst_bytes.clear();
      for (int i = 0; i < count && sent; ++i) {
        const std::vector<uint8_t>& frame =
            painter.Paint(plan.width, plan.height, ++sequence, vell::platform::SystemTimeIn100ns());
        // A burst within kMaxCoalescedBytes is gathered and leaves in a single Send; a larger one
        // goes frame by frame. Gathering has to copy, because the next Paint reuses the buffer.
        if (count > 1 && frame.size() * count <= kMaxCoalescedBytes)
          burst_bytes.insert(burst_bytes.end(), frame.begin(), frame.end());
        else
          sent = peer->Send(frame.data(), frame.size());
      }
      if (sent && !burst_bytes.empty())
        sent = peer->Send(burst_bytes.data(), burst_bytes.size());
      if (!sent)
        break;
      info.frames += static_cast<uint64_t>(count);
      UpdateSession(info);
      // Counting from the due time keeps the rate steady: due at 100, sent at 105 with interval
      // 40, the next is due at 140. After a stall until 300 it is due at 300, so missed frames are
      // not made up.
      next = std::max(next + std::chrono::milliseconds(plan.interval_ms), now);
    }
  }
  // Reached after a failed hello as well as after a finished session, so no entry outlives its
  // client.
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(info.session);
}

bool FrameServer::ReadHello(ChannelPeer* peer, int64_t* pid) {
  uint8_t hello[pilot::kFrameHelloMessageSize];
  size_t got = 0;
  // A stream may deliver the hello in pieces, so it is collected until complete; a close or error
  // before that rejects the client.
  while (got < sizeof(hello)) {
    const ssize_t n = peer->Receive(hello + got, sizeof(hello) - got);
    if (n <= 0)
      return false;
    got += static_cast<size_t>(n);
  }
  if (pilot::LoadLe32(hello + pilot::kIpcMagicOffset) != pilot::kIpcMagic ||
      pilot::LoadLe32(hello + pilot::kIpcTagOffset) != pilot::kFrameTag ||
      pilot::LoadLe32(hello + pilot::kIpcPayloadSizeOffset) != 4) {
    return false;
  }
  *pid = static_cast<int32_t>(pilot::LoadLe32(hello + pilot::kIpcHeaderSize));
  return true;
}

FrameServer::Plan FrameServer::NextPlan() {
  // Asked before locking, so mutex_ is not held during the call into the registry.
  const bool all_eco = connections_->AllInEcoMode();
  std::lock_guard<std::mutex> lock(mutex_);
  Plan plan;
  plan.width = width_;
  plan.height = height_;
  plan.interval_ms = interval_ms_;
  // While held, queued messages and bursts stay where they are and go out once the hold ends.
  plan.held = paused_ || (follow_eco_ && all_eco);
  if (plan.held)
    return plan;
  if (!injected_.empty()) {
    plan.has_injected = true;
    plan.injected = injected_.front();
    // Taken out under the lock, so exactly one session sends it; a burst waits until the queue is
    // empty.
    injected_.pop_front();
    return plan;
  }
  plan.burst = burst_;
  burst_ = 0;
  return plan;
}

bool FrameServer::SendInjected(ChannelPeer* peer, const Injected& message) {
  uint8_t prefix[kFramePrefixSize];
  const uint32_t payload_size = static_cast<uint32_t>(message.total_size - pilot::kIpcHeaderSize);
  // Too short for the full prefix, so only the header is real and the payload is zeros: a total of
  // 20 is the 16-byte header plus 4 zero bytes.
  if (message.total_size < kFramePrefixSize) {
    std::memset(prefix, 0, sizeof(prefix));
    pilot::StoreLe32(prefix + pilot::kIpcMagicOffset, pilot::kIpcMagic);
    pilot::StoreLe32(prefix + pilot::kIpcTagOffset, message.tag);
    pilot::StoreLe32(prefix + pilot::kIpcPayloadSizeOffset, payload_size);
    return peer->Send(prefix, pilot::kIpcHeaderSize) &&
           SendZeros(peer, message.total_size - pilot::kIpcHeaderSize);
  }
  const uint64_t blob = message.total_size - kFramePrefixSize;
  FramePrefix fields;
  fields.tag = message.tag;
  fields.payload_size = payload_size;
  // Describes the blob as a single row of pixels: 400 bytes give width 100. An empty blob still
  // gets width 1, and a huge one stops at kMaxFrameSide.
  fields.width = static_cast<uint16_t>(std::clamp<uint64_t>(blob / 4, 1, kMaxFrameSide));
  fields.height = 1;
  fields.timestamp = vell::platform::SystemTimeIn100ns();
  fields.blob_length = static_cast<int32_t>(message.bad_blob ? blob + 4 : blob);
  WriteFramePrefix(fields, prefix);
  return peer->Send(prefix, sizeof(prefix)) && SendZeros(peer, blob);
}

void FrameServer::UpdateSession(const SessionInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Adds the session or replaces its entry with the caller's whole copy.
  sessions_[info.session] = info;
}

}  // namespace pilot_sim
