#include "proxy/http_proxy_manager.h"

#include "base/lazy_instance.h"
#include "proxy/detour_manager.h"
#include "proxy/proxy_connect.h"

namespace vell {

HttpProxyManager* HttpProxyManager::Instance() {
  return LazyInstance<HttpProxyManager>::Get([] { return new HttpProxyManager(); });
}

HttpProxyManager* HttpProxyManager::InstanceIfExists() {
  return LazyInstance<HttpProxyManager>::GetIfExists();
}

HttpProxyManager::HttpProxyManager() = default;
HttpProxyManager::~HttpProxyManager() = default;

bool HttpProxyManager::Start(const std::string& host, const int& port, const std::string& user,
                             const std::string& password) {
  if (host.empty() || port < 1)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (connect_detour_)
    return true;
  // Until the settings are published the replacement is the plain connect, so slots that
  // already point at it stay harmless when no tunnel comes of this.
  auto detour = DetourManager::Instance()->Attach("ws2_32.dll", "connect",
                                                  reinterpret_cast<void*>(&ProxyConnect));
  if (!detour)
    return false;
  PublishProxySettings(ProxySettings{host, port, user, password});
  connect_detour_ = detour;
  host_ = host;
  port_ = port;
  user_ = user;
  password_ = password;
  return true;
}

}  // namespace vell
