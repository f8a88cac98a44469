// The proxy tunnel, end to end over real loopback sockets. These programs link the static
// part, which has no exported `connect`: what redirects the calls of the program itself, of Qt
// and of Thrift is the patching of every module's call slots when the tunnel starts.
#include "proxy/http_proxy_manager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <QTcpSocket>
#include <thrift/transport/TSocket.h>

#include <cerrno>
#include <memory>

#include "base/at_exit_manager.h"
#include "proxy/detour_manager.h"
#include "proxy/proxy_handshake.h"
#include "proxy/tests/fake_proxy.h"
#include "support/log_capture.h"

namespace vell {
namespace {

using vell_test::DestinationServer;
using vell_test::FakeProxy;
using vell_test::ConnectResult;
using vell_test::ConnectTo;

constexpr char kUser[] = "teacher";
constexpr char kPassword[] = "pw-7q";

// Tries a real listener on ::1, so that machines without IPv6 skip that part of the test.
bool HasIpv6Loopback() {
  int port = 0;
  int fd = vell_test::Listen("::1", &port);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

// Spells the request out instead of calling BuildConnectRequest, so a change of its format shows
// up. Base64Encode is shared with the code under test and is checked against fixed texts in
// ProxyReplyTest.
std::string ExpectedRequest(const std::string& target, bool with_auth) {
  std::string request = "CONNECT " + target + " HTTP/1.1\r\n";
  if (with_auth)
    request += "Proxy-Authorization: Basic " + Base64Encode(std::string(kUser) + ":" + kPassword) +
               "\r\n";
  return request + "\r\n";
}

// The first settings hold for the whole process, while these tests use different proxy ports and
// one of them expects no tunnel at all. Each test therefore needs a process of its own.
class HttpProxyTest : public testing::Test {
 protected:
  AtExitManager exit_manager_;
  vell_test::ScopedLogCapture log_;
};

TEST_F(HttpProxyTest, BeforeStartEveryConnectIsTheLibrarys) {
  FakeProxy proxy;
  DestinationServer destination("127.0.0.2");
  ASSERT_TRUE(destination.ok());
  ConnectResult outcome = ConnectTo("127.0.0.2", destination.port());
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.first_bytes, "D");
  // Shows that the greeting came directly: the proxy is running but was not asked.
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(HttpProxyTest, TunnelsEveryDestinationButTheServiceAddress) {
  FakeProxy proxy;
  DestinationServer local("127.0.0.1", "L");
  DestinationServer remote("127.0.0.2");
  ASSERT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", proxy.port(), kUser, kPassword));

  // 127.0.0.1 stays direct.
  ConnectResult direct = ConnectTo("127.0.0.1", local.port());
  EXPECT_EQ(direct.result, 0);
  EXPECT_EQ(direct.first_bytes, "L");
  EXPECT_TRUE(proxy.Requests().empty());

  // `error` is compared only in rows with a `result` other than 0, since errno says nothing after
  // a success.
  struct Row {
    const char* name;
    FakeProxy::Reply reply;
    int result;
    int error;
    std::string first_bytes;
  };
  // The second row splits the header inside the searched phrase, 29 and 21 bytes, so it passes
  // only if the first piece is kept. In the third the reply is refused while the socket stays
  // connected to the proxy, so the fallback connect returns -1 with EISCONN.
  const Row rows[] = {
      {"established", FakeProxy::Established(), 0, 0, "D"},
      {"header in two pieces",
       FakeProxy::Reply{{"HTTP/1.1 200 Connection estab", "lished\r\nVia: test\r\n\r\n"}},
       0, 0, "D"},
      {"200 OK", FakeProxy::Reply{{"HTTP/1.1 200 OK\r\n\r\n"}, false}, -1, EISCONN, ""},
  };
  size_t requests = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    proxy.Script(row.reply);
    ConnectResult outcome = ConnectTo("127.0.0.2", remote.port());
    EXPECT_EQ(outcome.result, row.result);
    if (row.result != 0) {
      EXPECT_EQ(outcome.error, row.error);
    }
    EXPECT_EQ(outcome.first_bytes, row.first_bytes);
    // The proxy's list grows over the whole test, so the expected total rises by one per row.
    ASSERT_TRUE(proxy.WaitRequests(++requests));
    EXPECT_EQ(proxy.Requests().back(),
              ExpectedRequest("127.0.0.2:" + std::to_string(remote.port()), true));
  }

  if (HasIpv6Loopback()) {
    DestinationServer v6("::1");
    // The socket is IPv6 while the proxy has an IPv4 address, so this connect goes through the
    // v4-mapped form. The expected target is "::1:<port>", without brackets.
    ConnectResult outcome = ConnectTo("::1", v6.port());
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.first_bytes, "D");
    ASSERT_TRUE(proxy.WaitRequests(++requests));
    EXPECT_EQ(proxy.Requests().back(), ExpectedRequest("::1:" + std::to_string(v6.port()), true));
  }

