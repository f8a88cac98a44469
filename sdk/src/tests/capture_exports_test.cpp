// The capture exports in-process (the static parts, so the test can make item ids the way the
// library hands them out): a mode-1 host whose GUI thread runs each capture inside the call,
// against the service the start-up launches from <bin>/pilot with four desks. The host's
// task-id callback answers per case; the service's journal shows what reached it. Each case
// is its own process.
#include "vell_ui_thread.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/export_host.h"
#include "view/base/vell_action_manager.h"

#include <QWidget>

namespace vell {
namespace {

constexpr unsigned kProcessAlarmSeconds = 100;
constexpr int kDesks = 4;

std::string Desk(int n) {
  char text[16];
  std::snprintf(text, sizeof(text), "desk-%02d", n);
  return text;
}

// What the task-id callback saw and how it answers.
struct TaskIdRecord {
  std::mutex mutex;
  std::vector<std::string> capture_ids;  // LookupId of each capture id handed over
  std::vector<std::string> item_ids;     // LookupId of each item id handed over
  std::string answer;                    // written as it is (at most 32 bytes)
  bool answer_is_item = false;           // "T" + the desk number instead of `answer`
  int delay_ms = 0;
  bool reenter = false;
  vell_status reentered_init = -1;
  vell_status reentered_uninit = -1;
};

TaskIdRecord& TaskIds() {
  static TaskIdRecord* const record = new TaskIdRecord();
  return *record;
}

vell_config& Config() {
  static vell_config* const config = new vell_config(vell_test::ExportHostConfig(1));
  return *config;
}

void OnTaskId(const vell_id_t* capture_id, const vell_id_t* item_id, char task_id[32], void*) {
  TaskIdRecord& record = TaskIds();
  std::unique_lock<std::mutex> lock(record.mutex);
  record.capture_ids.push_back(VellUIThread::LookupId(capture_id->id));
  const std::string item = VellUIThread::LookupId(item_id->id);
  record.item_ids.push_back(item);
  std::string answer = record.answer;
  if (record.answer_is_item && item.size() > 5)
    answer = "T" + item.substr(5);
  const int delay_ms = record.delay_ms;
  const bool reenter = record.reenter;
  lock.unlock();
  if (reenter) {
    const vell_status init = vell_init(&Config());
    const vell_status uninit = vell_uninit();
    lock.lock();
    record.reentered_init = init;
    record.reentered_uninit = uninit;
    lock.unlock();
  }
  if (delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  std::memcpy(task_id, answer.data(), std::min<size_t>(answer.size(), 32));
}

class CaptureExportsTest : public testing::Test {
 protected:
  void SetUp() override {
    alarm(kProcessAlarmSeconds);
    vell_test::UseSimScenario("four-desks.json",
                              R"({"seats": 4, "grid": {"rows": 1, "columns": 4},)"
                              R"( "timings": {"queue_ms": 10, "capture_ms": 10}})");
    app_ = vell_test::MakeModeOneApplication();
    Config().task_id_callback = &OnTaskId;
    ASSERT_EQ(vell_init(&Config()), VELL_STATUS_OK);
    const vell_window_parameters hidden = vell_test::WindowParameters(0, 0, 0, 0, 1);
    ASSERT_EQ(vell_ui_create_window(&hidden), VELL_STATUS_OK);
    // As a host does: the seats are captured once their layout has come.
    ASSERT_TRUE(vell_test::WaitUntil([] { return vell_test::LayoutCount() > 0; }));
    for (int n = 1; n <= kDesks; ++n)
      ids_.push_back(VellUIThread::MakeId(Desk(n)));
  }

  void TearDown() override { EXPECT_EQ(vell_uninit(), VELL_STATUS_OK); }

  // The request texts of the captures that reached the service.
  static std::vector<std::string> Captures() {
    return vell_test::JournalRequests("CaptureDocuments");
  }

  // A capture starts once the one before it has finished (the model refuses while one runs).
  static vell_status StartWhenIdle(const id_t* ids,
                                   int32_t count,
                                   const vell_capture_parameters* parameters) {
    vell_status result = VELL_STATUS_FAILED;
    vell_test::WaitUntil([&] {
      result = vell_capture_items_start(ids, count, parameters);
      return result != VELL_STATUS_FAILED;
    });
    return result;
  }

  static bool WaitForCaptures(size_t count) {
    return vell_test::WaitUntil([count] { return Captures().size() >= count; });
  }

  std::unique_ptr<QApplication> app_;
  std::vector<id_t> ids_;
  vell_capture_parameters plain_{};
};

TEST_F(CaptureExportsTest, ItemsAreAskedInTheGivenOrderAndSentInLayoutOrder) {
  TaskIds().answer_is_item = true;
  const std::vector<id_t> reversed(ids_.rbegin(), ids_.rend());
  ASSERT_EQ(vell_capture_items_start(reversed.data(), kDesks, &plain_), VELL_STATUS_OK);
  {
    std::lock_guard<std::mutex> lock(TaskIds().mutex);
    EXPECT_EQ(TaskIds().item_ids, (std::vector<std::string>{Desk(4), Desk(3), Desk(2), Desk(1)}));
    ASSERT_EQ(TaskIds().capture_ids.size(), 4u);
    EXPECT_FALSE(TaskIds().capture_ids[0].empty());
    for (const std::string& capture : TaskIds().capture_ids)
      EXPECT_EQ(capture, TaskIds().capture_ids[0]);
  }
  ASSERT_TRUE(WaitForCaptures(1));
  const std::string request = Captures()[0];
  // One task per seat, each with the host's answer, in layout order.
  size_t previous = 0;
  for (int n = 1; n <= kDesks; ++n) {
    const std::string task = "item_id=" + Desk(n) + ", timestamp=0";
    const size_t at = request.find(task);
    ASSERT_NE(at, std::string::npos) << request;
    EXPECT_GE(at, previous) << Desk(n) << ": " << request;
    previous = at;
    EXPECT_NE(request.find("task_id=T" + Desk(n).substr(5) + ","), std::string::npos) << request;
  }

  // The accepted tasks reach the host in the same order, with the ids of the host's answers.
  ASSERT_TRUE(vell_test::WaitUntil([] {
    std::lock_guard<std::mutex> lock(vell_test::HostRecord().mutex);
    return vell_test::HostRecord().capture_task_ids.size() >= 4;
  }));
  {
    std::lock_guard<std::mutex> lock(vell_test::HostRecord().mutex);
    for (int i = 0; i < kDesks; ++i) {
      const int n = kDesks - i;
      EXPECT_EQ(vell_test::HostRecord().capture_item_ids[i],
                std::string(VellUIThread::MakeId(Desk(n)).id, 8))
          << i;
      EXPECT_EQ(vell_test::HostRecord().capture_task_ids[i],
                std::string(VellUIThread::MakeId("T" + Desk(n).substr(5)).id, 8))
          << i;
    }
  }

  const size_t stops = vell_test::JournalCount("StopCaptureAll");
  EXPECT_EQ(vell_capture_stop(), VELL_STATUS_OK);
  EXPECT_TRUE(
      vell_test::WaitUntil([stops] { return vell_test::JournalCount("StopCaptureAll") > stops; }));
}

// What the host writes into the task-id buffer, and what reaches the service.
TEST_F(CaptureExportsTest, TaskIdAnswersReachTheServiceWhole) {
  const std::string whole32 = "abcdefghijklmnopqrstuvwxyz012345";
  struct Answer {
    const char* what;
    std::string answer;
    int delay_ms;
    std::string expected;  // empty: a library-made id of 32 hexadecimal digits
  } const answers[] = {
      {"short", "T1", 0, "T1"},
      {"32 characters without a zero", whole32, 0, whole32},
      {"too late", "LATE", 1100, ""},
  };
  size_t seen = 0;
  for (const Answer& answer : answers) {
    {
      std::lock_guard<std::mutex> lock(TaskIds().mutex);
      TaskIds().answer = answer.answer;
      TaskIds().delay_ms = answer.delay_ms;
    }
    ASSERT_EQ(StartWhenIdle(&ids_[0], 1, &plain_), VELL_STATUS_OK) << answer.what;
    ASSERT_TRUE(WaitForCaptures(seen + 1)) << answer.what;
    const std::string request = Captures()[seen++];
    const std::string key = "task_id=";
    const size_t from = request.find(key);
    ASSERT_NE(from, std::string::npos) << request;
    const std::string task_id =
        request.substr(from + key.size(), request.find(',', from) - from - key.size());
    if (!answer.expected.empty()) {
      EXPECT_EQ(task_id, answer.expected) << answer.what;
    } else {
      EXPECT_EQ(task_id.size(), 32u) << task_id;
      EXPECT_EQ(task_id.find_first_not_of("0123456789abcdef"), std::string::npos) << task_id;
    }
  }
}

TEST_F(CaptureExportsTest, StartAndStopAreRefusedInsideTheTaskIdCallback) {
  TaskIds().reenter = true;
  ASSERT_EQ(vell_capture_items_start(&ids_[0], 1, &plain_), VELL_STATUS_OK);
  std::lock_guard<std::mutex> lock(TaskIds().mutex);
  EXPECT_EQ(TaskIds().reentered_init, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(TaskIds().reentered_uninit, VELL_STATUS_WRONG_THREAD);
  EXPECT_EQ(vell_get_state(), VELL_STATE_RUNNING);
}

// Only byte 0 of the parameters is read (a 1-byte block: ASan sees any read past it).
TEST_F(CaptureExportsTest, SplitFlagIsTheFirstByteOnly) {
  for (uint8_t split : {1, 0}) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[1]{split});
    const size_t before = Captures().size();
    ASSERT_EQ(
        StartWhenIdle(&ids_[1], 1, reinterpret_cast<const vell_capture_parameters*>(block.get())),
        VELL_STATUS_OK);
    EXPECT_EQ(VellUIThread::Instance()->split_document(), split != 0);
    ASSERT_TRUE(WaitForCaptures(before + 1));
    EXPECT_NE(Captures()[before].find("split_document=" + std::to_string(split)), std::string::npos)
        << Captures()[before];
  }
}

TEST_F(CaptureExportsTest, ArgumentRefusalsAskNothing) {
  id_t unknown;
  std::memset(&unknown, 0, sizeof(unknown));
  std::memcpy(unknown.id, "0badf00d", 8);
  struct Case {
    const char* what;
    const id_t* ids;
    int32_t count;
    const vell_capture_parameters* parameters;
    vell_status expected;
  } const cases[] = {
      {"negative count", ids_.data(), -1, &plain_, VELL_STATUS_INVALID_ARGUMENT},
      {"null array with count 2", nullptr, 2, &plain_, VELL_STATUS_INVALID_ARGUMENT},
      {"null parameters", ids_.data(), 1, nullptr, VELL_STATUS_INVALID_ARGUMENT},
      {"count 0", ids_.data(), 0, &plain_, VELL_STATUS_FAILED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vell_capture_items_start(c.ids, c.count, c.parameters), c.expected) << c.what;
    std::lock_guard<std::mutex> lock(TaskIds().mutex);
    EXPECT_TRUE(TaskIds().item_ids.empty()) << c.what;
  }
  EXPECT_TRUE(Captures().empty());

  // An id never handed out becomes an empty item id.
  const vell_status unknown_result = vell_capture_items_start(&unknown, 1, &plain_);
  std::printf("unknown: %d\n", unknown_result);
  std::lock_guard<std::mutex> lock(TaskIds().mutex);
  EXPECT_EQ(TaskIds().item_ids, (std::vector<std::string>{""}));
  for (const std::string& request : Captures())
    EXPECT_NE(request.find("item_id=,"), std::string::npos) << request;
}

// The controller the window call makes: the widget variant under a host widget (mode 1), the
// native-window variant kept on top in mode 3, both with the given geometry.
class WindowControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    alarm(kProcessAlarmSeconds);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

TEST_F(WindowControllerTest, ModeOneWidgetParentHoldsTheController) {
  std::unique_ptr<QApplication> app = vell_test::MakeModeOneApplication();
  vell_config config = vell_test::ExportHostConfig(1);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  QWidget host;
  const vell_window_parameters parameters =
      vell_test::WindowParameters(1, 2, 300, 200, 1, &host, uintptr_t{0x1234});
  ASSERT_EQ(vell_ui_create_window(&parameters), VELL_STATUS_OK);
  VellActionManager* controller = VellActionManager::Instance();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller, VellUIThread::Instance()->view_controller());
  EXPECT_EQ(controller->parent_widget(), &host);
  EXPECT_EQ(controller->geometry(), QRect(1, 2, 300, 200));
  EXPECT_FALSE(controller->keep_on_top());
  // Asked again: the same controller.
  ASSERT_EQ(vell_ui_create_window(&parameters), VELL_STATUS_OK);
  EXPECT_EQ(VellActionManager::Instance(), controller);
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
  EXPECT_EQ(VellActionManager::Instance(), nullptr);
}

TEST_F(WindowControllerTest, ModeThreeNativeParentIsKeptOnTop) {
  vell_config config = vell_test::ExportHostConfig(3);
  ASSERT_EQ(vell_init(&config), VELL_STATUS_OK);
  const vell_window_parameters parameters =
      vell_test::WindowParameters(0, 0, 800, 600, 1, nullptr, uintptr_t{0x4321});
  ASSERT_EQ(vell_ui_create_window(&parameters), VELL_STATUS_OK);
  VellActionManager* controller = VellActionManager::Instance();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->host_window(), VellActionManager::NativeWindow{0x4321});
  EXPECT_EQ(controller->parent_widget(), nullptr);
  EXPECT_EQ(controller->geometry(), QRect(0, 0, 800, 600));
  EXPECT_TRUE(controller->keep_on_top());
  EXPECT_EQ(vell_uninit(), VELL_STATUS_OK);
}

}  // namespace
}  // namespace vell
