/*
 * Passes images through one slot, with full_ rather than the image itself telling whether one
 * waits, so even a null image counts once put. Between calls, put equals dropped plus taken, plus
 * one while the slot is full.
 */
#include "view/preview/frame_mailbox.h"

#include <utility>

namespace vell {
namespace media {

bool FrameMailbox::Put(QImage frame) {
  QImage replaced;  // released outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.put;
  const bool was_empty = !full_;
  if (full_)
    ++counts_.dropped;
  replaced = std::exchange(slot_, std::move(frame));
  full_ = true;
  return was_empty;
}

QImage FrameMailbox::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!full_)
    return QImage();
  full_ = false;
  ++counts_.taken;
  return std::exchange(slot_, QImage());
}

void FrameMailbox::Clear() {
  // Declared before the lock, so the image is destroyed after the mutex is unlocked.
  QImage dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  if (full_)
    ++counts_.dropped;
  full_ = false;
  dropped = std::exchange(slot_, QImage());
}

bool FrameMailbox::HasFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return full_;
}

FrameMailbox::Counts FrameMailbox::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

}  // namespace media
}  // namespace vell
