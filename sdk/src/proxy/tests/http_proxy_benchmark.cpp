// Time per `connect` to a loopback listener, three ways side by side: through the replacement
// before the tunnel starts, through the program's patched call slot to 127.0.0.1 after it
// started (the direct path every service connection takes), and the C library's own call.
// Median of several rounds each; prints, asserts nothing.
//
//   build/release/benchmarks/http_proxy_benchmark [connects per round]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "proxy/http_proxy_manager.h"
#include "proxy/proxy_connect.h"
#include "proxy/tests/fake_proxy.h"

namespace {

using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

// The time includes creating and closing the socket. That cost is the same for each function
// measured, so compare the results with each other and not with a bare connect.
double MicrosPerConnect(ConnectFunction function, int port, int count) {
  socklen_t length = 0;
  sockaddr_storage address = vell_test::Address("127.0.0.1", port, &length);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (function(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
      std::abort();
    close(fd);
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / count;
}

// The call in here goes through this program's own call slot, the one Start patches. RealConnect,
// measured beside it, is handed over by address and does not use that slot.
int ProgramConnect(int fd, const sockaddr* address, socklen_t length) {
  return ::connect(fd, address, length);
}

// Takes its own copy because it sorts. `values` must not be empty; with 7 rounds index 3 is the
// middle one.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Must be 1 or more, since the time is divided by it.
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  constexpr int kRounds = 7;
  vell::AtExitManager exit_manager;
  int port = 0;
  // The backlog of 512 leaves room for connects that the acceptor has not taken yet.
  int listener = vell_test::Listen("127.0.0.1", &port, 512);
  std::atomic<bool> stop{false};
  std::thread acceptor([&] {
    while (!stop) {
      pollfd entry{listener, POLLIN, 0};
      if (poll(&entry, 1, 20) > 0) {
        int peer = accept(listener, nullptr, nullptr);
        if (peer >= 0)
          close(peer);
      }
    }
  });

  std::vector<double> before, plain_before, after, plain_after;
  // Has to run before Start, because a published tunnel stays for the rest of the process. The two
  // functions alternate within a round, so a slow phase of the machine affects both.
  for (int round = 0; round < kRounds; ++round) {
    before.push_back(MicrosPerConnect(&vell::ProxyConnect, port, count));
    plain_before.push_back(MicrosPerConnect(&vell::RealConnect, port, count));
  }
  vell_test::FakeProxy proxy;
  if (!vell::HttpProxyManager::Instance()->Start("127.0.0.1", proxy.port(), "u", "p"))
    return 1;
  for (int round = 0; round < kRounds; ++round) {
    after.push_back(MicrosPerConnect(&ProgramConnect, port, count));
    plain_after.push_back(MicrosPerConnect(&vell::RealConnect, port, count));
  }
  // The acceptor must have ended before its listener is closed.
  stop = true;
  acceptor.join();
  close(listener);

  std::printf("connect to a loopback listener, %d connects per round, median of %d rounds\n",
              count, kRounds);
  std::printf("%-40s %10s %12s %8s\n", "path", "us/connect", "C library", "ratio");
  std::printf("%-40s %10.2f %12.2f %8.2f\n", "replacement before the tunnel starts",
              Median(before), Median(plain_before), Median(before) / Median(plain_before));
  std::printf("%-40s %10.2f %12.2f %8.2f\n", "patched slot to 127.0.0.1 after Start",
              Median(after), Median(plain_after), Median(after) / Median(plain_after));
  return 0;
}
