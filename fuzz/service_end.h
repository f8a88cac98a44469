// The device service's end of one local channel, for the channel fuzz targets: a listening
// socket in a private IPC folder (PENDRAKEL_VELL_IPC_DIR points there), and one answer per
// input. ServeOnce runs on a thread of its own while the target drives the client: it
// accepts the client, reads its hello, writes the input bytes and hangs up, so every read
// of the client ends at the end of the input.
//
//   static ServiceEnd* end = ServiceEnd::Create(pilot::kNotifyChannelName);  // once
//   std::thread service([&] { end->ServeOnce(hello_size, data, size); });
//   ... client opens the channel and reads ...
//   service.join();
//
// Never destroyed; the folder lies under $TMPDIR (scripts/fuzz.sh points it into the build
// tree).
#ifndef FUZZ_SERVICE_END_H_
#define FUZZ_SERVICE_END_H_

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "ipc/ipc_helper.h"
#include "platform/ipc_dir.h"
#include "support/local_socket_server.h"

class ServiceEnd {
 public:
  static ServiceEnd* Create(const char* channel_name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/vell-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
    FUZZ_CHECK(setenv(vell::platform::kIpcDirEnvironmentVariable, dir.c_str(), 1) == 0);
    const std::string path =
        vell::platform::IpcSocketPathForPipe(pilot::MakePipeName(channel_name));
    FUZZ_CHECK(!path.empty());
    auto* end = new ServiceEnd(path);
    FUZZ_CHECK(end->server_.ok());
    return end;
  }

  // One client: read its hello of `hello_size` bytes, answer `data`, close.
  void ServeOnce(size_t hello_size, const uint8_t* data, size_t size) {
    const int peer = server_.Accept();
    FUZZ_CHECK(peer >= 0);
    FUZZ_CHECK(vell_test::ReadExactly(peer, hello_size).size() == hello_size);
    // The client may stop reading early (an oversized message); then the write fails.
    vell_test::WriteAll(peer, data, size);
    server_.ClosePeer(peer);
  }

 private:
  explicit ServiceEnd(const std::string& path) : server_(path) {}

  vell_test::LocalSocketServer server_;
};

#endif  // FUZZ_SERVICE_END_H_
