/*
 * Drives LocalChannel over real Unix domain sockets, with LocalSocketServer as the peer in this
 * process, or in a forked child where the peer needs another uid. Tests connect first and accept
 * later, which works on one thread because the kernel completes a connection once it is in the
 * listen queue. Transfers that can block run on a second thread, while the test thread plays the
 * other side or shuts the channel down.
 */
#include "platform/local_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/local_socket_server.h"
#include "support/test_isolation.h"

namespace vell {
namespace platform {
namespace {

using std::chrono::seconds;
using vell_test::LocalSocketServer;

std::string SocketPath(const std::string& name) {
  return vell_test::IpcDir() + "/" + name;
}

std::unique_ptr<LocalChannel> ConnectTo(const std::string& path,
                                        LocalChannel::BusyPolicy busy,
                                        std::string* error) {
  return LocalChannel::Connect(path, busy, error);
}

TEST(LocalChannelTest, ConnectFailsAtOnceWithoutAServer) {
  const std::string missing = SocketPath("vell.none");
  const std::string stale = SocketPath("vell.stale");
  LocalSocketServer server(stale);
  ASSERT_TRUE(server.ok());
  server.StopListening();  // the socket file stays behind, as after a crash
  // A missing file gives ENOENT, while a socket file with no listener gives ECONNREFUSED. Both
  // must fail under kWait too, since waiting is meant for a busy server and not an absent one.
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{missing, "No such file"}, {stale, "refused"}};
  for (const auto& c : cases) {
    for (auto busy : {LocalChannel::BusyPolicy::kWait, LocalChannel::BusyPolicy::kFail}) {
      SCOPED_TRACE(c.path);
      std::string error;
      // A separate thread lets the wait be bounded. The lambda writes error by reference, so it is
      // read only after get() has returned.
      auto failed = std::async(std::launch::async,
                               [&] { return ConnectTo(c.path, busy, &error) == nullptr; });
      ASSERT_EQ(std::future_status::ready, failed.wait_for(seconds(5)));
      EXPECT_TRUE(failed.get());
      EXPECT_NE(std::string::npos, error.find(c.path)) << error;
      EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    }
  }
}

TEST(LocalChannelTest, SendsAndReceivesUntilTheEndOfTheStream) {
  LocalSocketServer server(SocketPath("vell.echo"));
  ASSERT_TRUE(server.ok());
  std::string error;
  auto channel = ConnectTo(server.path(), LocalChannel::BusyPolicy::kWait, &error);
  ASSERT_NE(nullptr, channel) << error;
  const int peer = server.Accept();
  ASSERT_GE(peer, 0);

  // 3 MiB is more than default socket buffers hold, so Send can finish only while the reader
  // drains the other end. The byte pattern repeats every 256 bytes (i = 37 gives 259, stored as
  // 3), so a shift of 1 to 255 bytes shows up in the comparison.
  std::vector<uint8_t> big(3 * 1024 * 1024);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i * 7);
  auto reader =
      std::async(std::launch::async, [&] { return vell_test::ReadExactly(peer, big.size()); });
  EXPECT_TRUE(channel->Send(big.data(), big.size()));
  EXPECT_EQ(big, reader.get());

  ASSERT_TRUE(vell_test::WriteAll(peer, "abc", 3));
  char buffer[16];
  // A zero-length read returns 0 and takes nothing: all three bytes are still there for the next
  // call.
  EXPECT_EQ(0, channel->Receive(buffer, 0));
  ASSERT_EQ(3, channel->Receive(buffer, sizeof(buffer)));
  EXPECT_EQ(0, std::memcmp(buffer, "abc", 3));

