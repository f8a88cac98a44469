/*
 * Turns the words of a fault command into a list of parts, and later the parts into the bytes of
 * one answer. Parsing keeps only what each message needs, such as a number, a text or a record
 * shape. The device records come in at build time, so one parsed answer follows the devices as
 * they are when it is sent. How the channel closes is kept beside the parts and does not change
 * the bytes built.
 */
#include "notify_answer.h"

#include "command_words.h"
#include "ipc/ipc_message_format.h"

namespace pilot_sim {

bool NotifyAnswer::Parse(const std::vector<std::string>& words,
                         size_t first,
                         NotifyAnswer* answer,
                         std::string* error) {
  // Filled aside and moved out at the end, so a failed parse leaves `*answer` untouched.
  NotifyAnswer result;
  size_t i = first;
  // Gives the word `offset` places after the current one, or an empty string past the end. That
  // string is static because the lambda returns a reference.
  auto argument = [&words, &i](size_t offset) -> const std::string& {
    static const std::string kNone;
    return i + offset < words.size() ? words[i + offset] : kNone;
  };
  while (i < words.size()) {
    // Reached only when a word follows the close, so "close enum" is refused while "enum close" is
    // accepted.
    if (result.closes_) {
      *error = "close and close-after end an answer";
      return false;
    }
    const std::string& word = words[i];
    Part part;
    // How many words the part takes, its own name included; the branches with arguments raise it.
    size_t used = 1;
    // Accepted only as the sole word, and it adds no part; "nothing enum" falls through to the
    // error.
    if (word == "nothing" && words.size() == first + 1) {
      ++i;
      continue;
    } else if (word == "enum") {
      part.kind = Kind::kList;
    } else if (word == "states") {
      part.kind = Kind::kStates;
    } else if (word == "empty-enum") {
      part.kind = Kind::kEmptyList;
    } else if (word == "empty-states") {
      part.kind = Kind::kEmptyStates;
    } else if ((word == "connected" || word == "disconnected") && !argument(1).empty()) {
      // A missing id fails the condition above and ends in the error branch.
      part.kind = word == "connected" ? Kind::kConnected : Kind::kDisconnected;
      part.text = argument(1);
      used = 2;
    } else if (word == "type" && ParseNumber(argument(1), INT32_MIN, INT32_MAX, &part.number)) {
      part.kind = Kind::kTypeOnly;
      used = 2;
    } else if ((word == "cut-enum" || word == "cut-states") &&
               ParseNumber(argument(1), 1, INT32_MAX, &part.number) &&
               ParseDeviceItem(argument(2), word == "cut-states", &part.shape.cut_item)) {
      part.kind = word == "cut-enum" ? Kind::kCutList : Kind::kCutStates;
      // The range check above keeps this cast from losing anything.
      part.shape.cut_record = static_cast<int>(part.number);
      used = 3;
    } else if (word == "length" && (argument(1) == "enum" || argument(1) == "states") &&
               ParseNumber(argument(2), INT32_MIN, INT32_MAX, &part.number)) {
      part.kind = argument(1) == "enum" ? Kind::kLengthList : Kind::kLengthStates;
      // The shape carries the false length; the list or states message is otherwise asked for with
      // the same devices.
      part.shape.lie_ip_length = true;
      part.shape.ip_length = static_cast<int32_t>(part.number);
      used = 3;
    } else if (word == "oversize" && ParseNumber(argument(1), 0, UINT32_MAX, &part.number)) {
      part.kind = Kind::kOversize;
      used = 2;
    } else if (word == "raw" && ParseHex(argument(1), &part.text)) {
      part.kind = Kind::kRaw;
      used = 2;
    } else if (word == "close") {
      // Closing is a property of the whole answer, so no part is pushed. close_after_ stays -1,
      // which lets all bytes out first.
      result.closes_ = true;
      ++i;
      continue;
    } else if (word == "close-after" && ParseNumber(argument(1), 0, INT32_MAX, &part.number)) {
      result.closes_ = true;
      // "enum close-after 10" gives one list part and a close after 10 bytes; 0 closes before any
      // byte.
      result.close_after_ = part.number;
      i += 2;
      continue;
    } else {
      *error = "cannot read the answer at \"" + word + "\"";
      return false;
    }
    result.parts_.push_back(std::move(part));
    i += used;
  }
  *answer = std::move(result);
  return true;
}

std::string NotifyAnswer::Build(const std::vector<DeviceRecord>& devices, bool* sends_list) const {
  *sends_list = false;
  std::string bytes;
  for (const Part& part : parts_) {
    switch (part.kind) {
      case Kind::kList:
        // Only this kind reports a sent list. Empty, cut and false-length lists leave
        // `*sends_list` false, since they do not carry the whole list intact.
        bytes += DeviceListMessage(devices);
        *sends_list = true;
        break;
      case Kind::kStates:
        bytes += DeviceStatesMessage(devices);
        break;
      case Kind::kEmptyList:
        bytes += DeviceListMessage({});
        break;
      case Kind::kEmptyStates:
        bytes += DeviceStatesMessage({});
        break;
      case Kind::kConnected:
        bytes += DeviceIdMessage(pilot::MESSAGE_CONNECTED, part.text);
        break;
      case Kind::kDisconnected:
        bytes += DeviceIdMessage(pilot::MESSAGE_DISCONNECTED, part.text);
        break;
      case Kind::kTypeOnly:
        bytes += TypeOnlyMessage(static_cast<int32_t>(part.number));
        break;
      case Kind::kCutList:
      case Kind::kLengthList:
        bytes += DeviceListMessage(devices, part.shape);
        break;
      case Kind::kCutStates:
      case Kind::kLengthStates:
        bytes += DeviceStatesMessage(devices, part.shape);
        break;
      case Kind::kOversize:
        // Parse() has held the number to 0..UINT32_MAX, so the cast keeps its value.
        bytes += OversizeMessage(static_cast<uint32_t>(part.number));
        break;
      case Kind::kRaw:
        bytes += part.text;
        break;
    }
  }
  return bytes;
}

}  // namespace pilot_sim
