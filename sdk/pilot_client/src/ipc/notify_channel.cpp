/*
 * Connects to the service's pipe, greets it, and turns the incoming byte stream into calls on
 * ZNotifyCenter. ReadMessage gathers chunks in receive_buffer_ until a whole message is at the
 * front, ProcessMessage decodes it through a view into that buffer, and DropFront removes it,
 * which ends the view's validity. Create runs this cycle once and then starts the reader thread,
 * which repeats it after each request. mutex_ guards the pipe id and cancel_mutex_ the cancel
 * flag; where both are held, mutex_ is taken first.
 */
#include "ipc/notify_channel.h"

#include <chrono>
#include <utility>

#include "base/logging.h"
#include "ipc/ipc_helper.h"
#include "ipc/ipc_message.h"
#include "ipc/ipc_message_format.h"
#include "ipc/ipc_message_reader.h"
#include "ipc/lazy_singleton.h"
#include "notify_center.h"
#include "pilot_types.h"

namespace pilot {
namespace {

constexpr auto kOpenRetryPause = std::chrono::milliseconds(300);
constexpr auto kGiveUpCheckInterval = std::chrono::milliseconds(100);
constexpr auto kRequestPause = std::chrono::milliseconds(500);
constexpr size_t kReadChunkSize = 1024;

// Needs a whole header at the pointer; callers use it only after ReadMessage has reported a
// complete message.
uint32_t TagOf(const uint8_t* header) {
  return LoadLe32(header + kIpcTagOffset);
}

}  // namespace

NotifyChannel* NotifyChannel::Instance() {
  static SingletonSlot slot{0};
  return GetLazySingleton<NotifyChannel>(&slot, [] { return new NotifyChannel(); });
}

const char* NotifyChannel::MessageTypeName(int32_t type) {
  switch (type) {
    case MESSAGE_HELLO:
      return "MESSAGE_HELLO";
    case MESSAGE_CONNECTED:
      return "MESSAGE_CONNECTED";
    case MESSAGE_DISCONNECTED:
      return "MESSAGE_DISCONNECTED";
    case MESSAGE_DEVICE_ENUM:
      return "MESSAGE_DEVICE_ENUM";
    case MESSAGE_DEVICE_NOTIFY:
      return "MESSAGE_DEVICE_NOTIFY";
    case MESSAGE_REQUEST_DEVICE_NOTIFY:
      return "MESSAGE_REQUEST_DEVICE_NOTIFY";
    default:
      return "UNKNOWN_MESSAGE";
  }
}

bool NotifyChannel::Create(const GiveUpTest& give_up) {
  std::lock_guard<std::mutex> lock(mutex_);
  IpcPipeTable* table = IpcPipeTable::Instance();
  // Bytes an earlier pipe left behind would be taken for the start of the first answer.
  receive_buffer_.clear();
  uint32_t id = 0;
  for (;;) {
    if (ShouldGiveUp(give_up)) {
      LOG(WARNING) << "gave up waiting for the notify pipe of pilot";
      return false;
    }
    id = table->Open(kNotifyChannelName);
    if (id != 0)
      break;
    // Cancel cuts this pause short, and the predicate also sees a Cancel that came before the wait
    // began. The give-up test is not asked again until the pause ends.
    std::unique_lock<std::mutex> cancel_lock(cancel_mutex_);
    cancel_changed_.wait_for(cancel_lock, kOpenRetryPause, [this] { return cancelled_; });
  }
  pipe_id_ = id;

  // 16 header bytes and two int32 items make the 24 bytes of kNotifyHelloMessageSize.
  IpcMessage hello(kNotifyTag, 0);
  hello.AppendInt32(MESSAGE_HELLO);
  hello.AppendInt32(static_cast<int32_t>(NotifyHelloValue()));
  if (!table->Write(id, hello.data(), hello.size())) {
    table->Close(id);
    LOG(ERROR) << "failed to send hello message to pilot";
    return false;
  }
  LOG(INFO) << "hello message sent to pilot";

  // The read below blocks; the watcher ends it by closing the pipe when Create gives up.
  bool answered = false;
  // The watcher holds pointers to both flags and a reference to give_up, so it must be joined
  // before Create returns. gave_up is read only after the join and needs no lock there.
  bool gave_up = false;
  std::thread watcher(&NotifyChannel::WatchFirstAnswer, this, id, std::cref(give_up), &answered,
                      &gave_up);
  uint64_t total_length = 0;
  bool more = false;
  const bool read = ReadMessage(id, &total_length, &more);
  {
    // Setting the flag under the mutex keeps the watcher from missing it between its test and its
    // wait.
    std::lock_guard<std::mutex> cancel_lock(cancel_mutex_);
    answered = true;
  }
  cancel_changed_.notify_all();
  watcher.join();
  // gave_up counts even if the read succeeded: the watcher may have closed the pipe just as the
  // answer arrived, leaving nothing for a reader thread to use.
  if (!read || gave_up) {
    LOG(ERROR) << "failed to read device enum message";
    return false;
  }

  const IpcMessage answer = IpcMessage::Wrap(receive_buffer_.data(), total_length);
  // An answer that cannot be decoded does not fail Create. Its length is known, so it can be
  // dropped and the stream stays aligned on the next message.
  if (!ProcessMessage(answer)) {
    LOG(WARNING) << "failed to process message " << TagOf(receive_buffer_.data())
                 << " which payload size " << total_length - kIpcHeaderSize;
  }
  // Bytes of later messages stay in the buffer for the reader thread. It starts only after this,
  // so the buffer needs no lock.
  DropFront(total_length);
  reader_ = std::thread(&NotifyChannel::HandleNotifyMessages, this);
  return true;
}

void NotifyChannel::Cancel() {
  {
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    cancelled_ = true;
  }
  cancel_changed_.notify_all();
}

void NotifyChannel::Stop() {
  std::thread reader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    {
      std::lock_guard<std::mutex> cancel_lock(cancel_mutex_);
      // Cleared before the pipe check, so that a Stop without an open pipe also ends an earlier
      // Cancel.
      cancelled_ = false;
    }
    if (pipe_id_ == 0)
      return;
    IpcPipeTable::Instance()->Close(pipe_id_);
    pipe_id_ = 0;
    // Moved out so that the join happens without mutex_. The reader takes that lock for each
    // request, and joining while holding it could deadlock.
    reader = std::move(reader_);
  }
  if (reader.joinable())
    reader.join();
}

