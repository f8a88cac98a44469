// The library end to end as a host uses it: the test host (vell-test-host, written only
// against <vell/vell.h>) runs as a child process per case against the simulator, and its
// result file is checked against what the simulator hands out.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_renderer.h"
#include "scenario.h"
#include "support/child_process_util.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"
#include "proxy/tests/fake_proxy.h"
#include "vell_ui_thread.h"

namespace {

constexpr int kDesks = 48;

struct HostRun {
  int exit_code = -1;
  QJsonObject result;
  std::vector<std::string> log;
  std::string output;
};

std::string ReadText(const std::string& path) {
  std::string text;
  vell_test::ReadWhole(path, &text);
  return text;
}

// Runs the host with `arguments` (the library's options after "--") and reads what it wrote.
// `while_running` is called every 20 ms until the host ends.
HostRun RunHost(const std::string& program,
                const std::vector<std::string>& arguments,
                const std::function<void(pid_t)>& while_running = {}) {
  static int run_number = 0;
  const std::string stem =
      vell_test::IsolationRoot() + "/host-run-" + std::to_string(++run_number);
  std::vector<std::string> argv_text = {vell_test::BinDir() + "/" + program,
                                        "--result=" + stem + ".json", "--log=" + stem + ".log"};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  HostRun run;
  const vell_test::ChildRun child = vell_test::RunChild(argv_text, while_running);
  run.exit_code = child.exit_code;
  run.output = child.output;
  const QByteArray json = QByteArray::fromStdString(ReadText(stem + ".json"));
  run.result = QJsonDocument::fromJson(json).object();
  std::istringstream log(ReadText(stem + ".log"));
  for (std::string line; std::getline(log, line);)
    run.log.push_back(line);
  return run;
}

std::string IdOf(const std::string& text) {
  const vell_id_t id = vell::VellUIThread::MakeId(text);
  return std::string(id.id, strnlen(id.id, sizeof(id.id)));
}

std::string DeskId(int seat) {
  const std::string number = std::to_string(seat + 1);
  return "desk-" + std::string(number.size() < 2 ? 1 : 0, '0') + number;
}

// Every running process whose executable is named pilot.exe, but `except`.
std::vector<pid_t> ServiceProcesses(pid_t except = -1) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == except)
      continue;
    std::string comm = ReadText("/proc/" + std::to_string(pid) + "/comm");
    if (comm.rfind("pilot.exe", 0) == 0 && vell_test::ProcessState(pid) != 'Z')
      found.push_back(pid);
  }
  if (proc)
    closedir(proc);
  return found;
}

std::vector<std::string> Texts(const QJsonValue& array) {
  std::vector<std::string> texts;
  for (const QJsonValue& value : array.toArray())
    texts.push_back(value.toString().toStdString());
  return texts;
}

int Note(const HostRun& run, const char* name) {
  return run.result["notes"].toObject()[name].toInt(-100);
}

// The log lines a host receives: the library's prefix, the message, no line end.
void ExpectLibraryLogLines(const HostRun& run) {
  static const std::regex kPrefix(R"(^\[\d+:\d{4}/\d{6}:(INFO|WARNING|ERROR|FATAL):[^\]]+\(\d+\)\] .*)");
  EXPECT_EQ(run.result["log_line_ends"].toInt(-1), 0);
  EXPECT_GT(run.log.size(), 0u);
  for (const std::string& line : run.log)
    EXPECT_TRUE(std::regex_match(line, kPrefix)) << line;
}

// The pages the simulator renders for the default classroom, by item id.
struct ExpectedPage {
  std::string hash;
  size_t bytes = 0;
  std::string page_code;
  std::string outside_code;
};

std::map<std::string, ExpectedPage> ExpectedPages() {
  const pilot_sim::Scenario scenario = pilot_sim::Scenario::Default();
  pilot_sim::PageRenderer renderer(scenario);
  std::map<std::string, ExpectedPage> pages;
  for (int seat = 0; seat < kDesks; ++seat) {
    const auto page = renderer.Page(seat);
    if (!page)
      continue;
    ExpectedPage& expected = pages[IdOf(DeskId(seat))];
    expected.hash = vell_test::Fnv1a64Hex(page->jpeg);
    expected.bytes = page->jpeg.size();
    if (!page->page_codes.empty())
      expected.page_code = page->page_codes.front().text;
    if (!page->outside_codes.empty())
      expected.outside_code = page->outside_codes.front().text;
  }
  return pages;
}

