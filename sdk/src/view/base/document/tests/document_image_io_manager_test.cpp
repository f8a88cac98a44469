// The input/output workers on real files: what a write stores, what a read gives back, the
// path states between them, the refusal after Stop, and writes cut short by a full disk.
#include "view/base/document/document_image_io_manager.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "support/hang_guard.h"
#include "support/log_capture.h"
#include "view/base/document/tests/storage_test_support.h"

namespace vell {
namespace {

using storage_test::Exists;
using storage_test::ImageOf;
using storage_test::JpegBytes;
using storage_test::Picture;
using storage_test::ReadAll;
using storage_test::TempFolder;
using storage_test::WriteFile;

// Runs the input/output workers on files in a temporary folder. WriteImage and ReadImage go
// through the workers' queue, a write either waiting for its turn to finish or returning at once,
// while PostTask gives back a token that tells when the task is done and what it read. A write
// leaves a state for its path, and a later read consults and clears it. Stop carries out what is
// queued, and requests after it do nothing but must still return. WriteImage returns true even
// when no file results, so the tests look at the disk, the log and the path state instead.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// Runs `body` on a helper thread and fails unless it returns within a generous bound.
void ExpectReturnsWithoutWaiting(const char* what, std::function<void()> body) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread runner([&] {
    body();
    finished.set_value();
  });
  // Ten seconds is far more than a call that doesn't wait can need, so only a real block runs into
  // it.
  const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned) << what << " waited";
  if (!returned) {
    std::fprintf(stderr, "%s did not return\n", what);
    // A stuck helper can be neither joined nor destroyed: the destructor of a joinable std::thread
    // ends the process through std::terminate. Leaving at once, after the message, skips all
    // destructors.
    std::_Exit(3);
  }
  runner.join();
}

TEST(DocumentImageIOManagerTest, WritesBytesVerbatimOrAPngThatReadsBack) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string folder = TempFolder("io");
  const QImage picture = Picture(160, 120);
  const auto jpeg = JpegBytes(picture);
  struct Row {
    const char* name;
    std::shared_ptr<std::string> bytes;
    // True where the worker has no bytes to copy and must encode the picture itself; a null
    // pointer and an empty string count alike.
    bool png;
  };
  const Row rows[] = {
      {"jpeg bytes", jpeg, false},
      {"no bytes", nullptr, true},
      {"empty bytes", std::make_shared<std::string>(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder + "/" + row.name;  // no extension, as in the cache
    // The third argument makes the call wait, so the file is complete when it is read back on the
    // next line.
    EXPECT_TRUE(io->WriteImage(ImageOf(picture), path, true, row.bytes));
    const std::string stored = ReadAll(path);
    if (row.png) {
      // The length is given because the array also holds the literal's terminating zero as a ninth
      // byte.
      EXPECT_EQ(stored.substr(0, 8), std::string(kPngSignature, 8));
    } else {
      EXPECT_EQ(stored, *row.bytes);
    }
    EXPECT_EQ(DocumentImageIOManagerTestPeer::PathState(path), DocumentImageIOManager::kWritten);
    // A size of 0 x 0 asks for the picture unscaled.
    auto read = io->ReadImage(path, QSize(0, 0), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetSize(), picture.size());
    EXPECT_EQ(read->source_size(), picture.size());
    if (row.png) {
      // Only PNG is lossless; a pixel that went through JPEG may differ slightly.
      EXPECT_EQ(read->image()->pixel(17, 33), picture.pixel(17, 33));
    }
    EXPECT_FALSE(DocumentImageIOManagerTestPeer::PathState(path)) << "the read clears the state";
    // The state is already cleared, so this second read shows that a path without one is simply
    // read from the disk. The picture is scaled to 80 x 30 first and then turned by 90 degrees,
    // which gives 30 x 80.
    auto scaled = io->ReadImage(path, QSize(80, 30), 90);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->GetSize(), QSize(30, 80));
  }
}

TEST(DocumentImageIOManagerTest, AWriteWithoutAnImageWritesNothing) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string folder = TempFolder("io");
  const auto bytes = JpegBytes(Picture(40, 30));
  // An image object around a null picture and no object at all must end the same way, even though
  // usable JPEG bytes come with both.
  const std::shared_ptr<DocumentImage> images[] = {
      std::make_shared<DocumentImage>(QImage(), QSize(0, 0)), nullptr};
  int n = 0;
  for (const auto& image : images) {
    const std::string path = folder + "/page" + std::to_string(n++);
    vell_test::ScopedLogCapture log;
    // True although nothing is written: the result does not report a failed write, only the log
    // line does.
    EXPECT_TRUE(io->WriteImage(image, path, true, bytes));
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(log.Count("failed to write document to " + path), 1u);
    EXPECT_FALSE(DocumentImageIOManagerTestPeer::PathState(path)) << "state untouched";
  }
}

