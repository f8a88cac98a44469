// The classroom model beside direct library calls on the same bytes, all groups in one run:
//   1. document intake (decode, register, disk write, main-thread delivery) against
//      tjDecompress2 plus a plain file write, one batch and four batches on four threads, and
//      a 48-desk capture from the simulator through the facade (in a child process);
//   2. the memory cache holding its limit while a view pages through the 48 pages;
//   3. a page scaled to tile size by the zoom workers against QImage::scaled, and a tile load
//      from the disk cache against a QImageReader with the same scaled size;
//   4. per-seat crops: the cut of 48 folder seats per picked frame, and the target frame rate
//      after a minute at 10 frames a second.
// Groups 1 and 3 alternate model and baseline for five rounds and print medians. Prints,
// asserts nothing.
//
//   cd <work folder> && <build>/benchmarks/model_benchmark
//
// The fixture (48 camera-size JPEG pages of about 3 MB, made from a deterministic page with
// strokes and noise) is written on the first run to ./model_benchmark_data/fixture and reused;
// the disk cache and the baseline's files go to ./model_benchmark_data/cache.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QThread>

#include <sys/resource.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_base/DocumentData.h"
#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "support/child_process_util.h"
#include "support/classroom_fixture.h"
#include "support/item_layout_manager_peer.h"
#include "support/test_isolation.h"
#include "view/base/document/document.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/document_data_center.h"
#include "view/base/document/document_image.h"
#include "view/base/document/document_image_io_manager.h"
#include "view/base/document/document_image_process_manager.h"
#include "view/base/document/document_local_storage.h"
#include "view/base/document/document_resource_manager.h"
#include "view/base/document/document_storage_manager.h"
#include "view/base/document/image_codec_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/base/request_manager.h"

namespace vell {

// Reads the memory cache's accounting as the trimming thread sees it.
class DocumentCacheManagerTestPeer {
 public:
  static int64_t MemoryInUse(DocumentCacheManager* cache) {
    // The cache's own mutex is taken for the read, so the number is a consistent one while loaders
    // and the trimmer run. It is not recursive: a caller already holding it would deadlock.
    std::lock_guard<std::mutex> lock(cache->cache_mutex_);
    return cache->memory_in_use_;
  }
};

}  // namespace vell

namespace {

using Clock = std::chrono::steady_clock;

// Also the divisor of the per-page figures, and split evenly by the thread counts used here: 48
// pages over 4 threads is 12 each. The pause arithmetic of group 3 divides these as integers, so a
// count that 4 does not divide would make it inexact.
constexpr int kPages = 48;
// One decoded page is 3264 x 2448 x 4 = 31,961,088 bytes, or 7803 memory pages of 4096 bytes. A
// fixture found on disk is reused whatever its size, so after a change here the fixture folder has
// to be emptied; the decode-only rows abort on a page of another size.
constexpr int kPageWidth = 3264;
constexpr int kPageHeight = 2448;
constexpr int kRounds = 5;
constexpr int kThreads = 4;
// The noise search settles on the smallest amplitude whose page reaches this size, so page 0 comes
// out at or a little above it.
constexpr size_t kTargetPageBytes = 3000000;
const QSize kTileSize(240, 340);
const QSize kPreviewSize(1240, 1754);

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy because the callers print their rounds in running order after asking for the
// median. With an even count the upper of the two middle values is returned: index 2 of 5 rounds,
// index 25 of 50 cuts. An empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The second field of statm is the resident size in memory pages, hence the multiplication. If the
// file can't be read the result is 0.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0;
  int64_t resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Minor page faults of the whole process so far (fresh memory being touched).
int64_t MinorFaults() {
  // The counter only grows and covers the threads already joined too, so callers take a difference
  // around a round and get the faults of the worker threads with it.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double MiB(int64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Runs the main thread's events until `done` holds (a hang guard ends the run past `limit`).
void PumpUntil(const char* what,
               const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  // The condition is tested before the clock, so one that already holds returns without running an
  // event, and one that comes true in the last pass still counts.
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) {
      std::fprintf(stderr, "hang guard: %s did not happen\n", what);
      // Leaves without destructors or exit handlers, since worker threads may still be running and
      // stuck; a normal exit could wait for them for ever.
      std::_Exit(3);
    }
    // Returns at once when no event is pending, so this loop spins rather than sleeps. That costs
    // a core but keeps the wake-up delay out of the timings that end here.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
}

// Each thread gets its own copy of the callable and its index from 0 to count - 1. The join before
// returning is what lets callers capture their locals by reference.
void RunOnThreads(int count, const std::function<void(int)>& work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t)
    threads.emplace_back(work, t);
  for (std::thread& thread : threads)
    thread.join();
}

// Numbers start at 1 and are padded to two digits: index 0 gives desk-01 and index 47 gives
// desk-48. Intake, capture and layout all build their ids here, so the names agree between the
// groups.
std::string DeskId(int index) {
  char id[24];
  std::snprintf(id, sizeof id, "desk-%02d", index + 1);
  return id;
}

// ---------------------------------------------------------------------------------------------
// Fixture

