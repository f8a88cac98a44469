// Test access to the desk video frames' hand-over: the frame that waits for the Qt main thread
// and the stored frame.
//
//   QImage waiting = vell_test::DeskVideoFrameManagerPeer::PendingFrame();
//
// Header only; works on vell::DeskVideoFrameManager::Instance(). Any thread.
#ifndef TESTS_SUPPORT_DESK_VIDEO_FRAME_MANAGER_PEER_H_
#define TESTS_SUPPORT_DESK_VIDEO_FRAME_MANAGER_PEER_H_

#include <QImage>

#include <mutex>

#include "view/base/desk_video_frame_manager.h"

namespace vell_test {

class DeskVideoFrameManagerPeer {
 public:
  // The waiting frame (null when none waits).
  static QImage PendingFrame() {
    vell::DeskVideoFrameManager* manager = vell::DeskVideoFrameManager::Instance();
    std::lock_guard<std::mutex> lock(manager->frame_mutex_);
    return manager->pending_frame_;
  }
  // Whether a delivery to the main thread is on its way.
  static bool DeliveryPosted() {
    vell::DeskVideoFrameManager* manager = vell::DeskVideoFrameManager::Instance();
    std::lock_guard<std::mutex> lock(manager->frame_mutex_);
    return manager->delivery_posted_;
  }
  // The latest stored frame.
  static QImage LatestFrame() {
    vell::DeskVideoFrameManager* manager = vell::DeskVideoFrameManager::Instance();
    std::lock_guard<std::mutex> lock(manager->frame_mutex_);
    return manager->frame_;
  }
};

}  // namespace vell_test

#endif  // TESTS_SUPPORT_DESK_VIDEO_FRAME_MANAGER_PEER_H_