// Each desk's document once, with the simulator's page bytes and both student codes.
void ExpectEveryPageOnce(const HostRun& run) {
  static const std::map<std::string, ExpectedPage> expected = ExpectedPages();
  ASSERT_EQ(expected.size(), static_cast<size_t>(kDesks));
  std::map<std::string, int> seen;
  for (const QJsonValue& value : run.result["documents"].toArray()) {
    const QJsonObject document = value.toObject();
    const std::string item = document["item"].toString().toStdString();
    ++seen[item];
    const auto page = expected.find(item);
    ASSERT_NE(page, expected.end()) << "document for an unknown item " << item;
    const QJsonArray images = document["images"].toArray();
    ASSERT_EQ(images.size(), 1) << item;
    const QJsonObject image = images[0].toObject();
    EXPECT_EQ(image["fnv1a64"].toString().toStdString(), page->second.hash) << item;
    EXPECT_EQ(static_cast<size_t>(image["size"].toInt()), page->second.bytes) << item;
    EXPECT_EQ(Texts(image["qrcodes"]), std::vector<std::string>{page->second.page_code}) << item;
    EXPECT_EQ(Texts(document["qrcodes"]), std::vector<std::string>{page->second.outside_code})
        << item;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kDesks));
  for (const auto& [item, count] : seen)
    EXPECT_EQ(count, 1) << item;
}

// States 1 and 4 at the start, and 0 reported before vell_uninit returned.
void ExpectStatesOfANormalRun(const HostRun& run) {
  const QJsonArray states = run.result["states"].toArray();
  ASSERT_GE(states.size(), 3);
  EXPECT_EQ(states[0].toInt(), VELL_STATE_STARTING);
  EXPECT_EQ(states[1].toInt(), VELL_STATE_RUNNING);
  EXPECT_EQ(states.last().toInt(), VELL_STATE_STOPPED);
  EXPECT_EQ(run.result["states_at_uninit_return"].toInt(), states.size());
  EXPECT_EQ(Note(run, "uninit"), VELL_STATUS_OK);
  EXPECT_EQ(Note(run, "state_after_uninit"), VELL_STATE_STOPPED);
}

void ExpectTheClassroom(const HostRun& run) {
  std::vector<std::string> layout;
  for (int seat = 0; seat < kDesks; ++seat)
    layout.push_back(IdOf(DeskId(seat)));
  EXPECT_EQ(Texts(run.result["layout"]), layout);

  const QJsonArray devices = run.result["devices"].toArray();
  ASSERT_EQ(devices.size(), kDesks);
  std::set<std::string> serials;
  for (int n = 0; n < kDesks; ++n) {
    const QJsonObject device = devices[n].toObject();
    const std::string number = std::to_string(n + 1);
    EXPECT_EQ(device["id"].toString().toStdString(),
              "SN" + std::string(6 - number.size(), '0') + number);
    EXPECT_EQ(device["ip"].toString().toStdString(), "127.0.0." + std::to_string(n + 2));
    EXPECT_EQ(device["mac"].toString().toStdString(),
              "device-" + DeskId(n).substr(5));
    EXPECT_EQ(device["col"].toInt(), n % 8);
    EXPECT_EQ(device["row"].toInt(), n / 8);
    EXPECT_TRUE(device["reserved_zero"].toBool());
  }
}

struct ModeCase {
  const char* name;
  int mode;
};

class WholeClassTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(WholeClassTest, CapturesEveryDeskOnceAndStops) {
  vell_test::PilotSimProcess::Options options;
  options.fixed_port = true;
  vell_test::PilotSimProcess sim(options);
  ASSERT_TRUE(sim.Start());
  std::vector<std::string> arguments = {"--mode=" + std::to_string(GetParam().mode)};
  if (GetParam().mode == 0)
    arguments.push_back("--check-cache");
  arguments.insert(arguments.end(), {"--", "--standalone"});
  const HostRun run = RunHost("vell-test-host", arguments);
  ASSERT_EQ(run.exit_code, 0) << run.output;

