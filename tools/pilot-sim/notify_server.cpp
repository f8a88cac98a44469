/*
 * Answers notify clients over a SwitchableListener, which hands each connected peer to Serve.
 * Serve cuts the byte stream into messages with ReadMessage, takes the first as the hello and
 * later requests as polls, and lets Answer compose and send the reply. The fault switches, the
 * queued answers and the session table share one mutex. Sessions copy what they need under it and
 * then wait or send without it, so a slow or hung client does not block the callers of the
 * switches.
 */
#include "notify_server.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "ipc/ipc_message_format.h"
#include "notify_messages.h"

namespace pilot_sim {
namespace {

// A hung answer looks at the switch again after each such wait, so a release takes effect within
// about this time.
constexpr auto kHangPoll = std::chrono::milliseconds(10);
constexpr size_t kReadChunk = 1024;

// Reads the payload as a row of 4-byte items, so `index` is right only when the items before it
// are int32 too. A message too short for the item gives -1.
int32_t PayloadInt32(const std::string& message, size_t index) {
  const size_t offset = pilot::kIpcHeaderSize + index * 4;
  if (message.size() < offset + 4)
    return -1;
  return static_cast<int32_t>(pilot::LoadLe32(reinterpret_cast<const uint8_t*>(&message[offset])));
}

}  // namespace

NotifyServer::NotifyServer(DeviceBoard* devices, uint32_t hello_value)
    : devices_(devices),
      hello_value_(hello_value),
      listener_([this](ChannelPeer* peer) { Serve(peer); }) {}

// listener_ is declared before mutex_, answers_ and sessions_ and so is destroyed after them.
// Stopping here ends the sessions while the members they use still exist.
NotifyServer::~NotifyServer() {
  Stop();
}

bool NotifyServer::Start(const std::string& path, std::string* error) {
  return listener_.Start(path, error);
}

void NotifyServer::Stop() {
  listener_.Stop();
}

bool NotifyServer::SetListening(bool listening, std::string* error) {
  return listener_.SetListening(listening, error);
}

void NotifyServer::SetDelay(int64_t delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Out-of-range values are pulled in rather than refused: -5 becomes 0 and 700000 becomes 600000.
  delay_ms_ = std::clamp<int64_t>(delay_ms, 0, kMaxDelayMs);
}

void NotifyServer::Hang() {
  std::lock_guard<std::mutex> lock(mutex_);
  hung_ = true;
}

void NotifyServer::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  hung_ = false;
}

void NotifyServer::SetSplit(size_t piece_bytes, int64_t pause_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  piece_bytes_ = piece_bytes;
  pause_ms_ = std::clamp<int64_t>(pause_ms, 0, kMaxDelayMs);
}

void NotifyServer::SetHelloCheck(bool check) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_hello_ = check;
}

bool NotifyServer::QueueAnswer(const NotifyAnswer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (answers_.size() >= kMaxQueuedAnswers)
    return false;
  answers_.push_back(answer);
  return true;
}

void NotifyServer::CloseSessions() {
  listener_.ClosePeers();
}

// Covers only the switches kept under the mutex: open sessions stay open and the listening state
// is unchanged. An answer already waiting out its delay has its own copy and finishes that wait.
void NotifyServer::ResetFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ms_ = 0;
  hung_ = false;
  piece_bytes_ = 0;
  pause_ms_ = 0;
  check_hello_ = true;
  answers_.clear();
}

std::vector<NotifyServer::SessionInfo> NotifyServer::Sessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SessionInfo> result;
  for (const auto& entry : sessions_)
    result.push_back(entry.second);
  return result;
}

void NotifyServer::Serve(ChannelPeer* peer) {
  // `info` is this session's working copy; UpdateSession publishes it after each change, so
  // Sessions() never reads an object being modified.
  SessionInfo info;
  info.session = peer->number();
  UpdateSession(info.session, info);
  std::string buffer;
  std::string message;
  uint64_t list_version = 0;
  while (ReadMessage(peer, &buffer, &message)) {
    const int32_t type = PayloadInt32(message, 0);
    if (!info.greeted) {
      bool check = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        check = check_hello_;
      }
      // The size test stands before the value test because PayloadInt32 returns -1 for a missing
      // item, which as unsigned would equal a hello value of 0xFFFFFFFF. With the check off, a
      // first message of any type counts as the hello.
      if (check &&
          (type != pilot::MESSAGE_HELLO || message.size() < pilot::kNotifyHelloMessageSize ||
           static_cast<uint32_t>(PayloadInt32(message, 1)) != hello_value_)) {
        break;
      }
      info.greeted = true;
      UpdateSession(info.session, info);
      if (!Answer(peer, true, &list_version))
        break;
    } else if (type == pilot::MESSAGE_REQUEST_DEVICE_NOTIFY) {
      // Requests are counted before the answer and answers after it, so a held-back answer shows
      // in Sessions(). The hello's answer counts too: after three answered requests the session
      // has 3 requests and 4 answers.
      ++info.requests;
      UpdateSession(info.session, info);
      if (!Answer(peer, false, &list_version))
        break;
    } else {
      continue;
    }
    ++info.answers;
    UpdateSession(info.session, info);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(info.session);
}

