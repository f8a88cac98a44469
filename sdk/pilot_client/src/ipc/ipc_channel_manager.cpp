/*
 * Assembles messages from a byte stream inside a pool block and hands each whole frame out in the
 * block it arrived in. Open takes a block, connects and sends a hello before it publishes the
 * channel; ReadFrame then parses what is buffered and receives more only when no message is
 * complete. A delivered frame keeps its block and the reader goes on in a fresh one. While
 * reading_ is set, block_ and buffered_ belong to the reader without a lock, so Close must stop
 * the reader and wait for it before taking the block back.
 */
#include "ipc/ipc_channel_manager.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/logging.h"
#include "ipc/ipc_helper.h"
#include "ipc/ipc_memory_pool.h"
#include "ipc/ipc_message_format.h"
#include "ipc/ipc_message_reader.h"
#include "ipc/lazy_singleton.h"
#include "platform/ipc_dir.h"
#include "platform/local_channel.h"

namespace pilot {
namespace {

using vell::platform::LocalChannel;

constexpr auto kFreeBlockPause = std::chrono::milliseconds(10);

// The frame pool with the lock that guards its block flags. Never destroyed: frames may be
// released on any thread, also while the process exits.
struct FramePool {
  std::mutex mutex;
  std::unique_ptr<IpcMemoryPool> pool;
};

FramePool& Frames() {
  static FramePool* frames = new FramePool();
  return *frames;
}

uint8_t* AllocateFrameBlock() {
  FramePool& frames = Frames();
  std::lock_guard<std::mutex> lock(frames.mutex);
  // A failed creation leaves the pool null, so the next call tries again.
  if (!frames.pool)
    frames.pool = IpcMemoryPool::Create(kFramePoolSize, kFrameBlockSize);
  return frames.pool ? frames.pool->Allocate(kFrameBlockSize) : nullptr;
}

void ReleaseFrameBlock(const uint8_t*, uint8_t* block) {
  FramePool& frames = Frames();
  std::lock_guard<std::mutex> lock(frames.mutex);
  if (frames.pool && block)
    frames.pool->Release(block);
}

}  // namespace

IpcChannelManager* IpcChannelManager::Instance() {
  static SingletonSlot slot{0};
  return GetLazySingleton<IpcChannelManager>(&slot, [] { return new IpcChannelManager(); });
}

bool IpcChannelManager::Open() {
  std::lock_guard<std::mutex> open_lock(open_mutex_);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (channel_)
      return true;
  }
  // The block comes before the connection: when consumers still hold every block, Open fails
  // without contacting the service. state_mutex_ is free from here to the end of the hello, so a
  // concurrent ReadFrame returns false instead of waiting.
  uint8_t* block = AllocateFrameBlock();
  if (!block)
    return false;
  const std::string path = vell::platform::IpcSocketPathForPipe(MakePipeName(kFrameChannelName));
  // No waiting for a busy server here: the connect step retries the whole open later.
  std::shared_ptr<LocalChannel> channel =
      path.empty() ? nullptr
                   : LocalChannel::Connect(path, LocalChannel::BusyPolicy::kFail, nullptr);
  IpcMessage hello(kFrameTag, 0);
  hello.AppendInt32(static_cast<int32_t>(getpid()));
  if (!channel || hello.size() != kFrameHelloMessageSize ||
      !channel->Send(hello.data(), hello.size())) {
    ReleaseFrameBlock(nullptr, block);
    return false;
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  channel_ = std::move(channel);
  block_ = block;
  buffered_ = 0;
  return true;
}

void IpcChannelManager::Close() {
  std::lock_guard<std::mutex> open_lock(open_mutex_);
  std::unique_lock<std::mutex> lock(state_mutex_);
  if (!channel_)
    return;
  // Set before the shutdown because it also ends the wait for a free block in TakeNextBlock, which
  // a socket shutdown cannot wake.
  closing_ = true;
  channel_->Shutdown();
  // The wait gives up state_mutex_, which ReadFrame needs in order to clear reading_.
  reader_left_.wait(lock, [this] { return !reading_; });
  ReleaseFrameBlock(nullptr, block_);
  block_ = nullptr;
  buffered_ = 0;
  channel_.reset();
  closing_ = false;
}

bool IpcChannelManager::ReadFrame(IpcFrame* frame) {
  if (!frame)
    return false;
  frame->Release();
  std::shared_ptr<LocalChannel> channel;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!channel_ || !block_ || reading_ || closing_)
      return false;
    reading_ = true;
    // The receive runs on this copy without state_mutex_; holding the lock would keep Close from
    // shutting the channel down.
    channel = channel_;
  }
  const bool delivered = ReceiveFrame(channel.get(), frame);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    reading_ = false;
  }
  reader_left_.notify_all();
  return delivered;
}

