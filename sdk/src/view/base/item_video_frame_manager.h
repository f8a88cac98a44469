// The latest fused patrol frame of folder and dorv desk modes, and every seat's picture cut
// out of selected frames on an extraction thread: the bounding box of the seat's outline, with
// the pixels outside the outline painted dark and translucent.
//
//   vell::ItemVideoFrameManager* crops = vell::ItemVideoFrameManager::Instance();  // main
//   crops->Start();   // frames from the facade's sigVideoImage, on the frame reader
//   // in a view, on the Qt main thread:
//   if (auto seat = crops->GetItemImage(item_id)) {
//     QImage picture = seat->Acquire();
//     if (!picture.isNull()) painter.drawImage(target, picture);
//     seat->Release();   // `picture` must not be used after this
//   }
//   crops->Stop();
//
// A lazy singleton and a QObject of the Qt main thread; construction starts the extraction
// thread, the destructor stops it. OnVideoImage runs on the frame-reader thread (direct
// connection), stores the frame, emits VideoUpdate there and queues every picked frame; the
// extraction thread cuts each seat of the layout from it. The views' calls (GetItemImage,
// Acquire, Release, GetItemSize, GetLatestFrame) run on the Qt main thread; Start, Stop and
// the loop's start and stop too.
//
// Frame rate: of the source's 10 frames a second, `target` are picked (5 at first). When the
// loop falls at least four frames behind, the queue is emptied and the target lowered by one
// (never below 1, never raised again).
//
// Locks: the latest-frame lock, the seat-image lock, the queue lock and one buffer lock per
// seat; no two are held at once. A cut takes the seat layout's items lock only inside its
// lookup.
#ifndef SDK_SRC_VIEW_BASE_ITEM_VIDEO_FRAME_MANAGER_H_
#define SDK_SRC_VIEW_BASE_ITEM_VIDEO_FRAME_MANAGER_H_

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vell_test {
class ItemVideoFrameManagerPeer;
}

namespace vell {

template <typename T>
class LazyInstance;

class ItemVideoFrameManager : public QObject {
  Q_OBJECT

 public:
  // One seat's two reusable picture buffers, shared by the manager and the views. The
  // extraction paints only into a buffer no view has borrowed; a view paints only from the
  // buffer it borrowed. Any thread; everything is guarded by the buffer lock.
  class ItemImage {
   public:
    // One pixel buffer from the C allocator, grown with realloc and never shrunk; it holds a
    // QImage::Format_ARGB32 picture of width x height. Guarded by its ItemImage's buffer lock,
    // except the in-use flag, which is atomic.
    class MemoryItem {
     public:
      MemoryItem() = default;
      ~MemoryItem();
      MemoryItem(const MemoryItem&) = delete;
      MemoryItem& operator=(const MemoryItem&) = delete;

     private:
      friend class ItemImage;
      friend class ItemVideoFrameManager;

      uchar* buffer_ = nullptr;
      uint64_t capacity_ = 0;  // bytes
      std::atomic<bool> in_use_{false};
      int32_t width_ = 0;
      int32_t height_ = 0;
    };

    // The least size of a buffer: a 300 x 300 picture.
    static constexpr uint64_t kMinimumBufferBytes = 360000;

    ItemImage();
    ItemImage(const ItemImage&) = delete;
    ItemImage& operator=(const ItemImage&) = delete;

    // Sizes both buffers that are not borrowed for a picture of `width` x `height` (growing
    // them when needed, to at least kMinimumBufferBytes) and marks them free. False, with an
    // ERROR line, when a buffer cannot grow; that buffer keeps its memory, capacity and size.
    bool Initialize(int width, int height);
    // Borrows the first free buffer: a QImage over its pixels (no copy), or a null image when
    // both are borrowed. Give it back with Release before acquiring again.
    QImage Acquire();
    // Gives back the buffer of the last Acquire.
    void Release();

    // The capacity in bytes and the pixel address of buffer 0 or 1, for checks and tests.
    uint64_t Capacity(int index);
    const uchar* Buffer(int index);

   private:
    friend class ItemVideoFrameManager;

    std::mutex mutex_;  // the buffer lock
    std::shared_ptr<MemoryItem> items_[2];
    std::shared_ptr<MemoryItem> borrowed_;
  };

  // Frames a second the device service sends, and the target at creation.
  static constexpr int32_t kSourceFps = 10;
  static constexpr int32_t kInitialTargetFps = 5;

  static ItemVideoFrameManager* Instance();
  static ItemVideoFrameManager* InstanceIfExists();

  ItemVideoFrameManager(const ItemVideoFrameManager&) = delete;
  ItemVideoFrameManager& operator=(const ItemVideoFrameManager&) = delete;

  // Connects the facade's frames (directly, on the frame reader) and starts the loop; false
  // when already started or without a facade.
  bool Start();
  // Disconnects the frames and stops the loop; the frames still queued stay queued.
  void Stop();
  // Starts the extraction thread; a WARNING when it runs already.
  void StartExtractLoop();
  // Stops and joins the extraction thread; a WARNING when none runs.
  void StopExtractLoop();

  // A copy of the latest frame; null before the first one.
  QImage GetLatestFrame();
  // The seat's buffers, or empty before the extraction has reached the seat.
  std::shared_ptr<ItemImage> GetItemImage(const std::string& item_id);
  // The inclusive bounding size of the seat's outline; QSize() for a seat that is missing,
  // of geometry type -1 or with fewer than two outline points.
  QSize GetItemSize(const std::string& item_id);

  // Cuts the seat out of `frame` into a free buffer of the seat, painting `colour` outside
  // its outline. The extraction thread's step; public for tests.
  bool ExtractItemImage(const QImage& frame, const std::string& item_id, const QColor& colour);

  int32_t target_fps() const { return target_fps_.load(); }
  // Frames waiting for the extraction.
  size_t QueuedFrameCount();

 public slots:
  // A new frame, on the frame-reader thread: stored, announced, and queued when picked.
  void OnVideoImage(QImage frame);

 signals:
  // A new frame is stored; once per frame, on the frame-reader thread.
  void VideoUpdate();

 private:
  friend class LazyInstance<ItemVideoFrameManager>;
  friend class vell_test::ItemVideoFrameManagerPeer;

  ItemVideoFrameManager();
  ~ItemVideoFrameManager() override;

  void ExtractLoop();

  std::mutex frame_mutex_;  // the latest-frame lock
  QImage latest_frame_;

  std::mutex images_mutex_;  // the seat-image lock
  std::map<std::string, std::shared_ptr<ItemImage>> item_images_;

  std::mutex queue_mutex_;  // the queue lock
  std::condition_variable queue_condition_;
  std::deque<QImage> queue_;
  std::atomic<bool> running_{false};
  std::unique_ptr<std::thread> thread_;  // Qt main thread only

  // The frame-rate decision; the counters belong to the frame-reader thread.
  uint64_t received_frames_ = 0;
  uint32_t next_pick_ = 0;
  std::atomic<int32_t> target_fps_{kInitialTargetFps};
  int32_t source_fps_ = kSourceFps;

  const QColor background_{0, 0, 0, 229};
  bool started_ = false;  // Qt main thread only
  QMetaObject::Connection connection_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_ITEM_VIDEO_FRAME_MANAGER_H_
