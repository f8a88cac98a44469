/*
 * Maps integer ids to open local channels. Open connects first and registers the channel
 * afterwards; Read and Write look the id up under the lock but transfer outside it on a shared
 * reference, so a blocked transfer holds up no other id.
 */
#include "ipc/ipc_helper.h"

#include <climits>
#include <cstdint>

#include "base/logging.h"
#include "platform/ipc_dir.h"
#include "platform/local_channel.h"

namespace pilot {

using vell::platform::LocalChannel;

std::string MakePipeName(const std::string& name) {
  return kPipeNamePrefix + name;
}

IpcPipeTable* IpcPipeTable::Instance() {
  static SingletonSlot slot{0};
  return GetLazySingleton<IpcPipeTable>(&slot, [] { return new IpcPipeTable(); });
}

uint32_t IpcPipeTable::Open(const std::string& name) {
  if (name.empty())
    return 0;
  const std::string full_name = MakePipeName(name);
  const std::string path = vell::platform::IpcSocketPathForPipe(full_name);
  if (path.empty())
    return 0;
  std::shared_ptr<LocalChannel> channel =
      LocalChannel::Connect(path, LocalChannel::BusyPolicy::kWait, nullptr);
  if (!channel)
    return 0;
  LOG(INFO) << "created pipe name " << full_name << " with handle "
            << reinterpret_cast<void*>(static_cast<intptr_t>(channel->fd()));
  // Locked only now, because the connect may wait for a busy server. The counter is raised before
  // use, so the first id is 1 and 0 stays free to mean failure.
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t id = ++counter_;
  pipes_[id] = std::move(channel);
  return id;
}

std::shared_ptr<LocalChannel> IpcPipeTable::Find(uint32_t id) {
  if (id == 0)
    return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pipes_.find(id);
  return it == pipes_.end() ? nullptr : it->second;
}

bool IpcPipeTable::Write(uint32_t id, const void* bytes, size_t n) {
  // The transfer holds its own reference, so a concurrent Close cannot free the channel
  // under it; the descriptor closes when the last reference goes.
  std::shared_ptr<LocalChannel> channel = Find(id);
  return channel && channel->Send(bytes, n);
}

int IpcPipeTable::Read(uint32_t id, void* buffer, size_t n) {
  std::shared_ptr<LocalChannel> channel = Find(id);
  if (!channel)
    return -1;
  // Keeps the count within the int return type: a request for 3 GiB reads at most 2147483647
  // bytes.
  const size_t wanted = n > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : n;
  return static_cast<int>(channel->Receive(buffer, wanted));
}

bool IpcPipeTable::Close(uint32_t id) {
  if (id == 0)
    return false;
  std::shared_ptr<LocalChannel> channel;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pipes_.find(id);
    if (it == pipes_.end())
      return false;
    // Moved out so that the channel outlives the erase; this reference is dropped only after the
    // lock is released.
    channel = std::move(it->second);
    pipes_.erase(it);
    // Wakes a Read or Write blocked on another thread; it fails and drops its reference.
    channel->Shutdown();
  }
  return true;
}

}  // namespace pilot
