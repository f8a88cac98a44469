// The client end of the video frame channel: the device service streams raw frames over
// the pipe "\\.\pipe\vell.pilot", and the channel receives them into 16 MiB blocks of a
// fixed 64 MiB frame pool and hands each frame on in its block, without copying pixels.
//
//   IpcChannelManager* channel = IpcChannelManager::Instance();
//   if (!channel->Open()) ...;                 // connect thread
//   IpcFrame frame;
//   while (channel->ReadFrame(&frame)) {       // video thread
//     Deliver(frame);
//     frame.Release();
//   }
//   channel->Close();                          // disconnect thread: ends a blocked ReadFrame
//
// Open and Close may run on any thread and are serialised with each other; ReadFrame runs
// on one thread at a time (the video thread). A consumer may hold at most three frames at
// once: with all four blocks taken, ReadFrame waits in 10 ms steps for a released one. The
// channel and its pool are created on first use and never destroyed, so a frame released
// during process exit never reaches freed memory.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_IPC_CHANNEL_MANAGER_H_
#define SDK_PILOT_CLIENT_SRC_IPC_IPC_CHANNEL_MANAGER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ipc/ipc_frame.h"

namespace vell {
namespace platform {
class LocalChannel;
}  // namespace platform
}  // namespace vell

namespace pilot {

class IpcChannelManager {
 public:
  static IpcChannelManager* Instance();

  IpcChannelManager(const IpcChannelManager&) = delete;
  IpcChannelManager& operator=(const IpcChannelManager&) = delete;

  // Connects and sends the hello; true at once (no second hello) when already open. Fails
  // at once when the device service has no frame pipe; a failure takes no pool block.
  bool Open();

  // Ends a ReadFrame blocked on another thread, waits until it has let go of the channel,
  // then returns the channel's block. The channel can be opened again.
  void Close();

  // Blocks until a whole frame has arrived: true with `frame` filled (it holds its block
  // until released); false for a null frame, a closed channel or a broken pipe. A frame the
  // record still holds is released first.
  bool ReadFrame(IpcFrame* frame);

 private:
  IpcChannelManager() = default;
  ~IpcChannelManager() = default;

  // The reader's part; runs while reading_ is set, so Close leaves block_ alone.
  bool ReceiveFrame(vell::platform::LocalChannel* channel, IpcFrame* frame);
  // Fills `frame` from the message at the block's start; false (logged) when it does not
  // parse.
  bool ParseFrame(uint64_t total_length, IpcFrame* frame);
  // Hands the current block to the delivered frame and moves what follows the frame into
  // a new block.
  void TakeNextBlock(uint64_t total_length);
  // Reads and throws away the rest of a message that cannot fit one block.
  bool DiscardOversized(vell::platform::LocalChannel* channel, uint64_t total_length);
  void DropFront(uint64_t total_length);

  std::mutex open_mutex_;  // serialises Open and Close
  std::mutex state_mutex_;
  std::condition_variable reader_left_;
  std::shared_ptr<vell::platform::LocalChannel> channel_;
  uint8_t* block_ = nullptr;
  size_t buffered_ = 0;  // bytes at the block's start not consumed yet
  bool reading_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_IPC_CHANNEL_MANAGER_H_