bool IpcChannelManager::ReceiveFrame(LocalChannel* channel, IpcFrame* frame) {
  for (;;) {
    // Bytes already buffered come first, so the last frame of a burst is not held back
    // until more bytes arrive.
    const CompleteMessage found = FindCompleteMessage(block_, block_ + buffered_);
    if (found.complete) {
      const uint64_t total = found.total_length;
      // The length test comes first, so the tag is read only from a message long enough to be a
      // frame. A message with another tag, or one that does not parse, is dropped and the loop
      // goes on.
      if (total >= kMinFrameMessageSize && LoadLe32(block_ + kIpcTagOffset) == kFrameTag &&
          ParseFrame(total, frame)) {
        TakeNextBlock(total);
        return true;
      }
      DropFront(total);
      continue;
    }
    // Such a message could never become complete: the block would fill up and leave no room to
    // receive into.
    if (found.total_length > kFrameBlockSize) {
      if (!DiscardOversized(channel, found.total_length))
        return false;
      continue;
    }
    const ssize_t got = channel->Receive(block_ + buffered_, kFrameBlockSize - buffered_);
    if (got < 0)
      return false;
    buffered_ += static_cast<size_t>(got);
  }
}

bool IpcChannelManager::ParseFrame(uint64_t total_length, IpcFrame* frame) {
  const IpcMessage message = IpcMessage::Wrap(block_, total_length);
  IpcMessageReader reader(message);
  uint16_t width = 0;
  uint16_t height = 0;
  int64_t timestamp = 0;
  const uint8_t* pixels = nullptr;
  int32_t size = 0;
  if (!reader.ReadUInt16(&width)) {
    LOG(ERROR) << "failed to read frame width";
    return false;
  }
  if (!reader.ReadUInt16(&height)) {
    LOG(ERROR) << "failed to read frame height";
    return false;
  }
  if (!reader.ReadInt64(&timestamp)) {
    LOG(ERROR) << "failed to read frame timestamp";
    return false;
  }
  if (!reader.ReadBlob(&pixels, &size)) {
    LOG(ERROR) << "failed to read frame data";
    return false;
  }
  // Filled only after all four reads succeeded, so a message that fails to parse leaves the
  // caller's frame empty.
  frame->width = width;
  frame->height = height;
  frame->size = size;
  frame->timestamp = timestamp;
  frame->data = pixels;
  frame->release = &ReleaseFrameBlock;
  frame->block = block_;
  return true;
}

void IpcChannelManager::TakeNextBlock(uint64_t total_length) {
  uint8_t* const filled = block_;
  // Bytes of the next message may already sit behind this one: with 5000 buffered and a frame of
  // 4000, the last 1000 move to the start of the new block.
  const size_t rest = buffered_ - static_cast<size_t>(total_length);
  uint8_t* next = AllocateFrameBlock();
  // closing_ is atomic because this loop tests it without state_mutex_.
  while (!next && !closing_) {
    std::this_thread::sleep_for(kFreeBlockPause);
    next = AllocateFrameBlock();
  }
  if (!next) {
    // The delivered frame keeps its block; the next ReadFrame finds no block and fails.
    block_ = nullptr;
    buffered_ = 0;
    std::fprintf(stderr, "failed to allocate memory from memory pool for size %llu\n",
                 static_cast<unsigned long long>(kFrameBlockSize));
    return;
  }
  std::memcpy(next, filled + total_length, rest);
  block_ = next;
  buffered_ = rest;
}

bool IpcChannelManager::DiscardOversized(LocalChannel* channel, uint64_t total_length) {
  LOG(ERROR) << "discarding frame message of " << total_length
             << " bytes, larger than the frame block of " << kFrameBlockSize << " bytes";
  // With 1 MiB of a 20 MiB message buffered, 19 MiB are left, read in pieces of at most one block.
  // Each request is capped at what is left, so the next message is not eaten into and starts at
  // the block's start.
  uint64_t left = total_length - buffered_;
  buffered_ = 0;
  while (left > 0) {
    const ssize_t got =
        channel->Receive(block_, static_cast<size_t>(std::min<uint64_t>(left, kFrameBlockSize)));
    if (got < 0)
      return false;
    left -= static_cast<uint64_t>(got);
  }
  return true;
}

void IpcChannelManager::DropFront(uint64_t total_length) {
  const size_t rest = buffered_ - static_cast<size_t>(total_length);
  // memmove, since the ranges overlap when the rest is longer than the dropped message.
  std::memmove(block_, block_ + total_length, rest);
  buffered_ = rest;
}

}  // namespace pilot