uint32_t NextRandom(uint32_t* state) {
  // A xorshift step. A state of zero would stay zero for ever, so the seed must not be zero. The
  // result depends on the number of calls made before, which ties the drawing order in
  // MakePagePixels to the picture it yields.
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

// A sheet of paper on a dark desk, lines of handwriting-like strokes, a few pen curves and
// per-pixel noise of the given amplitude, as 32-bit BGRX rows. Deterministic per `seed`.
std::vector<uint8_t> MakePagePixels(int seed, int noise) {
  // Widened to size_t before multiplying, as are the row offsets below, so the byte arithmetic is
  // not done in int.
  std::vector<uint8_t> pixels(static_cast<size_t>(kPageWidth) * kPageHeight * 4);
  // Each seed starts its own sequence, and none of the seeds 0 to 47 gives the zero state the
  // generator can't leave; seed 0, for one, starts from 0x9e3779b8.
  uint32_t state = 0x9e3779b9u ^ static_cast<uint32_t>(seed * 7919 + 1);
  // The sheet's corner shifts a little from page to page: left runs from 180 to 240 and top from
  // 120 to 152. Seed 10 gives left 180 + 3 * 10 = 210 and top 120 + 0 = 120.
  const int left = 180 + seed % 7 * 10;
  const int top = 120 + seed % 5 * 8;
  const int right = kPageWidth - 160;
  const int bottom = kPageHeight - 110;
  for (int y = 0; y < kPageHeight; ++y) {
    uint8_t* row = pixels.data() + static_cast<size_t>(y) * kPageWidth * 4;
    for (int x = 0; x < kPageWidth; ++x) {
      const bool paper = x >= left && x < right && y >= top && y < bottom;
      // Integer division makes slow steps of shade: the paper falls from 235 near its top left
      // corner to 209 at the bottom right, as (3103 + 2337) / 200 is 27. The desk stays between 52
      // and 60.
      int base = paper ? 236 - (x + y) / 200 : 52 + (x / 97 + y / 61) % 9;
      if (paper && (y - top) % 96 == 0)
        base = 180;  // ruled lines
      // The remainder is cast to int before the subtraction, which would otherwise wrap as
      // unsigned. An amplitude of 16 takes the remainder by 33, giving 0 to 32 and so a grain of
      // -16 to 16. One number is drawn for every pixel, on paper or not, so the words drawn later
      // start from the same state whatever the amplitude.
      const int grain = static_cast<int>(NextRandom(&state) % (2 * noise + 1)) - noise;
      const int value = std::clamp(base + grain, 0, 255);
      // Blue is lowered and red raised around the same value for a slightly warm tint. The clamps
      // matter, since a grain on bright paper can pass 255 and would wrap in the cast.
      row[4 * x] = static_cast<uint8_t>(std::clamp(value - 6, 0, 255));
      row[4 * x + 1] = static_cast<uint8_t>(value);
      row[4 * x + 2] = static_cast<uint8_t>(std::clamp(value + 4, 0, 255));
      row[4 * x + 3] = 255;
    }
  }
  // Draws a filled disc, clipped to the image, so callers may pass centres near or beyond an edge.
  // The shade has 40 added for blue and must stay at or below 215 to fit a byte; the callers use
  // 30 and 20.
  auto dot = [&](int cx, int cy, int radius, uint8_t shade) {
    for (int y = std::max(cy - radius, 0); y <= std::min(cy + radius, kPageHeight - 1); ++y) {
      for (int x = std::max(cx - radius, 0); x <= std::min(cx + radius, kPageWidth - 1); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
          continue;
        uint8_t* pixel = pixels.data() + (static_cast<size_t>(y) * kPageWidth + x) * 4;
        pixel[0] = static_cast<uint8_t>(shade + 40);
        pixel[1] = shade;
        pixel[2] = shade;
      }
    }
  };
  // Words: short strokes along the ruled lines.
  for (int line = top + 80; line < bottom - 40; line += 96) {
    int x = left + 90;
    while (x < right - 200) {
      // A word is 60 to 279 pixels long and is followed by a gap of 40. The last word may start
      // just short of right - 200 and so run past the paper's edge onto the desk, which the
      // drawing allows.
      const int word = 60 + static_cast<int>(NextRandom(&state) % 220);
      for (int i = 0; i < word; i += 2) {
        const double phase = (x + i) * 0.11 + seed;
        // The stroke waves 18 pixels either side of line - 24. For the first line that is top + 38
        // to top + 74, which lies between the ruled lines at top and top + 96 even with the disc's
        // radius of 3 added.
        dot(x + i, line - 24 + static_cast<int>(18 * std::sin(phase)), 3, 30);
      }
      x += word + 40;
    }
  }
  // Pen curves across the page.
  for (int curve = 0; curve < 6; ++curve) {
    // Six curves 330 pixels apart, swinging 120 either way. The lowest centre is top + 1950, so at
    // most 2102 + 120 = 2222, still above the paper's bottom at 2338.
    const int cy = top + 300 + curve * 330;
    for (int x = left; x < right; x += 2)
      dot(x, cy + static_cast<int>(120 * std::sin(x * 0.004 + curve + seed)), 4, 20);
  }
  return pixels;
}

std::string EncodeJpeg(const std::vector<uint8_t>& pixels, int quality) {
  tjhandle handle = tjInitCompress();
  // A null buffer with size 0 tells the library to allocate the output itself, which is why it has
  // to go back through tjFree and not free or delete. The bytes are copied into the string before
  // that. A failed compression returns an empty string.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int): the library's type
  std::string bytes;
  if (tjCompress2(handle, pixels.data(), kPageWidth, 0, kPageHeight, TJPF_BGRX, &jpeg, &size,
                  TJSAMP_420, quality, 0) == 0)
    bytes.assign(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(handle);
  return bytes;
}

// A file that is missing or can't be opened reads as an empty string, which LoadOrMakeFixture
// takes as "not there".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close stands first so that it happens even after a short write, and its result counts
  // because buffered bytes may only reach the file, or fail to, at that point.
  return std::fclose(file) == 0 && written;
}

// The 48 pages, read from `folder` or made there first. The noise amplitude is searched once
// (on page 0) so that a page comes to about 3 MB.
std::vector<std::string> LoadOrMakeFixture(const std::string& folder) {
  QDir().mkpath(QString::fromStdString(folder));
  std::vector<std::string> pages;
  for (int i = 0; i < kPages; ++i) {
    // Reading stops at the first gap, and an incomplete set is thrown away below and made anew as
    // a whole, so pages of different noise amplitudes are not mixed after an interrupted first
    // run.
    std::string bytes = ReadFile(folder + "/page-" + std::to_string(i) + ".jpg");
    if (bytes.empty())
      break;
    pages.push_back(std::move(bytes));
  }
  if (pages.size() == kPages)
    return pages;
  pages.clear();
  constexpr int kQuality = 90;
  // A binary search over amplitudes 1 to 60, resting on the size growing with the noise. Six
  // halvings (60, 30, 15, 8, 4, 2, 1) narrow it to one value, and the seventh step assigns that
  // value to the noise, which is set before each narrowing. If even 60 stays too small, the result
  // is 60.
  int low = 1;
  int high = 60;
  int noise = 16;
  for (int step = 0; step < 7; ++step) {
    noise = (low + high) / 2;
    const size_t size = EncodeJpeg(MakePagePixels(0, noise), kQuality).size();
    if (size < kTargetPageBytes)
      low = noise + 1;
    else
      high = noise;
  }
  std::printf("fixture: making %d pages of %d x %d (noise %d, quality %d) in %s\n", kPages,
              kPageWidth, kPageHeight, noise, kQuality, folder.c_str());
  for (int i = 0; i < kPages; ++i) {
    std::string bytes = EncodeJpeg(MakePagePixels(i, noise), kQuality);
    // The files serve later runs only; this run goes on with the bytes held in memory.
    WriteFile(folder + "/page-" + std::to_string(i) + ".jpg", bytes);
    pages.push_back(std::move(bytes));
  }
  return pages;
}

// ---------------------------------------------------------------------------------------------
// Group 1: intake

// The intake's pages as the facade hands them over: one record per desk, one JPEG page each.
std::vector<vell_app::Documents> MakeBatches(const std::vector<std::string>& pages,
                                             int batches,
                                             int round) {
  std::vector<vell_app::Documents> result(static_cast<size_t>(batches));
  for (int i = 0; i < kPages; ++i) {
    auto record = std::make_shared<vell_app::DocumentData>();
    record->item_id = DeskId(i);
    // The round is part of the task and capture ids, so the same desks sent again come as new
    // captures: round number 10 gives T-desk-01-10 under bench10.
    record->task_id = "T-" + record->item_id + "-" + std::to_string(round);
    record->capture_id = "bench" + std::to_string(round);
    pilot::SDocumentPage page;
    // The JPEG bytes are copied into the record here, before the caller starts its clock, so the
    // copy is not charged to the intake.
    page.image_data = pages[static_cast<size_t>(i)];
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.pixel_format = 4;
    page.page_id = "0";
    record->pages.push_back(std::move(page));
    // Consecutive pages share a batch. With 4 batches, page 11 goes to 44 / 48 = 0 and page 12 to
    // 48 / 48 = 1, so each batch gets 12.
    result[static_cast<size_t>(i * batches / kPages)].push_back(std::move(record));
  }
  return result;
}

// Receives ReceivedDocument on the main thread, queued, as the model's own receivers do.
class DocumentReceiver {
 public:
  // The context object belongs to the thread that builds the receiver, so a signal sent from an
  // intake thread is queued and handled there. The list is therefore touched by one thread only
  // and needs no lock, but it fills only while that thread runs its events.
  DocumentReceiver() {
    QObject::connect(vell::DocumentDataCenter::Instance(),
                     &vell::DocumentDataCenter::ReceivedDocument, &context_,
                     [this](std::shared_ptr<vell::Document> document) {
                       documents_.push_back(std::move(document));
                     });
  }
  std::vector<std::shared_ptr<vell::Document>>& documents() { return documents_; }

 private:
  QObject context_;
  std::vector<std::shared_ptr<vell::Document>> documents_;
};

// Empties the disk cache's item folders (between rounds; outside the timing).
void EmptyCacheFolders(const std::string& root) {
  // The baseline's folder sits under the same root, so both sides write to the same file system,
  // and it is spared here: the baseline overwrites its files round after round. Plain files
  // directly in the root are left too.
  QDir dir(QString::fromStdString(root));
  for (const QString& folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (folder != "baseline")
      QDir(dir.filePath(folder)).removeRecursively();
  }
}

// ms per page for the 48 pages through OnNewDocument in `batches` batches on as many threads,
// until the last document has reached the main thread.
double IntakeRound(const std::vector<std::string>& pages,
                   int batches,
                   int round,
                   DocumentReceiver* receiver) {
  // Built before the clock starts and kept until the threads are joined, as they work on its
  // elements by reference, each on its own.
  std::vector<vell_app::Documents> input = MakeBatches(pages, batches, round);
  receiver->documents().clear();
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int b = 0; b < batches; ++b) {
    // The batch number is captured by value, since the loop changes it while the threads are
    // starting.
    threads.emplace_back([&input, b] {
      vell::DocumentDataCenter::Instance()->OnNewDocument(input[static_cast<size_t>(b)]);
    });
  }
  // The events must be run while the threads work and before the join, because delivery to the
  // receiver is part of what is timed. The clock stops at the last delivery, so the threads' own
  // winding down is not counted.
  PumpUntil("the intake's documents", [&] { return receiver->documents().size() >= kPages; });
  const double ms = MsSince(start);
  for (std::thread& thread : threads)
    thread.join();
  // Wall time over all pages, not time per thread: 48 pages in 480 ms is 10 ms a page whether one
  // thread or four did the work.
  return ms / kPages;
}