bool NotifyChannel::ShouldGiveUp(const GiveUpTest& give_up) {
  {
    // Released before give_up runs, so the test may itself call Cancel. It must not call Stop,
    // since Create still holds mutex_ here.
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    if (cancelled_)
      return true;
  }
  return give_up && give_up();
}

void NotifyChannel::WatchFirstAnswer(uint32_t pipe_id,
                                     const GiveUpTest& give_up,
                                     bool* answered,
                                     bool* gave_up) {
  std::unique_lock<std::mutex> lock(cancel_mutex_);
  for (;;) {
    if (*answered)
      return;
    if (cancelled_)
      break;
    // The test runs unlocked so that it holds up neither Cancel nor Create when the answer
    // arrives.
    lock.unlock();
    const bool stop_waiting = give_up && give_up();
    lock.lock();
    if (stop_waiting)
      break;
    // The predicate is checked before sleeping, so an answer or a Cancel that came during the
    // unlocked test ends the wait at once.
    cancel_changed_.wait_for(lock, kGiveUpCheckInterval, [&] { return *answered || cancelled_; });
  }
  *gave_up = true;
  lock.unlock();
  LOG(WARNING) << "gave up waiting for the first answer of pilot";
  IpcPipeTable::Instance()->Close(pipe_id);
}

