/*
 * Cuts a picture of each seat out of selected video frames and lets views borrow the result
 * without copying pixels. Frames enter through OnVideoImage, which replaces the latest frame,
 * signals it and queues a share of them; ExtractLoop takes them off the queue on its own thread
 * and runs ExtractItemImage for the seats of the layout. Each seat has two buffers, so a view can
 * hold one while the next picture goes into the other. The loop also steers the intake: when it
 * lags it lowers target_fps_, which OnVideoImage reads for its next pick.
 */
#include "view/base/item_video_frame_manager.h"

#include <QCoreApplication>
#include <QPolygonF>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/tsan_handoff.h"
#include "view/base/item.h"
#include "view/base/item_layout_manager.h"

namespace vell {
namespace {

// A seat that can be cut: an id, a known geometry type and at least two outline points.
bool IsUsableSeat(const Item& seat) {
  return !seat.IsEmpty() && seat.geometry_type != -1 && seat.points.size() >= 2;
}

// The outline's smallest and largest coordinates. The service may send any 32-bit values,
// so the spans are taken in 64 bits.
struct OutlineBounds {
  int64_t min_x = 0;
  int64_t min_y = 0;
  int64_t max_x = 0;
  int64_t max_y = 0;
};

// Needs at least one point, because the bounds start from the first one; callers check
// IsUsableSeat before they come here.
OutlineBounds BoundsOf(const std::vector<pilot::Point>& points) {
  OutlineBounds bounds;
  bounds.min_x = bounds.max_x = points.front().x;
  bounds.min_y = bounds.max_y = points.front().y;
  for (const pilot::Point& point : points) {
    bounds.min_x = std::min<int64_t>(bounds.min_x, point.x);
    bounds.max_x = std::max<int64_t>(bounds.max_x, point.x);
    bounds.min_y = std::min<int64_t>(bounds.min_y, point.y);
    bounds.max_y = std::max<int64_t>(bounds.max_y, point.y);
  }
  return bounds;
}

// Negative values become 0 and values above INT_MAX become INT_MAX, so a huge 64-bit span cannot
// wrap into a wrong int size.
int ClampToInt(int64_t value) {
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(value, 0), INT_MAX));
}

// The share of each pixel of a width x height picture that lies inside `outline` (odd-even
// rule), 0 to 255: four sample rows per pixel row, exact horizontal overlap within each.
std::vector<uint8_t> OutlineCoverage(const QPolygonF& outline, int width, int height) {
  constexpr int kSamples = 4;
  std::vector<uint8_t> coverage(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // One slot more than the width: a span that ends exactly at the right border has last == width,
  // and its zero share still needs a place to go.
  std::vector<double> row(static_cast<size_t>(width) + 1);
  std::vector<double> crossings;
  const qsizetype count = outline.size();
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0);
    for (int sample = 0; sample < kSamples; ++sample) {
      // The four sample rows lie at 0.125, 0.375, 0.625 and 0.875 of the pixel's height.
      const double sy = y + (sample + 0.5) / kSamples;
      crossings.clear();
      for (qsizetype i = 0; i < count; ++i) {
        const QPointF& a = outline[i];
        const QPointF& b = outline[(i + 1) % count];
        // The half-open test counts a corner shared by two edges once when the outline passes
        // through it, which keeps the crossings paired. A horizontal edge fails both halves, so
        // the division below never sees a zero height.
        if ((a.y() <= sy && sy < b.y()) || (b.y() <= sy && sy < a.y()))
          crossings.push_back(a.x() + (sy - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
      }
      std::sort(crossings.begin(), crossings.end());
      // Sorted crossings pair up as enter and leave points, which gives the odd-even rule.
      for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
        const double from = std::clamp(crossings[i], 0.0, static_cast<double>(width));
        const double to = std::clamp(crossings[i + 1], 0.0, static_cast<double>(width));
        if (to <= from)
          continue;
        const int first = static_cast<int>(from);
        const int last = static_cast<int>(to);
        if (first == last) {
          row[first] += (to - from) / kSamples;
          continue;
        }
        // A span over several pixels gives its end pixels a part and the inner ones a full sample.
        // From 1.25 to 3.5, pixel 1 gets 0.75 / 4, pixel 2 gets 1 / 4 and pixel 3 gets 0.5 / 4.
        row[first] += (first + 1 - from) / kSamples;
        for (int x = first + 1; x < last; ++x)
          row[x] += 1.0 / kSamples;
        row[last] += (to - last) / kSamples;
      }
    }
    // The clamp absorbs rounding errors in the summed shares. A half-covered pixel gives 0.5 * 255
    // = 127.5, stored as 128.
    uint8_t* line = coverage.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x)
      line[x] = static_cast<uint8_t>(std::lround(std::clamp(row[x], 0.0, 1.0) * 255.0));
  }
  return coverage;
}

