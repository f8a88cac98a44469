// The scaling workers: results and tokens as observers see them.
#include "view/base/document/document_image_process_manager.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/at_exit_manager.h"
#include "platform/thread_name.h"

namespace vell {
namespace {

using Token = DocumentImageProcessManager::Token;

// Records every result; can hold the workers inside the notification until released.
class RecordingObserver : public DocumentImageProcessManager::Observer {
 public:
  // One notification's arguments plus the name of the thread that delivered it, so a test can
  // check afterwards which worker ran the task.
  struct Result {
    std::shared_ptr<DocumentImage> image;
    QSize size;
    std::shared_ptr<Token> token;
    double rotation;
    QSize source_size;
    std::string thread_name;
  };

  void OnImageProcessed(std::shared_ptr<DocumentImage> result, const QSize& size,
                        std::shared_ptr<Token> token, DocumentImage::Flag, double rotation,
                        const QSize& source_size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The result is stored before the wait below, so WaitForResults can see it while the worker
    // that delivered it is still parked here.
    results_.push_back(
        {result, size, token, rotation, source_size, platform::CurrentThreadName()});
    changed_.notify_all();
    // Waiting releases `mutex_`, which lets the test thread call results(), WaitForResults() and
    // Hold() while a worker is parked. With `holding_` at its default of false the predicate is
    // already true and the callback returns at once.
    changed_.wait(lock, [this] { return !holding_; });
  }

  // Returns false if `count` results have not come within 20 seconds. It accepts more than
  // `count`, since other workers may add results before the waiting thread wakes.
  bool WaitForResults(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return results_.size() >= count; });
  }
  // Returns a copy taken under the lock, so a test can iterate over it while workers go on
  // appending.
  std::vector<Result> results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  // Hold(false) has to notify: a parked worker looks at `holding_` again only when `changed_`
  // wakes it.
  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = hold;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result> results_;
  bool holding_ = false;
};

std::shared_ptr<DocumentImage> Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 30));
  return std::make_shared<DocumentImage>(image, image.size());
}

// Registers one recording observer for the length of each test. Members are destroyed after
// TearDown in reverse order, so `observer_` is already unregistered when it goes, and
// `exit_manager_`, declared first, outlives it.
class DocumentImageProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    workers_ = DocumentImageProcessManager::Instance();
    workers_->AddObserver(&observer_);
  }
  void TearDown() override {
    // Release comes before removal: a worker still parked in the notification keeps the observer
    // list's mutex, and removing an observer would then wait on it. This also covers a test that
    // ended early on a failed ASSERT while holding.
    observer_.Hold(false);
    workers_->RemoveObserver(&observer_);
  }

  AtExitManager exit_manager_;
  RecordingObserver observer_;
  DocumentImageProcessManager* workers_ = nullptr;
};