// Bytes beyond the returned message stay in `buffer` for the next call, since one receive may
// bring several messages or part of one. The caller must therefore pass the same buffer throughout
// a session.
bool NotifyServer::ReadMessage(ChannelPeer* peer, std::string* buffer, std::string* message) {
  char chunk[kReadChunk];
  for (;;) {
    if (buffer->size() >= pilot::kIpcHeaderSize) {
      const uint64_t total =
          pilot::IpcMessageTotalLength(reinterpret_cast<const uint8_t*>(buffer->data()));
      // The length is judged as soon as the header is complete, so an oversized message ends the
      // session before its body is collected.
      if (total > kMaxClientMessage)
        return false;
      if (buffer->size() >= total) {
        message->assign(*buffer, 0, static_cast<size_t>(total));
        buffer->erase(0, static_cast<size_t>(total));
        return true;
      }
    }
    const ssize_t got = peer->Receive(chunk, sizeof(chunk));
    if (got <= 0)
      return false;
    buffer->append(chunk, static_cast<size_t>(got));
  }
}

bool NotifyServer::Answer(ChannelPeer* peer, bool hello, uint64_t* list_version) {
  int64_t delay_ms = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ms = delay_ms_;
  }
  if (delay_ms > 0 && !peer->Wait(std::chrono::milliseconds(delay_ms)))
    return false;
  std::optional<NotifyAnswer> shaped;
  for (;;) {
    {
      // The hang test and the removal from the queue share one lock. A hung session thus takes no
      // queued answer, and one queued during the hang is used on release.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!hung_) {
        if (!answers_.empty()) {
          shaped = answers_.front();
          answers_.pop_front();
        }
        break;
      }
    }
    if (!peer->Wait(kHangPoll))
      return false;
  }

  uint64_t version = 0;
  // The devices are read after the delay and the hang, so the answer shows the board as it is when
  // sent, and `version` belongs to this very snapshot.
  const std::vector<DeviceRecord> devices = devices_->Devices(&version);
  std::string bytes;
  if (shaped) {
    bool sends_list = false;
    bytes = shaped->Build(devices, &sends_list);
    // A shaped answer without a list leaves the recorded version alone, so the next normal answer
    // still brings a list the client has not had.
    if (sends_list)
      *list_version = version;
    if (shaped->close_after() >= 0 && bytes.size() > static_cast<uint64_t>(shaped->close_after()))
      bytes.resize(static_cast<size_t>(shaped->close_after()));
  } else {
    if (hello || *list_version != version) {
      bytes = DeviceListMessage(devices);
      *list_version = version;
    }
    if (!hello)
      bytes += DeviceStatesMessage(devices);
  }
  if (!Write(peer, bytes))
    return false;
  if (shaped && shaped->closes()) {
    peer->Close();
    return false;
  }
  return true;
}

bool NotifyServer::Write(ChannelPeer* peer, const std::string& bytes) {
  size_t piece_bytes = 0;
  int64_t pause_ms = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    piece_bytes = piece_bytes_;
    pause_ms = pause_ms_;
  }
  if (piece_bytes == 0)
    return peer->Send(bytes.data(), bytes.size());
  // Sending 2500 bytes in pieces of 1000 gives 1000, 1000 and 500 with two pauses, none before the
  // first piece. The split settings were copied above, so a change applies from the next answer.
  for (size_t sent = 0; sent < bytes.size(); sent += piece_bytes) {
    if (sent > 0 && !peer->Wait(std::chrono::milliseconds(pause_ms)))
      return false;
    if (!peer->Send(bytes.data() + sent, std::min(piece_bytes, bytes.size() - sent)))
      return false;
  }
  return true;
}

void NotifyServer::UpdateSession(int session, const SessionInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_[session] = info;
}

}  // namespace pilot_sim
