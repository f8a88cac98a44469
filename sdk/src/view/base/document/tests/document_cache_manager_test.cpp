// The document memory cache on real files through the disk cache: requests and their one load
// per key, the signal, failed loads, the memory limit, and pages entering the disk cache.
#include "view/base/document/document_cache_manager.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <string>

#include "base/at_exit_manager.h"
#include "support/log_capture.h"
#include "view/base/document/document_storage_manager.h"
#include "view/base/document/tests/cache_test_support.h"

namespace vell {
namespace {

using cache_test::AddedPage;
using cache_test::CacheRoot;
using cache_test::Settle;
using cache_test::UpdateReceiver;
using cache_test::WaitUntil;
using Peer = DocumentCacheManagerTestPeer;
using storage_test::Picture;
using storage_test::Problems;
using storage_test::Q;
using storage_test::Tree;

// Drives the cache manager against real page files. A test stores a page, asks for it by id, size,
// flag and rotation, then runs the main event loop until the load has signalled or failed. A
// request returns its entry at once as a placeholder and a loader thread fills that same object
// later, so tests keep the returned pointer and compare it with the one in the update. An
// AtExitManager must exist before the first Instance() call, and a receiver must be connected
// before the request whose signal it is to see.
constexpr auto kView = DocumentCacheManager::kDocumentView;

// Members are constructed before SetUp runs, so exit_manager_ is in place when Instance() builds
// the manager. It is destroyed only after the test body, when the body's receivers are already
// gone.
class DocumentCacheManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { cache_ = DocumentCacheManager::Instance(); }

