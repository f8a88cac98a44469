/*
 * Turns the byte stream of a control client into lines, runs each through the handler and writes
 * the reply back before the next line is looked at. A reply may also end the process, by a signal
 * raised after its text went to Send.
 */
#include "control_server.h"

#include <signal.h>
#include <unistd.h>

#include <utility>

namespace pilot_sim {
namespace {

bool SendText(ChannelPeer* peer, const std::string& text) {
  return peer->Send(text.data(), text.size());
}

}  // namespace

ControlServer::~ControlServer() {
  Stop();
}

bool ControlServer::Start(const std::string& path, Handler handler, std::string* error) {
  // Stored before the listener starts, because Serve calls it as soon as a client sends a line.
  handler_ = std::move(handler);
  return listener_.Start(
      path, [this](ChannelPeer* peer) { Serve(peer); }, error);
}

void ControlServer::Stop() {
  listener_.Stop();
}

void ControlServer::Serve(ChannelPeer* peer) {
  std::string pending;
  char buffer[1024];
  bool open = true;
  while (open) {
    const ssize_t n = peer->Receive(buffer, sizeof(buffer));
    if (n <= 0)
      break;
    // A Receive may bring part of a line or several: after "a\nb", "a" runs and "b" waits here for
    // its newline.
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while (open && (end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const ControlReply reply = handler_(line);
      std::string text;
      for (const std::string& reply_line : reply.lines)
        text += reply_line + "\n";
      open = SendText(peer, text);
      if (reply.after == ControlReply::After::kCrash) {
        // A crash leaves everything behind on purpose: sockets, files, threads.
        kill(getpid(), SIGKILL);
      } else if (reply.after == ControlReply::After::kQuit) {
        kill(getpid(), SIGTERM);
      }
    }
    // Complete lines are already taken out, so this measures only the unfinished rest.
    if (pending.size() > kMaxLineBytes) {
      SendText(peer, "error line longer than " + std::to_string(kMaxLineBytes) + " bytes\n");
      break;
    }
  }
}

}  // namespace pilot_sim