  EXPECT_EQ(Note(run, "init"), VELL_STATUS_OK);
  EXPECT_EQ(Note(run, "create_window"), VELL_STATUS_OK);
  EXPECT_EQ(Note(run, "capture"), VELL_STATUS_OK);
  EXPECT_EQ(Note(run, "stop"), VELL_STATUS_OK);
  ExpectStatesOfANormalRun(run);
  if (GetParam().mode == 1) {
    EXPECT_TRUE(run.result["notes"].toObject()["event_loop_ended"].toBool());
  } else {
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_NE(run.output.find("vell_ui_thread exit."), std::string::npos) << run.output;
  }
  ExpectTheClassroom(run);

  // One capture: a task id asked and a task reported for every desk, in layout order.
  const QJsonArray captures = run.result["capture_tasks"].toArray();
  ASSERT_EQ(captures.size(), 1);
  const QJsonArray tasks = captures[0].toObject()["tasks"].toArray();
  ASSERT_EQ(tasks.size(), kDesks);
  EXPECT_EQ(run.result["task_id_calls"].toArray().size(), kDesks);
  for (int seat = 0; seat < kDesks; ++seat)
    EXPECT_EQ(tasks[seat].toObject()["item"].toString().toStdString(), IdOf(DeskId(seat)));
  ExpectEveryPageOnce(run);
  std::map<std::string, std::string> item_desks;
  for (int seat = 0; seat < kDesks; ++seat)
    item_desks[IdOf(DeskId(seat))] = DeskId(seat);
  for (const QJsonValue& value : run.result["documents"].toArray()) {
    const QJsonObject document = value.toObject();
    EXPECT_EQ(document["capture"], captures[0].toObject()["capture"]);
    if (GetParam().mode == 0) {
      // The page's disk copy existed, named by a document id, in the item's folder.
      const std::string file =
          document["images"].toArray()[0].toObject()["cache_file"].toString().toStdString();
      const std::string desk = item_desks.at(document["item"].toString().toStdString());
      EXPECT_TRUE(std::regex_match(file, std::regex("desk" + desk.substr(5) + "/[0-9a-f]{32}")))
          << file;
    }
  }
  ExpectLibraryLogLines(run);
  EXPECT_TRUE(ServiceProcesses(sim.pid()).empty());
  if (GetParam().mode == 0) {
    const std::string cache = vell_test::IsolationRoot() + "/data/PEnDrakel/vell.ui/cache";
    size_t files = 0;
    if (std::filesystem::exists(cache)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         WholeClassTest,
                         ::testing::Values(ModeCase{"HostGuiThread", 1},
                                           ModeCase{"OwnThread", 0},
                                           ModeCase{"OwnThreadKeptOnTop", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A simulator on 7749 for the library to attach to (--standalone).
class StandaloneHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vell_test::PilotSimProcess::Options options;
    options.fixed_port = true;
    sim_ = std::make_unique<vell_test::PilotSimProcess>(options);
    ASSERT_TRUE(sim_->Start());
  }

  std::unique_ptr<vell_test::PilotSimProcess> sim_;
};

TEST_F(StandaloneHostTest, ImagesKeptByTheHostOutliveTheLibrary) {
  // Every image referenced in its callback, released from another host thread after
  // vell_uninit (ASan watches the bytes and their release).
  const HostRun run = RunHost("vell-test-host", {"--mode=0", "--keep-images", "--", "--standalone"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ExpectStatesOfANormalRun(run);
  ExpectEveryPageOnce(run);
  EXPECT_TRUE(run.result["kept_images_intact"].toBool());
}

class NoUninitTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(NoUninitTest, AHostThatNeverStopsTheLibraryExitsCleanly) {
  vell_test::PilotSimProcess::Options options;
  options.fixed_port = true;
  vell_test::PilotSimProcess sim(options);
  ASSERT_TRUE(sim.Start());
  const HostRun run = RunHost(
      "vell-test-host",
      {"--mode=" + std::to_string(GetParam().mode), "--no-uninit", "--", "--standalone"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.result["notes"].toObject()["exit"].toString(), "no-uninit");
  ExpectEveryPageOnce(run);
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         NoUninitTest,
                         ::testing::Values(ModeCase{"HostGuiThread", 1},
                                           ModeCase{"OwnThread", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceCrashTest, TheCutCaptureEndsAndTheMissingDesksAreOrderedAgain) {
  // The library starts its own pilot/pilot.exe; the host crashes it after its 10th document.
  const HostRun run =
      RunHost("vell-test-host", {"--mode=0", "--crash-after=10", "--keep-images"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const QJsonObject notes = run.result["notes"].toObject();
  EXPECT_EQ(notes["crash_sent"].toInt(), 1);
  // Refused (1) while the cut capture is still on, then accepted once.
  const QJsonValue reorders = notes["reorder"];
  const int last_reorder = reorders.isArray() ? reorders.toArray().last().toInt() : reorders.toInt();
  EXPECT_EQ(last_reorder, VELL_STATUS_OK);
  size_t cut_lines = 0;
  for (const std::string& line : run.log)
    cut_lines += line.find("capture document tasks ended without documents, capture id: ") !=
                 std::string::npos;
  EXPECT_EQ(cut_lines, 1u);

  // The second order names exactly the desks that had no document when it was made.
  const QJsonArray captures = run.result["capture_tasks"].toArray();
  ASSERT_EQ(captures.size(), 2);
  const std::string second_capture = captures[1].toObject()["capture"].toString().toStdString();
  std::set<std::string> ordered_again;
  for (const QJsonValue& task : captures[1].toObject()["tasks"].toArray())
    ordered_again.insert(task.toObject()["item"].toString().toStdString());
  std::set<std::string> before;
  for (const QJsonValue& value : run.result["documents"].toArray()) {
    const QJsonObject document = value.toObject();
    if (document["capture"].toString().toStdString() != second_capture)
      before.insert(document["item"].toString().toStdString());
  }
  EXPECT_GE(before.size(), 10u);
  EXPECT_EQ(ordered_again.size() + before.size(), static_cast<size_t>(kDesks));
  for (const std::string& item : ordered_again)
    EXPECT_EQ(before.count(item), 0u) << item;

  ExpectEveryPageOnce(run);
  EXPECT_TRUE(run.result["kept_images_intact"].toBool());
  ExpectStatesOfANormalRun(run);
  EXPECT_TRUE(ServiceProcesses().empty());
}

struct ProxyCase {
  const char* name;
  const char* program;
};

class ProxyHostTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyHostTest, TheServiceGetsTheProxyAndOnlyTheHostsOwnConnectsAreTunnelled) {
  vell_test::FakeProxy proxy;
  vell_test::DestinationServer destination("127.0.0.2");
  ASSERT_TRUE(destination.ok());
  const std::string url = "http://u:pw-7q@127.0.0.1:" + std::to_string(proxy.port());
  std::vector<std::string> service_command_line;
  const HostRun run = RunHost(
      GetParam().program,
      {"--mode=1", "--tcp-probe=127.0.0.2:" + std::to_string(destination.port()), "--",
       "--http-proxy=" + url},
      [&](pid_t) {
        if (!service_command_line.empty())
          return;
        for (pid_t service : ServiceProcesses()) {
          std::string cmdline = ReadText("/proc/" + std::to_string(service) + "/cmdline");
          std::vector<std::string> arguments;
          std::stringstream items(cmdline);
          for (std::string item; std::getline(items, item, '\0');)
            arguments.push_back(item);
          service_command_line = arguments;
        }
      });
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Note(run, "capture"), VELL_STATUS_OK);
  ExpectEveryPageOnce(run);

  ASSERT_FALSE(service_command_line.empty());
  EXPECT_EQ(service_command_line.back(), "--http_proxy=" + url);
  EXPECT_TRUE(run.result["notes"].toObject()["tcp_probe"].toBool());
  const std::vector<std::string> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("CONNECT 127.0.0.2:" + std::to_string(destination.port()) + " ", 0),
            0u)
      << requests[0];
  for (const std::string& line : run.log) {
    EXPECT_EQ(line.find("pw-7q"), std::string::npos) << line;
    EXPECT_EQ(line.find("dTpwdy03cQ"), std::string::npos) << line;  // base64 of u:pw-7q
  }
  ExpectLibraryLogLines(run);
}

INSTANTIATE_TEST_SUITE_P(Hosts,
                         ProxyHostTest,
                         ::testing::Values(ProxyCase{"Linked", "vell-test-host"},
                                           ProxyCase{"OpenedLocally", "vell-test-host-dl"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
