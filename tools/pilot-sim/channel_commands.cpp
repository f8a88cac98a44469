/*
 * Turns one control line into a call on the device board, the notify server or the frame server,
 * and the outcome into a reply. Handle() splits the line and picks a handler by its first word.
 * Each handler matches the subcommand, its word count and its number ranges in a single branch
 * condition, so a malformed command falls through to the usage error before anything is changed.
 * The object holds no state beyond its pointers to the board and the servers, and the effects of a
 * command live there.
 */
#include "channel_commands.h"

#include <json/json.h>

#include <cstdint>

#include "command_words.h"
#include "ipc/ipc_message_format.h"
#include "notify_answer.h"

namespace pilot_sim {
namespace {

// The int32 limits are the range handed to ParseNumber, so the narrowing cast cannot change the
// value. On failure `value` keeps what it held.
bool ParseInt32(const std::string& text, int32_t* value) {
  int64_t parsed = 0;
  if (!ParseNumber(text, INT32_MIN, INT32_MAX, &parsed))
    return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// "on"/"off" style switches: true for `yes`, false for `no`, else not parsed.
bool ParseSwitch(const std::vector<std::string>& words,
                 const char* yes,
                 const char* no,
                 bool* value) {
  // The count must be exactly three, so a switch followed by a further word is refused like an
  // unknown word, and `value` stays untouched.
  if (words.size() != 3 || (words[2] != yes && words[2] != no))
    return false;
  *value = words[2] == yes;
  return true;
}

}  // namespace

ChannelCommands::ChannelCommands(DeviceBoard* devices, NotifyServer* notify, FrameServer* frames)
    : devices_(devices), notify_(notify), frames_(frames) {}

bool ChannelCommands::Handle(const std::string& line, ControlReply* reply) const {
  const std::vector<std::string> words = Words(line);
  // A blank line has no first word to look at, so it must leave before words[0] is read.
  if (words.empty())
    return false;
  // "channels" followed by more words is not taken here and goes back to the caller as unhandled.
  // The other groups claim every line that begins with their word.
  if (words[0] == "channels" && words.size() == 1)
    *reply = Channels();
  else if (words[0] == "device")
    *reply = Device(words);
  else if (words[0] == "notify")
    *reply = Notify(words);
  else if (words[0] == "frames")
    *reply = Frames(words);
  else
    return false;
  // True means that the line was claimed, not that it worked: a usage error is also a reply.
  return true;
}

// Leaves the device board alone, so devices added, removed or changed by command stay that way
// after a reset of the faults.
void ChannelCommands::ResetFaults() const {
  notify_->ResetFaults();
  frames_->ResetFaults();
}

ControlReply ChannelCommands::Channels() const {
  ControlReply reply;
  // Gives one JSON line per session, the notify sessions before the frame sessions, then "ok";
  // without sessions the reply is "ok" alone. The servers are asked one after the other, so the
  // lines are not one common snapshot.
  for (const NotifyServer::SessionInfo& info : notify_->Sessions()) {
    Json::Value value(Json::objectValue);
    value["channel"] = "notify";
    value["session"] = info.session;
    value["greeted"] = info.greeted;
    // The cast names an integer type that Json::Value takes directly; another 64-bit type could
    // leave the choice of constructor ambiguous.
    value["requests"] = static_cast<Json::UInt64>(info.requests);
    value["answers"] = static_cast<Json::UInt64>(info.answers);
    reply.lines.push_back(JsonLine(value));
  }
  for (const FrameServer::SessionInfo& info : frames_->Sessions()) {
    Json::Value value(Json::objectValue);
    value["channel"] = "frames";
    value["session"] = info.session;
    value["greeted"] = info.greeted;
    value["pid"] = static_cast<Json::Int64>(info.client_pid);
    value["frames"] = static_cast<Json::UInt64>(info.frames);
    value["messages"] = static_cast<Json::UInt64>(info.messages);
    reply.lines.push_back(JsonLine(value));
  }
  reply.lines.push_back("ok");
  return reply;
}

ControlReply ChannelCommands::Device(const std::vector<std::string>& words) const {
  // A lone "device" gives an empty subcommand, which matches no branch and ends in the usage text.
  const std::string what = words.size() >= 2 ? words[1] : std::string();
  if (what == "list" && words.size() == 2) {
    ControlReply reply;
    // Devices() needs somewhere to put its version; the listing does not report it.
    uint64_t version = 0;
    for (const DeviceRecord& device : devices_->Devices(&version)) {
      Json::Value value(Json::objectValue);
      value["id"] = device.id;
      value["ip"] = device.ip;
      value["col"] = device.col;
      value["row"] = device.row;
      value["type"] = device.type;
      value["serial"] = device.serial;
      value["wifi_is_valid"] = device.wifi_is_valid;
      value["doc_cam_is_valid"] = device.doc_cam_is_valid;
      value["vf_cam_is_valid"] = device.vf_cam_is_valid;
      value["connected"] = device.connected;
      reply.lines.push_back(JsonLine(value));
    }
    reply.lines.push_back("ok");
    return reply;
  }
  int32_t flags[4] = {0, 0, 0, 0};
  // The four flags are parsed before the board is touched, so one bad number changes nothing.
  // "device state ID 1 1 0 1" gives flags {1, 1, 0, 1}: wifi, doc and vf in that order, then
  // connected.
  if (what == "state" && words.size() == 7 && ParseInt32(words[3], &flags[0]) &&
      ParseInt32(words[4], &flags[1]) && ParseInt32(words[5], &flags[2]) &&
      ParseInt32(words[6], &flags[3])) {
    if (!devices_->SetState(words[2], flags[0], flags[1], flags[2], flags[3]))
      return Error("no device " + words[2]);
    return Ok();
  }
  DeviceRecord device;
  // The column comes before the row. "device add IP 2 1 ID" has six words and gives col 2, row 1,
  // with type and serial left at their defaults; a serial can only follow a type. The numbers go
  // straight into the local record, which is simply dropped when a later word does not parse.
  if (what == "add" && words.size() >= 6 && words.size() <= 8 &&
      ParseInt32(words[3], &device.col) && ParseInt32(words[4], &device.row) &&
      (words.size() < 7 || ParseInt32(words[6], &device.type))) {
    device.ip = words[2];
    device.id = words[5];
    if (words.size() == 8)
      device.serial = words[7];
    std::string error;
    if (!devices_->Add(device, &error))
      return Error(error);
    return Ok();
  }
  if (what == "remove" && words.size() == 3) {
    if (!devices_->Remove(words[2]))
      return Error("no device " + words[2]);
    return Ok();
  }
  if (what == "reset" && words.size() == 2) {
    devices_->Reset();
    return Ok();
  }
  if (what == "clear" && words.size() == 2) {
    devices_->Clear();
    return Ok();
  }
  // Reached for an unknown subcommand and also for a known one with a wrong word count or a number
  // out of range.
  return Error(
      "usage: device list|state ID|* WIFI DOC VF CONNECTED|add IP COL ROW ID [TYPE [SERIAL]]|"
      "remove ID|reset|clear");
}

ControlReply ChannelCommands::Notify(const std::vector<std::string>& words) const {
  const std::string what = words.size() >= 2 ? words[1] : std::string();
  int64_t first = 0;
  int64_t second = 0;
  bool on = false;
  // `first`, `second` and `on` are shared by the whole chain; a branch reads them only after its
  // own condition has parsed them.
  if (what == "delay" && words.size() == 3 &&
      ParseNumber(words[2], 0, NotifyServer::kMaxDelayMs, &first)) {
    notify_->SetDelay(first);
  } else if (what == "hang" && words.size() == 2) {
    notify_->Hang();
  } else if (what == "release" && words.size() == 2) {
    notify_->Release();
  } else if (what == "split" && words.size() == 3 && words[2] == "off") {
    // Zero bytes stands for "no splitting". The numeric form therefore starts at 1, up to 1048576
    // bytes, so "split off" is the way to reach it from here.
    notify_->SetSplit(0, 0);
  } else if (what == "split" && words.size() == 4 && ParseNumber(words[2], 1, 1 << 20, &first) &&
             ParseNumber(words[3], 0, NotifyServer::kMaxDelayMs, &second)) {
    notify_->SetSplit(static_cast<size_t>(first), second);
  } else if (what == "hello" && ParseSwitch(words, "check", "ignore", &on)) {
    notify_->SetHelloCheck(on);
  } else if (what == "next" && words.size() >= 3) {
    NotifyAnswer answer;
    std::string error;
    // Parsing starts at index 2, behind "notify next". An answer that does not parse is reported
    // with the parser's own reason and never reaches the queue.
    if (!NotifyAnswer::Parse(words, 2, &answer, &error))
      return Error(error);
    if (!notify_->QueueAnswer(answer))
      return Error("too many answers wait already");
  } else if (what == "close" && words.size() == 2) {
    notify_->CloseSessions();
  } else if (what == "listen" && ParseSwitch(words, "on", "off", &on)) {
    std::string error;
    if (!notify_->SetListening(on, &error))
      return Error(error);
  } else if (what == "reset" && words.size() == 2) {
    notify_->ResetFaults();
  } else {
    return Error(
        "usage: notify delay MS|hang|release|split BYTES MS|split off|hello check|ignore|"
        "next ANSWER...|close|listen on|off|reset");
  }
  return Ok();
}

ControlReply ChannelCommands::Frames(const std::vector<std::string>& words) const {
  const std::string what = words.size() >= 2 ? words[1] : std::string();
  int64_t first = 0;
  int64_t second = 0;
  bool on = false;
  std::string error;
  // Both sides are capped at INT32_MAX, so the casts to int keep their values. Zero passes this
  // check, and SetSize() has the last word on what is accepted.
  if (what == "size" && words.size() == 4 && ParseNumber(words[2], 0, INT32_MAX, &first) &&
      ParseNumber(words[3], 0, INT32_MAX, &second)) {
    if (!frames_->SetSize(static_cast<int>(first), static_cast<int>(second), &error))
      return Error(error);
  } else if (what == "rate" && words.size() == 3 &&
             ParseNumber(words[2], 1, Scenario::kMaxTimingMs, &first)) {
    frames_->SetInterval(static_cast<int>(first));
  } else if ((what == "pause" || what == "resume") && words.size() == 2) {
    frames_->SetPaused(what == "pause");
  } else if (what == "eco" && ParseSwitch(words, "follow", "ignore", &on)) {
    frames_->SetFollowEcoMode(on);
  } else if (what == "burst" && words.size() == 3 &&
             ParseNumber(words[2], 1, FrameServer::kMaxBurst, &first)) {
    frames_->Burst(static_cast<int>(first));
  } else if (what == "send" && words.size() == 3 && words[2] == "bad-blob") {
    if (!frames_->QueueBadBlob())
      return Error("too many messages wait already");
  } else if (what == "send" && (words.size() == 3 || words.size() == 4) &&
             ParseNumber(words[2], FrameServer::kMinMessageSize, FrameServer::kMaxMessageSize,
                         &first) &&
             (words.size() == 3 || ParseNumber(words[3], 0, UINT32_MAX, &second))) {
    // The default tag depends on the word count, not on the value: "send SIZE 0" sends tag 0,
    // while "send SIZE" sends kFrameTag. The parsed limit of UINT32_MAX makes the cast exact.
    const uint32_t tag = words.size() == 4 ? static_cast<uint32_t>(second) : pilot::kFrameTag;
    if (!frames_->QueueMessage(static_cast<uint64_t>(first), tag))
      return Error("too many messages wait already");
  } else if (what == "close" && words.size() == 2) {
    frames_->CloseSessions();
  } else if (what == "listen" && ParseSwitch(words, "on", "off", &on)) {
    if (!frames_->SetListening(on, &error))
      return Error(error);
  } else if (what == "reset" && words.size() == 2) {
    frames_->ResetFaults();
  } else {
    return Error(
        "usage: frames size W H|rate MS|pause|resume|eco follow|ignore|burst N|"
        "send SIZE [TAG]|send bad-blob|close|listen on|off|reset");
  }
  return Ok();
}

}  // namespace pilot_sim
