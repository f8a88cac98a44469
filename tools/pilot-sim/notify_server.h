// The listening end of the notify channel (socket vell.notify in the IPC folder). A client
// sends MESSAGE_HELLO with the hello value and gets the device list at once; every
// MESSAGE_REQUEST_DEVICE_NOTIFY after that gets the device states, preceded by the device
// list whenever it changed since this client last got it. Other messages are ignored. A
// first message that is not the expected hello closes the connection unanswered.
//
// The fault switches shape the answers: a delay, a hang until released, writes split into
// pieces with pauses, queued one-shot answers (NotifyAnswer) that replace the next normal
// one, closing every client now. Any thread may call the switches; Start and Stop belong to
// the simulator's thread, and SetListening is serialised with them by the caller's order
// (the control socket stops before the channels do).
#ifndef TOOLS_PILOT_SIM_NOTIFY_SERVER_H_
#define TOOLS_PILOT_SIM_NOTIFY_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device_board.h"
#include "notify_answer.h"
#include "switchable_listener.h"

namespace pilot_sim {

class NotifyServer {
 public:
  static constexpr size_t kMaxQueuedAnswers = 64;
  static constexpr int64_t kMaxDelayMs = 600000;
  // The client's messages are 24 bytes at most; anything far larger ends the connection.
  static constexpr uint64_t kMaxClientMessage = 4096;

  struct SessionInfo {
    int session = 0;
    bool greeted = false;
    uint64_t requests = 0;
    uint64_t answers = 0;
  };

  NotifyServer(DeviceBoard* devices, uint32_t hello_value);
  ~NotifyServer();
  NotifyServer(const NotifyServer&) = delete;
  NotifyServer& operator=(const NotifyServer&) = delete;

  bool Start(const std::string& path, std::string* error);
  // Ends every session (a hang too), joins, removes the socket file.
  void Stop();
  // Takes the socket away (clients then fail to connect) or puts it back.
  bool SetListening(bool listening, std::string* error);

  void SetDelay(int64_t delay_ms);
  void Hang();
  void Release();
  // Answers go out in pieces of `piece_bytes` with `pause_ms` between them; 0 bytes: whole.
  void SetSplit(size_t piece_bytes, int64_t pause_ms);
  void SetHelloCheck(bool check);
  // False when kMaxQueuedAnswers wait already.
  bool QueueAnswer(const NotifyAnswer& answer);
  void CloseSessions();
  // Every switch off, the queue emptied.
  void ResetFaults();

  std::vector<SessionInfo> Sessions() const;

 private:
  void Serve(ChannelPeer* peer);
  // Reads the next client message into `message`; false at the end of the stream.
  bool ReadMessage(ChannelPeer* peer, std::string* buffer, std::string* message);
  // False when the session must end.
  bool Answer(ChannelPeer* peer, bool hello, uint64_t* list_version);
  bool Write(ChannelPeer* peer, const std::string& bytes);
  void UpdateSession(int session, const SessionInfo& info);

  DeviceBoard* const devices_;
  const uint32_t hello_value_;

  SwitchableListener listener_;

  mutable std::mutex mutex_;
  int64_t delay_ms_ = 0;
  bool hung_ = false;
  size_t piece_bytes_ = 0;
  int64_t pause_ms_ = 0;
  bool check_hello_ = true;
  std::deque<NotifyAnswer> answers_;
  std::map<int, SessionInfo> sessions_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_NOTIFY_SERVER_H_