// The same pages decoded by TurboJPEG to 32-bit BGRX and written as they are to files in the
// cache folder, on `threads` threads.
double BaselineRound(const std::vector<std::string>& pages,
                     int threads,
                     const std::string& folder) {
  QDir().mkpath(QString::fromStdString(folder));
  const auto start = Clock::now();
  RunOnThreads(threads, [&](int t) {
    // One handle for each thread, since a TurboJPEG handle must not be used by two threads at
    // once. It is reused for all pages of that thread.
    tjhandle handle = tjInitDecompress();
    // Pages are dealt out in strides: with 4 threads, thread 1 takes pages 1, 5, 9 and so on up to
    // 45.
    for (int i = t; i < kPages; i += threads) {
      const std::string& bytes = pages[static_cast<size_t>(i)];
      const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
      int width = 0;
      int height = 0;
      int subsampling = 0;
      int colours = 0;
      if (tjDecompressHeader3(handle, data, bytes.size(), &width, &height, &subsampling,
                              &colours) != 0)
        std::abort();
      // A plain new[] leaves the memory unset, where make_unique would first fill 32 MB with zeros
      // and add that to the baseline. A new buffer for each page keeps the cost of touching fresh
      // memory in the figure, as the model also makes an image for each page.
      std::unique_ptr<unsigned char[]> pixels(
          new unsigned char[static_cast<size_t>(width) * height * 4]);
      if (tjDecompress2(handle, data, bytes.size(), pixels.get(), width, 0, height, TJPF_BGRX, 0) !=
          0)
        std::abort();
      WriteFile(folder + "/page-" + std::to_string(i), bytes);
    }
    tjDestroy(handle);
  });
  return MsSince(start) / kPages;
}

struct IntakeResult {
  // Documents of the final round with four batches. Their files are still in the disk cache, as
  // folders are emptied only before a round, and groups 2 and 3 load from them.
  std::vector<std::shared_ptr<vell::Document>> last_documents;
};

