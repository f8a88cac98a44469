// Fault runs of the classroom model, most against the simulator through the classroom
// fixture: the device service crashing in the middle of a capture ordered through the capture
// sheets or the capture-document manager (the facade starts the service and its recovery
// restarts it), the disk filling up during the intake, unusable cache folders, corrupt cached
// files under a tile request, a slow receiver with a tiny memory cache, and the at-exit run of
// a program whose at-exit manager is a static. Whatever the fault, every document the facade
// delivered reaches the model exactly once, the capture that was cut ends once, and the next
// capture goes through. Each TEST runs in its own process; the CTest time-out is the hang
// guard, the waits below are generous guards too, never speed bounds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QObject>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app_base/DocumentData.h"
#include "app_base/ZAppInterface.h"
#include "capture_manager/capture_manager.h"
#include "support/classroom_fixture.h"
#include "support/hang_guard.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"
#include "view/base/capture_document_manager.h"
#include "view/base/document/document.h"
#include "view/base/document/document_cache.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/document_data.h"
#include "view/base/document/document_data_center.h"
#include "view/base/document/document_local_storage.h"
#include "view/base/document/document_storage_manager.h"
#include "view/base/document/tests/cache_test_support.h"
#include "view/base/item_layout_manager.h"
#include "view/base/state_machine.h"

namespace vell_test {
namespace {

using Manager = vell::CaptureDocumentManager;
using Tasks = Manager::CaptureDocumentTasks;

constexpr int kSeats = 48;
// A restart of the service after the crash and the reconnection (the client's pauses
// between tries included), under a sanitizer.
constexpr int kRecoveryMs = 90000;
// A whole capture of every desk.
constexpr int kCaptureMs = 90000;

std::string Desk(int n) {
  return (n < 10 ? "desk-0" : "desk-") + std::to_string(n);
}

Tasks AllDesks(const std::string& prefix) {
  Tasks tasks;
  for (int n = 1; n <= kSeats; ++n) {
    Manager::CaptureDocumentTask task;
    task.item_id = Desk(n);
    task.task_id = prefix + "-" + Desk(n);
    tasks.push_back(task);
  }
  return tasks;
}

std::string ReadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    return std::string("<missing>");
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool Exists(const std::string& path) {
  return QFile::exists(QString::fromStdString(path));
}

std::shared_ptr<vell::DocumentLocalStorage> Storage() {
  return std::dynamic_pointer_cast<vell::DocumentLocalStorage>(
      vell::DocumentStorageManager::Instance()->storage());
}

// The disk file of a page, as the storage names it.
std::string CachePath(const std::shared_ptr<vell::DocumentData>& page) {
  auto storage = Storage();
  return storage ? storage->MakePath(page->GetItemId(), page->GetDocumentId(), false)
                 : std::string();
}

// How often each capture's task reached the main thread's receiver.
std::map<std::string, int> Deliveries(const ClassroomFixture& classroom) {
  std::map<std::string, int> seen;
  for (const auto& document : classroom.documents())
    ++seen[document->capture_id + "/" + document->task_id];
  return seen;
}

size_t DeliveredOf(const ClassroomFixture& classroom, const std::string& capture_id) {
  size_t count = 0;
  for (const auto& document : classroom.documents())
    count += document->capture_id == capture_id;
  return count;
}

// The ends of the manager's captures as they reach the main thread.
class Ends {
 public:
  explicit Ends(Manager* manager) {
    QObject::connect(manager, &Manager::CaptureDocumentTasksStopped, &receiver_,
                     [this](std::string id, Tasks tasks, vell::CaptureType, uint32_t) {
                       stopped_.push_back({id, tasks});
                     });
    QObject::connect(manager, &Manager::CaptureDocumentTasksFinished, &receiver_,
                     [this](std::string id, Tasks tasks, vell::CaptureType, uint32_t) {
                       finished_.push_back({id, tasks});
                     });
  }
  struct End {
    std::string capture_id;
    Tasks tasks;
  };
  const std::vector<End>& stopped() const { return stopped_; }
  const std::vector<End>& finished() const { return finished_; }

