// A raw client of the simulator's notify channel for the tests: it connects as the library
// does (LocalChannel, peer uid checked), sends the hello and the requests built with the
// client's IpcMessage, and decodes what comes back with the client's IpcMessageReader in
// the order the library reads device records. Every wait is bounded, so a missing answer
// fails the test instead of hanging it. One thread.
#ifndef TOOLS_PILOT_SIM_TESTS_NOTIFY_TEST_CLIENT_H_
#define TOOLS_PILOT_SIM_TESTS_NOTIFY_TEST_CLIENT_H_

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipc/ipc_message.h"
#include "ipc/ipc_message_format.h"
#include "ipc/ipc_message_reader.h"
#include "platform/ipc_dir.h"
#include "platform/local_channel.h"

namespace pilot_sim_test {

constexpr int kAnswerTimeoutMs = 10000;

inline std::string NotifySocketPath() {
  return vell::platform::IpcSocketPathForPipe(std::string(pilot::kPipeNamePrefix) +
                                              pilot::kNotifyChannelName);
}

inline std::string FrameSocketPath() {
  return vell::platform::IpcSocketPathForPipe(std::string(pilot::kPipeNamePrefix) +
                                              pilot::kFrameChannelName);
}

// One device or device-state record as the library reads it; `failed` names the first item
// that could not be read ("" when the record is whole).
struct NotifyRecord {
  std::string ip;
  int32_t col = 0;
  int32_t row = 0;
  int32_t wifi = 0;
  int32_t doc = 0;
  int32_t vf = 0;
  int32_t connected = 0;
  std::string id;
  int32_t type = 0;
  std::string serial;
  std::string failed;
};

struct NotifyDecoded {
  uint32_t tag = 0;
  uint32_t payload_size = 0;
  int32_t type = -1;  // -1: no type item
  int32_t count = 0;
  std::string text;  // the id of MESSAGE_CONNECTED and MESSAGE_DISCONNECTED
  // Read up to and including the first failing record.
  std::vector<NotifyRecord> records;

  // The failed item of the first record that failed, as "<record>:<item>" (1-based).
  std::string FirstFailure() const {
    for (size_t i = 0; i < records.size(); ++i) {
      if (!records[i].failed.empty())
        return std::to_string(i + 1) + ":" + records[i].failed;
    }
    return std::string();
  }
};

inline NotifyDecoded DecodeNotify(const std::vector<uint8_t>& bytes) {
  NotifyDecoded decoded;
  if (bytes.size() < pilot::kIpcHeaderSize)
    return decoded;
  decoded.tag = pilot::LoadLe32(bytes.data() + pilot::kIpcTagOffset);
  decoded.payload_size = pilot::LoadLe32(bytes.data() + pilot::kIpcPayloadSizeOffset);
  const pilot::IpcMessage message = pilot::IpcMessage::Wrap(bytes.data(), bytes.size());
  pilot::IpcMessageReader reader(message);
  if (!reader.ReadInt32(&decoded.type)) {
    decoded.type = -1;
    return decoded;
  }
  if (decoded.type == pilot::MESSAGE_CONNECTED || decoded.type == pilot::MESSAGE_DISCONNECTED) {
    reader.ReadString(&decoded.text);
    return decoded;
  }
  const bool states = decoded.type == pilot::MESSAGE_DEVICE_NOTIFY;
  if ((!states && decoded.type != pilot::MESSAGE_DEVICE_ENUM) || !reader.ReadInt32(&decoded.count))
    return decoded;
  for (int32_t i = 0; i < decoded.count; ++i) {
    NotifyRecord record;
    auto fail = [&record](const char* item) {
      if (record.failed.empty())
        record.failed = item;
    };
    if (!reader.ReadString(&record.ip))
      fail("ip");
    if (!reader.ReadInt32(&record.col))
      fail("col");
    if (!reader.ReadInt32(&record.row))
      fail("row");
    if (states) {
      if (!reader.ReadInt32(&record.wifi))
        fail("wifi");
      if (!reader.ReadInt32(&record.doc))
        fail("doc");
      if (!reader.ReadInt32(&record.vf))
        fail("vf");
      if (!reader.ReadInt32(&record.connected))
        fail("connected");
    }
    if (!reader.ReadString(&record.id))
      fail("id");
    if (!reader.ReadInt32(&record.type))
      fail("type");
    if (!reader.ReadString(&record.serial))
      fail("serial");
    const bool failed = !record.failed.empty();
    decoded.records.push_back(record);
    if (failed)
      break;
  }
  return decoded;
}

class NotifyTestClient {
 public:
  bool Connect(std::string* error = nullptr) {
    std::string reason;
    channel_ = vell::platform::LocalChannel::Connect(
        NotifySocketPath(), vell::platform::LocalChannel::BusyPolicy::kFail, &reason);
    if (error)
      *error = reason;
    return channel_ != nullptr;
  }