IntakeResult RunIntakeGroup(const std::vector<std::string>& pages, const std::string& root) {
  std::printf("\n== 1. Document intake: %d pages of %d x %d, %.2f MB on average ==\n", kPages,
              kPageWidth, kPageHeight, [&] {
                double sum = 0;
                for (const std::string& page : pages)
                  sum += static_cast<double>(page.size());
                return sum / kPages / 1e6;
              }());
  std::printf(
      "model: OnNewDocument -> decoded, registered, written (waited), ReceivedDocument "
      "on the main thread\nbaseline: tjDecompress2 to BGRX + a plain write of the same "
      "bytes into the same folder\n");
  DocumentReceiver receiver;
  IntakeResult result;
  const std::string baseline_folder = root + "/baseline";
  std::printf("%-28s %10s %10s %10s %10s %8s %8s %6s\n", "run", "model", "pages/s", "baseline",
              "pages/s", "ratio", "io floor", "goal");
  // The number is both the batches of the model and the threads of the baseline, so the two sides
  // of a row always have the same number of threads handing in work.
  for (int batches : {1, kThreads}) {
    std::vector<double> model;
    std::vector<double> baseline;
    std::vector<double> model_faults;
    std::vector<double> baseline_faults;
    for (int round = 0; round < kRounds; ++round) {
      EmptyCacheFolders(root);
      // Read again before the baseline, so each side's count holds only its own faults. The folder
      // clean-up above stays outside both.
      int64_t faults = MinorFaults();
      // Gives the rounds numbers 10 to 14 for one batch and 40 to 44 for four, so no two rounds of
      // the run share task or capture ids.
      model.push_back(IntakeRound(pages, batches, round + batches * 10, &receiver));
      model_faults.push_back(static_cast<double>(MinorFaults() - faults) / kPages);
      faults = MinorFaults();
      baseline.push_back(BaselineRound(pages, batches, baseline_folder));
      baseline_faults.push_back(static_cast<double>(MinorFaults() - faults) / kPages);
    }
    const double m = Median(model);
    const double b = Median(baseline);
    const char* run = batches == 1 ? "1 batch of 48, 1 thread" : "4 x 12, 4 threads";
    // The ratio is taken between the two medians, not as a median of ratios. The floor column is
    // the 100 ms pause of an input/output worker shared among the workers: four of them give 25 ms
    // a page, which no intake that waits for their writes can beat.
    std::printf("%-28s %8.1fms %10.1f %8.1fms %10.1f %8.2f %6.0fms %6s\n", run, m, 1000 / m, b,
                1000 / b, m / b, 100.0 / vell::DocumentImageIOManager::kWorkerCount, "<=1.3");
    std::printf("  rounds model:");
    for (double v : model)
      std::printf(" %.1f", v);
    std::printf("  baseline:");
    for (double v : baseline)
      std::printf(" %.1f", v);
    std::printf(
        " (ms per page)\n  minor page faults per page: model %.0f, baseline %.0f "
        "(a 32 MB image is %d pages)\n",
        Median(model_faults), Median(baseline_faults),
        static_cast<int>(int64_t{kPageWidth} * kPageHeight * 4 / sysconf(_SC_PAGESIZE)));
  }
  // Where the time goes: the decode alone, the intake's DecodePage (the Qt image reader) beside
  // tjDecompress2, one thread, 12 pages a round.
  constexpr int kDecodes = 12;
  std::vector<double> decode_model, decode_baseline;
  tjhandle handle = tjInitDecompress();
  for (int round = 0; round < kRounds; ++round) {
    double model_ms = 0;
    double baseline_ms = 0;
    for (int i = 0; i < kDecodes; ++i) {
      const std::string& bytes = pages[static_cast<size_t>(i)];
      pilot::SDocumentPage page;
      page.image_data = bytes;
      page.width = kPageWidth;
      page.height = kPageHeight;
      page.pixel_format = 4;
      std::string received;
      auto start = Clock::now();
      // The page and its copy of the bytes were made before the clock started, so only the call
      // itself is measured.
      QImage decoded = vell::DocumentDataCenter::DecodePage(page, "desk-01", "T", &received);
      model_ms += MsSince(start);
      if (decoded.size() != QSize(kPageWidth, kPageHeight))
        std::abort();
      // Frees the model's 32 MB before the baseline allocates its own, so the two never stand side
      // by side. The release falls outside both timings, as does that of the baseline's buffer at
      // the end of the pass.
      decoded = QImage();
      start = Clock::now();
      // Sized from the constants without reading the header, which the size check above has just
      // shown to fit this page.
      std::unique_ptr<unsigned char[]> pixels(
          new unsigned char[static_cast<size_t>(kPageWidth) * kPageHeight * 4]);
      if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                        pixels.get(), kPageWidth, 0, kPageHeight, TJPF_BGRX, 0) != 0)
        std::abort();
      baseline_ms += MsSince(start);
    }
    decode_model.push_back(model_ms / kDecodes);
    decode_baseline.push_back(baseline_ms / kDecodes);
  }
  tjDestroy(handle);
  const double dm = Median(decode_model);
  const double db = Median(decode_baseline);
  std::printf("%-28s %8.1fms %10.1f %8.1fms %10.1f %8.2f %8s %6s\n", "decode only, 1 thread", dm,
              1000 / dm, db, 1000 / db, dm / db, "", "");
  // Taken out of the receiver before it is destroyed on return. Only the baseline's files are then
  // removed; the model's stay for the later groups.
  result.last_documents = std::move(receiver.documents());
  QDir(QString::fromStdString(baseline_folder)).removeRecursively();
  return result;
}