 private:
  QObject receiver_;
  std::vector<End> stopped_;
  std::vector<End> finished_;
};

// --- the service crashes mid-capture ---------------------------------------------------------

// How the two captures of the crash run are ordered.
struct CrashCase {
  const char* name;
  // Through the capture sheets (CaptureManager::CaptureDocuments, every present seat), or
  // straight through the capture-document manager.
  bool capture_sheets;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.name;
}

class ServiceCrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(ServiceCrashTest, EndsTheCutCaptureOnceAndTheNextOneFinishes) {
  const bool sheets = GetParam().capture_sheets;
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 48, "timings": {"queue_ms": 300, "capture_ms": 300}})";
  options.facade_starts_service = true;
  options.document_intake = true;
  options.capture_documents = true;
  options.capture_requests = sheets;
  options.state_machine = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  if (sheets) {
    vell::ItemLayoutManager* layout = vell::ItemLayoutManager::Instance();
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
      return layout->IsLayouted() && layout->GetItems().size() == static_cast<size_t>(kSeats);
    }));
  }
  ScopedLogCapture log;
  Manager* manager = Manager::Instance();
  // Orders a capture of every desk and returns its capture id (empty when refused).
  auto order = [&](const std::string& prefix) {
    if (sheets) {
      if (!vell::CaptureManager::Instance()->CaptureDocuments({}, false))
        return std::string();
      return manager->GetCurrentCaptureId();
    }
    auto request =
        manager->RequestCaptureDocumentTasks(prefix, AllDesks(prefix), vell::CAPTURE_TYPE_MULTI, 1);
    request->Wait();
    return request->result() ? prefix : std::string();
  };
  Ends ends(manager);
  // The documents a started capture awaits, as the view controller hands them to the state
  // machine.
  vell::StateMachine* states = vell::StateMachine::Instance();
  QObject receiver;
  QObject::connect(manager, &Manager::CaptureDocumentTasksStarted, &receiver,
                   [states](std::string, Tasks tasks, vell::CaptureType, uint32_t) {
                     std::vector<vell::StateMachine::DocumentStateKey> keys;
                     for (const auto& task : tasks)
                       keys.emplace_back(task.task_id, task.item_id);
                     states->StartDocumentTasks(keys);
                   });
  const pid_t first_service = classroom.ServicePid();
  ASSERT_GT(first_service, 0);
  // What the facade delivered, on the client's document threads.
  std::mutex delivered_mutex;
  std::map<std::string, int> delivered;
  QObject::connect(
      classroom.facade(), &vell_app::ZAppInterface::sigNewDocument, &receiver,
      [&](vell_app::Documents& list) {
        std::lock_guard<std::mutex> lock(delivered_mutex);
        for (const auto& record : list)
          ++delivered[record->capture_id + "/" + record->task_id];
      },
      Qt::DirectConnection);

  const std::string cut = order("cut");
  ASSERT_FALSE(cut.empty());
  ASSERT_TRUE(classroom.WaitForDocuments(10, kCaptureMs));
  ASSERT_TRUE(classroom.sim().Do("crash"));

  // The client's recovery starts the service again, and the cut capture ends once.
  ASSERT_TRUE(ClassroomFixture::WaitFor(
      [&] {
        const pid_t pid = classroom.ServicePid();
        return pid > 0 && pid != first_service;
      },
      kRecoveryMs))
      << "the service was not started again";
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !ends.stopped().empty(); }, kRecoveryMs))
      << "the cut capture never ended";
  ClassroomFixture::WaitFor([] { return false; }, 500);  // a second end would show by now
  ASSERT_EQ(ends.stopped().size(), 1u);
  EXPECT_EQ(ends.stopped()[0].capture_id, cut);
  EXPECT_EQ(ends.stopped()[0].tasks.size(), static_cast<size_t>(kSeats));
  EXPECT_TRUE(ends.finished().empty());
  EXPECT_EQ(manager->GetCaptureDocumentData(cut), nullptr);
  EXPECT_EQ(log.Count("capture document tasks ended without documents, capture id: " + cut), 1u);
  const size_t delivered_before = DeliveredOf(classroom, cut);
  EXPECT_LT(delivered_before, static_cast<size_t>(kSeats))
      << "the crash came after the whole capture";
  // The cut capture's missing documents stay awaited: its end changes no state.
  EXPECT_EQ(states->GetState(vell::StateMachine::DocumentCapture), 1);

  // The next capture is accepted and finishes.
  const std::string next = order("next");
  ASSERT_FALSE(next.empty());
  EXPECT_NE(next, cut);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !ends.finished().empty(); }, kCaptureMs));
  EXPECT_EQ(ends.finished()[0].capture_id, next);
  EXPECT_EQ(ends.finished()[0].tasks.size(), static_cast<size_t>(kSeats));
  EXPECT_EQ(DeliveredOf(classroom, next), static_cast<size_t>(kSeats));
  EXPECT_EQ(ends.stopped().size(), 1u);
  EXPECT_EQ(states->GetState(vell::StateMachine::DocumentCapture), 1);

  // Every document the facade delivered arrived once, with its disk copy.
  {
    std::lock_guard<std::mutex> lock(delivered_mutex);
    for (const auto& [task, count] : delivered)
      EXPECT_EQ(count, 1) << task << " delivered by the facade more than once";
    std::map<std::string, int> facade_tasks = delivered;
    for (auto& entry : facade_tasks)
      entry.second = 1;
    EXPECT_EQ(Deliveries(classroom), facade_tasks);
  }
  for (const auto& document : classroom.documents()) {
    ASSERT_EQ(document->document_datas.size(), 1u) << document->task_id;
    const auto& page = document->document_datas[0];
    EXPECT_EQ(ReadFile(CachePath(page)), *page->image->GetData()) << document->task_id;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         ServiceCrashTest,
                         ::testing::Values(CrashCase{"CaptureSheets", true},
                                           CrashCase{"CaptureDocumentManager", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the disk fills up during the intake -----------------------------------------------------

// A file size limit makes writes fail part-way (EFBIG), as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

// Each document of `capture_id` arrived once with the simulator's bytes.
void ExpectDeliveredOnceWithTheirBytes(ClassroomFixture& classroom,
                                       const std::string& capture_id,
                                       size_t count) {
  std::map<std::string, int> seen;
  for (const auto& document : classroom.documents()) {
    if (document->capture_id != capture_id)
      continue;
    ++seen[document->item_id];
    ASSERT_EQ(document->document_datas.size(), 1u) << document->item_id;
    size_t size = 0;
    std::string hash;
    ASSERT_TRUE(classroom.sim().PageSum(document->item_id, &size, &hash));
    const std::string& bytes = *document->document_datas[0]->image->GetData();
    EXPECT_EQ(bytes.size(), size) << document->item_id;
    EXPECT_EQ(Fnv1a64Hex(bytes), hash) << document->item_id;
  }
  EXPECT_EQ(seen.size(), count);
  for (const auto& [item, n] : seen)
    EXPECT_EQ(n, 1) << item << " delivered more than once";
}

TEST(ModelFaultTest, AFullDiskLosesNoDocumentLeavesNoPartialFileAndWritesAgainAfterwards) {
  ClassroomFixture::Options options;
  // Pages of about 200 KB, beyond the limit below.
  options.scenario_json = R"({"seats": 6, "page_bytes": 200000})";
  options.document_intake = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ScopedLogCapture log;
  const std::vector<std::string> desks = {Desk(1), Desk(2), Desk(3), Desk(4)};
  std::string full_capture;
  {
    FileSizeLimit limit(64 * 1024);
    full_capture = classroom.CaptureDesks(desks);
    ASSERT_FALSE(full_capture.empty());
    ASSERT_TRUE(classroom.WaitForDocuments(desks.size()));
  }
  ExpectDeliveredOnceWithTheirBytes(classroom, full_capture, desks.size());
  for (const auto& document : classroom.documents()) {
    const std::string path = CachePath(document->document_datas[0]);
    EXPECT_FALSE(Exists(path)) << "a partial file remains: " << path;
    EXPECT_EQ(log.Count("failed to write document to " + path), 1u) << path;
  }

  // Space is back: the next pages are written whole.
  const size_t before = classroom.documents().size();
  const std::string next_capture = classroom.CaptureDesks(desks, 2);
  ASSERT_FALSE(next_capture.empty());
  ASSERT_TRUE(classroom.WaitForDocuments(before + desks.size()));
  ExpectDeliveredOnceWithTheirBytes(classroom, next_capture, desks.size());
  for (const auto& document : classroom.documents()) {
    if (document->capture_id != next_capture)
      continue;
    const auto& page = document->document_datas[0];
    EXPECT_EQ(ReadFile(CachePath(page)), *page->image->GetData()) << document->item_id;
  }
}

// --- a cache folder that cannot be used ----------------------------------------------------

struct FolderCase {
  const char* name;
  enum Kind { kItemFolderIsAFile, kRootIsAFile, kRefusedRoot } kind;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << c.name;
}

class UnusableFolderTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  void TearDown() override { vell::DocumentStorageManager::ClearRootForTesting(); }
};

// A regular file in the place of an item folder or of the cache root, or a root the storage
// refuses: every document is delivered once with its bytes, the failure is logged, and
// nothing outside the cache root is touched.
TEST_P(UnusableFolderTest, LosesNoDocumentLogsAndTouchesNothingOutsideTheRoot) {
  const FolderCase::Kind kind = GetParam().kind;
  const std::string base = IsolationRoot() + "/storage";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(base)));
  const std::string kRelativeRoot = "relative-cache";
  auto write_file = [](const std::string& path) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a folder");
  };
  std::string blocked;  // the regular file in a folder's place
  if (kind == FolderCase::kRefusedRoot) {
    vell::DocumentStorageManager::SetRootForTesting(kRelativeRoot);
  } else {
    vell::DocumentStorageManager::SetRootForTesting(base + "/cache");
    if (kind == FolderCase::kRootIsAFile) {
      blocked = base + "/cache";
      write_file(blocked);
    }
  }
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 3})";
  options.document_intake = true;
  ClassroomFixture classroom(options);
  ScopedLogCapture log;
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  auto storage = Storage();
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->usable(), kind != FolderCase::kRefusedRoot);
  if (kind == FolderCase::kItemFolderIsAFile) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(storage->root())));
    blocked = storage->ItemFolder(Desk(2));
    write_file(blocked);
  }
  const QStringList beside_before = QDir(QString::fromStdString(base)).entryList(QDir::AllEntries);

  const std::string capture = classroom.CaptureDesks({Desk(1), Desk(2), Desk(3)});
  ASSERT_FALSE(capture.empty());
  ASSERT_TRUE(classroom.WaitForDocuments(3));
  ExpectDeliveredOnceWithTheirBytes(classroom, capture, 3);
  for (const auto& document : classroom.documents()) {
    SCOPED_TRACE(document->item_id);
    const auto& page = document->document_datas.at(0);
    const std::string path = CachePath(page);
    const bool refused = kind != FolderCase::kItemFolderIsAFile || document->item_id == Desk(2);
    if (!refused) {
      EXPECT_EQ(ReadFile(path), *page->image->GetData());
      continue;
    }
    EXPECT_FALSE(Exists(path));
    if (kind == FolderCase::kRefusedRoot) {
      EXPECT_EQ(
          log.Count("failed to add document to storage for document id " + page->GetDocumentId()),
          1u);
    } else {
      EXPECT_EQ(log.Count("failed to write document to " + path), 1u);
    }
  }
  if (kind == FolderCase::kRefusedRoot) {
    EXPECT_EQ(log.Count("document cache root is not usable: [" + kRelativeRoot + "]"), 1u);
    EXPECT_FALSE(QDir(QString::fromStdString(kRelativeRoot)).exists());
  } else {
    EXPECT_EQ(ReadFile(blocked), "not a folder");
  }
  EXPECT_EQ(QDir(QString::fromStdString(base)).entryList(QDir::AllEntries), beside_before);
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         UnusableFolderTest,
                         ::testing::Values(FolderCase{"ItemFolderIsAFile",
                                                      FolderCase::kItemFolderIsAFile},
                                           FolderCase{"RootIsAFile", FolderCase::kRootIsAFile},
                                           FolderCase{"RefusedRoot", FolderCase::kRefusedRoot}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a corrupt cached file under a display request -------------------------------------------

// A tile request for a page whose disk copy was spoilt: no crash; either no update or an image
// of exactly the requested size; once the file is whole again, the next request loads it.
TEST(ModelFaultTest, ACorruptCachedFileGivesNoImageOrOneOfTheRequestedSizeAndIsTriedAgain) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 3})";
  options.document_intake = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_FALSE(classroom.CaptureDesks({Desk(1), Desk(2), Desk(3)}).empty());
  ASSERT_TRUE(classroom.WaitForDocuments(3));
  vell::DocumentCacheManager* cache = vell::DocumentCacheManager::Instance();
  std::vector<std::shared_ptr<vell::DocumentCache>> updates;
  QObject receiver;
  QObject::connect(cache, &vell::DocumentCacheManager::DocumentCacheUpdated, &receiver,
                   [&](std::shared_ptr<vell::DocumentCache> entry, vell::DocumentCacheManager::Flag,
                       double) { updates.push_back(entry); });
  auto loads_done = [cache] {
    return ClassroomFixture::WaitFor(
        [cache] { return vell::DocumentCacheManagerTestPeer::PendingLoads(cache) == 0; });
  };
  auto image_size = [](const std::shared_ptr<vell::DocumentCache>& entry) {
    auto page = entry ? entry->GetDocumentData() : nullptr;
    return page && page->image && page->image->image() ? page->image->image()->size() : QSize();
  };

  struct Row {
    const char* what;
    std::function<std::string(const std::string&)> spoil;
  };
  const std::vector<Row> rows = {
      {"random bytes",
       [](const std::string& whole) {
         std::string bytes(whole.size(), '\0');
         uint32_t state = 0x9e3779b9u;
         for (char& c : bytes) {
           state = state * 1664525u + 1013904223u;
           c = static_cast<char>(state >> 24);
         }
         return bytes;
       }},
      {"cut in half", [](const std::string& whole) { return whole.substr(0, whole.size() / 2); }},
      {"empty", [](const std::string&) { return std::string(); }},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    const auto& page = classroom.documents()[i]->document_datas.at(0);
    const std::string path = CachePath(page);
    const std::string whole = ReadFile(path);
    ASSERT_EQ(whole, *page->image->GetData());
    auto write = [&path](const std::string& bytes) {
      QFile file(QString::fromStdString(path));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
                static_cast<qint64>(bytes.size()));
    };
    write(rows[i].spoil(whole));
    const QSize tile(120, 170);
    updates.clear();
    auto entry = cache->GetDocumentCache(page->GetItemId(), page->GetDocumentId(), tile,
                                         vell::DocumentCacheManager::kDocumentView, 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(loads_done());
    ClassroomFixture::WaitFor([] { return false; }, 100);  // a queued update arrives
    for (const auto& updated : updates)
      EXPECT_EQ(image_size(updated), tile);
    const bool loaded = entry->IsReady();
    if (loaded) {
      EXPECT_EQ(image_size(entry), tile);
    }
    entry.reset();

    // The file is whole again: a page that gave no image is loaded by the next request.
    write(whole);
    updates.clear();
    auto again = cache->GetDocumentCache(page->GetItemId(), page->GetDocumentId(), tile,
                                         vell::DocumentCacheManager::kDocumentView, 0);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return again->IsReady(); }))
        << (loaded ? "a ready entry" : "the next request did not load the page again");
    EXPECT_EQ(image_size(again), tile);
  }
}

