// A ChannelListener that can be taken away and put back at the same path, as the
// "... listen off|on" fault switches do. Every call is serialised by one mutex, so any
// thread may make it; the session function is fixed at construction.
//
//   SwitchableListener listener([this](ChannelPeer* peer) { Serve(peer); });
//   listener.Start(path, &error);
//   listener.SetListening(false, &error);  // the socket file is gone, clients fail
//   listener.SetListening(true, &error);   // listens at `path` again
//   listener.Stop();
#ifndef TOOLS_PILOT_SIM_SWITCHABLE_LISTENER_H_
#define TOOLS_PILOT_SIM_SWITCHABLE_LISTENER_H_

#include <mutex>
#include <string>

#include "channel_listener.h"

namespace pilot_sim {

class SwitchableListener {
 public:
  explicit SwitchableListener(ChannelListener::Session session);
  SwitchableListener(const SwitchableListener&) = delete;
  SwitchableListener& operator=(const SwitchableListener&) = delete;

  // Remembers `path` for SetListening and listens there (see ChannelListener::Start).
  bool Start(const std::string& path, std::string* error);
  void Stop();
  // Stops listening, or listens at the path of Start again; true when already so.
  bool SetListening(bool listening, std::string* error);
  void ClosePeers();

 private:
  const ChannelListener::Session session_;
  std::mutex mutex_;
  std::string path_;
  ChannelListener listener_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_SWITCHABLE_LISTENER_H_
