// The input/output workers and the disk cache under several threads at once (run under TSan
// too): the workers' pause, their names, and savers and loaders racing each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "platform/thread_name.h"
#include "support/hang_guard.h"
#include "view/base/document/document_image_io_manager.h"
#include "view/base/document/document_local_storage.h"
#include "view/base/document/tests/storage_test_support.h"

namespace vell {
namespace {

using Clock = std::chrono::steady_clock;
using storage_test::ImageOf;
using storage_test::JpegBytes;
using storage_test::Picture;
using storage_test::RegisteredPage;
using storage_test::TempFolder;
using storage_test::WriteFile;

TEST(DocumentStorageThreadsTest, AFifthReadWaitsForAWorkersPause) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string folder = TempFolder("io");
  const QImage picture = Picture(320, 240);
  for (int i = 0; i < 5; ++i)
    WriteFile(folder + "/page" + std::to_string(i), *JpegBytes(picture));
  // Let the workers finish the pauses of nothing: they are fresh, so none is pausing.
  Clock::time_point finished[5];
  const Clock::time_point start = Clock::now();
  vell_test::RunWithHangGuard("five reads", [&] {
    std::vector<std::thread> readers;
    for (int i = 0; i < 5; ++i) {
      readers.emplace_back([&, i] {
        auto image = io->ReadImage(folder + "/page" + std::to_string(i), QSize(0, 0), 0);
        finished[i] = Clock::now();
        EXPECT_TRUE(image);
      });
    }
    for (auto& reader : readers)
      reader.join();
  });
  // Four workers take four reads at once; the fifth needs a worker that finished its read and
  // then its pause. (A reader notes its time only after its read returned, later than the
  // worker's end, so the spread between the readers' times is no bound.)
  const Clock::time_point last = *std::max_element(std::begin(finished), std::end(finished));
  EXPECT_GE(last - start, std::chrono::milliseconds(DocumentImageIOManager::kPauseAfterTaskMs));
}

TEST(DocumentStorageThreadsTest, WorkersAreNamed) {
  AtExitManager exit_manager;
  DocumentImageIOManager::Instance();
  const auto handles = DocumentImageIOManagerTestPeer::WorkerHandles();
  ASSERT_EQ(handles.size(), 4u);
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(platform::ThreadNameByHandle(handles[i]),
              "document io thread " + std::to_string(i + 1));
  }
}

TEST(DocumentStorageThreadsTest, FourSaversAndFourLoadersAtOnce) {
  AtExitManager exit_manager;
  const std::string root = TempFolder("appdata") + "/cache";
  DocumentLocalStorage storage(root);
  const QImage picture = Picture(96, 72);
  constexpr int kPagesPerSaver = 6;
  std::vector<std::string> ids[4];
  for (auto& saver_ids : ids)
    for (int i = 0; i < kPagesPerSaver; ++i)
      saver_ids.push_back(MakeDocumentId());
  std::atomic<int> loaded{0};
  vell_test::RunWithHangGuard("savers and loaders", [&] {
    std::vector<std::thread> threads;
    for (int s = 0; s < 4; ++s) {
      threads.emplace_back([&, s] {
        for (const std::string& id : ids[s]) {
          EXPECT_TRUE(storage.SaveDocument(RegisteredPage("Desk-" + std::to_string(s), id, picture),
                                           QSize(0, 0), s % 2 == 0, JpegBytes(picture)));
        }
      });
      threads.emplace_back([&, s] {
        // Loads race the saves: a page not yet written (or being written) loads empty.
        for (const std::string& id : ids[s]) {
          for (int attempt = 0; attempt < 50; ++attempt) {
            auto page = storage.LoadDocument("Desk-" + std::to_string(s), id, QSize(48, 36), 0);
            if (page) {
              EXPECT_EQ(page->image->GetSize(), QSize(48, 36));
              ++loaded;
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
  });
  EXPECT_GT(loaded.load(), 0);
  for (int s = 0; s < 4; ++s) {
    for (const std::string& id : ids[s]) {
      auto page = storage.LoadDocument("Desk-" + std::to_string(s), id, QSize(0, 0), 0);
      ASSERT_TRUE(page) << id;
      EXPECT_EQ(page->image->GetSize(), picture.size());
    }
  }
}

}  // namespace
}  // namespace vell
