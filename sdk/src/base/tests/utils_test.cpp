/*
 * Covers the module path, text conversion, thread naming and geometry helpers. Most tests are
 * tables of inputs with expected results, checked in one loop that names the failing case. The
 * path and thread tests compare the helpers with what the system itself reports through realpath
 * and /proc. Where a helper must refuse its input, the tests also check that nothing else changed:
 * not the output argument, not the name of another thread.
 */
#include "base/utils.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFileInfo>
#include <QWidget>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "application.h"
#include "base/geometry_utils.h"
#include "platform/thread_name.h"
#include "support/log_capture.h"

namespace vell {
namespace {

// Called with a null buffer, realpath allocates the result, which is freed here. A path that
// cannot be resolved gives an empty string, and freeing null is allowed.
std::string Resolved(const char* path) {
  char* resolved = realpath(path, nullptr);
  std::string result = resolved ? resolved : "";
  free(resolved);
  return result;
}

// Reads the name the kernel holds for a thread of this process; a thread that has gone gives an
// empty string, as the file cannot be opened.
std::string ReadComm(pid_t thread_id) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread_id) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(ModuleDirectoryTest, NamesTheFolderOfTheModuleThatHoldsTheCore) {
  void* module = dlopen(VELL_MODULE_DIR_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Probe = const char* (*)();
  auto probe = reinterpret_cast<Probe>(dlsym(module, "ProbeModuleDirectory"));
  ASSERT_NE(probe, nullptr) << dlerror();
  const std::string module_folder =
      QFileInfo(QString::fromStdString(Resolved(VELL_MODULE_DIR_PROBE)))
          .absolutePath()
          .toStdString();
  const std::string program_folder =
      QFileInfo(QString::fromStdString(Resolved("/proc/self/exe"))).absolutePath().toStdString();
  // With both in one folder the next checks could not tell the module's directory from the
  // program's.
  ASSERT_NE(module_folder, program_folder);
  EXPECT_EQ(probe(), module_folder);
  // Linked into the program, the same code names the program's folder.
  EXPECT_EQ(Application::ModuleDirectory().toStdString(), program_folder);
  EXPECT_EQ(ModulePath(), MultiByteToWide(Resolved("/proc/self/exe"), kCodePageUtf8));
  dlclose(module);
}

TEST(MultiByteToWideTest, ConvertsUtf8AndRefusesOtherCodePages) {
  struct Case {
    std::string bytes;
    uint32_t code_page;
    std::wstring expected;
  };
  // The invalid byte FF becomes U+FFFD while its neighbours survive. The literal is split after it
  // because "b" would otherwise be read as another hex digit of the escape. Code page 936 gives an
  // empty string even for plain ASCII.
  const Case cases[] = {
      {"", kCodePageAnsi, L""},
      {"", kCodePageUtf8, L""},
      {"vell_ui_thread", kCodePageAnsi, L"vell_ui_thread"},
      {"\xE6\x80\x9D\xE6\xBA\x90 CN", kCodePageUtf8, L"\u601D\u6E90 CN"},
      {"\xF0\x9F\x98\x80", kCodePageAnsi, L"\U0001F600"},
      {"a\xFF"
       "b",
       kCodePageUtf8, L"a\uFFFDb"},
      {"abc", 936, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MultiByteToWide(c.bytes, c.code_page), c.expected) << c.bytes << " " << c.code_page;
}

TEST(SetThreadNameByIdTest, NamesALiveThreadAndIgnoresAnEndedOne) {
  std::promise<pid_t> id;
  std::promise<void> may_end;
  std::shared_future<void> may_end_future = may_end.get_future().share();
  std::thread worker([&] {
    id.set_value(platform::CurrentThreadId());
    // Keeps the thread alive while it is being named and read; the test ends it later through
    // may_end.
    may_end_future.wait();
  });
  const pid_t worker_id = id.get_future().get();
  SetThreadNameById(worker_id, "document io thread 1");
  // The kernel keeps at most 15 bytes of a thread name. The 20-character name is shortened to its
  // first 7, a tilde and its last 7, while ThreadNameById still returns it in full.
  EXPECT_EQ(ReadComm(worker_id), "documen~hread 1");
  EXPECT_EQ(platform::ThreadNameById(worker_id), "document io thread 1");
  may_end.set_value();
  worker.join();
  // join() returns once the thread has cleared its id; the kernel drops its task entry a
  // moment later.
  const std::string task = "/proc/self/task/" + std::to_string(worker_id);
  // Gives up after 2000 rounds of about 1 ms, so a task entry that stays cannot hang the test.
  for (int i = 0; i < 2000 && access(task.c_str(), F_OK) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Remembered to show that naming an ended thread does not rename the calling one instead.
  const std::string own_name = ReadComm(platform::CurrentThreadId());
  SetThreadNameById(worker_id, "late name");
  EXPECT_EQ(platform::ThreadNameById(worker_id), "");
  EXPECT_EQ(ReadComm(platform::CurrentThreadId()), own_name);
  // Another process's thread (the parent's main thread) is no thread of ours.
  const pid_t parent = getppid();
  const std::string parent_name = [parent] {
    std::ifstream in("/proc/" + std::to_string(parent) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
  }();
  SetThreadNameById(parent, "not yours");
  std::ifstream in("/proc/" + std::to_string(parent) + "/comm");
  std::string after;
  std::getline(in, after);
  EXPECT_EQ(after, parent_name);
  // Ids that name no thread must simply be ignored; there is no result to compare.
  SetThreadNameById(0, "nobody");
  SetThreadNameById(-1, "nobody");
}

TEST(FitRectTest, KeepsTheAspectCentredInTheTarget) {
  struct Case {
    QSize image;
    QSize target;
    QRect expected;
  };
  // The tighter side sets the scale and the rest is split evenly: 4000x3000 in 400x400 becomes
  // 400x300, leaving 100 rows, so y is 50. In the last case the width is 41, and (100 - 41) / 2
  // truncates to x = 29.
  const Case cases[] = {
      {{4000, 3000}, {400, 400}, {0, 50, 400, 300}},
      {{3000, 4000}, {400, 400}, {50, 0, 300, 400}},
      {{100, 100}, {50, 80}, {0, 15, 50, 50}},
      {{1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
      // Truncation lets the width run one past the exact 40.
      {{200, 100}, {100, 20}, {29, 0, 41, 20}},
  };
  vell_test::ScopedLogCapture capture;
  for (const Case& c : cases) {
    EXPECT_EQ(FitRect(c.image, c.target), c.expected) << c.image.width() << "x" << c.image.height();
    QRect checked;
    EXPECT_TRUE(FitRectChecked(c.image, c.target, &checked));
    EXPECT_EQ(checked, c.expected);
  }
  // Valid sizes must not log a failed check.
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(FitRectTest, InvalidInputFailsTheCheckAndGivesAnEmptyRectangle) {
  const std::pair<QSize, QSize> failing[] = {
      {QSize(0, 0), QSize(400, 400)},
      {QSize(100, 100), QSize(0, 80)},
      {QSize(100, 100), QSize(50, -1)},
      {QSize(100, 100), QSize(0, 0)},
  };
  for (const auto& c : failing) {
    // A new capture for each case, so the count of one line below belongs to this case alone.
    vell_test::ScopedLogCapture capture;
    const QRect fitted = FitRect(c.first, c.second);
    EXPECT_TRUE(fitted.isEmpty());
    EXPECT_TRUE(fitted.isNull());
    const auto lines = capture.Matching(
        "Check failed: !image_size.isNull() && !dest_size.isEmpty() && !dest_size.isNull(). "
        "image is invalid would cause not recoverable error");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, LOG_FATAL);
    // Arbitrary values that must survive, proving that a failed FitRectChecked does not write to
    // its output.
    QRect untouched(1, 2, 3, 4);
    EXPECT_FALSE(FitRectChecked(c.first, c.second, &untouched));
    EXPECT_EQ(untouched, QRect(1, 2, 3, 4));
  }
  // Not null, yet without area: nothing to fit, and no finite aspect.
  for (const QSize& image : {QSize(0, 10), QSize(10, 0), QSize(-10, 0), QSize(-5, 10)}) {
    EXPECT_TRUE(FitRect(image, QSize(400, 400)).isEmpty());
    QRect out;
    EXPECT_FALSE(FitRectChecked(image, QSize(400, 400), &out));
  }
}

TEST(GeometryToRectTest, RectangleSeatsOnly) {
  struct Case {
    int32_t type;
    std::vector<pilot::Point> points;
    QRect expected;
  };
  // Two points are opposite corners, and the size is their plain difference: (10,20) to (110,70)
  // gives 100x50, not the 101x51 of inclusive corners. Three points or another type give a null
  // rectangle. In the last case a width of INT32_MIN would overflow in QRect's x + width - 1.
  const Case cases[] = {
      {2, {{10, 20}, {110, 70}}, QRect(10, 20, 100, 50)},
      {2, {{10, 20}, {110, 20}, {110, 70}, {10, 70}}, QRect(10, 20, 100, 50)},
      {2, {{10, 20}, {110, 20}, {110, 70}}, QRect()},
      {2, {{10, 20}}, QRect()},
      {2, {}, QRect()},
      {5, {{10, 20}, {110, 70}}, QRect()},
      {-1, {{10, 20}, {110, 20}, {110, 70}, {10, 70}}, QRect()},
      {2, {{0, 0}, {INT32_MIN, 5}}, QRect()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GeometryToRect(c.type, c.points), c.expected)
        << "type " << c.type << ", " << c.points.size() << " points";
    pilot::Geometry geometry;
    geometry.type = c.type;
    geometry.points = c.points;
    // The overload taking a whole geometry must agree with the one taking its type and points.
    EXPECT_EQ(GeometryToRect(geometry), c.expected);
  }
  EXPECT_TRUE(GeometryToRect(2, {{10, 20}, {110, 20}, {110, 70}}).isNull());
}

TEST(GeometryConversionTest, FieldByFieldAndInOrder) {
  // Negative sizes pass through unchanged; the conversions do not validate.
  EXPECT_EQ(SizeToPair(QSize(640, -1)), SizePair(640, -1));
  EXPECT_EQ(PairToSize(SizePair(-1, 480)), QSize(-1, 480));
  EXPECT_EQ(PairToSize(SizeToPair(QSize(1920, 1080))), QSize(1920, 1080));
  EXPECT_EQ(PointsToPolygon({{3, 4}, {1, 2}, {-5, 6}}),
            QPolygon({QPoint(3, 4), QPoint(1, 2), QPoint(-5, 6)}));
  EXPECT_TRUE(PointsToPolygon({}).isEmpty());
}

TEST(MapToTopLevelTest, MapsThroughEveryParent) {
  QWidget window;
  window.setGeometry(300, 200, 800, 600);
  QWidget frame(&window);
  frame.move(10, 20);
  QWidget tile(&frame);
  tile.move(5, 7);
  struct Case {
    const QWidget* widget;
    QPoint point;
    QPoint expected;
  };
  // For the tile, (1,1) + (5,7) + (10,20) = (16,28). The window's own position of (300,200) is not
  // added, as the result is relative to the window and not to the screen. A null widget returns
  // the point as it is.
  const Case cases[] = {
      {&tile, QPoint(1, 1), QPoint(16, 28)},
      {&frame, QPoint(1, 1), QPoint(11, 21)},
      {&window, QPoint(1, 1), QPoint(1, 1)},
      {nullptr, QPoint(-4, 9), QPoint(-4, 9)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapToTopLevel(c.point, c.widget), c.expected);
}

}  // namespace
}  // namespace vell
