// Renders the drop shadows of graphics-scene tiles on a thread of its own, so that painting
// never waits for a blur.
//
//   vell::ShadowImage shadow = vell::GraphicsShadowManager::Instance()->GetShadow(
//       rect, QPoint(0, 0), 30, Qt::white, 0, 0, true);
//   if (!shadow.image.isNull())
//     painter->drawImage(shadow.rect.topLeft(), shadow.image);
//   // else: queued; a later paint finds it in the shadow cache
//
// A lazy singleton (vell::LazyInstance): made on first use, which starts the worker; stopped and
// freed by the AtExitManager run. GetShadow may be called from any thread.
#ifndef SDK_SRC_VIEW_BASE_GRAPHICS_SHADOW_MANAGER_H_
#define SDK_SRC_VIEW_BASE_GRAPHICS_SHADOW_MANAGER_H_

#include <QColor>
#include <QPoint>
#include <QRect>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/lazy_instance.h"
#include "view/base/rounded_rect_shadow.h"

namespace vell {

class GraphicsShadowManager {
 public:
  // One shadow to render; a null task ends the worker.
  struct Task {
    QRect src;
    QPoint offset;
    double blur_radius = 0;
    QColor color;
    double corner_radius_x = 0;
    double corner_radius_y = 0;
    bool cut = false;
  };

  static GraphicsShadowManager* Instance();
  static GraphicsShadowManager* InstanceIfExists();

  // The cached shadow with the rectangle it covers; on a miss a task for the worker is queued
  // (again on every miss; the worker skips what is cached by then) and both are null.
  ShadowImage GetShadow(const QRect& src,
                        const QPoint& offset,
                        double blur_radius,
                        const QColor& color,
                        double corner_radius_x,
                        double corner_radius_y,
                        bool cut);

  GraphicsShadowManager(const GraphicsShadowManager&) = delete;
  GraphicsShadowManager& operator=(const GraphicsShadowManager&) = delete;

 private:
  GraphicsShadowManager();
  ~GraphicsShadowManager();

  void Run();
  // Queues the end marker and joins the worker.
  void Stop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Task>> tasks_;
  std::thread worker_;

  friend class LazyInstance<GraphicsShadowManager>;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_GRAPHICS_SHADOW_MANAGER_H_
