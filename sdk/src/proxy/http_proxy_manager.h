// The HTTP-proxy tunnel of the process: with a proxy started, every outgoing TCP connect to a
// destination other than 127.0.0.1 goes through a CONNECT tunnel of that proxy (see
// proxy_connect.h for what the replacement does).
//
//   if (!HttpProxyManager::Instance()->Start("192.0.2.7", 3128, "user", "secret"))
//     LOG(ERROR) << "failed to start http proxy manager";
//
// Started once per process: a second Start keeps the first settings. The replacement stays
// installed after this manager is destroyed. Lazy singleton; any thread may call.
#ifndef SDK_SRC_PROXY_HTTP_PROXY_MANAGER_H_
#define SDK_SRC_PROXY_HTTP_PROXY_MANAGER_H_

#include <memory>
#include <mutex>
#include <string>

#include "proxy/detour_function.h"

namespace vell {

class HttpProxyManager {
 public:
  static HttpProxyManager* Instance();
  static HttpProxyManager* InstanceIfExists();

  // False for an empty host, a port below 1, or when the replacement cannot be installed.
  // True when a tunnel is already started (its settings stay).
  bool Start(const std::string& host, const int& port, const std::string& user,
             const std::string& password);

  ~HttpProxyManager();

 private:
  HttpProxyManager();

  std::mutex mutex_;
  std::shared_ptr<DetourFunction> connect_detour_;
  std::string host_;
  int port_ = 0;
  std::string user_;
  std::string password_;
};

}  // namespace vell

#endif  // SDK_SRC_PROXY_HTTP_PROXY_MANAGER_H_