// Uses InstanceIfExists so that a lookup does not create the layout singleton; without one the
// seat counts as unknown. The result is a copy, so no layout lock is held while the caller works
// with it.
Item LookUpSeat(const std::string& item_id) {
  ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists();
  return layout ? layout->GetItem(item_id) : Item::Empty();
}

}  // namespace

// The buffer comes from realloc, so it must go back through free, which also accepts the null of a
// buffer that was never sized.
ItemVideoFrameManager::ItemImage::MemoryItem::~MemoryItem() {
  std::free(buffer_);
}

ItemVideoFrameManager::ItemImage::ItemImage() {
  items_[0] = std::make_shared<MemoryItem>();
  items_[1] = std::make_shared<MemoryItem>();
}

bool ItemVideoFrameManager::ItemImage::Initialize(int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Two int factors times 4 still fit in 64 unsigned bits. A 400 x 300 picture needs 480000 bytes;
  // a 100 x 100 one needs 40000 and is raised to the minimum.
  const uint64_t needed = std::max<uint64_t>(
      static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0)) * 4u,
      kMinimumBufferBytes);
  for (const std::shared_ptr<MemoryItem>& item : items_) {
    if (item->in_use_.load())
      continue;
    if (needed > item->capacity_) {
      // realloc with a null pointer allocates afresh, so the first sizing and later growth share
      // this path. Its result goes into a separate variable because a failed realloc leaves the
      // old block allocated, and overwriting buffer_ would lose it.
      void* grown =
          needed <= SIZE_MAX ? std::realloc(item->buffer_, static_cast<size_t>(needed)) : nullptr;
      if (!grown) {
        // The old buffer, its capacity and its picture size stay as they were.
        LOG(ERROR) << "failed to allocate buffer for item image";
        return false;
      }
      item->buffer_ = static_cast<uchar*>(grown);
      item->capacity_ = needed;
      std::memset(item->buffer_, 0, static_cast<size_t>(needed));
    }
    item->in_use_.store(false);
    item->width_ = width;
    item->height_ = height;
  }
  return true;
}

QImage ItemVideoFrameManager::ItemImage::Acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<MemoryItem>& item : items_) {
    // exchange tests and takes the flag in one step; a buffer that was already borrowed simply
    // stays marked.
    if (item->in_use_.exchange(true))
      continue;
    borrowed_ = item;
    // The image only wraps the buffer. Before the first Initialize the buffer is null and 0 x 0,
    // so the image is null although the flag is now set; Release is therefore needed after a null
    // result too.
    return QImage(item->buffer_, item->width_, item->height_,
                  static_cast<qsizetype>(item->width_) * 4, QImage::Format_ARGB32);
  }
  // borrowed_ is untouched here, so a following Release still gives back the buffer of the earlier
  // successful Acquire.
  return QImage();
}

void ItemVideoFrameManager::ItemImage::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (borrowed_ && (borrowed_ == items_[0] || borrowed_ == items_[1]))
    borrowed_->in_use_.store(false);
  borrowed_.reset();
}

uint64_t ItemVideoFrameManager::ItemImage::Capacity(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return index == 0 || index == 1 ? items_[index]->capacity_ : 0;
}

const uchar* ItemVideoFrameManager::ItemImage::Buffer(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return index == 0 || index == 1 ? items_[index]->buffer_ : nullptr;
}