  AtExitManager exit_manager_;
  DocumentCacheManager* cache_ = nullptr;
  const QImage picture_ = Picture(400, 300);
};

TEST_F(DocumentCacheManagerTest, UnusableRequestsQueueNothing) {
  auto page = AddedPage(cache_, "desk", picture_);
  const std::string id = page->GetDocumentId();
  struct Row {
    std::string id;
    QSize size;
  };
  // The id is valid wherever the size is what's wrong. QSize() is -1 by -1, Qt's invalid size, so
  // it falls under the same rule as the negative sides.
  const Row rows[] = {{"", QSize(10, 10)}, {id, QSize(0, 10)},  {id, QSize(10, 0)},
                      {id, QSize(-1, 10)}, {id, QSize(10, -3)}, {id, QSize()}};
  vell_test::ScopedLogCapture log;
  for (const Row& row : rows)
    EXPECT_FALSE(cache_->GetDocumentCache("desk", row.id, row.size, kView, 0));
  // These requests are turned down silently, unlike the unknown id below, which gets as far as the
  // metadata lookup and is logged once.
  EXPECT_TRUE(Problems(log).empty());

  const std::string unknown = MakeDocumentId();
  EXPECT_FALSE(cache_->GetDocumentCache("desk", unknown, QSize(10, 10), kView, 0));
  EXPECT_EQ(log.Count("failed to get document metadata for document id " + unknown), 1u);
  EXPECT_EQ(Peer::PendingLoads(cache_), 0u);
  // Zero also shows that AddedPage only reaches the disk: adding a page makes no memory entry.
  EXPECT_EQ(Peer::EntryCount(cache_), 0u);
}

TEST_F(DocumentCacheManagerTest, OneKeyGetsOneEntryOneLoadAndOneSignal) {
  UpdateReceiver receiver(cache_);
  auto page = AddedPage(cache_, "Desk-1", picture_);
  const std::string id = page->GetDocumentId();
  std::shared_ptr<DocumentCache> first;
  std::shared_ptr<DocumentCache> second;
  {
    // With the input/output queue held, the load cannot finish between the two requests.
    auto io_queue = DocumentImageIOManagerTestPeer::LockQueue();
    first = cache_->GetDocumentCache("Desk-1", id, QSize(200, 150), kView, 0);
    // The key is already in the map, so this returns the waiting placeholder and must not queue a
    // second load.
    second = cache_->GetDocumentCache("Desk-1", id, QSize(200, 150), kView, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first->IsReady());
    EXPECT_FALSE(first->GetDocumentData()->image) << "a placeholder";
    EXPECT_EQ(first->size(), QSize(200, 150));
    // A loader moves the task from the queue to its in-progress list, so wait for the count
    // to settle; it can never reach 2.
    WaitUntil("one pending load", [&] { return Peer::PendingLoads(cache_) == 1; });
    // A placeholder has no image yet and counts for nothing; memory is charged once the load is
    // in.
    EXPECT_EQ(Peer::Memory(cache_).first, 0);
  }
  WaitUntil("the update", [&] { return !receiver.updates().empty(); });
  // The first update has arrived; running the loop a little longer gives a wrong second one the
  // time to show up.
  Settle();
  ASSERT_EQ(receiver.updates().size(), 1u);
  const auto& update = receiver.updates()[0];
  EXPECT_EQ(update.entry, first);
  EXPECT_EQ(update.flag, kView);
  EXPECT_EQ(update.rotate, 0);
  EXPECT_TRUE(first->IsReady());
  auto loaded = first->GetDocumentData();
  ASSERT_TRUE(loaded->image);
  EXPECT_EQ(loaded->image->GetSize(), QSize(200, 150));
  EXPECT_EQ(loaded->metadata->task_id, page->metadata->task_id);
  // A request after the load is answered from the map with the same object.
  EXPECT_EQ(cache_->GetDocumentCache("Desk-1", id, QSize(200, 150), kView, 0), first);
  const auto [in_use, ready] = Peer::Memory(cache_);
  // Four bytes per pixel: 200 x 150 x 4 = 120000.
  EXPECT_EQ(in_use, 200 * 150 * 4);
  EXPECT_EQ(in_use, ready);
}

TEST_F(DocumentCacheManagerTest, SizesAndRotationsAreKeysOfTheirOwn) {
  UpdateReceiver receiver(cache_);
  auto page = AddedPage(cache_, "desk", picture_);
  const std::string id = page->GetDocumentId();
  struct Row {
    QSize size;
    DocumentCacheManager::Flag flag;
    double rotation;
  };
  // The first two sizes have the same area, 60000, so a key order that looked at the area alone
  // would merge them. The other rows differ from the first in rotation only and in flag only.
  const Row rows[] = {{QSize(300, 200), kView, 0},
                      {QSize(200, 300), kView, 0},
                      {QSize(300, 200), kView, 90},
                      {QSize(300, 200), static_cast<DocumentCacheManager::Flag>(7), 0}};
  std::vector<std::shared_ptr<DocumentCache>> entries;
  for (const Row& row : rows)
    entries.push_back(cache_->GetDocumentCache("desk", id, row.size, row.flag, row.rotation));
  WaitUntil("four updates", [&] { return receiver.updates().size() >= 4; });
  Settle();
  ASSERT_EQ(receiver.updates().size(), 4u);
  EXPECT_EQ(Peer::EntryCount(cache_), 4u);
  // Loaders run in parallel and updates may come in any order, so each one is matched to its row
  // by entry pointer, not by position.
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(entries[i]);
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(entries[i], entries[j]);
    int seen = 0;
    for (const auto& update : receiver.updates()) {
      if (update.entry != entries[i])
        continue;
      ++seen;
      EXPECT_EQ(update.flag, rows[i].flag);
      EXPECT_EQ(update.rotate, rows[i].rotation);
    }
    EXPECT_EQ(seen, 1);
    ASSERT_TRUE(entries[i]->IsReady());
    // The third row asks for 90 degrees and would come out as 200 x 300 if the loader turned it.
    // The rotation is only part of the key and of the signal.
    EXPECT_EQ(entries[i]->GetDocumentData()->image->GetSize(), rows[i].size) << "never rotated";
  }
  const auto [in_use, ready] = Peer::Memory(cache_);
  // Four entries of 300 x 200 pixels at four bytes each: 960000.
  EXPECT_EQ(in_use, 4 * 300 * 200 * 4);
  EXPECT_EQ(in_use, ready);
}

TEST_F(DocumentCacheManagerTest, AMissingFileLeavesNoEntryAndLoadsAgainLater) {
  UpdateReceiver receiver(cache_);
  auto page = AddedPage(cache_, "desk", picture_);
  const std::string id = page->GetDocumentId();
  const std::string path = CacheRoot() + "/desk/" + id;
  // The metadata stays registered, so the request passes the lookup and still gets a placeholder;
  // the load then fails on the disk.
  ASSERT_TRUE(QFile::remove(Q(path)));
  auto gone = cache_->GetDocumentCache("desk", id, QSize(100, 75), kView, 0);
  ASSERT_TRUE(gone);
  // Both counts are awaited because the map and the list of running loads are guarded by different
  // mutexes and need not change together.
  WaitUntil("the failed load",
            [&] { return Peer::PendingLoads(cache_) == 0 && Peer::EntryCount(cache_) == 0; });
  Settle();
  // A failed load sends no signal: whoever holds the placeholder just sees it stay unready.
  EXPECT_TRUE(receiver.updates().empty());
  EXPECT_FALSE(gone->IsReady());
  EXPECT_EQ(Peer::Memory(cache_).first, 0);

  ASSERT_TRUE(cache_->AddDocument(page, storage_test::JpegBytes(picture_)));
  auto again = cache_->GetDocumentCache("desk", id, QSize(100, 75), kView, 0);
  ASSERT_TRUE(again);
  // The old placeholder is still held here, so its address cannot have been reused and the
  // comparison is meaningful.
  EXPECT_NE(again, gone);
  WaitUntil("the new load", [&] { return !receiver.updates().empty(); });
  EXPECT_EQ(receiver.updates()[0].entry, again);
  EXPECT_TRUE(again->IsReady());
}