  // Port 0 cannot be tunnelled: the library's own connect gets the call.
  ConnectResult no_port = ConnectTo("127.0.0.2", 0);
  EXPECT_EQ(no_port.result, -1);
  EXPECT_EQ(log_.Count("failed to get ip and port from sockaddr"), 1u);
  // Port 0 was given up before the proxy was contacted, so the total has not grown.
  EXPECT_EQ(proxy.Requests().size(), requests);

  // One line for each of the three rows, the refused one included, as the line is written before
  // the tunnel is tried.
  EXPECT_EQ(log_.Count("detour connect to 127.0.0.2:" + std::to_string(remote.port())), 3u);
  // Direct connects are logged too: the line comes before the check for 127.0.0.1.
  EXPECT_EQ(log_.Count("detour connect to 127.0.0.1:" + std::to_string(local.port())), 1u);
  // The password must not reach the log, neither in plain text nor in its Base64 form.
  for (const auto& line : log_.Lines()) {
    EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(Base64Encode(std::string(kUser) + ":" + kPassword)),
              std::string::npos);
  }
}

TEST_F(HttpProxyTest, NoAuthorisationLineWithoutAPassword) {
  FakeProxy proxy;
  DestinationServer remote("127.0.0.2");
  // A user without a password is not enough for the authorisation line.
  ASSERT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", proxy.port(), kUser, ""));
  EXPECT_EQ(ConnectTo("127.0.0.2", remote.port()).first_bytes, "D");
  ASSERT_TRUE(proxy.WaitRequests(1));
  EXPECT_EQ(proxy.Requests()[0],
            ExpectedRequest("127.0.0.2:" + std::to_string(remote.port()), false));
}

TEST_F(HttpProxyTest, ARefusedProxyFallsBackToADirectConnection) {
  int closed_port = 0;
  // Opening and closing a listener yields a port on which nobody listens, so the connect to the
  // proxy is refused at once.
  close(vell_test::Listen("127.0.0.1", &closed_port));
  DestinationServer remote("127.0.0.2");
  ASSERT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", closed_port, kUser, kPassword));
  ConnectResult outcome = ConnectTo("127.0.0.2", remote.port());
  // The refused connect left the socket unconnected, so the direct attempt on the same socket
  // succeeds, unlike after a failed handshake.
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.first_bytes, "D");
}

TEST_F(HttpProxyTest, ASilentProxyFallsBackAfterTheBound) {
  FakeProxy proxy;
  DestinationServer remote("127.0.0.2");
  FakeProxy::Reply silent;
  // The proxy takes the request and keeps the connection open, so nothing but the time bound can
  // end the handshake.
  silent.silent = true;
  proxy.Script(silent);
  ASSERT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", proxy.port(), kUser, kPassword));
  const auto start = std::chrono::steady_clock::now();
  ConnectResult outcome = ConnectTo("127.0.0.2", remote.port());
  // 100 ms below the bound of 10000 ms, to leave room for rounding. The test therefore takes about
  // ten seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9900));
  EXPECT_EQ(outcome.result, -1);
  // The socket is still connected to the silent proxy when the fallback runs.
  EXPECT_EQ(outcome.error, EISCONN);
}

TEST_F(HttpProxyTest, ANonBlockingConnectThatNeverCompletesFallsBack) {
  // A listener that never accepts, its backlog filled: further handshakes stay unanswered.
  int port = 0;
  int listener = vell_test::Listen("127.0.0.1", &port, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    socklen_t length = 0;
    sockaddr_storage address = vell_test::Address("127.0.0.1", port, &length);
    // Non-blocking, so that the fillers which get no answer do not hold up the test.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The raw call keeps the fillers out of the tunnel and out of the log.
    vell_test::RawConnect(fd, reinterpret_cast<sockaddr*>(&address), length);
    fillers.push_back(fd);
  }
  DestinationServer remote("127.0.0.2");
  ASSERT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", port, kUser, kPassword));
  socklen_t length = 0;
  sockaddr_storage address = vell_test::Address("127.0.0.2", remote.port(), &length);
  // Must be non-blocking: then the connect to the proxy returns EINPROGRESS and the bounded wait
  // in WaitConnected runs. A blocking socket would wait inside the connect itself.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
  // Matches the exact log text, so rewording that message in WaitConnected breaks this test.
  EXPECT_EQ(log_.Count("select() timed out"), 1u);
  close(fd);
  for (int filler : fillers)
    close(filler);
  close(listener);
}