TEST(DocumentImageIOManagerTest, AWriteWithoutWaitReturnsBeforeItRuns) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string folder = TempFolder("io");
  const QImage picture = Picture(64, 48);
  // Four waited writes at once leave every worker in its 100 ms pause.
  std::vector<std::thread> writers;
  // A waited write blocks its caller, so it takes four threads to occupy four workers together.
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&, i] {
      io->WriteImage(ImageOf(picture), folder + "/busy" + std::to_string(i), true,
                     JpegBytes(picture));
    });
  }
  for (auto& writer : writers)
    writer.join();
  const std::string path = folder + "/later";
  const auto bytes = JpegBytes(picture);
  // Posted while the workers pause, so the file cannot be there yet when the next line looks for
  // it.
  EXPECT_TRUE(io->WriteImage(ImageOf(picture), path, false, bytes));
  EXPECT_FALSE(Exists(path));
  io->Stop();  // carries out what is queued
  // Read only after Stop, which makes sure that the queued write has run.
  EXPECT_EQ(ReadAll(path), *bytes);
}

TEST(DocumentImageIOManagerTest, AReadWhileTheWriteRunsIsEmptyAndKeepsTheState) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string path = TempFolder("io") + "/page";
  const QImage picture = Picture(64, 48);
  io->WriteImage(ImageOf(picture), path, true, JpegBytes(picture));
  // Set by hand, since catching a real write half-way would depend on timing. The file is whole on
  // the disk, so the empty result can only come from the state.
  DocumentImageIOManagerTestPeer::SetPathState(path, DocumentImageIOManager::kWriteRunning);
  EXPECT_FALSE(io->ReadImage(path, QSize(0, 0), 0));
  EXPECT_EQ(DocumentImageIOManagerTestPeer::PathState(path), DocumentImageIOManager::kWriteRunning);
  // Back to the finished state, the same file can be read and the read clears the entry as usual.
  DocumentImageIOManagerTestPeer::SetPathState(path, DocumentImageIOManager::kWritten);
  auto read = io->ReadImage(path, QSize(32, 24), 0);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetSize(), QSize(32, 24));
  EXPECT_FALSE(DocumentImageIOManagerTestPeer::PathState(path));
}

TEST(DocumentImageIOManagerTest, AMissingPathQueuesNothing) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string folder = TempFolder("io");
  // With the queue held, a read that posted anything could not return.
  auto queue = DocumentImageIOManagerTestPeer::LockQueue();
  // Runs on a helper thread because this one holds the queue's mutex: a read that tried to post
  // would block until the bound expires.
  ExpectReturnsWithoutWaiting("reading a missing path", [&] {
    EXPECT_FALSE(io->ReadImage(folder + "/missing", QSize(0, 0), 0));
    EXPECT_FALSE(io->ReadImage(folder + "/missing/below", QSize(10, 10), 0));
    EXPECT_FALSE(io->ReadImage("", QSize(0, 0), 0));
  });
}

TEST(DocumentImageIOManagerTest, UndecodableFilesReadEmpty) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string folder = TempFolder("io");
  // New random bytes in each run, so that the decoder's refusal does not hang on one pattern.
  std::string noise(4096, '\0');
  for (char& c : noise)
    c = static_cast<char>(QRandomGenerator::global()->bounded(256));
  WriteFile(folder + "/noise", noise);
  EXPECT_FALSE(io->ReadImage(folder + "/noise", QSize(0, 0), 0));
  EXPECT_FALSE(io->ReadImage(folder + "/noise", QSize(20, 20), 0));

  const auto jpeg = JpegBytes(Picture(200, 150));
  WriteFile(folder + "/cut", jpeg->substr(0, jpeg->size() / 2));
  auto cut = io->ReadImage(folder + "/cut", QSize(100, 60), 0);
  // Both outcomes are accepted: a decoder may give up on half a JPEG or return what it could make
  // out. If there is a picture, it must have the size asked for.
  if (cut) {
    EXPECT_EQ(cut->GetSize(), QSize(100, 60));
  }
  EXPECT_FALSE(io->ReadImage(folder, QSize(0, 0), 0)) << "a folder is no image";
}

