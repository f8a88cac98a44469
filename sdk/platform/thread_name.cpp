#include "platform/thread_name.h"

#include <pthread.h>

#include <map>
#include <mutex>

namespace vell {
namespace platform {
namespace {

constexpr size_t kKeptHeadBytes = 7;
constexpr size_t kKeptTailBytes = 7;

struct NameTable {
  std::mutex mutex;
  std::map<std::thread::native_handle_type, std::string> names;
};

// Allocated once and never destroyed: threads may name themselves or be looked up while
// the process tears its statics down.
NameTable& Table() {
  static NameTable* const table = new NameTable();
  return *table;
}

void Remember(std::thread::native_handle_type handle, const std::string& name) {
  NameTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.names[handle] = name;
}

}  // namespace

std::string SystemThreadName(const std::string& name) {
  if (name.size() <= kMaxSystemThreadNameBytes)
    return name;
  return name.substr(0, kKeptHeadBytes) + "~" + name.substr(name.size() - kKeptTailBytes);
}

void SetThreadNameByHandle(std::thread::native_handle_type handle, const std::string& name) {
  if (pthread_setname_np(handle, SystemThreadName(name).c_str()) == 0)
    Remember(handle, name);
}

void SetThreadName(std::thread& thread, const std::string& name) {
  if (thread.joinable())
    SetThreadNameByHandle(thread.native_handle(), name);
}

void SetCurrentThreadName(const std::string& name) {
  SetThreadNameByHandle(pthread_self(), name);
}

std::string ThreadNameByHandle(std::thread::native_handle_type handle) {
  std::string remembered;
  bool known = false;
  {
    NameTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.names.find(handle);
    if (it != table.names.end()) {
      remembered = it->second;
      known = true;
    }
  }
  char system_name[kMaxSystemThreadNameBytes + 1] = {};
  if (pthread_getname_np(handle, system_name, sizeof(system_name)) != 0)
    return remembered;
  if (known && SystemThreadName(remembered) == system_name)
    return remembered;
  return system_name;
}

std::string CurrentThreadName() {
  return ThreadNameByHandle(pthread_self());
}

}  // namespace platform
}  // namespace vell
