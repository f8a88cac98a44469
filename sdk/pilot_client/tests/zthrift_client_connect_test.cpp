// ZThriftClient's connect budget and call headers, against closed ports and a bare loopback
// listener; no device service runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include <thrift/TOutput.h>

#include "client/ZClient.h"
#include "platform/clock.h"
#include "support/log_capture.h"
#include "zthrift_client_calls.h"

namespace pilot {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback TCP socket bound to a free port; listening when asked.
class LoopbackSocket {
 public:
  // The address is zeroed, so the bind asks for port 0 and the kernel picks a free one;
  // getsockname then reads back which. Connections to a bound socket that does not listen are
  // refused.
  explicit LoopbackSocket(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Nothing ever calls accept. The kernel completes the handshake for a listening socket by
    // itself, so a client can connect while the connection just sits in the queue of up to 8.
    if (listening)
      ::listen(fd_, 8);
  }
  ~LoopbackSocket() { Close(); }

  // May be called more than once, since the descriptor is set to -1 and the destructor calls it
  // again.
  void Close() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }
  // Whether a connection waits to be accepted within `timeout_ms`.
  bool HasPendingConnection(int timeout_ms) {
    pollfd entry{fd_, POLLIN, 0};
    // A timeout gives 0 and an error -1, so both count as no connection. The connection is not
    // taken from the queue, so asking again gives the same answer.
    return ::poll(&entry, 1, timeout_ms) == 1;
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port nobody listens on (bound once, then released).
uint16_t ClosedPort() {
  LoopbackSocket socket(false);
  // The port is copied into the return value before the destructor closes the socket.
  return socket.port();
}

// A numeric loopback host keeps name lookup out of the measured time.
ConnectParam Param(uint16_t port, int32_t timeout_ms) {
  ConnectParam param;
  param.host = "127.0.0.1";
  param.port = port;
  param.timeout_ms = timeout_ms;
  return param;
}

// Global because Thrift's hook is a plain function pointer, which a capturing lambda cannot
// become.
std::atomic<int> g_failed_opens{0};

TEST(ZThriftClientConnectTest, NoServiceFailsAfterTheBudgetWithPacedAttempts) {
  // Must come before the hook is set below: creating the client silences Thrift's output and would
  // replace a counter installed earlier.
  std::shared_ptr<ZClient> client = ZClient::Create(false);
  // Thrift reports each failed attempt through its output hook, which the client silenced;
  // counting there shows how often it tried.
  apache::thrift::GlobalOutput.setOutputFunction([](const char* message) {
    if (std::strstr(message, "TSocket::open()"))
      ++g_failed_opens;
  });
  vell_test::ScopedLogCapture capture;

  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(client->Connect(Param(ClosedPort(), 1000)));
  const auto elapsed = Clock::now() - start;

  // A refused connection fails at once, so reaching 1000 ms shows that the client kept trying
  // until the budget was spent. The upper limit is loose to allow for a slow machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_GE(g_failed_opens.load(), 2);
  // Two or more prove a retry. Eleven fits one attempt at the start and one every 100 ms up to
  // 1000 ms; a loop without pauses would go far beyond it.
  EXPECT_LE(g_failed_opens.load(), 11) << "attempts";
  EXPECT_FALSE(client->IsConnected());
  EXPECT_TRUE(client->GetId().empty());
  EXPECT_EQ(client->last_activity(), 0);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(ZThriftClientConnectTest, FailedAttemptsWriteNothingToStderr) {
  std::shared_ptr<ZClient> client = ZClient::Create(true);
  char path[] = "/tmp/stderr-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  // Pushes out earlier buffered text while stderr still points to its old target, so it is not
  // counted as the client's.
  std::fflush(stderr);
  // Redirecting the descriptor itself catches text from any library in the process, whichever
  // stream it uses. The copy is kept to restore stderr afterwards.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);

  const bool connected = client->Connect(Param(ClosedPort(), 300));

  // Flushed again before the restore, so text still in the buffer lands in the file and is
  // counted.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // Seeking to the end returns the file size. The result is checked only after stderr is restored,
  // so a failing expectation cannot add to it.
  const off_t written = ::lseek(file, 0, SEEK_END);
  ::close(file);
  ::unlink(path);
  EXPECT_FALSE(connected);
  EXPECT_EQ(written, 0);
}

TEST(ZThriftClientConnectTest, NoBudgetOpensNoSocket) {
  LoopbackSocket listener(true);
  std::shared_ptr<ZClient> client = ZClient::Create(false);
  // Zero and negative budgets must fail before a socket is opened. The port does accept
  // connections, so one made by mistake would show up in the queue.
  for (int32_t budget : {0, -5}) {
    EXPECT_FALSE(client->Connect(Param(listener.port(), budget))) << budget;
    EXPECT_FALSE(listener.HasPendingConnection(200)) << budget;
  }
  // The listener does see a connection that is allowed to happen.
  EXPECT_TRUE(client->Connect(Param(listener.port(), 1000)));
  EXPECT_TRUE(listener.HasPendingConnection(1000));
  EXPECT_TRUE(client->Disconnect());
}

TEST(ZThriftClientConnectTest, OnlyTheOtherConnectionsStampTheirConnect) {
  LoopbackSocket listener(true);
  for (bool is_control : {true, false}) {
    std::shared_ptr<ZClient> client = ZClient::Create(is_control);
    // Taken before connecting, in the 100 ns units of last_activity(), so a fresh stamp cannot be
    // lower.
    const int64_t before = vell::platform::SystemTimeIn100ns();
    ASSERT_TRUE(client->Connect(Param(listener.port(), 1000)));
    if (is_control)
      EXPECT_EQ(client->last_activity(), 0);
    else
      EXPECT_GE(client->last_activity(), before);
    // The flag given to Create must still be readable after connecting.
    EXPECT_EQ(client->is_control(), is_control);
  }
}

TEST(ZThriftClientConnectTest, WrappersOfAnUnconnectedClientFailSilently) {
  std::shared_ptr<ZClient> client = ZClient::Create(false);
  vell_test::ScopedLogCapture capture;
  // Covers rows marked as stamping too; the check for 0 below shows that a call failing for want
  // of a connection leaves no stamp.
  for (const WrapperCall& call : AllWrapperCalls())
    EXPECT_FALSE(call.call(*client)) << call.method;
  pilot_types_v2::Result reply;
  // Called separately because the table has no row for it.
  EXPECT_FALSE(
      client->SetEnableEcoMode(reply, MakeRequest(""), pilot_types_v2::SetEnableEcoModeRequest()));
  EXPECT_FALSE(client->SetRecvTimeout(200));
  EXPECT_FALSE(client->Disconnect());
  EXPECT_EQ(client->last_activity(), 0);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(MakeRequestTest, CarriesTheGivenIdOrAFreshGuidAndTheTime) {
  // The times before and after enclose all three requests, so each timestamp is checked without a
  // fixed tolerance.
  const int64_t before = vell::platform::SystemTimeIn100ns();
  const pilot_types_v2::Request first = MakeRequest("");
  const pilot_types_v2::Request second = MakeRequest("");
  const pilot_types_v2::Request named = MakeRequest("session-1");
  const int64_t after = vell::platform::SystemTimeIn100ns();

  const std::regex guid("[0-9a-f]{32}");
  // regex_match must cover the whole text, so a longer id or one with dashes fails.
  EXPECT_TRUE(std::regex_match(first.id, guid)) << first.id;
  EXPECT_TRUE(std::regex_match(MakeGuidString(), guid));
  EXPECT_NE(first.id, second.id);
  // A given id is used unchanged and need not look like a GUID.
  EXPECT_EQ(named.id, "session-1");
  for (const pilot_types_v2::Request& request : {first, second, named}) {
    EXPECT_GE(request.timestamp, before);
    EXPECT_LE(request.timestamp, after);
  }
}

}  // namespace
}  // namespace pilot