  server.ClosePeer(peer);
  // The end of the stream is reported as -1, unlike plain recv, which returns 0 for it.
  EXPECT_EQ(-1, channel->Receive(buffer, sizeof(buffer)));
}

TEST(LocalChannelTest, SendingToAVanishedPeerFailsWithoutSigpipe) {
  LocalSocketServer server(SocketPath("vell.gone"));
  ASSERT_TRUE(server.ok());
  auto channel = ConnectTo(server.path(), LocalChannel::BusyPolicy::kWait, nullptr);
  ASSERT_NE(nullptr, channel);
  // The peer is accepted and closed before the first send, so no reader is left on the other end.
  server.ClosePeer(server.Accept());
  // SIGPIPE's default action would end this process here.
  const char bytes[64] = {};
  bool sent = true;
  for (int i = 0; i < 4 && sent; ++i)
    sent = channel->Send(bytes, sizeof(bytes));
  EXPECT_FALSE(sent);
}

TEST(LocalChannelTest, ShutdownEndsATransferBlockedOnAnotherThread) {
  LocalSocketServer server(SocketPath("vell.block"));
  ASSERT_TRUE(server.ok());
  // Shared ownership lets each lambda hold its channel while this thread calls Shutdown on it.
  std::shared_ptr<LocalChannel> reading =
      ConnectTo(server.path(), LocalChannel::BusyPolicy::kWait, nullptr);
  std::shared_ptr<LocalChannel> writing =
      ConnectTo(server.path(), LocalChannel::BusyPolicy::kWait, nullptr);
  ASSERT_NE(nullptr, reading);
  ASSERT_NE(nullptr, writing);
  // Connections are accepted in the order they were made, so the first peer belongs to the reading
  // channel and the second to the writing one.
  const int reading_peer = server.Accept();
  ASSERT_GE(server.Accept(), 0);

  auto read = std::async(std::launch::async, [reading] {
    char buffer[8];
    return reading->Receive(buffer, sizeof(buffer));
  });
  // Nobody reads the other end, so this send fills the socket buffers and blocks.
  auto write = std::async(std::launch::async, [writing] {
    std::vector<char> big(32 * 1024 * 1024);
    return writing->Send(big.data(), big.size());
  });
  // Gives both threads time to block, so that Shutdown has to wake them instead of merely coming
  // first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  reading->Shutdown();
  writing->Shutdown();
  ASSERT_EQ(std::future_status::ready, read.wait_for(seconds(10)));
  ASSERT_EQ(std::future_status::ready, write.wait_for(seconds(10)));
  EXPECT_EQ(-1, read.get());
  EXPECT_FALSE(write.get());
  // The descriptor stays open until the last owner lets go, so its number is not reused
  // under a thread that still holds the channel.
  EXPECT_NE(-1, fcntl(reading->fd(), F_GETFD));
  EXPECT_TRUE(vell_test::ReadExactly(reading_peer, 1, 5000).empty());
}

TEST(LocalChannelTest, FailPolicyDoesNotQueueBehindAFullBacklog) {
  // Even with a backlog of 0, Linux queues one connection. A later non-blocking connect finds the
  // queue full and fails with EAGAIN, whose text is checked below.
  LocalSocketServer server(SocketPath("vell.full"), /*backlog=*/0);
  ASSERT_TRUE(server.ok());
  std::vector<std::unique_ptr<LocalChannel>> queued;
  std::string error;
  bool refused = false;
  for (int i = 0; i < 16 && !refused; ++i) {
    auto channel = ConnectTo(server.path(), LocalChannel::BusyPolicy::kFail, &error);
    if (channel)
      queued.push_back(std::move(channel));
    else
      refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_NE(std::string::npos, error.find("Resource temporarily unavailable")) << error;
  // A channel that got in works in blocking mode.
  ASSERT_FALSE(queued.empty());
  // Accept takes the oldest queued connection, which is the one at queued.front().
  const int peer = server.Accept();
  ASSERT_TRUE(vell_test::WriteAll(peer, "z", 1));
  char c = 0;
  EXPECT_EQ(1, queued.front()->Receive(&c, 1));
}

TEST(LocalChannelTest, RefusesAServerOfAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a server under another uid";
  char pattern[] = "/tmp/vp-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  // mkdtemp makes the folder 0700 for root alone; the child needs write access to create its
  // socket there after changing uid.
  ASSERT_EQ(0, chmod(dir.c_str(), 0777));
  const std::string path = dir + "/vell.other";
  // The child reports on ready once its server is set up, and done keeps it alive until the
  // connection attempt is over.
  int ready[2], done[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(done));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change it.
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(2);
    LocalSocketServer server(path);
    const char state = server.ok() ? 'y' : 'n';
    if (write(ready[1], &state, 1) != 1)
      _exit(3);
    char ignored;
    if (read(done[0], &ignored, 1) < 0)
      _exit(4);
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // process.
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(1, read(ready[0], &state, 1));
  ASSERT_EQ('y', state);
  std::string error;
  // The child is still listening, so the null result comes from the check of the peer's uid and
  // not from a failed connection.
  EXPECT_EQ(nullptr, ConnectTo(path, LocalChannel::BusyPolicy::kWait, &error));
  EXPECT_NE(std::string::npos, error.find("runs as uid 65534")) << error;
  ASSERT_EQ(1, write(done[1], "x", 1));
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]})
    close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
}  // namespace vell