bool NotifyChannel::ReadMessage(uint32_t pipe_id, uint64_t* total_length, bool* more) {
  for (;;) {
    // Taken anew in each round, because the insert below may move the buffer. Looking here before
    // reading returns messages already received without blocking on the pipe.
    const uint8_t* begin = receive_buffer_.data();
    const uint8_t* end = begin + receive_buffer_.size();
    const CompleteMessage found = FindCompleteMessage(begin, end);
    // Checked as soon as the header is in, so a hostile size never grows the buffer.
    if (found.total_length > kMaxNotifyMessageSize) {
      LOG(ERROR) << "notify message of " << found.total_length << " bytes exceeds the limit of "
                 << kMaxNotifyMessageSize << " bytes";
      return false;
    }
    // With two 24-byte messages and 12 further bytes buffered, the first call sets more to true.
    // After the drop, the second call sets it to false, as 12 bytes are not even a header.
    if (found.complete) {
      *total_length = found.total_length;
      *more = FindCompleteMessage(found.next, end).complete;
      return true;
    }
    uint8_t chunk[kReadChunkSize] = {};
    const int got = IpcPipeTable::Instance()->Read(pipe_id, chunk, sizeof(chunk));
    if (got <= 0)
      return false;
    receive_buffer_.insert(receive_buffer_.end(), chunk, chunk + got);
  }
}

bool NotifyChannel::ProcessMessage(const IpcMessage& message) {
  IpcMessageReader reader(message);
  int32_t type = 0;
  if (!reader.ReadInt32(&type)) {
    LOG(ERROR) << "Failed to read message type";
    return false;
  }
  // Only a change of type is logged, so that repeated rounds of the same answer do not fill the
  // log.
  if (type != last_logged_type_) {
    LOG(INFO) << "received message: " << MessageTypeName(type) << " with payload size "
              << message.payload_length();
    last_logged_type_ = type;
  }
  std::string id;
  switch (type) {
    case MESSAGE_CONNECTED:
      if (!reader.ReadString(&id))
        return false;
      LOG(INFO) << "Detect device " << id << " is connected";
      return true;
    case MESSAGE_DISCONNECTED:
      if (!reader.ReadString(&id))
        return false;
      LOG(INFO) << "Detect device" << id << " is disconnected";
      return true;
    case MESSAGE_DEVICE_ENUM:
      return ProcessDevices(&reader);
    case MESSAGE_DEVICE_NOTIFY:
      return ProcessDeviceStates(&reader);
    // Also reached by MESSAGE_HELLO and MESSAGE_REQUEST_DEVICE_NOTIFY, which this class only
    // sends. The callers log the failure and drop the message.
    default:
      return false;
  }
}

bool NotifyChannel::ProcessDevices(IpcMessageReader* reader) {
  int32_t count = 0;
  if (!reader->ReadInt32(&count)) {
    LOG(ERROR) << "read device size failed";
    return false;
  }
  // Returns before OnDevices, so an empty list is not delivered.
  if (count <= 0)
    return true;
  // No reserve from the count: the payload, not the count, bounds the list.
  std::vector<Device> devices;
  // The list is delivered only as a whole: if an ip, col or row is unreadable, the devices read
  // before it are discarded too.
  for (int32_t i = 0; i < count; ++i) {
    Device device;
    if (!reader->ReadString(&device.ip)) {
      LOG(ERROR) << "read device ip failed";
      return false;
    }
    if (!reader->ReadInt32(&device.col)) {
      LOG(ERROR) << "read col failed";
      return false;
    }
    if (!reader->ReadInt32(&device.row)) {
      LOG(ERROR) << "read row failed";
      return false;
    }
    // A missing id, type or serial is tolerated, but a failed read moves the reader to the end.
    // The later fields then fail as well, and so does the ip of a following device, so only the
    // last entry can lack them.
    if (!reader->ReadString(&device.id))
      LOG(WARNING) << "read device id failed";
    // A failed read leaves its output untouched, so 0 remains when the type is absent.
    device.type = 0;
    if (!reader->ReadInt32(&device.type))
      LOG(WARNING) << "read device type failed";
    if (!reader->ReadString(&device.serial))
      LOG(WARNING) << "read device serial failed";
    devices.push_back(std::move(device));
  }
  ZNotifyCenter::Instance()->OnDevices(&devices);
  return true;
}

