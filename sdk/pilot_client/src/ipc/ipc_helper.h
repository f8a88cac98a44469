// What the two local channels share: the message format and its builder and reader, the
// frame memory pool, the lazy-singleton rule, the pipe naming rule, and IpcPipeTable, the
// process-wide table of open pipes through which the notify channel talks to the device
// service.
//
//   pilot::IpcPipeTable* table = pilot::IpcPipeTable::Instance();
//   uint32_t id = table->Open(pilot::kNotifyChannelName);
//   if (id != 0 && table->Write(id, msg.data(), msg.size())) table->Read(id, buf, n);
//   table->Close(id);
//
// Pipe ids start at 1 and are never reused; 0 stands for no pipe and fails everywhere. Any
// thread may call the table; reads and writes on different ids run in parallel. Close may
// run while another thread is blocked in Read or Write on the same id: that call fails
// promptly and never touches the removed entry. The table is never destroyed; pipes stay
// open until they are closed.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_IPC_HELPER_H_
#define SDK_PILOT_CLIENT_SRC_IPC_IPC_HELPER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ipc/ipc_memory_pool.h"
#include "ipc/ipc_message.h"
#include "ipc/ipc_message_format.h"
#include "ipc/ipc_message_reader.h"
#include "ipc/lazy_singleton.h"

namespace vell {
namespace platform {
class LocalChannel;
}  // namespace platform
}  // namespace vell

namespace pilot {

// "\\.\pipe\vell." followed by `name`.
std::string MakePipeName(const std::string& name);

class IpcPipeTable {
 public:
  static IpcPipeTable* Instance();

  IpcPipeTable(const IpcPipeTable&) = delete;
  IpcPipeTable& operator=(const IpcPipeTable&) = delete;

  // Opens the pipe MakePipeName(name) as a client: its id, or 0 at once when no server
  // has created it (a failed open takes no id). Waits while the server's queue is full.
  uint32_t Open(const std::string& name);

  // True only when all `n` bytes were written.
  bool Write(uint32_t id, const void* bytes, size_t n);

  // Blocks until data arrives: the number of bytes read (at most n, and at most INT_MAX),
  // or -1 for an unknown id, a broken pipe or the end of the stream.
  int Read(uint32_t id, void* buffer, size_t n);

  // True when the id was open.
  bool Close(uint32_t id);

 private:
  IpcPipeTable() = default;
  ~IpcPipeTable() = default;

  std::shared_ptr<vell::platform::LocalChannel> Find(uint32_t id);

  std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<vell::platform::LocalChannel>> pipes_;
  uint32_t counter_ = 0;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_IPC_HELPER_H_