ItemVideoFrameManager* ItemVideoFrameManager::Instance() {
  return LazyInstance<ItemVideoFrameManager>::Get([] { return new ItemVideoFrameManager(); });
}

ItemVideoFrameManager* ItemVideoFrameManager::InstanceIfExists() {
  return LazyInstance<ItemVideoFrameManager>::GetIfExists();
}

ItemVideoFrameManager::ItemVideoFrameManager() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "ItemVideoFrameManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  StartExtractLoop();
}

ItemVideoFrameManager::~ItemVideoFrameManager() {
  StopExtractLoop();
  if (connection_)
    disconnect(connection_);
}

bool ItemVideoFrameManager::Start() {
  // Refusing a second start keeps the slot from being connected twice, which would handle every
  // frame two times.
  if (started_)
    return false;
  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
  if (!facade) {
    LOG(ERROR) << "failed to start item video frame manager: no app interface";
    return false;
  }
  // The reader thread reaches this object through Qt's connection lists.
  TsanRelease(this);
  // The direct connection runs the slot on the thread that emits the frame instead of queuing it
  // to this object's thread.
  connection_ = connect(facade, &vell_app::ZAppInterface::sigVideoImage, this,
                        &ItemVideoFrameManager::OnVideoImage, Qt::DirectConnection);
  // The constructor has already started the loop, so on the first Start this normally just logs
  // the warning; after a Stop it creates a new thread.
  StartExtractLoop();
  started_ = true;
  return true;
}

void ItemVideoFrameManager::Stop() {
  started_ = false;
  if (connection_)
    disconnect(connection_);
  connection_ = QMetaObject::Connection();
  StopExtractLoop();
}

void ItemVideoFrameManager::StartExtractLoop() {
  if (thread_) {
    LOG(WARNING) << "Extract item image loop is already running, stop it first";
    return;
  }
  // Set before the thread exists, because ExtractLoop leaves at once when it finds the flag false.
  running_.store(true);
  thread_ = std::make_unique<std::thread>([this] { ExtractLoop(); });
}

void ItemVideoFrameManager::StopExtractLoop() {
  if (!thread_) {
    LOG(WARNING) << "Extract item image loop is not running";
    return;
  }
  {
    // The flag changes under the queue lock so that the loop cannot test its wait condition, miss
    // this notification and then sleep on. The join may take a while: a frame already being cut is
    // finished for all its seats first.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    running_.store(false);
    queue_condition_.notify_one();
  }
  thread_->join();
  thread_.reset();
}

QImage ItemVideoFrameManager::GetLatestFrame() {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  return latest_frame_;
}

std::shared_ptr<ItemVideoFrameManager::ItemImage> ItemVideoFrameManager::GetItemImage(
    const std::string& item_id) {
  std::lock_guard<std::mutex> lock(images_mutex_);
  auto found = item_images_.find(item_id);
  return found == item_images_.end() ? nullptr : found->second;
}

QSize ItemVideoFrameManager::GetItemSize(const std::string& item_id) {
  const Item seat = LookUpSeat(item_id);
  if (!IsUsableSeat(seat))
    return QSize();
  const OutlineBounds bounds = BoundsOf(seat.points);
  // Both end pixels count: x from 10 to 109 gives a width of 100, while ExtractItemImage takes the
  // plain difference, 99.
  return QSize(ClampToInt(bounds.max_x - bounds.min_x + 1),
               ClampToInt(bounds.max_y - bounds.min_y + 1));
}

size_t ItemVideoFrameManager::QueuedFrameCount() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return queue_.size();
}