// The capture row, in a child process of its own (one facade per process): 48 desks from the
// simulator with 3 MB pages, timed on the poll threads from sigNewDocument to each
// ReceivedDocument, beside the same bytes' baseline on as many threads.
int RunCapturePart(const std::string& work) {
  vell_test::ClassroomFixture::Options options;
  options.scenario_json = R"({"page_bytes": 3000000})";
  vell_test::ClassroomFixture classroom(options);
  std::string error;
  if (!classroom.Start(&error)) {
    std::fprintf(stderr, "capture: %s\n", error.c_str());
    return 1;
  }
  // A cache folder of its own, so the files that the parent process still needs for its tile loads
  // are not touched.
  const std::string root = work + "/capture-cache";
  vell::DocumentStorageManager::SetRootForTesting(root);
  vell::RequestManager::Instance()->Initialize();
  vell::DocumentResourceManager::Instance()->Initialize();

  // Guards the four containers below. Both slots run directly on whichever poll thread emits, so
  // several may enter at once while the main thread reads the count.
  std::mutex mutex;
  // The time of the last event on each poll thread. Kept by thread because batches on different
  // threads overlap, while one thread works through its batch in order.
  std::map<std::thread::id, Clock::time_point> marks;
  std::vector<double> per_page_ms;
  std::set<std::thread::id> poll_threads;
  std::vector<std::shared_ptr<vell::Document>> documents;
  QObject context;
  // Connected before the intake, so it runs first for every batch.
  QObject::connect(
      classroom.facade(), &vell_app::ZAppInterface::sigNewDocument, &context,
      [&](vell_app::Documents&) {
        std::lock_guard<std::mutex> lock(mutex);
        // Direct connection makes this run on the emitting thread, so the thread id is the poll
        // thread's and the mark is set before the intake's work on that batch begins.
        marks[std::this_thread::get_id()] = Clock::now();
        poll_threads.insert(std::this_thread::get_id());
      },
      Qt::DirectConnection);
  vell::DocumentDataCenter* intake = vell::DocumentDataCenter::Instance();
  QObject::connect(
      intake, &vell::DocumentDataCenter::ReceivedDocument, &context,
      [&](std::shared_ptr<vell::Document> document) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        Clock::time_point& mark = marks[std::this_thread::get_id()];
        const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
        // The next document on this thread is timed from here, not from the start of its batch. A
        // batch arriving at 0 ms with deliveries at 40 and 90 ms gives 40 and 50.
        mark = now;
        // The time is shared evenly among the document's pages, so 60 ms for two pages enters as
        // 30 twice. At least 1, so a document without pages neither divides by zero nor loses its
        // time.
        const size_t count = std::max<size_t>(document->document_datas.size(), 1);
        for (size_t i = 0; i < count; ++i)
          per_page_ms.push_back(ms / static_cast<double>(count));
        documents.push_back(std::move(document));
      },
      Qt::DirectConnection);
  intake->Start();

  std::vector<std::string> desks;
  for (int i = 0; i < kPages; ++i)
    desks.push_back(DeskId(i));
  if (classroom.CaptureDesks(desks).empty()) {
    std::fprintf(stderr, "capture: the service refused the capture\n");
    return 1;
  }
  // The slots need no event loop, so it is enough to look at the count under the lock until every
  // desk has delivered.
  const bool all = vell_test::ClassroomFixture::WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return documents.size() >= kPages;
      },
      120000);
  intake->Stop();
  std::vector<std::string> bytes;
  double total = 0;
  size_t threads = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& document : documents) {
      for (const auto& page : document->document_datas) {
        // Pages without their encoded bytes are left out, as the baseline could not decode them.
        // The bytes are copied, so the baseline does not depend on the documents.
        if (page->image && page->image->GetData())
          bytes.push_back(*page->image->GetData());
      }
    }
    for (double ms : per_page_ms)
      total += ms;
    threads = poll_threads.size();
  }
  // Everything below relies on this check: it takes the first document and the first page's bytes,
  // and divides by the number of pages and of timings, none of which can be zero from here on.
  if (!all || bytes.empty()) {
    std::fprintf(stderr, "capture: %zu documents, %zu pages with bytes\n", documents.size(),
                 bytes.size());
    return 1;
  }
  // The baseline on as many threads as poll threads delivered, over the same bytes.
  const int baseline_threads = static_cast<int>(std::max<size_t>(threads, 1));
  std::vector<double> baseline;
  const std::string folder = work + "/capture-baseline";
  QDir().mkpath(QString::fromStdString(folder));
  for (int round = 0; round < kRounds; ++round) {
    // The wall time is later multiplied by the threads: 960 ms for 48 pages on 2 threads is 960 *
    // 2 / 48 = 40 ms, the time one thread spends on each of its 24 pages.
    const auto start = Clock::now();
    RunOnThreads(baseline_threads, [&](int t) {
      tjhandle handle = tjInitDecompress();
      for (size_t i = static_cast<size_t>(t); i < bytes.size(); i += baseline_threads) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes[i].data());
        int width = 0;
        int height = 0;
        int subsampling = 0;
        int colours = 0;
        if (tjDecompressHeader3(handle, data, bytes[i].size(), &width, &height, &subsampling,
                                &colours) != 0)
          continue;
        std::unique_ptr<unsigned char[]> pixels(
            new unsigned char[static_cast<size_t>(width) * height * 4]);
        tjDecompress2(handle, data, bytes[i].size(), pixels.get(), width, 0, height, TJPF_BGRX, 0);
        WriteFile(folder + "/page-" + std::to_string(i), bytes[i]);
      }
      tjDestroy(handle);
    });
    // Per page as seen on one thread, like the model's figure.
    baseline.push_back(MsSince(start) * baseline_threads / static_cast<double>(bytes.size()));
  }
  QDir(QString::fromStdString(folder)).removeRecursively();
  // Wanted only for the dimensions in the printout; a first document without pages prints 0 x 0.
  // The copy shares its pixels with the original.
  const QImage first = documents.front()->document_datas.empty()
                           ? QImage()
                           : *documents.front()->document_datas.front()->image->image();
  // A mean, because the capture runs once and its pages are the only samples, while the baseline
  // beside it is the median of several rounds.
  const double model = total / static_cast<double>(per_page_ms.size());
  const double b = Median(baseline);
  std::printf("%-28s %8.1fms %10s %8.1fms %10s %8.2f %8s %6s\n", "48-desk capture (sim)", model, "",
              b, "", model / b, "", "none");
  std::printf(
      "  %zu pages of %.2f MB, %d x %d, on %zu poll threads; per page on its poll "
      "thread, sigNewDocument to ReceivedDocument; baseline per page per thread\n",
      bytes.size(), static_cast<double>(bytes.front().size()) / 1e6, first.width(), first.height(),
      threads);
  return 0;
}