TEST_F(HttpProxyTest, DatagramAndLocalSocketsPassUntouched) {
  FakeProxy proxy;
  ASSERT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", proxy.port(), kUser, kPassword));
  // Drops whatever Start may have logged, so that the final check covers the two connects alone.
  log_.Clear();

  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  sockaddr_storage address = vell_test::Address("127.0.0.2", 9, &length);
  // Connecting a datagram socket just sets its peer, so this succeeds without a server on port 9.
  EXPECT_EQ(::connect(udp, reinterpret_cast<sockaddr*>(&address), length), 0);
  close(udp);

  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/proxy.sock";
  // One byte less than the field, which was zeroed above, so the path stays terminated even when
  // it is cut.
  std::strncpy(local.sun_path, path.c_str(), sizeof(local.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  listen(listener, 1);
  int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The connection waits in the listener's backlog, so nobody has to accept it.
  EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  close(client);
  close(listener);

  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_TRUE(log_.Lines().empty());
}

// Both libraries call `connect` from their own modules, so this fails if just the test program's
// slot is patched.
TEST_F(HttpProxyTest, QtAndThriftSocketsAreTunnelled) {
  FakeProxy proxy;
  DestinationServer remote("127.0.0.2");
  ASSERT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", proxy.port(), kUser, kPassword));

  QTcpSocket qt_socket;
  qt_socket.connectToHost("127.0.0.2", static_cast<quint16>(remote.port()));
  ASSERT_TRUE(qt_socket.waitForConnected(5000));
  ASSERT_TRUE(qt_socket.waitForReadyRead(5000));
  EXPECT_EQ(qt_socket.readAll(), QByteArray("D"));
  // Waits for the first request before the second socket opens, which makes index 1 below surely
  // the Thrift one.
  ASSERT_TRUE(proxy.WaitRequests(1));

  apache::thrift::transport::TSocket thrift_socket("127.0.0.2", remote.port());
  thrift_socket.open();
  uint8_t byte = 0;
  EXPECT_EQ(thrift_socket.read(&byte, 1), 1u);
  EXPECT_EQ(byte, 'D');
  thrift_socket.close();
  ASSERT_TRUE(proxy.WaitRequests(2));
  EXPECT_EQ(proxy.Requests()[1],
            ExpectedRequest("127.0.0.2:" + std::to_string(remote.port()), true));
  // Every connection the destination saw came through the proxy's relay.
  EXPECT_EQ(remote.accepted(), 2);
}

TEST_F(HttpProxyTest, StartRulesAndAttachOfAMissingFunction) {
  FakeProxy proxy;
  DestinationServer remote("127.0.0.2");
  // No tunnel is started yet, so these two results come from the argument checks and not from a
  // tunnel already in place.
  EXPECT_FALSE(HttpProxyManager::Instance()->Start("", proxy.port(), kUser, kPassword));
  EXPECT_FALSE(HttpProxyManager::Instance()->Start("127.0.0.1", 0, kUser, kPassword));
  EXPECT_EQ(DetourManager::Instance()->Attach("ws2_32.dll", "no_such_function_here",
                                              reinterpret_cast<void*>(&ConnectTo)),
            nullptr);
  // A host name is not a dotted IPv4 address: connects go direct.
  ASSERT_TRUE(HttpProxyManager::Instance()->Start("proxy.invalid", proxy.port(), kUser, ""));
  EXPECT_EQ(ConnectTo("127.0.0.2", remote.port()).first_bytes, "D");
  // The first settings stay.
  EXPECT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", proxy.port(), kUser, kPassword));
  EXPECT_EQ(ConnectTo("127.0.0.2", remote.port()).first_bytes, "D");
  // Had the second Start replaced the settings, the last connect would have reached this proxy and
  // left a request.
  EXPECT_TRUE(proxy.Requests().empty());
}

TEST(ProxyReplyTest, ReadsTheHeaderOnly) {
  struct Row {
    std::string bytes;
    ProxyReply expected;
    size_t header_length;
  };
  // The 39 in the first row is 35 characters plus the 4-byte end mark, without "DATA". The 407 row
  // has the success phrase behind its header, where it must not count. The last row fills the
  // 4096-byte limit without an end mark.
  const Row rows[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\nDATA", ProxyReply::kEstablished, 39},
      {"HTTP/1.1 200 Connection estab", ProxyReply::kNeedMore, 0},
      {"HTTP/1.1 200 OK\r\n\r\n", ProxyReply::kRefused, 19},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n200 Connection established",
       ProxyReply::kRefused, 46},
      {std::string(4096, 'x'), ProxyReply::kRefused, 0},
  };
  for (const Row& row : rows) {
    size_t length = 0;
    EXPECT_EQ(ReadProxyReply(row.bytes.data(), row.bytes.size(), &length), row.expected)
        << row.bytes.substr(0, 40);
    // Without a complete header the length keeps its starting value of 0, on which Handshake
    // relies.
    EXPECT_EQ(length, row.header_length);
  }
  // 13 bytes are four full groups and one byte, hence the "=="; "ab" leaves two bytes and a single
  // '='.
  EXPECT_EQ(Base64Encode("teacher:pw-7q"), "dGVhY2hlcjpwdy03cQ==");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
}

}  // namespace
}  // namespace vell