TEST(DocumentImageIOManagerTest, StopCarriesOutWhatIsQueuedThenRefuses) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string folder = TempFolder("io");
  const QImage picture = Picture(64, 48);
  const auto bytes = JpegBytes(picture);
  const std::string readable = folder + "/readable";
  // Waited for, so the file exists before the reads below are queued.
  io->WriteImage(ImageOf(picture), readable, true, bytes);

  std::vector<std::shared_ptr<DocumentImageIOManager::Token>> writes;
  std::vector<std::shared_ptr<DocumentImageIOManager::Token>> reads;
  // Six writes and two reads are more than four workers can take at once, so Stop meets tasks that
  // have not begun.
  for (int i = 0; i < 6; ++i) {
    writes.push_back(io->PostTask(DocumentImageIOManager::kWrite, ImageOf(picture),
                                  folder + "/queued" + std::to_string(i), QSize(0, 0), 0, bytes,
                                  false));
  }
  for (int i = 0; i < 2; ++i) {
    reads.push_back(io->PostTask(DocumentImageIOManager::kRead, nullptr, readable, QSize(32, 24), 0,
                                 nullptr, false));
  }
  io->Stop();
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(writes[i]);
    // Stop returns only when the queue is worked off, so no further wait is needed before looking
    // at tokens and files.
    EXPECT_TRUE(writes[i]->done());
    EXPECT_EQ(ReadAll(folder + "/queued" + std::to_string(i)), *bytes);
  }
  for (const auto& read : reads) {
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->done());
    ASSERT_TRUE(read->result());
    EXPECT_EQ(read->result()->GetSize(), QSize(32, 24));
  }

  // After Stop there is no token at all, so a caller must check for null before it asks whether
  // the task is done.
  EXPECT_FALSE(io->PostTask(DocumentImageIOManager::kRead, nullptr, readable, QSize(0, 0), 0,
                            nullptr, false));
  const std::string after = folder + "/after-stop";
  // No worker is left to finish a task, so a waited call that still queued one would hang.
  // WriteImage keeps returning true here as well.
  ExpectReturnsWithoutWaiting("reading and writing after Stop", [&] {
    EXPECT_FALSE(io->ReadImage(readable, QSize(0, 0), 0));
    EXPECT_TRUE(io->WriteImage(ImageOf(picture), after, true, bytes));
    EXPECT_TRUE(io->WriteImage(ImageOf(picture), after, false, nullptr));
  });
  EXPECT_FALSE(Exists(after));
}

// A file size limit makes writes fail part-way (EFBIG), as a full disk would.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so it reaches the worker threads that do the writing.
  // The signal is ignored first, because by default SIGXFSZ kills the process at the first write
  // beyond the limit.
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal handler; the other way round, a write in between could
    // still raise a deadly SIGXFSZ.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(DocumentImageIOManagerTest, AWriteCutShortLeavesNoFile) {
  AtExitManager exit_manager;
  DocumentImageIOManager* io = DocumentImageIOManager::Instance();
  const std::string folder = TempFolder("io");
  // Noise hardly compresses, which keeps the encoded file well above the limit.
  const QImage picture = storage_test::Noise(200, 150);
  const auto jpeg = JpegBytes(picture);
  // At more than twice the 4096 bytes allowed below, the write is sure to start and then break
  // off.
  ASSERT_GT(jpeg->size(), 8192u);
  struct Row {
    const char* name;
    std::shared_ptr<std::string> bytes;
  };
  const Row rows[] = {{"jpeg", jpeg}, {"png", nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder + "/" + row.name;
    // An older, whole copy of the file is truncated by the write and must go too.
    WriteFile(path, "old");
    vell_test::ScopedLogCapture log;
    {
      // The block ends the limit as soon as the waited write is back, before the checks run.
      FileSizeLimit limit(4096);
      EXPECT_TRUE(io->WriteImage(ImageOf(picture), path, true, row.bytes));
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(log.Count("failed to write document to " + path), 1u);
    // The state says the write is over, not that it succeeded. The read that follows therefore
    // goes to the disk and finds no file.
    EXPECT_EQ(DocumentImageIOManagerTestPeer::PathState(path), DocumentImageIOManager::kWritten);
    EXPECT_FALSE(io->ReadImage(path, QSize(0, 0), 0));
  }
}

}  // namespace
}  // namespace vell