int SpawnCapturePart(const std::string& work) {
  // Starts this same program with the arguments that main turns into RunCapturePart. A failure is
  // printed and the caller carries on with the other groups.
  if (!vell_test::RunSelf("model_benchmark", {"capture", work})) {
    std::printf("48-desk capture (sim): failed (see above)\n");
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Group 2: memory cache

void RunCacheGroup(std::vector<std::shared_ptr<vell::Document>> documents) {
  std::printf(
      "\n== 2. Memory cache: each page at %d x %d and %d x %d, the last 8 previews held "
      "==\n",
      kTileSize.width(), kTileSize.height(), kPreviewSize.width(), kPreviewSize.height());
  // Only ids are kept, so the cache has to load from disk. The caller moves the documents in, and
  // clearing them below drops the references held by this program before the first memory reading
  // is taken.
  std::vector<std::pair<std::string, std::string>> ids;  // item id, document id
  for (const auto& document : documents) {
    for (const auto& page : document->document_datas)
      ids.emplace_back(page->GetItemId(), page->GetDocumentId());
  }
  documents.clear();  // the intake's documents released
  vell::DocumentCacheManager* cache = vell::DocumentCacheManager::Instance();
  const int64_t limit = cache->memory_limit();
  // Written on the loader threads and read on the main thread, hence atomic.
  std::atomic<int> loaded{0};
  std::atomic<int64_t> last_load_ns{0};
  QObject context;
  // On the loader, as it publishes the entry.
  QObject::connect(
      cache, &vell::DocumentCacheManager::DocumentCacheUpdated, &context,
      [&](std::shared_ptr<vell::DocumentCache>, vell::DocumentCacheManager::Flag, double) {
        // Stored before the count is raised. Once the main thread sees the full count, the times
        // of all those loads have been stored, and the value read after the wait is not an old
        // one.
        last_load_ns = Clock::now().time_since_epoch().count();
        ++loaded;
      },
      Qt::DirectConnection);

  // Taken after the documents were let go, so the growth printed later is measured from the state
  // in which paging starts. It covers the whole process, not just what the cache accounts for.
  const int64_t rss_start = ResidentBytes();
  const auto start = Clock::now();
  int64_t peak_use = 0;
  int64_t peak_rss = rss_start;
  double above_ms = 0;
  auto last_sample = start;
  int next_print = 0;
  std::printf("%6s %12s %12s %12s\n", "t (s)", "in use MiB", "limit MiB", "RSS MiB");
  auto sample = [&] {
    const auto now = Clock::now();
    const int64_t use = vell::DocumentCacheManagerTestPeer::MemoryInUse(cache);
    const int64_t rss = ResidentBytes();
    peak_use = std::max(peak_use, use);
    peak_rss = std::max(peak_rss, rss);
    // The whole stretch since the previous sample counts when the use is at or above the limit
    // now. Samples at 0, 7, 14 and 21 ms, with the middle two above, add 7 + 7 = 14 ms. This needs
    // the sample time to be moved on at every call, above or not.
    if (use >= limit)
      above_ms += std::chrono::duration<double, std::milli>(now - last_sample).count();
    last_sample = now;
    const double t = std::chrono::duration<double>(now - start).count();
    // At most one row is printed per sample and it carries the planned second, not the exact time.
    // After a gap up to 3.2 s the rows for 1, 2 and 3 follow on successive samples.
    if (t >= next_print) {
      std::printf("%6d %12.1f %12.1f %12.1f\n", next_print, MiB(use), MiB(limit), MiB(rss));
      ++next_print;
    }
    return use;
  };
  auto pump = [&] {
    // Events first, then a sample, then a short sleep, so use and resident size are read every few
    // milliseconds while the loaders have the processor.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };

  // A view paging through the documents: the tile and the preview of each, drawn once the
  // preview has come; it keeps the last 8 previews.
  std::deque<std::shared_ptr<vell::DocumentCache>> previews;
  int requested = 0;
  for (const auto& [item_id, document_id] : ids) {
    auto tile = cache->GetDocumentCache(item_id, document_id, kTileSize,
                                        vell::DocumentCacheManager::kDocumentView, 0);
    auto preview = cache->GetDocumentCache(item_id, document_id, kPreviewSize,
                                           vell::DocumentCacheManager::kDocumentView, 0);
    // Only entries really handed out are counted, since the wait below expects one update for each
    // of them; a null counted here would keep that wait from ending.
    requested += (tile ? 1 : 0) + (preview ? 1 : 0);
    if (!preview)
      continue;
    previews.push_back(preview);
    // The tile is dropped at the end of each pass, so the view pins nothing but these. At 4 bytes
    // a pixel one preview is 8.3 MiB, so the eight hold about 66 MiB the cache can't give back
    // while they are in use.
    if (previews.size() > 8)
      previews.pop_front();
    // A preview that doesn't come in 20 s is passed over and paging goes on; only the wait after
    // the loop ends the run when loads are still missing.
    const auto guard = Clock::now() + std::chrono::seconds(20);
    while (!preview->IsReady() && Clock::now() < guard)
      pump();
  }
  // Sampling goes on inside the condition, so a peak or time above the limit during the last loads
  // is not lost.
  PumpUntil("the last loads", [&] {
    sample();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return loaded.load() >= requested;
  });
  // Turned back with the same clock duration it was stored in, so the round trip is exact whatever
  // unit the clock counts in.
  const Clock::time_point last_load{Clock::duration(last_load_ns.load())};
  // Until back within the limit, and at least 3 s more (bounded at 20 s).
  double back_ms = -1;
  const auto end_guard = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end_guard) {
    const int64_t use = sample();
    // Set once, at the first sample below the limit; -1 stands for "not yet" and is printed as
    // more than 20 s. Falling below after 400 ms records 400, and the loop still runs on to 3 s.
    // If the use is already below, the figure is close to 0.
    if (back_ms < 0 && use < limit)
      back_ms = std::max(
          0.0, std::chrono::duration<double, std::milli>(Clock::now() - last_load).count());
    if (back_ms >= 0 && Clock::now() - last_load > std::chrono::seconds(3))
      break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("loads: %d (%d requested), loading took %.2f s\n", loaded.load(), requested,
              std::chrono::duration<double>(last_load - start).count());
  std::printf("%-40s %10.1f MiB\n", "peak in use", MiB(peak_use));
  std::printf("%-40s %10.1f MiB   goal <= %.1f MiB (1.25 x limit)\n", "peak resident growth",
              MiB(peak_rss - rss_start), 1.25 * MiB(limit));
  std::printf("%-40s %10.2f s\n", "time at or above the limit", above_ms / 1000);
  if (back_ms >= 0)
    std::printf("%-40s %10.2f s     goal <= 2 s\n", "last load -> back within the limit",
                back_ms / 1000);
  else
    std::printf("%-40s %10s       goal <= 2 s\n", "last load -> back within the limit", "> 20 s");
}

// ---------------------------------------------------------------------------------------------
// Group 3: scaling and tile loads

class ZoomWaiter : public vell::DocumentImageProcessManager::Observer {
 public:
  void OnImageProcessed(std::shared_ptr<vell::DocumentImage> result,
                        const QSize&,
                        std::shared_ptr<vell::DocumentImageProcessManager::Token>,
                        vell::DocumentImage::Flag,
                        double,
                        const QSize&) override {
    // Results arrive from the zoom workers, several possibly at once. A null result or one of
    // another size wakes the waiter but is not counted, so a failed task ends in the hang guard
    // rather than in a good-looking figure.
    std::lock_guard<std::mutex> lock(mutex_);
    if (result && result->GetSize() == kTileSize)
      ++done_;
    condition_.notify_all();
  }
  void WaitFor(int count) {
    // The count is the total since the last Reset, not a number of further results, so a series
    // passes 1, 2, 3 and so on. The predicate also covers a result that came before the wait
    // began.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!condition_.wait_for(lock, std::chrono::seconds(60), [&] { return done_ >= count; })) {
      std::fprintf(stderr, "hang guard: the zoom workers did not finish\n");
      std::_Exit(3);
    }
  }
  void Reset() {
    // Must be called only when no posted task is still open, or a late result would be counted for
    // the next series.
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  int done_ = 0;
};

void PrintScalingRow(const char* what,
                     double model,
                     double pause,
                     double baseline,
                     const char* goal) {
  // The pause is taken off for the ratio only; the model column keeps the full time. With a model
  // of 5.29 ms, pauses of 2.29 and a baseline of 3.00 the ratio is 1.00.
  std::printf("%-44s %8.2fms %8.2fms %8.2fms %8.2f %7s\n", what, model, pause, baseline,
              (model - pause) / baseline, goal);
}

// One task at a time, each posted once every worker is past its pause, so the figure is the
// task's own time from post to result; the pauses are printed apart.
template <typename Task>
double TimedOneAtATime(int count, std::chrono::milliseconds settle, const Task& task) {
  double total = 0;
  for (int i = 0; i < count; ++i) {
    // Slept before the clock starts, so the worker's pause after the previous task is over and not
    // measured. Zero means no wait at all.
    std::this_thread::sleep_for(settle);
    const auto start = Clock::now();
    task(i);
    total += MsSince(start);
  }
  // A mean over the series; the callers then take the median of these over the rounds. The count
  // must not be 0.
  return total / count;
}

void RunScalingGroup(const std::vector<std::string>& pages,
                     const std::vector<std::pair<std::string, std::string>>& files) {
  std::printf("\n== 3. Scaling a page to %d x %d (smooth) ==\n", kTileSize.width(),
              kTileSize.height());
  // Four decoded pages, as the intake holds them.
  std::vector<std::shared_ptr<vell::DocumentImage>> images;
  for (int i = 0; i < kThreads; ++i) {
    QImage decoded =
        QImage::fromData(reinterpret_cast<const uchar*>(pages[static_cast<size_t>(i)].data()),
                         static_cast<int>(pages[static_cast<size_t>(i)].size()));
    images.push_back(std::make_shared<vell::DocumentImage>(new QImage(std::move(decoded)),
                                                           QSize(kPageWidth, kPageHeight)));
  }
  // Scaling this up costs next to nothing, so a series with it shows what queueing, waking and
  // notifying take on their own.
  auto small =
      std::make_shared<vell::DocumentImage>(images.front()->image()->scaled(16, 16), QSize(16, 16));
  vell::DocumentImageProcessManager* zoom = vell::DocumentImageProcessManager::Instance();
  ZoomWaiter waiter;
  // The observer is a local object and is registered by address, so it has to be removed before
  // this function returns.
  zoom->AddObserver(&waiter);
  constexpr int kSingleTasks = 12;
  constexpr auto kZoomSettle = std::chrono::milliseconds(12);  // past the 10 ms pause
  auto scale = [&](const std::shared_ptr<vell::DocumentImage>& image) {
    // The aspect ratio is given up so that the result is exactly the tile size, as the waiter
    // demands of the workers' results. The size check also makes use of the image.
    QImage tile =
        image->image()->scaled(kTileSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (tile.size() != kTileSize)
      std::abort();
  };
  auto post_and_wait = [&](const std::shared_ptr<vell::DocumentImage>& image, int done) {
    zoom->PostTask(image, kTileSize, vell::DocumentImage::kSmooth, 0, nullptr);
    waiter.WaitFor(done);
  };
  std::vector<double> zoom_single, scaled_single, handover, handover_scaled, zoom_parallel,
      scaled_parallel;
  for (int round = 0; round < kRounds; ++round) {
    waiter.Reset();
    // The four sources take turns, so the 12 tasks use each three times and no task scales the
    // same image as the one before.
    zoom_single.push_back(TimedOneAtATime(kSingleTasks, kZoomSettle, [&](int i) {
      post_and_wait(images[static_cast<size_t>(i % kThreads)], i + 1);
    }));
    // Given the same sleep before each task as the workers, so both sides start from an equally
    // idle processor.
    scaled_single.push_back(TimedOneAtATime(kSingleTasks, kZoomSettle, [&](int i) {
      scale(images[static_cast<size_t>(i % kThreads)]);
    }));
    // The hand-over alone: a 16 x 16 source.
    waiter.Reset();
    handover.push_back(
        TimedOneAtATime(kSingleTasks, kZoomSettle, [&](int i) { post_and_wait(small, i + 1); }));
    handover_scaled.push_back(
        TimedOneAtATime(kSingleTasks, kZoomSettle, [&](int) { scale(small); }));
    // 48 at once on the four workers, beside four threads of QImage::scaled.
    std::this_thread::sleep_for(kZoomSettle);
    waiter.Reset();
    auto start = Clock::now();
    for (int i = 0; i < kPages; ++i)
      zoom->PostTask(images[static_cast<size_t>(i % kThreads)], kTileSize,
                     vell::DocumentImage::kSmooth, 0, nullptr);
    waiter.WaitFor(kPages);
    zoom_parallel.push_back(MsSince(start) / kPages);
    start = Clock::now();
    // Since i moves in steps of 4 from t, i % 4 is always t: each thread scales its own image 12
    // times, and no source is shared between the threads.
    RunOnThreads(kThreads, [&](int t) {
      for (int i = t; i < kPages; i += kThreads)
        scale(images[static_cast<size_t>(i % kThreads)]);
    });
    scaled_parallel.push_back(MsSince(start) / kPages);
  }
  // Every series was waited for in full, so no result is on its way when the waiter goes.
  zoom->RemoveObserver(&waiter);
  images.clear();

  // Tile loads from the disk cache's files of the intake's last round.
  std::vector<double> load_single, reader_single, io_single;
  int failed = 0;
  constexpr int kIoReads = 12;
  constexpr auto kIoSettle = std::chrono::milliseconds(105);  // past the 100 ms pause
  const int file_count = static_cast<int>(files.size());
  // Without files the loop is skipped, as dividing by and taking remainders of a zero count would
  // fail; the medians of the load rows are then 0.
  for (int round = 0; round < kRounds && file_count > 0; ++round) {
    load_single.push_back(TimedOneAtATime(file_count, std::chrono::milliseconds(0), [&](int i) {
      auto tile =
          vell::DocumentImage::LoadFromFile(files[static_cast<size_t>(i)].first, kTileSize, 0);
      // Adds 1 for a missing tile or one of the wrong size. The null test stands first, so the
      // size is asked only of a tile that exists.
      failed += !tile || tile->GetSize() != kTileSize;
    }));
    reader_single.push_back(TimedOneAtATime(file_count, std::chrono::milliseconds(0), [&](int i) {
      QImageReader reader(QString::fromStdString(files[static_cast<size_t>(i)].first));
      // Set before the read so that the JPEG reader can scale while decoding instead of producing
      // the full page first.
      reader.setScaledSize(kTileSize);
      QImage tile = reader.read();
      failed += tile.size() != kTileSize;
    }));
    // Through the input/output workers, as the memory cache's loaders read.
    io_single.push_back(TimedOneAtATime(kIoReads, kIoSettle, [&](int i) {
      // Each round goes on where the last one stopped: with 48 files, rounds 0 to 3 read files 0
      // to 47 in twelves and round 4 starts again at file 0.
      auto tile = vell::DocumentImageIOManager::Instance()->ReadImage(
          files[static_cast<size_t>((round * kIoReads + i) % file_count)].first, kTileSize, 0);
      failed += !tile || tile->GetSize() != kTileSize;
    }));
  }
  // 48 tasks on four workers wait for 11 of each worker's 12 pauses: 11 x 10 ms over 12 pages.
  const double zoom_pause_parallel = 10.0 * (kPages / kThreads - 1) / (kPages / kThreads);
  std::printf("%-44s %10s %10s %10s %8s %7s\n", "", "model", "pauses", "baseline", "work/base",
              "goal");
  PrintScalingRow("zoom worker, one task at a time", Median(zoom_single), 0, Median(scaled_single),
                  "<=1.15");
  PrintScalingRow("zoom worker, 16 x 16 source (hand-over)", Median(handover), 0,
                  Median(handover_scaled), "");
  // A worker waits 10 * 11 / 12 = 9.17 ms for each page it handles. As four work side by side,
  // that is 9.17 / 4 = 2.29 ms of the wall time per page, which is what the row subtracts.
  PrintScalingRow("zoom workers, 48 tasks on 4 (per page)", Median(zoom_parallel),
                  zoom_pause_parallel / kThreads, Median(scaled_parallel), "");
  PrintScalingRow("LoadFromFile tile, one at a time", Median(load_single), 0, Median(reader_single),
                  "<=1.15");
  PrintScalingRow("ReadImage tile via io workers, one at a time", Median(io_single), 0,
                  Median(reader_single), "");
  std::printf(
      "  baselines: QImage::scaled (same size, smooth, as many threads), QImageReader "
      "with setScaledSize on the same file.\n  pauses, not in the single-task figures "
      "(each task is posted once the workers are past them): zoom workers 10 ms after "
      "every task (at most 100 tasks/s each, 400 for four), io workers 100 ms (40 "
      "reads/s for four, 25 ms per read); in the 48-task row each worker waits out 11 "
      "of its 12 pauses, %.2f ms per page of the wall time, subtracted in work/base.\n",
      zoom_pause_parallel / kThreads);
  if (failed)
    std::printf("  %d tile loads failed\n", failed);
}

// ---------------------------------------------------------------------------------------------
// Group 4: per-seat crops

void RunCropGroup() {
  std::printf("\n== 4. Per-seat crops: 48 folder seats in a 1280 x 720 frame ==\n");
  // The facade was not needed by this process until now. Once it is created, the function runs to
  // its end without an early return, so the Destroy there pairs with it.
  if (!vell_app::ZAppInterface::Create()) {
    std::printf("no facade, skipped\n");
    return;
  }
  vell::ItemLayoutManager::Instance();
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindFolder;
  layout.width = 1280;
  layout.height = 720;
  for (int i = 0; i < kPages; ++i) {
    // Eight columns of 160 by six rows of 120 fill the frame exactly. Seat 13 is column 5, row 1,
    // so its cell starts at x 800, y 120.
    const int x = i % 8 * 160;
    const int y = i / 8 * 120;
    pilot::LayoutItem item;
    item.id = DeskId(i);
    item.device_id = "device-" + std::to_string(i + 1);
    item.type = pilot::kItemTypeFolder;
    item.valid = true;
    item.grid_row = i / 8;
    item.grid_col = i % 8;
    item.geometry.type = 5;
    // A slightly slanted four-sided outline, listed corner by corner around the edge and kept
    // inside its cell. For seat 13 it runs (808,126), (952,130), (948,234), (804,230), within 800
    // to 960 and 120 to 240, so neighbours don't overlap.
    item.geometry.points = {
        {x + 8, y + 6}, {x + 152, y + 10}, {x + 148, y + 114}, {x + 4, y + 110}};
    layout.items.push_back(item);
  }
  // Has to come before GetItems below, which supplies the seats that are cut.
  vell_test::ItemLayoutManagerPeer::ApplyLayout(layout);
  vell::ItemVideoFrameManager* crops = vell::ItemVideoFrameManager::Instance();
  QImage frame(1280, 720, QImage::Format_RGB32);
  for (int y = 0; y < frame.height(); ++y) {
    // The 32-bit format is what allows a row to be written as QRgb values.
    auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < frame.width(); ++x)
      line[x] = qRgb(x % 256, y % 256, (x * y) % 256);
  }
  const std::vector<vell::Item> seats = vell::ItemLayoutManager::Instance()->GetItems();
  const QColor outside(0, 0, 0, 229);
  std::vector<double> cut;
  int cut_seats = 0;
  for (int n = 0; n < 50; ++n) {
    const auto start = Clock::now();
    // Reset for each frame, so the number printed is that of the last frame and not the sum over
    // all 50.
    cut_seats = 0;
    for (const vell::Item& seat : seats)
      cut_seats += crops->ExtractItemImage(frame, seat.id, outside);
    cut.push_back(MsSince(start));
  }
  const double per_frame = Median(cut);
  std::printf("%-36s %8.2fms  interval at 5/s %6.0fms  goal <= 100 ms (%d of %zu seats cut)\n",
              "cut per picked frame (48 seats)", per_frame, 1000.0 / 5, cut_seats, seats.size());

  // A minute of frames at 10 a second, handed in on a reader thread as the facade does.
  constexpr int kSeconds = 60;
  // Read before the first frame is handed in, to show next to the rate reached at the end.
  const int initial = crops->target_fps();
  const auto start = Clock::now();
  std::thread reader([&] {
    // The second frame is the first mirrored left to right, and the two alternate, so the picture
    // changes with every frame handed in.
    QImage frames[2] = {frame, frame.mirrored(true, false)};
    for (int i = 0; i < kSeconds * vell::ItemVideoFrameManager::kSourceFps; ++i) {
      // Waits for a point counted from the start, not for a length of time, so the time spent in
      // the call doesn't add up to a drift: frame 599 is due at 59.9 s. The 100 ms is written out
      // and has to match the source rate used in the loop's bound.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
      crops->OnVideoImage(frames[i % 2]);
    }
  });
  reader.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::printf("%-36s %8d/s  after %d s at 10/s (start %d/s)  goal 5/s\n", "target rate",
              crops->target_fps(), kSeconds, initial);
  // Stopped while the facade still exists, and only then is the facade destroyed.
  crops->Stop();
  vell_app::ZAppInterface::Destroy();
}

}  // namespace

int main(int argc, char** argv) {
  vell_test::IsolateProcess();
  // The last argument 0 keeps a value already in the environment, while the 1 on the next call
  // replaces it. Both must stand before the application object, which picks its platform plugin as
  // it is built.
  setenv("VELL_BIN_DIR", VELL_DEFAULT_BIN_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  // Flushes at every line, so rows of the child process fall in the right place when both write to
  // one file or pipe, and rows already printed survive when a hang guard ends the run abruptly.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  // The entry for the child process. It returns before the fixture is loaded and before this
  // process would set up its own cache, so the two parts share only the work folder.
  if (argc > 2 && std::strcmp(argv[1], "capture") == 0)
    return RunCapturePart(argv[2]);

  const std::string work = QDir::currentPath().toStdString() + "/model_benchmark_data";
  const std::vector<std::string> pages = LoadOrMakeFixture(work + "/fixture");
  const std::string root = work + "/cache";
  QDir().mkpath(QString::fromStdString(root));

  // Stands before the first manager is asked for and lives until main returns, so it spans the use
  // of all of them.
  vell::AtExitManager exit_manager;
  vell::DocumentStorageManager::SetRootForTesting(root);
  vell::RequestManager::Instance()->Initialize();
  vell::DocumentResourceManager::Instance()->Initialize();
  vell::ImageCodecManager::Instance()->Init();
  std::printf(
      "model_benchmark: %u hardware threads; %d rounds, medians; the machine may be "
      "shared, so compare the ratios\n",
      std::thread::hardware_concurrency(), kRounds);

  IntakeResult intake = RunIntakeGroup(pages, root);
  // Runs between groups, while this process only waits, so parent and child don't compete for the
  // processor. Its result is not used: the remaining groups don't depend on it.
  SpawnCapturePart(work);

  // The disk-cache files of the last round, for the tile loads.
  std::vector<std::pair<std::string, std::string>> files;
  // A storage of another kind gives null here. The list then stays empty and group 3 leaves out
  // its tile loads.
  auto storage = std::dynamic_pointer_cast<vell::DocumentLocalStorage>(
      vell::DocumentStorageManager::Instance()->storage());
  // The paths must be gathered before the next group, which takes the documents over and leaves
  // this list empty.
  for (const auto& document : intake.last_documents) {
    for (const auto& page : document->document_datas) {
      if (storage)
        files.emplace_back(storage->MakePath(page->GetItemId(), page->GetDocumentId(), false),
                           page->GetDocumentId());
    }
  }
  RunCacheGroup(std::move(intake.last_documents));
  RunScalingGroup(pages, files);
  RunCropGroup();
  vell_test::FinishIsolation(false);
  return 0;
}
