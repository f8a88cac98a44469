/*
 * Gives threads a short name in the kernel and remembers the full one in a process-wide table.
 * Setters store the full name only after the system has accepted the short form. Lookups ask the
 * system too and return the remembered name only while its short form still matches, so the
 * system's answer decides whether an entry is current. Access by pthread handle and by kernel id
 * runs through separate maps under one mutex.
 */
#include "platform/thread_name.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace vell {
namespace platform {
namespace {

// Head, "~" and tail add up to 7 + 1 + 7 = 15 bytes, exactly kMaxSystemThreadNameBytes; change
// them together.
constexpr size_t kKeptHeadBytes = 7;
constexpr size_t kKeptTailBytes = 7;

// The maps are not linked: a long name set by handle comes back from ThreadNameById in its short
// form. Entries outlive their threads, which is why readers compare them with the system's name.
struct NameTable {
  std::mutex mutex;
  std::map<std::thread::native_handle_type, std::string> names;
  std::map<pid_t, std::string> names_by_id;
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

std::string CommPath(pid_t thread_id) {
  return "/proc/self/task/" + std::to_string(thread_id) + "/comm";
}

// The system's name of a thread of this process; false when there is no such thread.
bool ReadSystemName(pid_t thread_id, std::string* name) {
  const int fd = open(CommPath(thread_id).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[64];
  const ssize_t read_bytes = read(fd, buffer, sizeof(buffer));
  close(fd);
  if (read_bytes < 0)
    return false;
  name->assign(buffer, static_cast<size_t>(read_bytes));
  // The kernel ends the comm text with a newline that is not part of the name and would spoil the
  // comparison.
  if (!name->empty() && name->back() == '\n')
    name->pop_back();
  return true;
}

}  // namespace

std::string SystemThreadName(const std::string& name) {
  if (name.size() <= kMaxSystemThreadNameBytes)
    return name;
  // At least 16 bytes long here, so head and tail cannot overlap.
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
    // The lock covers only copying the entry; the system is asked after it is released.
    NameTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.names.find(handle);
    if (it != table.names.end()) {
      remembered = it->second;
      known = true;
    }
  }
  // One byte more than the limit for the terminating zero; pthread_getname_np rejects a buffer
  // under 16 bytes.
  char system_name[kMaxSystemThreadNameBytes + 1] = {};
  if (pthread_getname_np(handle, system_name, sizeof(system_name)) != 0)
    return remembered;
  // With "document io thread 1" remembered, a system name of "documen~hread 1" returns the full
  // name; "renamed" is returned as it is.
  if (known && SystemThreadName(remembered) == system_name)
    return remembered;
  return system_name;
}

std::string CurrentThreadName() {
  return ThreadNameByHandle(pthread_self());
}

pid_t CurrentThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

void SetThreadNameById(pid_t thread_id, const std::string& name) {
  if (thread_id <= 0)
    return;
  // The path lies under /proc/self/task, so the id of an ended thread or of another process fails
  // to open and nothing is stored.
  const int fd = open(CommPath(thread_id).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  const std::string system_name = SystemThreadName(name);
  const bool written =
      write(fd, system_name.data(), system_name.size()) == static_cast<ssize_t>(system_name.size());
  close(fd);
  if (!written)
    return;
  NameTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.names_by_id[thread_id] = name;
}

std::string ThreadNameById(pid_t thread_id) {
  std::string system_name;
  // Without a system name the result is empty even if an entry exists, unlike ThreadNameByHandle,
  // which falls back to the remembered name.
  if (thread_id <= 0 || !ReadSystemName(thread_id, &system_name))
    return std::string();
  NameTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.names_by_id.find(thread_id);
  if (it != table.names_by_id.end() && SystemThreadName(it->second) == system_name)
    return it->second;
  return system_name;
}

}  // namespace platform
}  // namespace vell