// Delivers each state as soon as it is decoded, unlike ProcessDevices. If the third entry is
// broken, the first two have already been handed over although the result is false.
bool NotifyChannel::ProcessDeviceStates(IpcMessageReader* reader) {
  int32_t count = 0;
  if (!reader->ReadInt32(&count)) {
    LOG(ERROR) << "failed to read device states size";
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    Device device;
    DeviceState state;
    int32_t wifi_is_valid = 0;
    int32_t doc_cam_is_valid = 0;
    int32_t vf_cam_is_valid = 0;
    int32_t connected = 0;
    if (!reader->ReadString(&device.ip)) {
      LOG(ERROR) << "failed to read device ip";
      return false;
    }
    if (!reader->ReadInt32(&device.col)) {
      LOG(ERROR) << "failed to read device col";
      return false;
    }
    if (!reader->ReadInt32(&device.row)) {
      LOG(ERROR) << "failed to read device row";
      return false;
    }
    if (!reader->ReadInt32(&wifi_is_valid)) {
      LOG(ERROR) << "failed to read device wifi_is_valid";
      return false;
    }
    if (!reader->ReadInt32(&doc_cam_is_valid)) {
      LOG(ERROR) << "failed to read device doc_cam_is_valid";
      return false;
    }
    if (!reader->ReadInt32(&vf_cam_is_valid)) {
      LOG(ERROR) << "failed to read device vf_cam_is_valid";
      return false;
    }
    if (!reader->ReadInt32(&connected)) {
      LOG(ERROR) << "failed to read device connected";
      return false;
    }
    if (!reader->ReadString(&device.id))
      LOG(WARNING) << "failed to read device id";
    device.type = 0;
    if (!reader->ReadInt32(&device.type))
      LOG(WARNING) << "failed to read device type";
    if (!reader->ReadString(&device.serial))
      LOG(WARNING) << "failed to read device serial";
    // Only the exact value 1 counts as true; 2 or -1 gives false.
    state.wifi_is_valid = wifi_is_valid == 1;
    state.doc_cam_is_valid = doc_cam_is_valid == 1;
    state.vf_cam_is_valid = vf_cam_is_valid == 1;
    state.connected = connected == 1;
    // Both pointers refer to locals of this iteration and are valid only until it ends.
    ZNotifyCenter::Instance()->OnDeviceState(&device, &state);
  }
  return true;
}

// total_length must not exceed the buffered bytes, which holds for a length ReadMessage has just
// reported.
void NotifyChannel::DropFront(uint64_t total_length) {
  receive_buffer_.erase(receive_buffer_.begin(),
                        receive_buffer_.begin() + static_cast<std::ptrdiff_t>(total_length));
}

void NotifyChannel::HandleNotifyMessages() {
  LOG(INFO) << "handle notify message thread started";
  // Built once and sent again in each round: a header and one int32, 20 bytes.
  IpcMessage request(kNotifyTag, 0);
  request.AppendInt32(MESSAGE_REQUEST_DEVICE_NOTIFY);
  for (;;) {
    uint32_t id = 0;
    bool sent = false;
    {
      // Create still holds this lock when it starts the thread, so the first request waits until
      // Create returns. It is released before the blocking read, so that Stop can get in and close
      // the pipe.
      std::lock_guard<std::mutex> lock(mutex_);
      id = pipe_id_;
      sent = IpcPipeTable::Instance()->Write(id, request.data(), request.size());
    }
    if (!sent) {
      LOG(ERROR) << "failed to request notify";
      break;
    }
    // Starts true so that each request is followed by at least one read; after that, only messages
    // already complete in the buffer are handled.
    bool more = true;
    bool broken = false;
    while (more) {
      uint64_t total_length = 0;
      if (!ReadMessage(id, &total_length, &more)) {
        LOG(ERROR) << "failed to read message";
        // The break leaves only the inner loop, so the flag carries the failure to the outer one.
        broken = true;
        break;
      }
      const IpcMessage message = IpcMessage::Wrap(receive_buffer_.data(), total_length);
      if (!ProcessMessage(message)) {
        LOG(WARNING) << "failed to process message " << TagOf(receive_buffer_.data()) << ":"
                     << total_length;
      }
      DropFront(total_length);
    }
    if (broken)
      break;
    // Nothing wakes this sleep, so a Stop that arrives now waits out the rest of the 500 ms in its
    // join.
    std::this_thread::sleep_for(kRequestPause);
  }
  LOG(INFO) << "handle notify message thread stopped";
}

}  // namespace pilot
