/*
 * Checks the demo from outside and two of its parts from inside. The PilotDemoTest cases start the
 * built program through RunDemo and judge it by exit code, output lines and the files it leaves;
 * some also steer the simulated service from the line callback, so that a fault strikes at a known
 * point of the run. The remaining cases call StopSignal and PageSaver directly in the test
 * process. Runs that start a service get their port from FreePort, and pages go below the
 * isolation root.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_saver.h"
#include "stop_signal.h"
#include "support/child_process_util.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"

namespace {

using RunResult = vell_test::ChildRun;

// Runs the demo with `arguments` and collects its standard output; with `interrupt_after_ms`
// above 0 it sends SIGINT that long after the start. `on_line` sees every output line as it
// comes.
RunResult RunDemo(const std::vector<std::string>& arguments,
                  int interrupt_after_ms = 0,
                  const std::function<void(const std::string&)>& on_line = {}) {
  std::vector<std::string> argv = {vell_test::BinDir() + "/pilot-demo"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  return vell_test::RunChild(
      argv,
      [&](pid_t pid) {
        // The flag limits this to one SIGINT, however often the callback is called while the child
        // runs.
        if (interrupt_after_ms > 0 && !interrupted &&
            std::chrono::steady_clock::now() - start >=
                std::chrono::milliseconds(interrupt_after_ms)) {
          kill(pid, SIGINT);
          interrupted = true;
        }
      },
      on_line);
}

// A port nobody listens on right now, so the run does not depend on 7749 being free.
int FreePort() {
  // The address keeps port 0, which makes the kernel choose an unused port; getsockname then tells
  // which one. The socket is closed before returning so that the service can bind the port itself.
  // A failed bind or getsockname gives 0.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// A file that cannot be opened reads as an empty string, so a missing page shows up in the caller
// as a failed decode or as absent codes.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Decodes the whole image, not just its header, so that damaged image data is noticed too. The
// width and height are meaningful only when the result is true.
bool DecodesAsJpeg(const std::string& bytes, int* width, int* height) {
  tjhandle handle = tjInitDecompress();
  int subsampling = 0;
  int colorspace = 0;
  bool ok = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<unsigned long>(bytes.size()), width, height,
                                &subsampling, &colorspace) == 0;
  if (ok) {
    // The header supplies the size of the buffer: RGB takes 3 bytes per pixel, so 100x200 needs
    // 60000 bytes. The pitch of 0 passed below means rows without padding, which matches this
    // size.
    std::vector<unsigned char> pixels(static_cast<size_t>(*width) * *height * 3);
    ok = tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long>(bytes.size()), pixels.data(), *width, 0, *height,
                       TJPF_RGB, 0) == 0;
  }
  tjDestroy(handle);
  return ok;
}

// One complete run with the default single capture: first the output lines, then for each of the
// 48 desks the image, its codes and its "saved" line.
TEST(PilotDemoTest, BoundedRunSavesEveryDeskWithItsStudentCodes) {
  const std::string output = vell_test::IsolationRoot() + "/pages";
  const RunResult run = RunDemo({"--service-dir=" + vell_test::BinDir() + "/pilot",
                                 "--output=" + output, "--port=" + std::to_string(FreePort())});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("devices: 48\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("layout: 48 items "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(": 48/48\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\ndone\n"), std::string::npos) << run.output;

  int pages = 0;
  for (int seat = 1; seat <= 48; ++seat) {
    char name[16];
    // Desk and student share the number but not the padding: seat 7 is "desk-07" and "S007".
    std::snprintf(name, sizeof(name), "desk-%02d", seat);
    char student[16];
    std::snprintf(student, sizeof(student), "S%03d", seat);
    const std::filesystem::path jpeg = std::filesystem::path(output) / (std::string(name) + ".jpg");
    int width = 0;
    int height = 0;
    ASSERT_TRUE(DecodesAsJpeg(ReadFile(jpeg), &width, &height)) << jpeg;
    EXPECT_GT(height, width) << "pages are portrait";
    ++pages;

    std::istringstream codes(
        ReadFile(std::filesystem::path(output) / (std::string(name) + ".qr.txt")));
    bool page_code = false;
    bool outside_code = false;
    for (std::string line; std::getline(codes, line);) {
      // Two kinds of code must be present for each desk. A line that is exactly "studentId=S007"
      // counts as the code outside the page; a longer line that ends in it and holds two '&', such
      // as "a=1&b=2&studentId=S007", counts as the page's own. Another student's number matches
      // neither, so swapped pages fail here.
      const std::string suffix = std::string("studentId=") + student;
      if (line == suffix)
        outside_code = true;
      else if (line.size() > suffix.size() &&
               line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               std::count(line.begin(), line.end(), '&') == 2)
        page_code = true;
    }
    EXPECT_TRUE(page_code && outside_code) << name;
    EXPECT_NE(run.output.find("saved " + jpeg.string() + " qr=\""), std::string::npos) << name;
  }
  EXPECT_EQ(pages, 48);
}

// A folder without a service must end in code 3 and a number that does not parse in code 2, so
// that a script can tell the two apart.
TEST(PilotDemoTest, MissingServiceAndBadOptionsFailWithTheirOwnCodes) {
  const RunResult missing = RunDemo({"--service-dir=" + vell_test::IsolationRoot() + "/nothing",
                                     "--output=" + vell_test::IsolationRoot() + "/out"});
  EXPECT_EQ(missing.exit_code, 3) << missing.output;
  EXPECT_EQ(missing.output.find("done"), std::string::npos);

  EXPECT_EQ(RunDemo({"--captures=zero"}).exit_code, 2);
}

// The search resumes one character after each match, so overlapping matches count as well: "aa"
// occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// Every call picks a new port, so two runs within one test need not share one.
std::vector<std::string> BaseArguments(const std::string& output) {
  return {"--service-dir=" + vell_test::BinDir() + "/pilot", "--output=" + output,
          "--port=" + std::to_string(FreePort())};
}

// The service the demo started crashes after 10 of 48 pages; once the client has restarted
// it, the demo orders the missing desks again and saves every page once.
TEST(PilotDemoTest, CrashDuringTheCaptureStillSavesEveryPageOnce) {
  const std::string output = vell_test::IsolationRoot() + "/pages";
  vell_test::PilotSimProcess sim;  // the control socket of the copy the demo starts
  bool crashed = false;
  const RunResult run = RunDemo(BaseArguments(output), 0, [&](const std::string& line) {
    // Slow the first service down, so that most pages are still waiting when it crashes.
    if (line.find(": 0/48") != std::string::npos && !crashed) {
      // The delay is set only before the crash, so the restarted service is not slowed by this
      // callback.
      EXPECT_TRUE(sim.Do("delay GetCapturedDocument 300"));
    }
    if (line.find(": 10/48") != std::string::npos && !crashed) {
      // Set before the command is sent; a later progress line with 10/48 then cannot crash the
      // restarted service as well.
      crashed = true;
      EXPECT_TRUE(sim.Do("crash"));
    }
  });
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(crashed);
  // Exactly one reorder is expected: none would mean that the crash went unnoticed, two that desks
  // were ordered more than once.
  EXPECT_EQ(Count(run.output, " missing desks again\n"), 1u) << run.output;
  EXPECT_NE(run.output.find(": 48/48\n"), std::string::npos) << run.output;
  // The leading line break ties the match to the start of a line, so the word inside other text is
  // not counted.
  EXPECT_EQ(Count(run.output, "\nsaved "), 48u) << run.output;
  EXPECT_EQ(Count(run.output, "unexpected document"), 0u) << run.output;
  for (int seat = 1; seat <= 48; ++seat) {
    char name[16];
    std::snprintf(name, sizeof(name), "desk-%02d", seat);
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(output) / (std::string(name) + ".jpg")))
        << name;
    // The slash and the extension enclose the name, so a file such as "desk-01-2.jpg" would not
    // count for desk-01.
    EXPECT_EQ(Count(run.output, "/" + std::string(name) + ".jpg qr="), 1u) << name;
  }
  // Counting the images in the folder catches surplus files under other names, which the loop over
  // the expected desks cannot see.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(output))
    files += entry.path().extension() == ".jpg" ? 1 : 0;
  EXPECT_EQ(files, 48u);
}

TEST(PilotDemoTest, RefusedLoginAndRefusedCaptureFailWithTheirOwnCodes) {
  // The service expects another password: cannot connect.
  setenv("PENDRAKEL_VELL_SIM_PASSWORD", "not-the-default", 1);
  // The child inherits the changed environment, and so does the service it starts.
  const RunResult refused = RunDemo(BaseArguments(vell_test::IsolationRoot() + "/refused"));
  // Removed before the second run, which has to log in successfully to reach the capture order.
  unsetenv("PENDRAKEL_VELL_SIM_PASSWORD");
  EXPECT_EQ(refused.exit_code, 4) << refused.output;
  EXPECT_EQ(refused.output.find("done"), std::string::npos);

  // The service refuses the capture order: documents missing.
  vell_test::PilotSimProcess sim;
  const RunResult missing = RunDemo(BaseArguments(vell_test::IsolationRoot() + "/missing"), 0,
                                    [&](const std::string& line) {
                                      // A prefix test: rfind with position 0 can match only at the
                                      // start of the line. The "devices" line shows that the
                                      // service is connected, so from here on only the capture
                                      // order is left to fail.
                                      if (line.rfind("devices: ", 0) == 0) {
                                        EXPECT_TRUE(sim.Do("status CaptureDocuments 2"));
                                      }
                                    });
  EXPECT_EQ(missing.exit_code, 5) << missing.output;
  EXPECT_EQ(missing.output.find("done"), std::string::npos);
}

TEST(PilotDemoTest, APageThatCannotBeSavedFailsTheRun) {
  const std::string output = vell_test::IsolationRoot() + "/pages";
  // A folder where the first desk's page would go.
  std::filesystem::create_directories(std::filesystem::path(output) / "desk-01.jpg");
  // Opening a path for writing fails when a folder has that name, so the save of desk-01 fails
  // while the other desks are unaffected.
  const RunResult run = RunDemo(BaseArguments(output));
  // All documents arrived, so the run must report 6 for unsaved pages and not 5 for missing
  // documents.
  EXPECT_EQ(run.exit_code, 6) << run.output;
  EXPECT_NE(run.output.find("warning: cannot save the page of desk-01"), std::string::npos);
  EXPECT_NE(run.output.find(": 48/48\n"), std::string::npos) << "the other pages still come";
  EXPECT_EQ(run.output.find("\ndone\n"), std::string::npos);
}

TEST(PilotDemoTest, NoCapturesStaysConnectedAndIdle) {
  // Taken before the child starts, so the measured time includes startup and cannot be shorter
  // than the idle time itself.
  const auto started = std::chrono::steady_clock::now();
  const RunResult run =
      RunDemo({"--service-dir=" + vell_test::BinDir() + "/pilot",
               "--output=" + vell_test::IsolationRoot() + "/idle",
               "--port=" + std::to_string(FreePort()), "--captures=0", "--duration=3"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_NE(run.output.find("idle for 3 s\n"), std::string::npos) << run.output;
  // Two lines within the 3 seconds show that frames keep being reported, not just once after
  // connecting.
  EXPECT_GE(Count(run.output, "\nframes: "), 2u) << run.output;
  EXPECT_EQ(run.output.find("capture "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\ndone\n"), std::string::npos) << run.output;
}

TEST(PilotDemoTest, CtrlCEndsTheWaitForAServiceThatIsNotThere) {
  const auto started = std::chrono::steady_clock::now();
  const RunResult run =
      RunDemo({"--attach", "--output=" + vell_test::IsolationRoot() + "/out"}, 1000);
  // 130 is the shell convention for an end by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(run.exit_code, 130) << run.output;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "hang guard";
  EXPECT_EQ(run.output.find("done"), std::string::npos);
}

// The demo clears the hook and then destroys the client the hook uses: clearing must wait
// for a hook that is running.
TEST(StopSignalTest, ClearingTheHookWaitsForARunningHook) {
  // Blocks SIGINT in this thread before the signal is sent; otherwise the kill below would end the
  // test process instead of waking the waiting thread.
  pilot_demo::StopSignal::Install();
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  pilot_demo::StopSignal::SetHook([&] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finished = true;
  });
  // The request is never reset, so Requested() stays true for the rest of this process.
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Clearing the hook before it has started would simply remove it, and nothing would be tested.
  // The loop therefore waits until the hook is inside its 300 ms sleep.
  while (!started && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(started.load()) << "hang guard";
  EXPECT_TRUE(pilot_demo::StopSignal::Requested());
  pilot_demo::StopSignal::SetHook(nullptr);
  // If SetHook returned without waiting, the hook would still be sleeping and this flag would be
  // false.
  EXPECT_TRUE(finished.load());
}

// Covers both reasons for refusal: the empty name and "..", and single characters outside the
// allowed set, such as a slash, a space or a line break.
TEST(PageSaverTest, OnlyPlainSeatNamesBecomeFileNames) {
  const std::pair<const char*, bool> cases[] = {
      {"desk-01", true}, {"a.b_c-9", true}, {"", false},    {"..", false},
      {"a/b", false},    {"../x", false},   {"a b", false}, {"desk\n", false},
  };
  for (const auto& [name, safe] : cases)
    EXPECT_EQ(pilot_demo::PageSaver::IsSafeFileName(name), safe) << name;
}

}  // namespace
