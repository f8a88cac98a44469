// The shadow worker: what a miss and a hit give, that no blur runs on the asking thread, its
// start and end lines at the at-exit run, and threads asking for shadows while the main thread
// draws filters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "support/log_capture.h"
#include "view/base/graphics_shadow_manager.h"
#include "view/base/pixmap_drop_shadow_filter.h"
#include "view/base/shadow_blur.h"
#include "view/base/shadow_cache.h"

namespace vell {
namespace {

// Waits (hang guard 20 s) until `done` holds.
template <typename Predicate>
bool WaitUntil(Predicate done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    // The limit is looked at only after `done` has failed, so a condition that comes true during
    // the last sleep still counts as success.
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Guards the set below, which the observer fills from whichever thread blurs while the test thread
// reads it.
std::mutex g_blur_threads_mutex;
std::set<std::thread::id> g_blur_threads;
// Works on globals because it is installed as a plain function pointer, which cannot carry
// captured state.
void RecordBlurThread() {
  std::lock_guard<std::mutex> lock(g_blur_threads_mutex);
  g_blur_threads.insert(std::this_thread::get_id());
}
// Hands out a copy made under the lock, so the caller can inspect it while another blur is being
// recorded.
std::set<std::thread::id> BlurThreads() {
  std::lock_guard<std::mutex> lock(g_blur_threads_mutex);
  return g_blur_threads;
}

TEST(GraphicsShadowManagerTest, AMissQueuesTheWorkAndALaterCallGetsTheShadow) {
  AtExitManager exit_manager;
  GraphicsShadowManager* manager = GraphicsShadowManager::Instance();
  ASSERT_EQ(manager, GraphicsShadowManager::Instance());
  // Later counts are compared with this value rather than with zero, so entries already in the
  // cache do not matter.
  const size_t before = base::ShadowCache::Count();
  const QRect src(0, 0, 100, 100);

  const ShadowImage miss = manager->GetShadow(src, QPoint(0, 0), 30, Qt::white, 0, 0, true);
  EXPECT_TRUE(miss.image.isNull());
  EXPECT_TRUE(miss.rect.isNull());
  // Polls the cache and not GetShadow, so the single request above has to be enough to produce the
  // entry.
  ASSERT_TRUE(WaitUntil([&] { return base::ShadowCache::Count() == before + 1; }));

  const ShadowImage hit = manager->GetShadow(src, QPoint(0, 0), 30, Qt::white, 0, 0, true);
  ASSERT_FALSE(hit.image.isNull());
  // A blur of 30 without an offset widens the 100 x 100 tile by 30 on each side: from -30 to 130,
  // which is 160.
  EXPECT_EQ(hit.rect, QRect(-30, -30, 160, 160));
  EXPECT_EQ(hit.image.size(), QSize(160, 160));
  // Pixels count from the image's corner at (-30, -30). So (80, 80) is the tile's centre (50, 50),
  // and (20, 80) in the next check is (-10, 50), ten pixels left of the tile and inside the
  // margin.
  EXPECT_EQ(qAlpha(hit.image.pixel(80, 80)), 0) << "the tile's place is cut out";
  EXPECT_GT(qAlpha(hit.image.pixel(20, 80)), 0);
  // Other radii: the same entry.
  EXPECT_EQ(manager->GetShadow(src, QPoint(0, 0), 30, Qt::white, 8, 8, true).image.cacheKey(),
            hit.image.cacheKey());
  EXPECT_EQ(base::ShadowCache::Count(), before + 1);
}

TEST(GraphicsShadowManagerTest, AMissNeverBlursOnTheAskingThread) {
  AtExitManager exit_manager;
  GraphicsShadowManager* manager = GraphicsShadowManager::Instance();
  base::SetBlurObserverForTesting(&RecordBlurThread);
  const size_t before = base::ShadowCache::Count();
  const QRect tile(0, 0, 1028, 568);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(manager->GetShadow(tile, QPoint(0, 2), 40, Qt::white, 0, 0, true).image.isNull());
  }
  // The worker may have recorded itself by now, so this looks for the asking thread's id and does
  // not expect an empty set.
  EXPECT_EQ(BlurThreads().count(std::this_thread::get_id()), 0u);
  // Each poll is a request as well, so the entry count checked afterwards covers these repeats
  // along with the three calls above.
  ASSERT_TRUE(WaitUntil([&] {
    return !manager->GetShadow(tile, QPoint(0, 2), 40, Qt::white, 0, 0, true).image.isNull();
  }));
  // Asked again before it was done: queued again, rendered once.
  EXPECT_EQ(base::ShadowCache::Count(), before + 1);
  const std::set<std::thread::id> blur_threads = BlurThreads();
  EXPECT_EQ(blur_threads.size(), 1u);
  EXPECT_EQ(blur_threads.count(std::this_thread::get_id()), 0u);
  base::SetBlurObserverForTesting(nullptr);
}

TEST(GraphicsShadowManagerTest, TheWorkerLogsItsLoopAndEndsAtTheAtExitRun) {
  vell_test::ScopedLogCapture log;
  const size_t before = base::ShadowCache::Count();
  {
    // The end of this inner scope triggers the at-exit run. The log capture is declared outside it
    // so that it still receives the exit line.
    AtExitManager exit_manager;
    GraphicsShadowManager* manager = GraphicsShadowManager::Instance();
    ASSERT_TRUE(WaitUntil([&] { return log.Count("render shadow loop enter") == 1; }));
    EXPECT_EQ(log.Count("render shadow loop exit"), 0u);
    // Queued just before the end: rendered before the worker ends.
    manager->GetShadow(QRect(0, 0, 300, 200), QPoint(2, 2), 20, Qt::black, 0, 0, true);
  }
  // Checked without waiting: the worker must have finished by the time the at-exit manager's
  // destructor returns.
  EXPECT_EQ(log.Count("render shadow loop exit"), 1u);
  EXPECT_EQ(GraphicsShadowManager::InstanceIfExists(), nullptr);
  EXPECT_EQ(base::ShadowCache::Count(), before + 1);

  // A new at-exit scope makes a fresh manager with its own worker.
  AtExitManager exit_manager;
  EXPECT_NE(GraphicsShadowManager::Instance(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("render shadow loop enter") == 2; }));
}

TEST(GraphicsShadowManagerTest, ThreadsAskForShadowsWhileTheMainThreadDrawsFilters) {
  AtExitManager exit_manager;
  GraphicsShadowManager* manager = GraphicsShadowManager::Instance();
  constexpr int kThreads = 4;
  constexpr int kSizes = 6;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> askers;
  for (int t = 0; t < kThreads; ++t) {
    askers.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // Sizes run from 40 to 90 in steps of 10. Adding `t` starts each thread at a different
        // size, so different requests overlap.
        const int size = 40 + 10 * ((round + t) % kSizes);
        manager->GetShadow(QRect(0, 0, size, size), QPoint(0, 0), 12, Qt::white, 4, 4, true);
        // Thread `t` renders directly in rounds t, t + 10, t + 20 and t + 30, on its own thread
        // and alongside the worker.
        if (round % 10 == t)
          MakeRoundedRectShadow(QRect(0, 0, size, 30), QPoint(1, 1), 6, Qt::black, 0, 0, true);
      }
      --running;
    });
  }
  QPixmap pixmap(50, 50);
  pixmap.fill(Qt::transparent);
  {
    // The painter must be gone before the pixmap serves as a filter source, hence the scope.
    QPainter painter(&pixmap);
    painter.fillRect(QRect(5, 5, 30, 30), Qt::darkGreen);
  }
  int draws = 0;
  // The second condition guarantees 20 draws even if the askers finish first.
  while (running.load() > 0 || draws < 20) {
    base::QPixmapDropShadowFilter filter;
    filter.setBlurRadius(2 + draws % 5);
    QImage target(60, 60, QImage::Format_ARGB32_Premultiplied);
    target.fill(0);
    QPainter painter(&target);
    filter.draw(&painter, QPointF(0, 0), pixmap);
    ++draws;
  }
  for (std::thread& asker : askers)
    asker.join();
  // Every size asked for ends up in the cache.
  for (int i = 0; i < kSizes; ++i) {
    const int size = 40 + 10 * i;
    EXPECT_TRUE(WaitUntil([&] {
      return !manager->GetShadow(QRect(0, 0, size, size), QPoint(0, 0), 12, Qt::white, 4, 4, true)
                  .image.isNull();
    })) << size;
  }
}

}  // namespace
}  // namespace vell