TEST_F(DocumentCacheManagerTest, TheLimitIsStoredAsGiven) {
  // The default is 200 x 1024 x 1024 bytes.
  EXPECT_EQ(cache_->memory_limit(), 209715200);
  // Zero and negative limits are kept without clamping. The last value does not fit in 32 bits,
  // hence the int64_t operand of the shift.
  for (int64_t limit : {int64_t{1}, int64_t{0}, int64_t{-5}, int64_t{1} << 40}) {
    cache_->SetMemoryLimit(limit);
    EXPECT_EQ(cache_->memory_limit(), limit);
  }
}

TEST_F(DocumentCacheManagerTest, AddDocumentWritesValidPagesOnly) {
  auto no_metadata = storage_test::RegisteredPage("desk", MakeDocumentId(), picture_);
  no_metadata->metadata.reset();
  auto no_id = storage_test::RegisteredPage("desk", "", picture_);
  auto no_image = storage_test::RegisteredPage("desk", MakeDocumentId(), picture_);
  // The pointer is set but the picture inside is null, so a check of the pointer alone would let
  // this page through.
  no_image->image = std::make_shared<DocumentImage>(QImage(), QSize(0, 0));
  for (const auto& page : {no_metadata, no_id, no_image, std::shared_ptr<DocumentData>()}) {
    vell_test::ScopedLogCapture log;
    EXPECT_FALSE(cache_->AddDocument(page, storage_test::JpegBytes(picture_)));
    EXPECT_EQ(log.Count("failed to add document to cache, invalid document"), 1u);
  }
  // Checked before the valid page is added, while the tree can still show whether a refused page
  // left something behind.
  EXPECT_TRUE(Tree(CacheRoot()).empty());

  auto page = storage_test::RegisteredPage("Desk-4", MakeDocumentId(), picture_);
  const auto bytes = storage_test::JpegBytes(picture_);
  EXPECT_TRUE(cache_->AddDocument(page, bytes));
  // The folder name is the item id in lower case without its hyphen, Desk-4 giving desk4. The file
  // is named by the document id and holds the given bytes unchanged.
  EXPECT_EQ(storage_test::ReadAll(CacheRoot() + "/desk4/" + page->GetDocumentId()), *bytes);
}

// Not a fixture test, because SetUp would build the manager before the root is overridden.
TEST(DocumentCacheManagerRootTest, ARefusedRootRefusesPagesAndLoadsNothing) {
  AtExitManager exit_manager;
  DocumentStorageManager::SetRootForTesting("");
  DocumentCacheManager* cache = DocumentCacheManager::Instance();
  // The override can go as soon as Instance() has returned; the refusals below still hold, so the
  // root was taken during construction.
  DocumentStorageManager::ClearRootForTesting();
  UpdateReceiver receiver(cache);
  const QImage picture = Picture(64, 48);
  auto page = storage_test::RegisteredPage("desk", MakeDocumentId(), picture);
  {
    vell_test::ScopedLogCapture log;
    EXPECT_FALSE(cache->AddDocument(page, storage_test::JpegBytes(picture)));
    EXPECT_EQ(
        log.Count("failed to add document to storage for document id " + page->GetDocumentId()),
        1u);
  }
  // The metadata is registered, so the request itself succeeds. The refusal only appears in the
  // load, which then removes the placeholder.
  EXPECT_TRUE(cache->GetDocumentCache("desk", page->GetDocumentId(), QSize(32, 24), kView, 0));
  WaitUntil("the refused load",
            [&] { return Peer::PendingLoads(cache) == 0 && Peer::EntryCount(cache) == 0; });
  Settle();
  EXPECT_TRUE(receiver.updates().empty());
}

}  // namespace
}  // namespace vell
