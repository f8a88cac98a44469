#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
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
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_saver.h"
#include "stop_signal.h"
#include "support/test_isolation.h"

extern char** environ;

namespace {

struct RunResult {
  int exit_code = -1;
  std::string output;
};

// Runs the demo with `arguments` and collects its standard output; with `interrupt_after_ms`
// above 0 it sends SIGINT that long after the start.
RunResult RunDemo(const std::vector<std::string>& arguments, int interrupt_after_ms = 0) {
  std::vector<std::string> argv_text = {vell_test::BinDir() + "/pilot-demo"};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  RunResult result;
  if (pipe(pipe_fds) != 0)
    return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return result;
  }
  std::thread interrupter;
  if (interrupt_after_ms > 0) {
    interrupter = std::thread([pid, interrupt_after_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(interrupt_after_ms));
      kill(pid, SIGINT);
    });
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0)
    result.output.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (interrupter.joinable())
    interrupter.join();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A port nobody listens on right now, so the run does not depend on 7749 being free.
int FreePort() {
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

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool DecodesAsJpeg(const std::string& bytes, int* width, int* height) {
  tjhandle handle = tjInitDecompress();
  int subsampling = 0;
  int colorspace = 0;
  bool ok = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<unsigned long>(bytes.size()), width, height,
                                &subsampling, &colorspace) == 0;
  if (ok) {
    std::vector<unsigned char> pixels(static_cast<size_t>(*width) * *height * 3);
    ok = tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long>(bytes.size()), pixels.data(), *width, 0, *height,
                       TJPF_RGB, 0) == 0;
  }
  tjDestroy(handle);
  return ok;
}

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

TEST(PilotDemoTest, MissingServiceAndBadOptionsFailWithTheirOwnCodes) {
  const RunResult missing = RunDemo({"--service-dir=" + vell_test::IsolationRoot() + "/nothing",
                                     "--output=" + vell_test::IsolationRoot() + "/out"});
  EXPECT_EQ(missing.exit_code, 3) << missing.output;
  EXPECT_EQ(missing.output.find("done"), std::string::npos);

  EXPECT_EQ(RunDemo({"--captures=zero"}).exit_code, 2);
}

TEST(PilotDemoTest, CtrlCEndsTheWaitForAServiceThatIsNotThere) {
  const auto started = std::chrono::steady_clock::now();
  const RunResult run =
      RunDemo({"--attach", "--output=" + vell_test::IsolationRoot() + "/out"}, 1000);
  EXPECT_EQ(run.exit_code, 130) << run.output;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "hang guard";
  EXPECT_EQ(run.output.find("done"), std::string::npos);
}

// The demo clears the hook and then destroys the client the hook uses: clearing must wait
// for a hook that is running.
TEST(StopSignalTest, ClearingTheHookWaitsForARunningHook) {
  pilot_demo::StopSignal::Install();
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  pilot_demo::StopSignal::SetHook([&] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finished = true;
  });
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!started && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(started.load()) << "hang guard";
  EXPECT_TRUE(pilot_demo::StopSignal::Requested());
  pilot_demo::StopSignal::SetHook(nullptr);
  EXPECT_TRUE(finished.load());
}

TEST(PageSaverTest, OnlyPlainSeatNamesBecomeFileNames) {
  const std::pair<const char*, bool> cases[] = {
      {"desk-01", true}, {"a.b_c-9", true}, {"", false},    {"..", false},
      {"a/b", false},    {"../x", false},   {"a b", false}, {"desk\n", false},
  };
  for (const auto& [name, safe] : cases)
    EXPECT_EQ(pilot_demo::PageSaver::IsSafeFileName(name), safe) << name;
}

}  // namespace
