// Test access to the per-seat crops' frame queue and frame-rate decision.
//
//   std::deque<QImage> queued = vell_test::ItemVideoFrameManagerPeer::QueuedFrames();
//   vell_test::ItemVideoFrameManagerPeer::RestartFrameRate(3);
//
// Header only; works on vell::ItemVideoFrameManager::Instance(). QueuedFrames and ClearQueue
// from any thread; RestartFrameRate only while no frame is being handed in (it writes the
// frame reader's counters).
#ifndef TESTS_SUPPORT_ITEM_VIDEO_FRAME_MANAGER_PEER_H_
#define TESTS_SUPPORT_ITEM_VIDEO_FRAME_MANAGER_PEER_H_

#include <QImage>

#include <cstdint>
#include <deque>
#include <mutex>

#include "view/base/item_video_frame_manager.h"

namespace vell_test {

class ItemVideoFrameManagerPeer {
 public:
  static std::deque<QImage> QueuedFrames() {
    vell::ItemVideoFrameManager* manager = vell::ItemVideoFrameManager::Instance();
    std::lock_guard<std::mutex> lock(manager->queue_mutex_);
    return manager->queue_;
  }
  static void ClearQueue() {
    vell::ItemVideoFrameManager* manager = vell::ItemVideoFrameManager::Instance();
    std::lock_guard<std::mutex> lock(manager->queue_mutex_);
    manager->queue_.clear();
  }
  // The counters back at their start, with `target` frames a second.
  static void RestartFrameRate(int32_t target) {
    vell::ItemVideoFrameManager* manager = vell::ItemVideoFrameManager::Instance();
    manager->received_frames_ = 0;
    manager->next_pick_ = 0;
    manager->target_fps_.store(target);
  }
};

}  // namespace vell_test

#endif  // TESTS_SUPPORT_ITEM_VIDEO_FRAME_MANAGER_PEER_H_