  bool SendHello(uint32_t value = pilot::NotifyHelloValue()) {
    pilot::IpcMessage hello(pilot::kNotifyTag, 0);
    hello.AppendInt32(pilot::MESSAGE_HELLO);
    hello.AppendInt32(static_cast<int32_t>(value));
    return channel_->Send(hello.data(), hello.size());
  }

  bool SendRequest() {
    pilot::IpcMessage request(pilot::kNotifyTag, 0);
    request.AppendInt32(pilot::MESSAGE_REQUEST_DEVICE_NOTIFY);
    return channel_->Send(request.data(), request.size());
  }

  // Waits for the next complete message; false when the stream ends or nothing completes
  // within `timeout_ms`.
  bool ReadMessage(std::vector<uint8_t>* message, int timeout_ms = kAnswerTimeoutMs) {
    for (;;) {
      const pilot::CompleteMessage found =
          pilot::FindCompleteMessage(buffer_.data(), buffer_.data() + buffer_.size());
      if (found.complete) {
        const size_t total = static_cast<size_t>(found.total_length);
        message->assign(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(total));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(total));
        return true;
      }
      if (!ReceiveSome(timeout_ms))
        return false;
    }
  }

  NotifyDecoded ReadDecoded(int timeout_ms = kAnswerTimeoutMs) {
    std::vector<uint8_t> message;
    if (!ReadMessage(&message, timeout_ms))
      return NotifyDecoded();
    return DecodeNotify(message);
  }

  // Receives until `n` bytes are buffered; false when the stream ends or times out first.
  bool ReadAtLeast(size_t n, int timeout_ms = kAnswerTimeoutMs) {
    while (buffer_.size() < n) {
      if (!ReceiveSome(timeout_ms))
        return false;
    }
    return true;
  }

  // True when the stream ends within `timeout_ms` (bytes before the end are buffered).
  bool WaitForEnd(int timeout_ms = kAnswerTimeoutMs) {
    while (ReceiveSome(timeout_ms)) {
    }
    return ended_;
  }

  // True when no further byte arrives within `window_ms`.
  bool QuietFor(int window_ms) {
    pollfd p{channel_->fd(), POLLIN, 0};
    return poll(&p, 1, window_ms) == 0;
  }

  const std::vector<uint8_t>& buffered() const { return buffer_; }
  // The size of every receive so far, in order.
  const std::vector<size_t>& receive_sizes() const { return receive_sizes_; }
  bool ended() const { return ended_; }

 private:
  bool ReceiveSome(int timeout_ms) {
    if (ended_)
      return false;
    pollfd p{channel_->fd(), POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
      return false;
    uint8_t chunk[64 * 1024];
    const ssize_t got = channel_->Receive(chunk, sizeof(chunk));
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    receive_sizes_.push_back(static_cast<size_t>(got));
    buffer_.insert(buffer_.end(), chunk, chunk + got);
    return true;
  }

  std::unique_ptr<vell::platform::LocalChannel> channel_;
  std::vector<uint8_t> buffer_;
  std::vector<size_t> receive_sizes_;
  bool ended_ = false;
};

}  // namespace pilot_sim_test

#endif  // TOOLS_PILOT_SIM_TESTS_NOTIFY_TEST_CLIENT_H_
