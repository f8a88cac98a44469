// The library's exported `connect`: found before the C library's in the global scope of a host
// that links libvell.so, so the host's connects reach the proxy tunnel. It is the C library's
// `connect` until a tunnel is started.
#include <sys/socket.h>

#include "proxy/proxy_connect.h"

extern "C" __attribute__((visibility("default"))) int connect(int socket,
                                                              const struct sockaddr* address,
                                                              socklen_t length) {
  return vell::ProxyConnect(socket, address, length);
}
