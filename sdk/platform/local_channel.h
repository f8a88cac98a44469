// The client end of a local channel: a Unix-domain stream socket connected by path.
//
//   std::string error;
//   std::shared_ptr<LocalChannel> channel =
//       LocalChannel::Connect(path, LocalChannel::BusyPolicy::kWait, &error);
//   channel->Send(bytes, n);
//   ssize_t got = channel->Receive(buffer, sizeof(buffer));  // -1 at end of stream
//
// Connect fails at once when no server listens on the path, and refuses a server that runs
// under another user id. Send never raises SIGPIPE. Shutdown may be called from any thread
// while another thread is blocked in Send or Receive: that call then fails. The descriptor
// stays open until the object is destroyed, so a thread still using the channel never
// meets a descriptor number the process has reused; share the object through shared_ptr
// and let the last user close it. Send and Receive may run on different threads at once.
#ifndef SDK_PLATFORM_LOCAL_CHANNEL_H_
#define SDK_PLATFORM_LOCAL_CHANNEL_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace vell {
namespace platform {

class LocalChannel {
 public:
  // What Connect does when the server exists but its queue of pending connections is full.
  enum class BusyPolicy { kWait, kFail };

  // Connected and checked channel, or null with a reason in `error`.
  static std::unique_ptr<LocalChannel> Connect(const std::string& path,
                                               BusyPolicy busy,
                                               std::string* error);

  ~LocalChannel();
  LocalChannel(const LocalChannel&) = delete;
  LocalChannel& operator=(const LocalChannel&) = delete;

  int fd() const { return fd_; }

  // True only when all `n` bytes were sent.
  bool Send(const void* data, size_t n);

  // Blocks until data arrives: the number of bytes read (1 to n), 0 when n is 0, or -1 at
  // the end of the stream or on an error.
  ssize_t Receive(void* buffer, size_t n);

  // Ends both directions; blocked and later transfers fail.
  void Shutdown();

 private:
  explicit LocalChannel(int fd) : fd_(fd) {}

  const int fd_;
};

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_LOCAL_CHANNEL_H_
