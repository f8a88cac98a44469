// A one-slot mailbox for decoded video frames between a player's decode thread and the Qt
// main thread. The decode thread puts each new frame; a newer frame replaces one that is still
// waiting (it is counted as dropped), so a slow GUI costs frames, never memory. The main thread
// takes the waiting frame, if any.
//
//   if (mailbox.Put(std::move(image)))   // decode thread: true when the slot was empty,
//     PostDelivery();                    //   so exactly one delivery is asked for at a time
//   QImage newest = mailbox.Take();      // main thread: null when nothing waits
//
// Thread-safe: one mutex guards the slot and the counters. Holds at most one frame.
#ifndef SDK_SRC_VIEW_PREVIEW_FRAME_MAILBOX_H_
#define SDK_SRC_VIEW_PREVIEW_FRAME_MAILBOX_H_

#include <QImage>

#include <cstdint>
#include <mutex>

namespace vell {
namespace media {

class FrameMailbox {
 public:
  struct Counts {
    int64_t put = 0;      // frames put
    int64_t dropped = 0;  // frames replaced while waiting, or cleared
    int64_t taken = 0;    // frames taken
  };

  FrameMailbox() = default;
  FrameMailbox(const FrameMailbox&) = delete;
  FrameMailbox& operator=(const FrameMailbox&) = delete;

  // Stores `frame` as the waiting one. True when the slot was empty before.
  bool Put(QImage frame);
  // The waiting frame (the slot is empty afterwards), or a null image.
  QImage Take();
  // Drops the waiting frame, if any.
  void Clear();
  bool HasFrame() const;
  Counts counts() const;

 private:
  mutable std::mutex mutex_;
  QImage slot_;
  bool full_ = false;
  Counts counts_;
};

}  // namespace media
}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_FRAME_MAILBOX_H_
