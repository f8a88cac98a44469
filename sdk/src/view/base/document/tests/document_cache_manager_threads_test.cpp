// The document memory cache under its own threads (run under TSan too): publishing an entry
// to a reader on the main thread, trimming, the thread names, and the at-exit run. Nothing
// here receives DocumentCacheUpdated: Qt's queued delivery synchronises through Qt's own
// mutexes, which TSan cannot see in an uninstrumented Qt, so readiness is polled instead.
#include "view/base/document/document_cache_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/at_exit_manager.h"
#include "base/logging.h"
#include "platform/thread_name.h"
#include "support/log_capture.h"
#include "view/base/document/document_image_io_manager.h"
#include "view/base/document/document_image_process_manager.h"
#include "view/base/document/document_local_storage.h"
#include "view/base/document/document_metadata_manager.h"
#include "view/base/document/document_storage_manager.h"
#include "view/base/document/tests/cache_test_support.h"

namespace vell {
namespace {

using Clock = std::chrono::steady_clock;
using cache_test::AddedPage;
using cache_test::CacheRoot;
using cache_test::Settle;
using cache_test::WaitUntil;
using Peer = DocumentCacheManagerTestPeer;
using storage_test::Picture;
using storage_test::Tree;

// Runs the cache with its loader and trimmer threads live and checks what the main thread can
// observe of them. To freeze a moment, a test holds a mutex the threads need: the map's mutex
// keeps the trimmer out, the input/output queue's mutex keeps loads from finishing. Entry times
// are set back by hand so that ages of seconds need no waiting. The last test swaps the core log
// sink and records which managers still exist at each logged line, which gives the order of the
// shutdown that the AtExitManager's destructor runs.
constexpr auto kView = DocumentCacheManager::kDocumentView;

TEST(DocumentCacheManagerThreadsTest, AReaderThatSeesReadyGetsTheLoadedRecord) {
  AtExitManager exit_manager;
  DocumentCacheManager* cache = DocumentCacheManager::Instance();
  const QImage picture = Picture(160, 120);
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(AddedPage(cache, "desk", picture)->GetDocumentId());
  // Each round asks for a size not used before (40 x 30, then 41 x 31 and so on), so its six
  // requests start as placeholders and are loaded afresh.
  for (int round = 0; round < 4; ++round) {
    const QSize size(40 + round, 30 + round);
    std::vector<std::shared_ptr<DocumentCache>> entries;
    for (const std::string& id : ids)
      entries.push_back(cache->GetDocumentCache("desk", id, size, kView, 0));
    for (const auto& entry : entries) {
      ASSERT_TRUE(entry);
      WaitUntil("ready", [&] {
        // The order matters: with the record fetched first, a load finishing in between would pair
        // the placeholder's record with a true flag.
        const bool ready = entry->IsReady();
        // Fetched on each poll, ready or not, so that the reads really overlap with the loader
        // publishing the record.
        auto record = entry->GetDocumentData();
        // Read after ready: once ready was seen, the record must be the loaded one.
        if (ready) {
          EXPECT_TRUE(record->image && record->image->IsValid());
          // EXPECT_TRUE does not end the test, so a missing image must be kept from being
          // dereferenced.
          if (record->image) {
            EXPECT_EQ(record->image->GetSize(), size);
          }
        }
        return ready;
      });
    }
  }
}

// Sampled from the main thread: whether each of three keys is still cached, and memory.
struct Sample {
  // Taken before the map is looked at, so an entry seen in this sample was evicted later than this
  // time.
  Clock::time_point time;
  bool present[3];
  // This and the next value are read under one lock, so they can be compared exactly.
  int64_t in_use;
  int64_t ready;
};

TEST(DocumentCacheManagerThreadsTest, TrimmingEvictsTheOldestUnheldEntryOnePerPass) {
  AtExitManager exit_manager;
  DocumentCacheManager* cache = DocumentCacheManager::Instance();
  // One byte is less than one loaded picture, so the trimmer has a reason to evict for as long as
  // a loaded entry remains.
  cache->SetMemoryLimit(1);
  const QImage picture = Picture(120, 90);
  auto page = AddedPage(cache, "desk", picture);
  const std::string id = page->GetDocumentId();
  // Keys in map order: 100 x 80 < 110 x 80 < 120 x 90 (by area).
  const QSize sizes[3] = {QSize(100, 80), QSize(110, 80), QSize(120, 90)};
  std::vector<std::shared_ptr<DocumentCache>> held;
  for (const QSize& size : sizes)
    held.push_back(cache->GetDocumentCache("desk", id, size, kView, 0));
  WaitUntil("three loads",
            [&] { return held[0]->IsReady() && held[1]->IsReady() && held[2]->IsReady(); });
  // Leaves the trimmer time to evict something it should not; only the pointers in held protect
  // the entries.
  Settle(std::chrono::milliseconds(100));
  EXPECT_EQ(Peer::EntryCount(cache), 3u) << "held entries stay above the limit";
  {
    // The trimmer waits while the entries are aged and let go.
    auto map = Peer::LockMap(cache);
    const int64_t now = WholeSecondsNowMs();
    // The smallest key is made the youngest of the three. A trimmer that went by key order alone
    // would take it first and fail the test.
    DocumentCacheTestPeer::SetTime(*held[0], now - 2000);
    DocumentCacheTestPeer::SetTime(*held[1], now - 5000);
    DocumentCacheTestPeer::SetTime(*held[2], now - 5000);
    // Released under the map's mutex, so the trimmer finds all three aged and free together.
    // Released one by one without it, the first to go could be evicted before the others were
    // candidates.
    held.clear();
  }
  std::vector<Sample> samples;
  // WaitUntil calls this again after at least a millisecond each time, so the wait also builds the
  // timeline examined below.
  WaitUntil("three evictions", [&] {
    Sample sample{};
    sample.time = Clock::now();
    for (int i = 0; i < 3; ++i)
      sample.present[i] = Peer::Contains(cache, id, sizes[i], kView, 0);
    std::tie(sample.in_use, sample.ready) = Peer::Memory(cache);
    samples.push_back(sample);
    return !sample.present[0] && !sample.present[1] && !sample.present[2];
  });
  // For each entry: the last sample that saw it, and the first that did not.
  Clock::time_point last_seen[3];
  // A default time_point stands for not yet gone, so the loop below keeps the first sample that
  // missed the entry and leaves later ones out.
  Clock::time_point gone[3];
  for (int i = 0; i < 3; ++i) {
    for (const Sample& sample : samples) {
      if (sample.present[i])
        last_seen[i] = sample.time;
      else if (gone[i] == Clock::time_point())
        gone[i] = sample.time;
    }
  }
  // An entry and its share of the memory count must go under the same lock; otherwise some sample
  // could catch them apart.
  for (const Sample& sample : samples)
    EXPECT_EQ(sample.in_use, sample.ready);
  EXPECT_EQ(samples.back().in_use, 0);
  // Order: the 5 s entry first in key order (110 x 80), the other 5 s one, then the 2 s one.
  EXPECT_LT(gone[1], gone[2]);
  EXPECT_LT(gone[2], gone[0]);
  EXPECT_LE(last_seen[1], last_seen[2]);
  // With one eviction per pass, two evictions in a row are separated by a full interval, however
  // many entries could be evicted.
  const auto pass = std::chrono::milliseconds(DocumentCacheManager::kTrimIntervalMs);
  // The evictions happened between these samples, so one pass apart at least.
  EXPECT_GE(gone[2] - last_seen[1], pass);
  EXPECT_GE(gone[0] - last_seen[2], pass);
}

// Sets up three entries over the limit, each protected by one thing alone: held by its pointer,
// the placeholder by not being ready, the fresh one by its recent use.
TEST(DocumentCacheManagerThreadsTest, HeldEntriesPlaceholdersAndFreshEntriesStay) {
  AtExitManager exit_manager;
  DocumentCacheManager* cache = DocumentCacheManager::Instance();
  cache->SetMemoryLimit(1);
  const QImage picture = Picture(120, 90);
  auto page = AddedPage(cache, "desk", picture);
  const std::string id = page->GetDocumentId();
  auto held = cache->GetDocumentCache("desk", id, QSize(60, 40), kView, 0);
  WaitUntil("the held entry", [&] { return held->IsReady(); });
  // Ages are judged in whole seconds, so an attempt during which the second changes proves nothing
  // about the fresh entry and is repeated.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Sizes differ per attempt (70 to 74 and 80 to 84 wide), so an attempt never meets an entry
    // left by an earlier one.
    const QSize fresh_size(70 + attempt, 40);
    const QSize placeholder_size(80 + attempt, 40);
    auto fresh = cache->GetDocumentCache("desk", id, fresh_size, kView, 0);
    WaitUntil("the fresh entry", [&] { return fresh->IsReady(); });
    // Within one second: from just after a second begins, watch 300 ms of passes.
    const int64_t second = WholeSecondsNowMs();
    // Starting just after a change of second leaves nearly a whole second for the 300 ms watch.
    while (WholeSecondsNowMs() == second)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto io_queue = DocumentImageIOManagerTestPeer::LockQueue();  // no load can finish
    auto placeholder = cache->GetDocumentCache("desk", id, placeholder_size, kView, 0);
    ASSERT_FALSE(placeholder->IsReady());
    {
      auto map = Peer::LockMap(cache);
      // Ten seconds old, these two would be first in line for eviction if age were all that
      // counted.
      DocumentCacheTestPeer::SetTime(*held, WholeSecondsNowMs() - 10000);
      DocumentCacheTestPeer::SetTime(*placeholder, WholeSecondsNowMs() - 10000);
    }
    EXPECT_EQ(cache->GetDocumentCache("desk", id, fresh_size, kView, 0), fresh);  // used now
    const int64_t watched = WholeSecondsNowMs();
    // From here no pointer in the test protects the fresh entry or the placeholder; held keeps its
    // own.
    fresh.reset();
    placeholder.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool same_second = WholeSecondsNowMs() == watched;
    EXPECT_TRUE(Peer::Contains(cache, id, QSize(60, 40), kView, 0));
    EXPECT_TRUE(Peer::Contains(cache, id, placeholder_size, kView, 0));
    if (same_second) {
      EXPECT_TRUE(Peer::Contains(cache, id, fresh_size, kView, 0));
      // Memory is still above the limit, so the trimmer had cause to evict and left all three
      // alone.
      EXPECT_GT(Peer::Memory(cache).first, cache->memory_limit());
      // The queue lock was declared after exit_manager, so it is released before the shutdown,
      // whose input/output workers need that mutex.
      return;
    }
    // The next attempt has to load its own fresh entry, which cannot finish while the queue is
    // held.
    io_queue.unlock();
    // Once loaded, the aged and unheld placeholder may be trimmed at the next pass, so its absence
    // counts as done too.
    WaitUntil("the placeholder's load", [&] {
      return !Peer::Contains(cache, id, placeholder_size, kView, 0) ||
             Peer::PendingLoads(cache) == 0;
    });
  }
  ADD_FAILURE() << "never watched within one second";
}

TEST(DocumentCacheManagerThreadsTest, ThreadsAreNamed) {
  AtExitManager exit_manager;
  DocumentCacheManager* cache = DocumentCacheManager::Instance();
  EXPECT_EQ(platform::ThreadNameByHandle(Peer::TrimmerHandle(cache)),
            "optimize memory usage thread");
  const auto loaders = Peer::LoaderHandles(cache);
  ASSERT_EQ(loaders.size(), 4u);
  // The names count from 1: the loader at index 0 is "load document cache1".
  for (size_t i = 0; i < loaders.size(); ++i) {
    EXPECT_EQ(platform::ThreadNameByHandle(loaders[i]),
              "load document cache" + std::to_string(i + 1));
  }
}

// Which of the document managers exist while a line is logged or the storage dies.
struct Alive {
  // Snapshot fills these by position, so the two orders must stay the same. scaling stands for
  // DocumentImageProcessManager and registry for DocumentMetadataManager.
  bool cache, scaling, io, storage, registry;
};

// Uses InstanceIfExists because Instance() would build a manager that is not there, which would
// spoil the answer in the middle of a shutdown.
Alive Snapshot() {
  return {DocumentCacheManager::InstanceIfExists() != nullptr,
          DocumentImageProcessManager::InstanceIfExists() != nullptr,
          DocumentImageIOManager::InstanceIfExists() != nullptr,
          DocumentStorageManager::InstanceIfExists() != nullptr,
          DocumentMetadataManager::InstanceIfExists() != nullptr};
}

struct ProbeLine {
  std::string text;
  int severity;
  Alive alive;
};

std::mutex g_probe_mutex;
// Allocated and never deleted, so no destructor at process exit can take it from under a thread
// that still logs.
std::vector<ProbeLine>* g_probe_lines = new std::vector<ProbeLine>();  // threads log to it

// Runs on whichever thread logs. The snapshot is taken before the lock, so the probe's mutex is
// not held during calls into the managers.
void ProbeSink(const std::string& line, int& severity) {
  const Alive alive = Snapshot();
  std::lock_guard<std::mutex> lock(g_probe_mutex);
  g_probe_lines->push_back({vell_test::MessageOf(line), severity, alive});
}

TEST(DocumentCacheManagerThreadsTest, TheAtExitRunEndsInOrderWithWorkPending) {
  const LogSink previous = GetLogSink(LogDomain::kCore);
  SetLogSink(LogDomain::kCore, &ProbeSink);
  // Declared outside the inner block, because the slot below writes to it while that block's
  // AtExitManager is being destroyed.
  std::vector<Alive> at_storage_death;
  std::string root;
  {
    AtExitManager exit_manager;
    DocumentCacheManager* cache = DocumentCacheManager::Instance();
    root = std::dynamic_pointer_cast<DocumentLocalStorage>(
               DocumentStorageManager::Instance()->storage())
               ->root();
    // Connected without a receiver object, so the lambda runs directly on the thread that destroys
    // the storage, at that very moment.
    QObject::connect(DocumentStorageManager::Instance()->storage().get(), &QObject::destroyed,
                     [&] { at_storage_death.push_back(Snapshot()); });
    const QImage picture = Picture(320, 240);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
      ids.push_back(AddedPage(cache, "desk", picture)->GetDocumentId());
    for (int size = 10; size < 30; ++size) {
      for (const std::string& id : ids)
        cache->GetDocumentCache("desk", id, QSize(size, size), kView, 0);
    }
    // Twenty sizes of three pages make 60 requests. With four loaders, more than four pending
    // means that some are still queued when the shutdown begins.
    EXPECT_GT(Peer::PendingLoads(cache), 4u);
    auto pending = storage_test::RegisteredPage("desk", MakeDocumentId(), picture);
    EXPECT_TRUE(DocumentStorageManager::Instance()->Save(pending, QSize(0, 0), false,
                                                         storage_test::JpegBytes(picture)));
  }
  // Restored only after the block, so that the lines logged by threads as they quit reach the
  // probe.
  SetLogSink(LogDomain::kCore, previous);

  EXPECT_FALSE(root.empty());
  EXPECT_TRUE(Tree(root).empty()) << "the pending write went before the root was emptied";
  const Alive after = Snapshot();
  EXPECT_FALSE(after.cache || after.scaling || after.io || after.storage || after.registry);
  ASSERT_EQ(at_storage_death.size(), 1u);
  const Alive storage_death = at_storage_death[0];
  // The storage must outlive all those that read or write through it, and go before the registry.
  EXPECT_FALSE(storage_death.cache || storage_death.scaling || storage_death.io);
  EXPECT_TRUE(storage_death.registry);

  std::lock_guard<std::mutex> lock(g_probe_mutex);
  int loader_quits = 0, zoom_quits = 0, io_stops = 0;
  for (const ProbeLine& line : *g_probe_lines) {
    EXPECT_LT(line.severity, LOG_ERROR) << line.text;
    if (line.text == "load document cache loop quit") {
      ++loader_quits;
      // Loaders quit while their own manager still exists, so a load under way can use everything
      // below it.
      EXPECT_TRUE(line.alive.cache && line.alive.scaling && line.alive.io && line.alive.storage &&
                  line.alive.registry);
    } else if (line.text == "zoom task thread quit now") {
      ++zoom_quits;
      // The cache must be gone by now, as its loaders are the ones asking for scaled pictures.
      EXPECT_FALSE(line.alive.cache);
      EXPECT_TRUE(line.alive.io && line.alive.storage && line.alive.registry);
    } else if (line.text.find(" stopped") != std::string::npos &&
               line.text.rfind("document IO ", 0) == 0) {
      // rfind with position 0 can only match at the start, so the condition is a prefix test
      // joined to the search for the ending.
      ++io_stops;
      EXPECT_FALSE(line.alive.cache || line.alive.scaling);
      EXPECT_TRUE(line.alive.storage && line.alive.registry);
    }
  }
  // One line per thread in each of the three pools: a thread that never quit, or quit twice,
  // changes a count.
  EXPECT_EQ(loader_quits, 4);
  EXPECT_EQ(zoom_quits, 4);
  EXPECT_EQ(io_stops, 4);
}

}  // namespace
}  // namespace vell