void ItemVideoFrameManager::OnVideoImage(QImage frame) {
  TsanAcquire(this);
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    // QImage shares its pixels implicitly, so storing the frame here and queuing it below copies
    // no pixel data.
    latest_frame_ = frame;
  }
  // Emitted after the frame lock is released, so a directly connected receiver can call
  // GetLatestFrame without deadlock.
  emit VideoUpdate();

  // The step is rounded up, so no more than the target is picked per source second. With 10 source
  // frames, target 5 gives step 2 and picks 0, 2, 4, 6, 8; target 4 gives step 3 and picks 0, 3,
  // 6, 9; target 3 gives step 4 and picks 0, 4, 8.
  const int32_t target = std::max(target_fps_.load(), 1);
  const uint32_t step = static_cast<uint32_t>(
      std::ceil(static_cast<double>(source_fps_) / static_cast<double>(target)));
  bool picked = false;
  if (received_frames_ % static_cast<uint64_t>(source_fps_) == next_pick_) {
    picked = true;
    next_pick_ += step;
    // Wrapping to 0 rather than carrying the excess starts each group of source_fps_ frames with a
    // pick, also after the step has changed.
    if (next_pick_ >= static_cast<uint32_t>(source_fps_))
      next_pick_ = 0;
  }
  ++received_frames_;
  if (!picked)
    return;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.push_back(std::move(frame));
  queue_condition_.notify_one();
}

void ItemVideoFrameManager::ExtractLoop() {
  LOG(INFO) << "Extract item image loop start";
  while (running_.load()) {
    QImage frame;
    size_t remaining = 0;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_condition_.wait(lock, [this] { return !queue_.empty() || !running_.load(); });
      // Checked before the pop, so a stop leaves the waiting frames in the queue.
      if (!running_.load())
        break;
      frame = std::move(queue_.front());
      queue_.pop_front();
      remaining = queue_.size();
    }
    // The count excludes the frame just taken, so 3 remaining means four were waiting. In that
    // case the taken frame is dropped along with the rest.
    if (remaining <= 2) {
      ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists();
      if (!layout)
        continue;
      // GetItems returns a copy, and ExtractItemImage looks each seat up again by id, so a seat
      // that has left the layout meanwhile is skipped.
      for (const Item& seat : layout->GetItems())
        ExtractItemImage(frame, seat.id, background_);
      continue;
    }
    LOG(WARNING) << "Extract item image loop delay too much, reduce the fps";
    target_fps_.store(std::max(target_fps_.load() - 1, 1));
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.clear();
  }
  LOG(INFO) << "Extract item image loop exit";
}

