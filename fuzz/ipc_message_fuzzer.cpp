// Pipe messages as the device service sends them: FindCompleteMessage walks the input as a
// stream of messages, IpcMessage::Wrap views each whole message (and the rest of the stream
// as one message of another header size), and IpcMessageReader reads items in an order the
// input chooses.
//
// Input: byte 0 gives the number n (0 to 15) of the next n bytes, the read script (one
// read per byte: int32, int64, uint16, string, blob); the rest is the stream. Properties:
// the reader never leaves the payload, and the items it read, written again with the
// builder, read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ipc/ipc_message.h"
#include "ipc/ipc_message_format.h"
#include "ipc/ipc_message_reader.h"

namespace {

using pilot::IpcMessage;
using pilot::IpcMessageReader;

enum class Read { kInt32, kInt64, kUInt16, kString, kBlob, kCount };

struct Item {
  Read read;
  int64_t number = 0;
  std::string bytes;
};

volatile uint8_t g_sink;

// Touches every byte so that the sanitizer sees a read outside the input.
void Touch(const uint8_t* bytes, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i)
    sum = static_cast<uint8_t>(sum + bytes[i]);
  g_sink = sum;
}

// Runs the script on `message`; returns the items read before the first failed read.
std::vector<Item> ReadItems(const IpcMessage& message, const std::vector<Read>& script) {
  std::vector<Item> items;
  IpcMessageReader reader(message);
  FUZZ_CHECK(reader.limit() == (message.valid() ? message.payload_length() : 0));
  const uint8_t* payload_end = message.payload() + reader.limit();
  bool failed = false;
  for (Read read : script) {
    Item item;
    item.read = read;
    bool ok = false;
    switch (read) {
      case Read::kInt32: {
        int32_t v = 0;
        ok = reader.ReadInt32(&v);
        item.number = v;
        break;
      }
      case Read::kInt64: {
        int64_t v = 0;
        ok = reader.ReadInt64(&v);
        item.number = v;
        break;
      }
      case Read::kUInt16: {
        uint16_t v = 0;
        ok = reader.ReadUInt16(&v);
        item.number = v;
        break;
      }
      case Read::kString:
        ok = reader.ReadString(&item.bytes);
        FUZZ_CHECK(!ok || item.bytes.size() <= reader.limit());
        break;
      case Read::kBlob: {
        const uint8_t* p = nullptr;
        int32_t n = -1;
        ok = reader.ReadBlob(&p, &n);
        if (ok) {
          FUZZ_CHECK(n >= 0 && p >= message.payload() &&
                     static_cast<size_t>(n) <= static_cast<size_t>(payload_end - p));
          Touch(p, static_cast<size_t>(n));
          item.bytes.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        }
        break;
      }
      case Read::kCount:
        break;
    }
    FUZZ_CHECK(reader.cursor() <= reader.limit());
    // A failed read ends the message for every later read.
    FUZZ_CHECK(!(failed && ok));
    if (!ok) {
      failed = true;
      FUZZ_CHECK(reader.cursor() == reader.limit());
      continue;
    }
    items.push_back(std::move(item));
  }
  return items;
}

void WriteItems(const std::vector<Item>& items, IpcMessage* message) {
  for (const Item& item : items) {
    switch (item.read) {
      case Read::kInt32:
        message->AppendInt32(static_cast<int32_t>(item.number));
        break;
      case Read::kInt64: {
        uint8_t bytes[8];
        pilot::StoreLe64(bytes, static_cast<uint64_t>(item.number));
        FUZZ_CHECK(message->Append(bytes, sizeof(bytes)));
        break;
      }
      case Read::kUInt16: {
        const uint16_t v = static_cast<uint16_t>(item.number);
        const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        FUZZ_CHECK(message->Append(bytes, sizeof(bytes)));
        break;
      }
      case Read::kString:
      case Read::kBlob:
        message->AppendInt32(static_cast<int32_t>(item.bytes.size()));
        FUZZ_CHECK(message->Append(item.bytes.data(), item.bytes.size()));
        break;
      case Read::kCount:
        break;
    }
  }
}

void CheckRoundTrip(const std::vector<Item>& items) {
  IpcMessage built(pilot::kNotifyTag, 0);
  WriteItems(items, &built);
  FUZZ_CHECK(built.size() == pilot::kIpcHeaderSize + built.payload_length());
  const pilot::CompleteMessage found =
      pilot::FindCompleteMessage(built.data(), built.data() + built.size());
  FUZZ_CHECK(found.complete && found.total_length == built.size());
  const IpcMessage view = IpcMessage::Wrap(built.data(), found.total_length);
  FUZZ_CHECK(view.valid() && view.payload_length() == built.payload_length());
  std::vector<Read> script;
  for (const Item& item : items)
    script.push_back(item.read);
  const std::vector<Item> again = ReadItems(view, script);
  FUZZ_CHECK(again.size() == items.size());
  for (size_t i = 0; i < items.size(); ++i)
    FUZZ_CHECK(again[i].number == items[i].number && again[i].bytes == items[i].bytes);
}

void CheckView(const uint8_t* begin, uint64_t total_length, const std::vector<Read>& script) {
  const IpcMessage view = IpcMessage::Wrap(begin, total_length);
  if (!view.valid()) {
    FUZZ_CHECK(view.payload() == nullptr && view.payload_length() == 0);
    CheckRoundTrip(ReadItems(view, script));
    return;
  }
  FUZZ_CHECK(view.data() == begin && view.size() == total_length);
  FUZZ_CHECK(view.payload_length() == pilot::LoadLe32(begin + pilot::kIpcPayloadSizeOffset));
  FUZZ_CHECK(view.payload() + view.payload_length() == begin + total_length);
  FUZZ_CHECK(view.tag() == pilot::LoadLe32(begin + pilot::kIpcTagOffset));
  CheckRoundTrip(ReadItems(view, script));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t script_length = std::min<size_t>(data[0] % 16, size - 1);
  std::vector<Read> script;
  for (size_t i = 0; i < script_length; ++i)
    script.push_back(static_cast<Read>(data[1 + i] % static_cast<int>(Read::kCount)));
  const uint8_t* begin = data + 1 + script_length;
  const uint8_t* const end = data + size;

  while (begin != end) {
    const pilot::CompleteMessage found = pilot::FindCompleteMessage(begin, end);
    const uint64_t available = static_cast<uint64_t>(end - begin);
    if (available < pilot::kIpcHeaderSize) {
      FUZZ_CHECK(!found.complete && found.total_length == 0 && found.next == nullptr);
      break;
    }
    FUZZ_CHECK(found.total_length == pilot::IpcMessageTotalLength(begin));
    FUZZ_CHECK(found.complete == (available >= found.total_length));
    // The rest of the stream as one message whose header is longer than 16 bytes.
    CheckView(begin, available, script);
    if (!found.complete) {
      FUZZ_CHECK(found.next == nullptr);
      break;
    }
    FUZZ_CHECK(found.next == begin + found.total_length);
    CheckView(begin, found.total_length, script);
    begin = found.next;
  }
  return 0;
}
