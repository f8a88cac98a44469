/*
 * Runs one control command line and returns its reply lines. Execute splits the line into words,
 * and the first word is either answered there or picks a handler, which checks the word count and
 * parses the values before it passes them on. The changes themselves are made by the fault
 * switches, the classroom, the capture engine and the journal, all reached through context_. Data
 * lines come first in a reply and an "ok" line last, while a refused command gets a single "error"
 * line.
 */
#include "control_commands.h"

#include <json/json.h>

#include <cstdint>
#include <cstdio>

#include "call_journal.h"
#include "capture_engine.h"
#include "classroom.h"
#include "command_words.h"
#include "connection_registry.h"
#include "fault_switches.h"
#include "service_methods.h"

namespace pilot_sim {
namespace {

namespace wire = pilot_types_v2;

// The bounds are those of int32_t, so the cast loses nothing. When the text fails, *value keeps
// what it had.
bool ParseInt32(const std::string& text, int32_t* value) {
  int64_t parsed = 0;
  if (!ParseDecimal(text, INT32_MIN, INT32_MAX, &parsed))
    return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// A negative number is refused here, so the cast cannot turn -1 into a huge index. Whether a desk
// exists at the index is left to Classroom, which knows the current order.
bool ParseIndex(const std::string& text, size_t* index) {
  int64_t parsed = 0;
  if (!ParseDecimal(text, 0, INT32_MAX, &parsed))
    return false;
  *index = static_cast<size_t>(parsed);
  return true;
}

// The text after the first `count` words of `line`.
std::string RestAfterWords(const std::string& line, size_t count) {
  // Each round skips the blanks before a word and then the word itself. For "layout data 2 a  b"
  // and count 3, position ends at 13, the blank after "2", and the text returned is "a  b" with
  // both inner blanks kept.
  size_t position = 0;
  for (size_t word = 0; word < count; ++word) {
    position = line.find_first_not_of(" \t", position);
    position = line.find_first_of(" \t", position);
    // The line ended with this word or before it, so nothing follows.
    if (position == std::string::npos)
      return std::string();
  }
  position = line.find_first_not_of(" \t", position);
  return position == std::string::npos ? std::string() : line.substr(position);
}

// The 64-bit FNV-1a hash of `bytes` as 16 lower-case hex digits.
std::string Fnv1a64Hex(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char byte : bytes) {
    // char may be signed; without the cast a byte such as 0x80 would be sign-extended and flip the
    // upper 56 bits of the hash too.
    hash ^= static_cast<unsigned char>(byte);
    // Unsigned overflow wraps modulo 2^64, which the hash counts on.
    hash *= 1099511628211ull;
  }
  // Sixteen digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

ControlCommands::ControlCommands(const SimContext& context, const SimInfo& info)
    : context_(context), info_(info) {}

ControlReply ControlCommands::Execute(const std::string& line) const {
  const std::vector<std::string> words = Words(line);
  // A line that is empty or all white space gives no words, so this has to come before words[0] is
  // read.
  if (words.empty())
    return Error("empty command");
  const std::string& name = words[0];
  if (name == "ping")
    return Ok();
  if (name == "info") {
    Json::Value value(Json::objectValue);
    value["pid"] = info_.pid;
    value["port"] = info_.port;
    value["live_port"] = info_.live_port;
    value["ipc_dir"] = info_.ipc_dir;
    ControlReply reply = Ok();
    // Ok() has already made the closing line, so the data is inserted in front of it.
    reply.lines.insert(reply.lines.begin(), JsonLine(value));
    return reply;
  }
  if (name == "journal" || name == "journal-clear")
    return Journal(words);
  if (name == "connections")
    return Connections();
  if (name == "hang" || name == "release" || name == "status" || name == "delay" ||
      name == "throw" || name == "login" || name == "reset-faults") {
    return Faults(words);
  }
  if (name == "layout")
    return Layout(words, line);
  if (name == "key")
    return Key(words);
  if (name == "live-url")
    return LiveUrl(words);
  if (name == "command")
    return Command(words);
  if (name == "raw")
    return Raw(words);
  if (name == "document" || name == "gesture" || name == "captures" || name == "page")
    return Captures(words);
  if (name == "device-mode") {
    int32_t mode = 0;
    // The order matters: words[1] is read only when it exists, and the mode is set only when it
    // parsed. SetDeviceMode refuses a mode outside 0..2, so the same usage line answers that too.
    if (words.size() != 2 || !ParseInt32(words[1], &mode) ||
        !context_.classroom->SetDeviceMode(mode)) {
      return Error("usage: device-mode 0|1|2");
    }
    return Ok();
  }
  if (name == "crash" || name == "quit") {
    ControlReply reply = Ok();
    // Nothing ends here. The reply only carries the wish in `after`, so that "ok" is still
    // returned to the caller.
    reply.after = name == "crash" ? ControlReply::After::kCrash : ControlReply::After::kQuit;
    return reply;
  }
  return Error("unknown command " + name);
}

ControlReply ControlCommands::Journal(const std::vector<std::string>& words) const {
  if (words[0] == "journal-clear") {
    context_.journal->Clear();
    return Ok();
  }
  // Stays 0 when no FROM is given, so a plain "journal" asks from 0.
  int64_t from = 0;
  if (words.size() > 2 || (words.size() == 2 && !ParseDecimal(words[1], 0, INT64_MAX, &from)))
    return Error("usage: journal [FROM]");
  int64_t next = 0;
  ControlReply reply;
  // Since is called once, before the first round, and fills `next` as well, so `next` is ready for
  // the closing line even when there are no entries.
  for (const JournalEntry& entry : context_.journal->Since(from, &next))
    reply.lines.push_back(CallJournal::ToJsonLine(entry));
  reply.lines.push_back("ok " + std::to_string(next));
  return reply;
}

ControlReply ControlCommands::Connections() const {
  ControlReply reply;
  // Snapshot returns a copy made under the registry's lock, so the JSON is built without holding
  // up the connections. The lines come in number order.
  for (const ConnectionState& state : context_.connections->Snapshot()) {
    Json::Value value(Json::objectValue);
    value["connection"] = state.number;
    value["eco_mode"] = state.eco_mode;
    value["logged_in"] = state.logged_in;
    reply.lines.push_back(JsonLine(value));
  }
  reply.lines.push_back("ok");
  return reply;
}

// Handles three shapes of command: "reset-faults" alone, "login" with words of its own, and the
// rest, which name a service method. The first two return before the method check, which their
// words would not pass.
ControlReply ControlCommands::Faults(const std::vector<std::string>& words) const {
  const std::string& name = words[0];
  FaultSwitches* faults = context_.faults;
  if (name == "reset-faults") {
    // Test settings live in three objects, so each is cleared here; resetting the switches alone
    // would leave document variants and live addresses in force.
    faults->Reset();
    context_.captures->ClearVariants();
    context_.classroom->ClearItemLiveUrls();
    return Ok();
  }
  if (name == "login") {
    if (words.size() == 2 && words[1] == "accept")
      faults->SetLoginRefusal(FaultSwitches::LoginRefusal::kNone);
    else if (words.size() == 2 && words[1] == "credentials")
      faults->SetLoginRefusal(FaultSwitches::LoginRefusal::kCredentials);
    else if (words.size() == 2 && words[1] == "version")
      faults->SetLoginRefusal(FaultSwitches::LoginRefusal::kVersion);
    else if (words.size() == 3 && words[1] == "client-id" && words[2] == "check")
      faults->SetClientIdCheck(true);
    else if (words.size() == 3 && words[1] == "client-id" && words[2] == "accept")
      faults->SetClientIdCheck(false);
    else
      return Error("usage: login accept|credentials|version, login client-id check|accept");
    return Ok();
  }
  // From here on words[1] is read, so a bare "hang" or "delay" must stop at this point.
  if (words.size() < 2)
    return Error("usage: " + name + " METHOD ...");
  const std::string& method = words[1];
  // With "delay", "status" or "throw" a "*" gets no special treatment and goes through the method
  // check like any name.
  const bool all = method == "*" && (name == "hang" || name == "release");
  // "SetLayoutConfig.N": the status of SetLayoutConfig calls of layout config type N only.
  const std::string typed_prefix = "SetLayoutConfig.";
  // Only serves to show that the suffix is a number. SetStatus receives the whole word, for
  // instance "SetLayoutConfig.2", not this value.
  int32_t config_type = 0;
  const bool typed = name == "status" && method.rfind(typed_prefix, 0) == 0 &&
                     ParseInt32(method.substr(typed_prefix.size()), &config_type);
  if (!all && !typed && !IsServiceMethod(method))
    return Error("unknown method " + method);
  if (name == "hang" || name == "release") {
    if (words.size() != 2)
      return Error("usage: " + name + " METHOD|*");
    if (name == "hang")
      faults->Hang(method);
    else
      faults->Release(method);
    return Ok();
  }
  if (words.size() != 3)
    return Error("usage: " + name + " METHOD VALUE|clear");
  const std::string& value = words[2];
  if (name == "delay") {
    int64_t delay_ms = 0;
    if (!ParseDecimal(value, 0, FaultSwitches::kMaxDelayMs, &delay_ms))
      return Error("the delay must be 0 to " + std::to_string(FaultSwitches::kMaxDelayMs) + " ms");
    faults->SetDelay(method, delay_ms);
    return Ok();
  }
  int32_t code = 0;
  // "clear" is tested first because it would not parse as a number; code then stays 0 and is not
  // used.
  if (value != "clear" && !ParseInt32(value, &code))
    return Error("not a 32-bit integer: " + value);
  // The other names have returned by now, so this is "status" and the else branch is "throw".
  if (name == "status") {
    if (value == "clear")
      faults->ClearStatus(method);
    else
      faults->SetStatus(method, code);
  } else {
    if (value == "clear")
      faults->ClearException(method);
    else
      faults->SetException(method, code);
  }
  return Ok();
}

// Each condition checks the word count and parses the numbers as well as matching the name, so a
// malformed edit drops through to the usage text. An edit that is well formed but refused by
// Classroom gets the reason from `error` instead.
ControlReply ControlCommands::Layout(const std::vector<std::string>& words,
                                     const std::string& line) const {
  Classroom* classroom = context_.classroom;
  // Empty for a bare "layout", which matches no case and ends at the usage text.
  const std::string what = words.size() >= 2 ? words[1] : std::string();
  std::string error;
  size_t index = 0;
  size_t other = 0;
  // Holds the width for "size" and the count for "sub-items".
  int32_t first = 0;
  int32_t second = 0;
  if (what == "clear" && words.size() == 2) {
    classroom->ClearItems();
  } else if (what == "reset" && words.size() == 2) {
    classroom->ResetItems();
  } else if (what == "size" && words.size() == 3 && words[2] == "clear") {
    classroom->ClearLayoutSize();
  } else if (what == "size" && words.size() == 4 && ParseInt32(words[2], &first) &&
             ParseInt32(words[3], &second)) {
    if (!classroom->SetLayoutSize(first, second, &error))
      return Error(error);
  } else if (what == "id" && words.size() == 4 && ParseIndex(words[2], &index)) {
    if (!classroom->SetItemId(index, words[3], &error))
      return Error(error);
  } else if (what == "swap" && words.size() == 4 && ParseIndex(words[2], &index) &&
             ParseIndex(words[3], &other)) {
    if (!classroom->SwapItems(index, other, &error))
      return Error(error);
  } else if (what == "sub-items" && words.size() == 4 && ParseIndex(words[2], &index) &&
             ParseInt32(words[3], &first)) {
    if (!classroom->SetSubItems(index, first, &error))
      return Error(error);
  } else if (what == "device" && words.size() == 4 && ParseIndex(words[2], &index)) {
    if (!classroom->SetItemDevice(index, words[3], &error))
      return Error(error);
  } else if (what == "data" && words.size() >= 3 && ParseIndex(words[2], &index)) {
    // The text is cut from the raw line because joining the words again would lose the blanks
    // between them. "layout data 0" has no text after the index and sets empty data.
    if (!classroom->SetItemData(index, RestAfterWords(line, 3), &error))
      return Error(error);
  } else {
    return Error(
        "usage: layout clear|reset|size W H|size clear|id I ID|swap I J|sub-items I N|"
        "data I TEXT|device I ID");
  }
  return Ok();
}

ControlReply ControlCommands::Key(const std::vector<std::string>& words) const {
  int32_t key = 0;
  // "F5" and "5" both give key 5. If the part after the F is not a number, the whole word is tried
  // below and fails there as well, since it starts with a letter.
  const bool named = words.size() == 2 && words[1].size() >= 2 &&
                     (words[1][0] == 'F' || words[1][0] == 'f') &&
                     ParseInt32(words[1].substr(1), &key);
  if (!named && !(words.size() == 2 && ParseInt32(words[1], &key)))
    return Error("usage: key F1..F11|NUMBER");
  // The code has to fit the single byte of the record; a larger number would be cut by the cast,
  // 261 becoming 5.
  if (key < 0 || key > 255)
    return Error("a key code is one byte");
  // A key record: a leading byte, its length (4) big-endian, the key code.
  wire::Command command;
  command.type = wire::CommandType::COMMAND_TYPE_KEY;
  // The braces list single characters, so the zero byte is kept; a string built from a literal
  // would end at it. Key 5 gives the bytes 01 00 04 05.
  command.data = std::string{'\x01', '\x00', '\x04', static_cast<char>(key)};
  // The queue is bounded by kMaxQueuedCommands, so this fails when nobody collects the commands.
  if (!context_.classroom->QueueCommand(command))
    return Error("too many commands wait already");
  return Ok();
}

// "clear" and "empty" are matched before the last case, so neither can be given as an address. The
// item is not looked up, as an address may be set for an id that no desk has.
ControlReply ControlCommands::LiveUrl(const std::vector<std::string>& words) const {
  Classroom* classroom = context_.classroom;
  if (words.size() == 2 && words[1] == "clear") {
    classroom->ClearItemLiveUrls();
  } else if (words.size() == 3 && words[2] == "clear") {
    classroom->ClearItemLiveUrl(words[1]);
  } else if (words.size() == 3 && words[2] == "empty") {
    // An empty address is still a set one: StartItemLive then hands out the empty string, whereas
    // "clear" takes the setting away.
    classroom->SetItemLiveUrl(words[1], std::string());
  } else if (words.size() == 3) {
    classroom->SetItemLiveUrl(words[1], words[2]);
  } else {
    return Error("usage: live-url ITEM ADDRESS|empty|clear, live-url clear");
  }
  return Ok();
}

ControlReply ControlCommands::Command(const std::vector<std::string>& words) const {
  int32_t type = 0;
  std::string data;
  // The data is parsed only when a third word is there; without it the command goes out with empty
  // data.
  if (words.size() < 2 || words.size() > 3 || !ParseInt32(words[1], &type) ||
      (words.size() == 3 && !ParseHex(words[2], &data))) {
    return Error("usage: command TYPE [HEXDATA]");
  }
  wire::Command command;
  // Any 32-bit number is accepted and passed on, whether or not CommandType has a name for it.
  command.type = static_cast<wire::CommandType::type>(type);
  command.data = data;
  if (!context_.classroom->QueueCommand(command))
    return Error("too many commands wait already");
  return Ok();
}

ControlReply ControlCommands::Raw(const std::vector<std::string>& words) const {
  if (words.size() != 3)
    return Error("usage: raw METHOD " + RawReply::Words() + "|clear");
  const std::string& method = words[1];
  if (!IsServiceMethod(method))
    return Error("unknown method " + method);
  // Comes before Parse, because "clear" removes the setting and is not taken as a kind of reply.
  if (words[2] == "clear") {
    context_.faults->ClearRawReply(method);
    return Ok();
  }
  // Has no value until Parse succeeds, so it must not be read before that.
  RawReply::Kind kind;
  if (!RawReply::Parse(words[2], &kind))
    return Error("usage: raw METHOD " + RawReply::Words() + "|clear");
  std::string reason;
  // A known kind may still not suit this method; Fits then supplies the reason that is sent back.
  if (!RawReply::Fits(kind, method, &reason))
    return Error(reason);
  context_.faults->SetRawReply(method, kind);
  return Ok();
}

// A form that matches none of the cases, by name or by word count, falls through to the usage
// lines at the end, so each case returns once it has matched.
ControlReply ControlCommands::Captures(const std::vector<std::string>& words) const {
  CaptureEngine* captures = context_.captures;
  const std::string& name = words[0];
  if (name == "captures" && words.size() == 1) {
    const CaptureEngine::Counts counts = captures->GetCounts();
    Json::Value value(Json::objectValue);
    // size_t is not the same type as Json::UInt64 on every platform, and without the cast the
    // choice of Json::Value constructor could be ambiguous.
    value["queued"] = static_cast<Json::UInt64>(counts.queued);
    value["capturing"] = static_cast<Json::UInt64>(counts.capturing);
    value["ready"] = static_cast<Json::UInt64>(counts.ready);
    value["variants"] = static_cast<Json::UInt64>(counts.variants);
    value["extra_documents"] = counts.extra_documents;
    value["gesture"] = counts.gesture_enabled;
    value["marking"] = counts.marking;
    ControlReply reply = Ok();
    reply.lines.insert(reply.lines.begin(), JsonLine(value));
    return reply;
  }
  if (name == "page" && words.size() == 2) {
    int seat = 0;
    // The id is looked up in the current layout, but the page belongs to the scenario seat. After
    // an id edit or a swap the new id therefore still leads to the page of the same desk.
    if (!context_.classroom->SeatOf(words[1], &seat))
      return Error("unknown item " + words[1]);
    std::string bytes;
    if (!captures->PageBytes(seat, &bytes))
      return Error("no page for " + words[1]);
    Json::Value value(Json::objectValue);
    value["item"] = words[1];
    value["bytes"] = static_cast<Json::UInt64>(bytes.size());
    // The size and hash let a caller compare a page with the one it received without sending the
    // image through the reply.
    value["fnv1a64"] = Fnv1a64Hex(bytes);
    ControlReply reply = Ok();
    reply.lines.insert(reply.lines.begin(), JsonLine(value));
    return reply;
  }
  if (name == "gesture" && (words.size() == 2 || words.size() == 3)) {
    CaptureEngine::Task task;
    task.item_id = words[1];
    // Fills the seat in the task as well as checking that the item exists.
    if (!context_.classroom->SeatOf(task.item_id, &task.seat))
      return Error("unknown item " + task.item_id);
    if (words.size() == 3)
      task.task_id = words[2];
    std::string task_id;
    // The id comes back through task_id and becomes the detail of the reply, "ok ID", so a caller
    // that gave none still sees what the engine reported.
    if (!captures->Gesture(task, &task_id))
      return Error("capture by gesture is not enabled, or too many tasks wait");
    return Ok(task_id);
  }
  if (name == "document" && words.size() == 2) {
    struct Named {
      const char* word;
      CaptureEngine::Variant variant;
    };
    static const Named kVariants[] = {
        {"no-pages", CaptureEngine::Variant::kNoPages},
        {"empty-image", CaptureEngine::Variant::kEmptyImage},
        {"no-capture-id", CaptureEngine::Variant::kNoCaptureId},
        {"unknown-task", CaptureEngine::Variant::kUnknownTask},
    };
    if (words[1] == "clear") {
      captures->ClearVariants();
      return Ok();
    }
    // A word that is not in the table leaves the loop without a reply and reaches the document
    // usage line.
    for (const Named& named : kVariants) {
      if (words[1] == named.word) {
        if (!captures->AddVariant(named.variant))
          return Error("too many document variants wait already");
        return Ok();
      }
    }
  }
  int32_t count = 0;
  // Only the number format is checked here; AddExtraDocuments decides on the range, and its
  // refusal gets a message that names the limits.
  if (name == "document" && words.size() == 3 && words[1] == "extra" &&
      ParseInt32(words[2], &count)) {
    if (!captures->AddExtraDocuments(count))
      return Error("extra documents: 1 to " + std::to_string(CaptureEngine::kMaxExtraDocuments));
    return Ok();
  }
  if (name == "gesture")
    return Error("usage: gesture ITEM [TASK_ID]");
  if (name == "captures")
    return Error("usage: captures");
  if (name == "page")
    return Error("usage: page ITEM");
  return Error("usage: document no-pages|empty-image|no-capture-id|unknown-task|extra N|clear");
}

}  // namespace pilot_sim
