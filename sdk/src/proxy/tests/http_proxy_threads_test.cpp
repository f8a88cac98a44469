// Threads of the program connecting while the tunnel starts under them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "proxy/http_proxy_manager.h"
#include "proxy/tests/fake_proxy.h"

namespace vell {
namespace {

TEST(HttpProxyThreadsTest, ThreadsConnectingWhileTheTunnelStarts) {
  AtExitManager exit_manager;
  vell_test::FakeProxy proxy;
  vell_test::DestinationServer remote("127.0.0.2");
  std::atomic<bool> go{false};
  std::atomic<int> greeted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go)
        std::this_thread::yield();
      for (int n = 0; n < 5; ++n)
        greeted += vell_test::ConnectTo("127.0.0.2", remote.port()).first_bytes == "D";
    });
  }
  go = true;
  EXPECT_TRUE(HttpProxyManager::Instance()->Start("127.0.0.1", proxy.port(), "u", "p"));
  for (auto& thread : threads)
    thread.join();
  // Direct or tunnelled, every connection reached the destination.
  EXPECT_EQ(greeted, 40);
}

}  // namespace
}  // namespace vell