bool ItemVideoFrameManager::ExtractItemImage(const QImage& frame,
                                             const std::string& item_id,
                                             const QColor& colour) {
  if (frame.isNull())
    return false;
  const Item seat = LookUpSeat(item_id);
  if (!IsUsableSeat(seat))
    return false;

  const OutlineBounds bounds = BoundsOf(seat.points);
  QPolygonF outline;
  outline.reserve(static_cast<qsizetype>(seat.points.size()));
  for (const pilot::Point& point : seat.points) {
    outline.append(QPointF(static_cast<double>(point.x - bounds.min_x),
                           static_cast<double>(point.y - bounds.min_y)));
  }
  // Limiting the size to the frame's bounds the memory that an outline with extreme coordinates
  // can ask for. The picture still begins at the outline's top left corner.
  const int width = std::min(ClampToInt(bounds.max_x - bounds.min_x), frame.width());
  const int height = std::min(ClampToInt(bounds.max_y - bounds.min_y), frame.height());
  // An outline without area (or beside the frame) leaves nothing to paint.
  if (width <= 0 || height <= 0)
    return false;

  std::shared_ptr<ItemImage> image;
  {
    // The map lock covers just the lookup or insertion. The shared pointer copied out keeps the
    // seat's buffers alive while the cut goes on without blocking GetItemImage.
    std::lock_guard<std::mutex> lock(images_mutex_);
    std::shared_ptr<ItemImage>& entry = item_images_[item_id];
    if (!entry)
      entry = std::make_shared<ItemImage>();
    image = entry;
  }
  if (!image) {
    LOG(ERROR) << "failed to get item image by item id " << item_id;
    return false;
  }
  if (!image->Initialize(width, height)) {
    LOG(ERROR) << "failed to initialize item image by item id " << item_id;
    return false;
  }

  // The outline's antialiased coverage of the picture, worked out here rather than by a
  // painter: Qt's raster engine hands fills and blends of many spans to its own worker pool,
  // which would take the cut off this thread.
  const std::vector<uint8_t> coverage = OutlineCoverage(outline, width, height);
  // The part of the picture that the frame covers, in frame coordinates (64-bit: the outline
  // may lie anywhere).
  const int64_t left = std::max<int64_t>(bounds.min_x, 0);
  const int64_t top = std::max<int64_t>(bounds.min_y, 0);
  const int64_t right = std::min<int64_t>(bounds.min_x + width, frame.width());
  const int64_t bottom = std::min<int64_t>(bounds.min_y + height, frame.height());
  const bool covered = left < right && top < bottom;
  const QRect inside = covered
                           ? QRect(static_cast<int>(left), static_cast<int>(top),
                                   static_cast<int>(right - left), static_cast<int>(bottom - top))
                           : QRect();
  QImage source = frame;  // shared, read only
  QPoint origin(0, 0);    // where source's (0, 0) lies in the frame
  const QImage::Format format = frame.format();
  const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                      format == QImage::Format_ARGB32_Premultiplied;
  // Other formats are converted for the covered rectangle alone, which is cheaper than converting
  // the whole frame; origin then shifts frame coordinates into that smaller copy.
  if (!direct && covered) {
    source = frame.copy(inside).convertToFormat(QImage::Format_ARGB32);
    origin = inside.topLeft();
  }
  const QImage::Format source_format = source.format();
  const QRgb background = qPremultiply(colour.rgba());

  // Held until the picture is complete, so Acquire on this seat waits and cannot hand out a
  // half-painted buffer.
  std::lock_guard<std::mutex> lock(image->mutex_);
  std::shared_ptr<ItemImage::MemoryItem> target;
  for (const std::shared_ptr<ItemImage::MemoryItem>& item : image->items_) {
    if (!item->in_use_.load()) {
      target = item;
      break;
    }
  }
  if (!target || !target->buffer_)
    return false;
  QImage picture(target->buffer_, width, height, static_cast<qsizetype>(width) * 4,
                 QImage::Format_ARGB32);
  // Filling first lets the loop skip pixels with no coverage, and clears what an earlier cut left
  // in the buffer.
  picture.fill(colour);
  // An outline wholly beside the frame still counts as a success, with a picture of background
  // alone.
  if (!covered)
    return true;
  for (int64_t y = top; y < bottom; ++y) {
    const int py = static_cast<int>(y - bounds.min_y);
    const uint8_t* cover = coverage.data() + static_cast<size_t>(py) * width;
    const QRgb* from =
        reinterpret_cast<const QRgb*>(source.constScanLine(static_cast<int>(y - origin.y())));
    QRgb* to = reinterpret_cast<QRgb*>(picture.scanLine(py));
    for (int64_t x = left; x < right; ++x) {
      const int px = static_cast<int>(x - bounds.min_x);
      const uint alpha = cover[px];
      if (alpha == 0)
        continue;
      const QRgb pixel = from[x - origin.x()];
      // Blending works on premultiplied channels so that colour is weighted by its own opacity.
      // RGB32 leaves the top byte undefined, so it is forced to opaque.
      QRgb premultiplied;
      if (source_format == QImage::Format_RGB32)
        premultiplied = pixel | 0xff000000u;
      else if (source_format == QImage::Format_ARGB32_Premultiplied)
        premultiplied = pixel;
      else
        premultiplied = qPremultiply(pixel);
      if (alpha == 255) {
        to[px] = qUnpremultiply(premultiplied);
        continue;
      }
      // Each premultiplied channel: pixel x coverage + background x (1 - coverage).
      QRgb blended = 0;
      // Adding 127 before the division rounds to nearest. With coverage 128, a channel of 200 over
      // 0 gives (25600 + 127) / 255 = 100, and alpha 255 over 229 gives (32640 + 29083 + 127) /
      // 255 = 242.
      for (int shift = 0; shift < 32; shift += 8) {
        const uint over = (premultiplied >> shift) & 0xffu;
        const uint under = (background >> shift) & 0xffu;
        blended |= (((over * alpha + under * (255u - alpha)) + 127u) / 255u) << shift;
      }
      to[px] = qUnpremultiply(blended);
    }
  }
  return true;
}

}  // namespace vell