TEST_F(DocumentImageProcessTest, ResultsAsObserversSeeThem) {
  struct Row {
    const char* name;
    QSize source;
    QSize size;
    double rotation;
    QSize expected;  // invalid: no result
  };
  // A size of 0 x 0 means no scaling. Where both steps apply, scaling comes first and the size is
  // the one before rotation: 400 x 300 scaled to 40 x 30 and turned by 90 degrees ends as 30 x 40.
  const Row rows[] = {
      {"scaled to exactly the size", QSize(400, 400), QSize(200, 100), 0, QSize(200, 100)},
      {"rotated at full size", QSize(400, 300), QSize(0, 0), 90, QSize(300, 400)},
      {"scaled then rotated", QSize(400, 300), QSize(40, 30), 90, QSize(30, 40)},
      {"no size, no rotation", QSize(400, 300), QSize(0, 0), 0, QSize()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The observer keeps the results of earlier rows, so each row waits for one more than it
    // found.
    const size_t before = observer_.results().size();
    auto token = workers_->PostTask(Picture(row.source.width(), row.source.height()), row.size,
                                    DocumentImage::kSmooth, row.rotation, this);
    ASSERT_TRUE(token);
    ASSERT_TRUE(token->Wait(20000));
    ASSERT_TRUE(observer_.WaitForResults(before + 1));
    // Each row finishes before the next is posted, so the last result belongs to this row.
    const RecordingObserver::Result result = observer_.results().back();
    EXPECT_EQ(result.token, token);
    EXPECT_EQ(result.token->context, this);
    EXPECT_EQ(result.source_size, row.source);
    EXPECT_EQ(result.size, row.size);
    // With nothing to do the observers are still notified, but with a null image.
    if (row.expected.isValid()) {
      ASSERT_TRUE(result.image);
      EXPECT_EQ(result.image->GetSize(), row.expected);
      // The original size travels only in the notification's `source_size` argument; the produced
      // image reports 0 x 0 as its own.
      EXPECT_EQ(result.image->source_size(), QSize(0, 0));
    } else {
      EXPECT_FALSE(result.image);
    }
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // worker's number open.
    EXPECT_EQ(result.thread_name.rfind("zoom task thread ", 0), 0u) << result.thread_name;
  }

  // A source without pixels and a null source are both refused with a null token.
  const size_t before = observer_.results().size();
  EXPECT_FALSE(workers_->PostTask(std::make_shared<DocumentImage>(QImage(), QSize()),
                                  QSize(10, 10), DocumentImage::kSmooth, 0, nullptr));
  EXPECT_FALSE(workers_->PostTask(nullptr, QSize(10, 10), DocumentImage::kSmooth, 0, nullptr));
  // A later task is seen, the refused ones never were.
  ASSERT_TRUE(workers_->PostTask(Picture(4, 4), QSize(2, 2), DocumentImage::kFast, 0, nullptr)
                  ->Wait(20000));
  // The count is read straight after Wait, without WaitForResults, so it relies on a token
  // completing only after the observers were called.
  EXPECT_EQ(observer_.results().size(), before + 1);
}

TEST_F(DocumentImageProcessTest, SequenceNumbersCountEveryQueuedTaskStopsIncluded) {
  auto first = workers_->PostTask(Picture(8, 8), QSize(4, 4), DocumentImage::kFast, 0, nullptr);
  auto second = workers_->PostTask(Picture(8, 8), QSize(4, 4), DocumentImage::kFast, 0, nullptr);
  EXPECT_EQ(second->sequence, first->sequence + 1);
  ASSERT_TRUE(second->Wait(20000));
  workers_->Stop();  // four stop tasks take four numbers
  EXPECT_FALSE(workers_->running());
  workers_->Start();
  auto third = workers_->PostTask(Picture(8, 8), QSize(4, 4), DocumentImage::kFast, 0, nullptr);
  // The four stop tasks take second + 1 to second + 4, which leaves second + 5 for the first task
  // after the restart.
  EXPECT_EQ(third->sequence, second->sequence + 5);
  EXPECT_TRUE(third->Wait(20000)) << "the restarted workers run";
}

TEST_F(DocumentImageProcessTest, ClearedTasksNeverReachObserversWhileTakenOnesComplete) {
  // One worker is held inside the notification (under the observer list's mutex); the three
  // others can take at most three of the next six tasks, so at least three stay queued.
  observer_.Hold(true);
  auto held = workers_->PostTask(Picture(8, 8), QSize(4, 4), DocumentImage::kFast, 0, nullptr);
  // The first result shows that a worker is parked, so the six tasks posted next can go only to
  // the other three.
  ASSERT_TRUE(observer_.WaitForResults(1));
  std::vector<std::shared_ptr<Token>> tokens;
  for (int i = 0; i < 6; ++i)
    tokens.push_back(
        workers_->PostTask(Picture(8, 8), QSize(4, 4), DocumentImage::kFast, 0, nullptr));
  workers_->ClearTasks();
  observer_.Hold(false);
  EXPECT_TRUE(held->Wait(20000));
  // Stop joins the workers once each has finished the task it holds: after it, every taken
  // task is complete and every cleared one is not.
  workers_->Stop();
  // How many of the six were taken depends on scheduling: anything from none to three is right, so
  // the checks below work from the counted number.
  size_t done = 0;
  for (auto& token : tokens)
    done += token->done();
  EXPECT_LE(done, 3u);
  // Every task a worker had taken reached the observer; no cleared one ever does.
  EXPECT_EQ(observer_.results().size(), 1u + done);
  std::set<std::shared_ptr<Token>> seen;
  for (const auto& result : observer_.results())
    seen.insert(result.token);
  // Holds in both directions: a completed token was delivered, and one that is not done was never
  // seen.
  for (auto& token : tokens)
    EXPECT_EQ(seen.count(token) == 1, token->done());
}

TEST_F(DocumentImageProcessTest, AnObserverAddedTwiceHearsOnceAndARemovedOneNever) {
  // This observer lives on the test's stack, so it must be removed before the test returns.
  RecordingObserver second;
  workers_->AddObserver(&second);
  workers_->AddObserver(&second);
  ASSERT_TRUE(workers_->PostTask(Picture(8, 8), QSize(4, 4), DocumentImage::kFast, 0, nullptr)
                  ->Wait(20000));
  EXPECT_EQ(second.results().size(), 1u);
  workers_->RemoveObserver(&second);
  ASSERT_TRUE(workers_->PostTask(Picture(8, 8), QSize(4, 4), DocumentImage::kFast, 0, nullptr)
                  ->Wait(20000));
  EXPECT_EQ(second.results().size(), 1u);
  // The fixture's observer heard both tasks, which shows that the second one was announced and
  // only the removed observer missed it.
  EXPECT_EQ(observer_.results().size(), 2u);
}

TEST_F(DocumentImageProcessTest, FourWorkersWithTheirNames) {
  std::vector<std::shared_ptr<Token>> tokens;
  // Forty tasks give each of the four workers a chance to take one; the set comparison below needs
  // every name to turn up at least once.
  for (int i = 0; i < 40; ++i)
    tokens.push_back(
        workers_->PostTask(Picture(8, 8), QSize(4, 4), DocumentImage::kFast, 0, nullptr));
  for (auto& token : tokens)
    ASSERT_TRUE(token->Wait(20000));
  std::set<std::string> names;
  for (const auto& result : observer_.results())
    names.insert(result.thread_name);
  EXPECT_EQ(names, (std::set<std::string>{"zoom task thread 1", "zoom task thread 2",
                                          "zoom task thread 3", "zoom task thread 4"}));
}

}  // namespace
}  // namespace vell