// --- a slow receiver with a tiny memory cache ------------------------------------------------

// A main-thread receiver that asks for a tile of each page and takes 200 ms per document,
// with a memory limit of 1 byte: every document arrives once, and the entries nobody holds
// are evicted.
TEST(ModelFaultTest, ASlowReceiverWithATinyCacheGetsEveryDocumentOnceAndUnheldEntriesGo) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": 12, "timings": {"queue_ms": 50, "capture_ms": 50}})";
  options.document_intake = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  vell::DocumentCacheManager* cache = vell::DocumentCacheManager::Instance();
  cache->SetMemoryLimit(1);
  std::map<std::string, int> received;
  std::vector<std::shared_ptr<vell::DocumentCache>> held;
  QObject receiver;
  QObject::connect(
      vell::DocumentDataCenter::Instance(), &vell::DocumentDataCenter::ReceivedDocument, &receiver,
      [&](std::shared_ptr<vell::Document> document) {
        ++received[document->task_id];
        for (const auto& page : document->document_datas) {
          auto entry =
              cache->GetDocumentCache(page->GetItemId(), page->GetDocumentId(), QSize(64, 90),
                                      vell::DocumentCacheManager::kDocumentView, 0);
          // The first two documents' tiles stay held, as a view would hold them.
          if (entry && held.size() < 2)
            held.push_back(entry);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      });
  std::vector<std::string> desks;
  for (int n = 1; n <= 12; ++n)
    desks.push_back(Desk(n));
  ASSERT_FALSE(classroom.CaptureDesks(desks).empty());
  ASSERT_TRUE(classroom.WaitForDocuments(desks.size(), kCaptureMs));
  EXPECT_EQ(received.size(), desks.size());
  for (const auto& [task, count] : received)
    EXPECT_EQ(count, 1) << task;
  // Every load done, the trimmer leaves only the held entries.
  ASSERT_TRUE(ClassroomFixture::WaitFor(
      [cache] { return vell::DocumentCacheManagerTestPeer::PendingLoads(cache) == 0; }));
  EXPECT_TRUE(ClassroomFixture::WaitFor([&] {
    return vell::DocumentCacheManagerTestPeer::EntryCount(cache) <= held.size();
  })) << vell::DocumentCacheManagerTestPeer::EntryCount(cache)
      << " entries stay";
  for (const auto& entry : held) {
    if (entry->IsReady()) {
      EXPECT_TRUE(vell::DocumentCacheManagerTestPeer::Contains(
          cache, entry->GetDocumentData()->GetDocumentId(), entry->size(),
          vell::DocumentCacheManager::kDocumentView, 0));
    }
  }
}

// --- the at-exit run after the application object is gone ----------------------------------

// The model's singletons torn down by a static at-exit manager after main returned, with
// loads queued, writes pending, state tasks waiting and device error timers running: the
// program ends by itself with 0 and no sanitizer report.
TEST(ModelFaultTest, TheAtExitRunAfterTheApplicationEndsCleanlyWithWorkUnderWay) {
  std::string output;
  int status = -1;
  RunWithHangGuard(
      "the model's static-teardown program",
      [&] {
        FILE* child = popen(VELL_MODEL_TEARDOWN_CHILD " 2>&1", "r");
        ASSERT_NE(child, nullptr);
        char buffer[4096];
        size_t read_bytes = 0;
        while ((read_bytes = fread(buffer, 1, sizeof(buffer), child)) > 0)
          output.append(buffer, read_bytes);
        status = pclose(child);
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("main returns"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
}

}  // namespace
}  // namespace vell_test
