/*
 * Answers shadow requests from the cache and hands misses to one worker thread through a queue
 * guarded by mutex_. The worker takes tasks in order and renders each one, which makes the shadow
 * available to a later GetShadow. A null task at the back of the queue ends the loop, and the
 * destructor sends it.
 */
#include "view/base/graphics_shadow_manager.h"

#include "base/logging.h"
#include "platform/thread_name.h"
#include "view/base/pixmap_drop_shadow_filter.h"

namespace vell {
namespace {

constexpr char kWorkerThreadName[] = "render shadow thread";

}  // namespace

GraphicsShadowManager* GraphicsShadowManager::Instance() {
  return LazyInstance<GraphicsShadowManager>::Get([] { return new GraphicsShadowManager(); });
}

GraphicsShadowManager* GraphicsShadowManager::InstanceIfExists() {
  return LazyInstance<GraphicsShadowManager>::GetIfExists();
}

// worker_ is the last member declared, so the mutex, the condition variable and the queue exist
// before Run starts to use them.
GraphicsShadowManager::GraphicsShadowManager() : worker_(&GraphicsShadowManager::Run, this) {
  platform::SetThreadName(worker_, kWorkerThreadName);
}

GraphicsShadowManager::~GraphicsShadowManager() {
  Stop();
}

ShadowImage GraphicsShadowManager::GetShadow(const QRect& src,
                                             const QPoint& offset,
                                             double blur_radius,
                                             const QColor& color,
                                             double corner_radius_x,
                                             double corner_radius_y,
                                             bool cut) {
  base::QPixmapDropShadowFilter filter;
  SetUpShadowFilter(&filter, offset, blur_radius, color, corner_radius_x, corner_radius_y, cut);
  // In the coordinates of src and large enough for the shadow around it, so the caller can draw
  // the image at its top left.
  const QRect rect = filter.boundingRectFor(QRectF(src)).toAlignedRect();
  const QImage image = filter.CachedShadowFor(src);
  if (!image.isNull())
    return ShadowImage{image, rect};

  auto task = std::make_shared<Task>(
      Task{src, offset, blur_radius, color, corner_radius_x, corner_radius_y, cut});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return ShadowImage();
}

void GraphicsShadowManager::Run() {
  LOG(INFO) << "render shadow loop enter";
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate covers a wake-up without a task, and a task queued before the wait began.
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      task = tasks_.front();
      tasks_.pop_front();
    }
    if (!task) {
      LOG(INFO) << "render shadow loop exit";
      return;
    }
    // Runs with mutex_ released, so a long blur does not hold up GetShadow on other threads.
    MakeRoundedRectShadow(task->src, task->offset, task->blur_radius, task->color,
                          task->corner_radius_x, task->corner_radius_y, task->cut);
  }
}

void GraphicsShadowManager::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tasks queued before the marker are still rendered, so stopping waits for them; one queued
    // after it is never taken.
    tasks_.push_back(nullptr);
  }
  wake_.notify_one();
  if (!worker_.joinable())
    return;
  if (worker_.get_id() == std::this_thread::get_id())
    worker_.detach();  // never joins itself; it ends at the marker
  else
    worker_.join();
}

}  // namespace vell
