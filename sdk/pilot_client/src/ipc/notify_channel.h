// The client end of the notify channel: the device service reports its camera devices and
// their states over the pipe "\\.\pipe\vell.notify", and the channel hands every device list
// and device state to pilot::ZNotifyCenter (entries on_devices and on_device_state).
//
//   NotifyChannel* channel = NotifyChannel::Instance();
//   if (!channel->Create([&] { return ServiceHasExited(); })) ...;  // initialising thread
//   ...
//   channel->Cancel();  // any thread: a Create still waiting gives up
//   channel->Stop();    // closes the pipe and joins the reader
//
// Create waits for the service's pipe (a new try every 300 ms), sends the hello, and
// delivers the first answer on its caller's thread; then a reader thread asks for
// notifications, processes every answer already received, and pauses 500 ms between rounds.
// Create holds the channel lock throughout; it gives up when the give-up test returns true
// (asked at each try, and every 100 ms on a helper thread while the first answer is awaited)
// or when Cancel was called. Cancel takes no channel lock and lasts until the next Stop, so
// call it before Stop. Every Create must follow a Stop (or be the first); Stop must not run
// on the reader thread, nor inside a delivery. The channel is never destroyed.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_NOTIFY_CHANNEL_H_
#define SDK_PILOT_CLIENT_SRC_IPC_NOTIFY_CHANNEL_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pilot {

class IpcMessage;
class IpcMessageReader;

class NotifyChannel {
 public:
  // True when Create should stop waiting, for example because the started service exited.
  using GiveUpTest = std::function<bool()>;

  static NotifyChannel* Instance();

  NotifyChannel(const NotifyChannel&) = delete;
  NotifyChannel& operator=(const NotifyChannel&) = delete;

  // True when the channel is open and its reader runs. False when the hello could not be
  // sent, no first answer came, or Create gave up.
  bool Create(const GiveUpTest& give_up = GiveUpTest());

  // Makes a running or later Create give up; in effect until the next Stop. Any thread.
  void Cancel();

  // Closes the pipe, joins the reader and clears the cancel flag. Waits for a running Create.
  void Stop();

  // "MESSAGE_HELLO" to "MESSAGE_REQUEST_DEVICE_NOTIFY", "UNKNOWN_MESSAGE" for other numbers.
  static const char* MessageTypeName(int32_t type);

 private:
  NotifyChannel() = default;
  ~NotifyChannel() = default;

  bool ShouldGiveUp(const GiveUpTest& give_up);
  // Until *answered is set: closes the pipe, and sets *gave_up, once Create should give up.
  void WatchFirstAnswer(uint32_t pipe_id, const GiveUpTest& give_up, bool* answered, bool* gave_up);
  // Reads until a complete message is at the front of the receive buffer: false on a read
  // failure or an oversized message. *more tells whether another complete one follows.
  bool ReadMessage(uint32_t pipe_id, uint64_t* total_length, bool* more);
  bool ProcessMessage(const IpcMessage& message);
  bool ProcessDevices(IpcMessageReader* reader);
  bool ProcessDeviceStates(IpcMessageReader* reader);
  void DropFront(uint64_t total_length);
  void HandleNotifyMessages();

  std::mutex mutex_;  // the channel lock: Create, Stop and each request of the reader
  uint32_t pipe_id_ = 0;
  std::thread reader_;
  // Touched by Create before the reader starts, then by the reader only.
  std::vector<uint8_t> receive_buffer_;
  int32_t last_logged_type_ = -1;

  std::mutex cancel_mutex_;
  std::condition_variable cancel_changed_;
  bool cancelled_ = false;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_NOTIFY_CHANNEL_H_
