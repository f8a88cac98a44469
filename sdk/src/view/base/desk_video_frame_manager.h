// The latest patrol video frame of desk mode, and the picture of one desk cut out of it
// without copying pixels.
//
//   vell::DeskVideoFrameManager* frames = vell::DeskVideoFrameManager::Instance();  // main
//   frames->Start();                       // frames from the facade's sigVideoImage
//   connect(frames, &vell::DeskVideoFrameManager::VideoUpdate, view, ...);
//   std::shared_ptr<vell::DeskVideoFrame> desk = frames->GetDeskFrame(row, col);
//   if (desk) painter.drawImage(target, desk->desk);
//   frames->Stop();
//
// A lazy singleton and a QObject of the Qt main thread. Frames arrive on the device service
// client's frame-reader thread; at most one of them waits there for the main thread (a newer
// frame replaces the waiting one), so a busy main thread costs frames, not memory. On the main
// thread each delivered frame is stored, saved to "patrol_image.bmp" while the save-patrol-image
// switch is on, and announced with VideoUpdate.
//
// Start, Stop and OnVideoImage belong to the Qt main thread; GetDeskFrame and GetDeskSize may
// be called from any thread. A returned record may be kept and used on any thread: it shares
// the frame it was cut from, so newer frames neither change nor free its pixels.
//
// Locks: the frame lock guards the latest frame and the waiting frame. GetDeskFrame takes the
// seat layout's items lock (inside its lookup) while it holds the frame lock, never the
// reverse.
#ifndef SDK_SRC_VIEW_BASE_DESK_VIDEO_FRAME_MANAGER_H_
#define SDK_SRC_VIEW_BASE_DESK_VIDEO_FRAME_MANAGER_H_

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QSize>

#include <memory>
#include <mutex>
#include <string>

namespace vell_test {
class DeskVideoFrameManagerPeer;
}

namespace vell {

template <typename T>
class LazyInstance;
struct Item;

// One desk's picture: `desk` refers to the desk's rectangle inside `frame`'s pixels (same
// format and bytes per line, no copy); `frame` shares the whole frame and keeps those pixels
// alive for as long as the record lives.
struct DeskVideoFrame {
  QImage frame;
  QImage desk;
};

class DeskVideoFrameManager : public QObject {
  Q_OBJECT

 public:
  // The name of the file each stored frame is saved to under the save-patrol-image switch,
  // in the process's current working directory.
  static constexpr char kPatrolImageFile[] = "patrol_image.bmp";

  static DeskVideoFrameManager* Instance();
  static DeskVideoFrameManager* InstanceIfExists();

  DeskVideoFrameManager(const DeskVideoFrameManager&) = delete;
  DeskVideoFrameManager& operator=(const DeskVideoFrameManager&) = delete;

  // Connects the facade's frames; false when already started or without a facade.
  bool Start();
  // Disconnects the facade's frames. The latest frame stays stored.
  void Stop();

  // The picture of the desk in grid cell (row, col) of the last stored frame; empty before
  // the first frame, for a seat that is missing or no rectangle, a desk outside the frame or
  // a frame format that cannot be cut.
  std::shared_ptr<DeskVideoFrame> GetDeskFrame(int row, int col);
  // The size of that desk's rectangle, also before any frame; QSize() on failure.
  QSize GetDeskSize(int row, int col);

  // Whether Start has connected the frames (and Stop not yet disconnected them).
  bool started() const { return started_; }

 public slots:
  // Stores `frame` as the latest frame, saves it under the switch and emits VideoUpdate.
  // Qt main thread.
  void OnVideoImage(QImage frame);

 signals:
  // A new frame is stored; once per stored frame, on the Qt main thread.
  void VideoUpdate();

 private:
  friend class LazyInstance<DeskVideoFrameManager>;
  friend class vell_test::DeskVideoFrameManagerPeer;

  DeskVideoFrameManager();
  ~DeskVideoFrameManager() override;

  // On the main thread: takes the waiting frame and stores it. A slot, so that the reader
  // queues it by name.
  Q_SLOT void DeliverPendingFrame();

  // On the frame-reader thread: keeps `frame` as the waiting frame and posts one delivery to
  // the main thread unless one is on its way.
  void OnReaderFrame(const QImage& frame);
  // The desk rectangle of the seat in (row, col); false (with the ERROR line for a bad
  // rectangle) when the seat cannot give one.
  static bool LookUpDeskRect(int row, int col, QRect* rect);

  mutable std::mutex frame_mutex_;  // the frame lock
  QImage frame_;                    // the latest frame
  QImage pending_frame_;            // the frame waiting for the main thread
  bool delivery_posted_ = false;    // a delivery of pending_frame_ is on its way

  bool started_ = false;  // main thread only
  QMetaObject::Connection connection_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DESK_VIDEO_FRAME_MANAGER_H_
