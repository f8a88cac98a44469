// The listening end of the video frame channel (socket vell.pilot in the IPC folder). A
// client sends the 20-byte hello (tag "PILT", its process id) and then gets frames of the
// set size at the set interval, painted by FramePainter, each numbered from 1 in the
// header's value. The stream is held while every service connection is in eco mode (unless
// told to ignore eco mode) and while paused. A hello that does not parse ends the
// connection.
//
// The fault switches add one-shot messages (any size from 16 bytes to twice a pool block,
// any tag; a frame whose blob runs past its payload) and bursts of frames sent back to
// back; held streams hold them too. Any thread may call the switches; Start and Stop belong
// to the simulator's thread (see NotifyServer for SetListening).
#ifndef TOOLS_PILOT_SIM_FRAME_SERVER_H_
#define TOOLS_PILOT_SIM_FRAME_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "connection_registry.h"
#include "scenario.h"
#include "switchable_listener.h"

namespace pilot_sim {

class FrameServer {
 public:
  static constexpr int kMaxBurst = 16;
  static constexpr size_t kMaxQueuedMessages = 64;
  static constexpr uint64_t kMinMessageSize = 16;
  static constexpr uint64_t kMaxMessageSize = 2 * 16 * 1024 * 1024;
  // Bursts up to this many bytes go out in one write.
  static constexpr size_t kMaxCoalescedBytes = 4 * 1024 * 1024;

  struct SessionInfo {
    int session = 0;
    bool greeted = false;
    int64_t client_pid = 0;
    uint64_t frames = 0;
    uint64_t messages = 0;  // one-shot messages sent
  };

  FrameServer(const ConnectionRegistry* connections, const Scenario& scenario);
  ~FrameServer();
  FrameServer(const FrameServer&) = delete;
  FrameServer& operator=(const FrameServer&) = delete;

  bool Start(const std::string& path, std::string* error);
  void Stop();
  bool SetListening(bool listening, std::string* error);

  // False with a reason when the frame message would leave the channel's limits.
  bool SetSize(int width, int height, std::string* error);
  void SetInterval(int interval_ms);
  void SetPaused(bool paused);
  void SetFollowEcoMode(bool follow);
  // False when `count` is outside 1..kMaxBurst.
  bool Burst(int count);
  // A message of `total_size` bytes with `tag`: when it has room, a frame prefix (width
  // from the blob's length, height 1) and a blob reaching the end. False when the size is
  // outside kMinMessageSize..kMaxMessageSize or the queue is full.
  bool QueueMessage(uint64_t total_size, uint32_t tag);
  // A 1024-byte frame whose blob length runs 4 bytes past the payload.
  bool QueueBadBlob();
  void CloseSessions();
  // Size and interval back to the scenario's, not paused, following eco mode, no burst,
  // no queued message.
  void ResetFaults();

  std::vector<SessionInfo> Sessions() const;

 private:
  // A one-shot message from the fault switches.
  struct Injected {
    uint64_t total_size = 0;
    uint32_t tag = 0;
    bool bad_blob = false;
  };
  struct Plan {
    int width = 0;
    int height = 0;
    int interval_ms = 0;
    bool held = false;
    int burst = 0;
    bool has_injected = false;
    Injected injected;
  };

  void Serve(ChannelPeer* peer);
  bool ReadHello(ChannelPeer* peer, int64_t* pid);
  // What the stream does next; takes a pending burst or message when not held.
  Plan NextPlan();
  bool SendInjected(ChannelPeer* peer, const Injected& message);
  void UpdateSession(const SessionInfo& info);

  const ConnectionRegistry* const connections_;
  const Scenario scenario_;

  SwitchableListener listener_;

  mutable std::mutex mutex_;
  int width_;
  int height_;
  int interval_ms_;
  bool paused_ = false;
  bool follow_eco_ = true;
  int burst_ = 0;
  std::deque<Injected> injected_;
  std::map<int, SessionInfo> sessions_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_FRAME_SERVER_H_
