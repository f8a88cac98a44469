/*
 * Turns a normal serialized reply into one that breaks the Thrift protocol or the service's types
 * in one chosen way, to show how a client copes. Parse maps a word to a kind, and Fits tells
 * whether the kind suits a method. Build then splits the normal message into header and result
 * struct, writes a header, and adds a body that is reused, cut, extended, forged or decoded and
 * edited. Fits has to be asked before Build, because Build does not check the method again.
 */
#include "raw_reply.h"

#include <thrift/TApplicationException.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <utility>

#include "bounded_protocol.h"
#include "pilot_types_v2_types.h"

namespace pilot_sim {
namespace {

namespace wire = pilot_types_v2;
using apache::thrift::TApplicationException;
using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;

// Deep enough for the nested layout, which this side writes and the client refuses.
constexpr int kWriterRecursionLimit = 256;
// The default, named here only because TConfiguration takes the frame size before the recursion
// limit, which is the value that matters.
constexpr int kWriterFrameSize = TConfiguration::DEFAULT_MAX_FRAME_SIZE;
constexpr char kWrongMethodName[] = "NoSuchMethod";
// Added to the real sequence id: a reply to call 5 goes out with 82.
constexpr int32_t kForeignSequenceIdOffset = 77;
// Values that no enumeration table of the protocol names.
constexpr int32_t kItemTypeOutOfRange = 7;
constexpr int32_t kGeometryTypeOutOfRange = 9;
constexpr int32_t kCaptureStatusOutOfRange = 5;
constexpr int32_t kNumCardTypeOutOfRange = 3;

// One row of the table that both Parse and Words walk, so a new kind needs its word in one place.
struct KindName {
  const char* word;
  RawReply::Kind kind;
};

constexpr KindName kKindNames[] = {
    {"exception", RawReply::Kind::kException},    {"call", RawReply::Kind::kCall},
    {"name", RawReply::Kind::kWrongName},         {"case", RawReply::Kind::kWrongCase},
    {"seqid", RawReply::Kind::kSequenceId},       {"both", RawReply::Kind::kBothFields},
    {"neither", RawReply::Kind::kNoField},        {"wrong-type", RawReply::Kind::kWrongFieldType},
    {"extra-ids", RawReply::Kind::kExtraFields},  {"truncated", RawReply::Kind::kTruncated},
    {"huge-string", RawReply::Kind::kHugeString}, {"huge-list", RawReply::Kind::kHugeList},
    {"deep", RawReply::Kind::kDeepLayout},        {"enum", RawReply::Kind::kEnumValues},
};

// The names are compared as they stand on the wire, case included.
bool IsLayoutMethod(const std::string& method) {
  return method == "GetDeskLayout" || method == "GetFolderLayout";
}

// A binary protocol writing into memory.
class Writer {
 public:
  Writer()
      : buffer_(std::make_shared<TMemoryBuffer>(
            std::make_shared<TConfiguration>(vell::protocol::kMaxMessageSize,
                                             kWriterFrameSize,
                                             kWriterRecursionLimit))),
        protocol_(buffer_,
                  vell::protocol::kStringSizeLimit,
                  vell::protocol::kContainerSizeLimit,
                  vell::protocol::kStrictRead,
                  vell::protocol::kStrictWrite) {}

  TBinaryProtocol* protocol() { return &protocol_; }
  // Bytes land right behind what the protocol wrote, as the binary protocol writes straight to its
  // transport and holds nothing back. Build depends on this when it mixes raw and encoded parts.
  void Raw(const std::string& bytes) {
    buffer_->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<uint32_t>(bytes.size()));
  }
  std::string Bytes() { return buffer_->getBufferAsString(); }

 private:
  // Must be declared before protocol_, which is constructed from it and takes its recursion limit
  // from the buffer's configuration.
  std::shared_ptr<TMemoryBuffer> buffer_;
  TBinaryProtocol protocol_;
};

// The header and the result struct of a reply message.
struct Message {
  std::string name;
  TMessageType type = apache::thrift::protocol::T_REPLY;
  int32_t sequence_id = 0;
  std::string body;
};

// Reads only the header; what the buffer has left after that is the result struct with its stop
// byte. Input without a readable message header makes the Thrift reader throw.
Message Split(const std::string& bytes) {
  // OBSERVE reads the caller's bytes in place without copying or changing them, which is why the
  // const_cast is acceptable and why the bytes must outlive the buffer.
  auto buffer = std::make_shared<TMemoryBuffer>(
      reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
      static_cast<uint32_t>(bytes.size()), TMemoryBuffer::OBSERVE,
      std::make_shared<TConfiguration>(vell::protocol::kMaxMessageSize));
  TBinaryProtocol protocol(buffer);
  Message message;
  protocol.readMessageBegin(message.name, message.type, message.sequence_id);
  message.body = buffer->getBufferAsString();
  return message;
}

void WriteHeader(Writer* writer, const std::string& name, TMessageType type, int32_t id) {
  writer->protocol()->writeMessageBegin(name, type, id);
}

// The result struct without its stop byte: the fields it carries.
std::string Fields(const std::string& body) {
  // The stop byte is the last byte of a struct in the binary protocol. A body that is nothing but
  // the stop byte gives an empty string.
  return body.empty() ? body : body.substr(0, body.size() - 1);
}

// Encodes field 1 of a result struct, the declared service exception. The stop written here ends
// the inner Exception struct; the caller must add the one that ends the result.
std::string ServiceExceptionField() {
  Writer writer;
  TBinaryProtocol* out = writer.protocol();
  out->writeFieldBegin("ex", apache::thrift::protocol::T_STRUCT, 1);
  out->writeStructBegin("Exception");
  out->writeFieldBegin("error", apache::thrift::protocol::T_I32, 1);
  out->writeI32(wire::ExceptionError::EXCEPTION_ERROR_UNKNOWN);
  out->writeFieldEnd();
  out->writeFieldStop();
  out->writeStructEnd();
  out->writeFieldEnd();
  return writer.Bytes();
}

// Reads the result (field 0) of type Success from `body`, lets `change` edit it and writes
// the result struct again; false when the body carries no result.
template <typename Success, typename Change>
bool Rewrite(const std::string& body, Change change, Writer* writer) {
  auto buffer = std::make_shared<TMemoryBuffer>(
      reinterpret_cast<uint8_t*>(const_cast<char*>(body.data())),
      static_cast<uint32_t>(body.size()), TMemoryBuffer::OBSERVE,
      std::make_shared<TConfiguration>(vell::protocol::kMaxMessageSize));
  TBinaryProtocol in(buffer);
  std::string struct_name;
  std::string field_name;
  TType type = apache::thrift::protocol::T_STOP;
  int16_t id = -1;
  in.readStructBegin(struct_name);
  in.readFieldBegin(field_name, type, id);
  // A reply with a service exception has another field id, and an empty struct reads as T_STOP.
  // Both leave here before anything is written, so the caller can still fall back to the normal
  // bytes.
  if (type != apache::thrift::protocol::T_STRUCT || id != 0)
    return false;
  Success success;
  success.read(&in);
  change(&success);
  TBinaryProtocol* out = writer->protocol();
  // Only field 0 is written back; any field that followed it in the body is dropped.
  out->writeStructBegin("result");
  out->writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
  success.write(out);
  out->writeFieldEnd();
  out->writeFieldStop();
  out->writeStructEnd();
  return true;
}

// Gives the type fields values the protocol knows, so that an item added to an empty layout brings
// no second fault of its own.
wire::Item PlainItem(const std::string& id) {
  wire::Item item;
  item.type = wire::ItemType::ITEM_TYPE_DESK;
  item.id = id;
  item.geometry.type = wire::GeometryType::GEOMETRY_TYPE_RECT;
  item.grid_geometry.type = wire::GeometryType::GEOMETRY_TYPE_RECT;
  return item;
}

// Builds the chain from the inside out, since each item owns the items on it. With 3 levels,
// level-3 is made first, wrapped in level-2, then in level-1, which goes onto the first item. The
// depth must stay under kWriterRecursionLimit, or writing the result throws.
void NestItems(wire::LayoutResult* layout) {
  if (layout->items.empty())
    layout->items.push_back(PlainItem("desk-01"));
  wire::Item chain =
      PlainItem(layout->items[0].id + "-level-" + std::to_string(RawReply::kDeepLayoutLevels));
  chain.type = wire::ItemType::ITEM_TYPE_DOCUMENT;
  for (int level = RawReply::kDeepLayoutLevels - 1; level >= 1; --level) {
    wire::Item outer = PlainItem(layout->items[0].id + "-level-" + std::to_string(level));
    outer.type = wire::ItemType::ITEM_TYPE_DOCUMENT;
    // Moving hands the whole chain over; a copy would duplicate all inner levels again at every
    // step.
    outer.items_on_item.push_back(std::move(chain));
    chain = std::move(outer);
  }
  layout->items[0].items_on_item.push_back(std::move(chain));
}

void BreakLayoutEnums(wire::LayoutResult* layout) {
  if (layout->items.empty())
    layout->items.push_back(PlainItem("desk-01"));
  // Thrift writes an enum as a plain i32 without checking it, so the 7 and the 9 reach the wire.
  // Only the first item is changed; the rest of the layout stays readable.
  layout->items[0].type = static_cast<wire::ItemType::type>(kItemTypeOutOfRange);
  layout->items[0].geometry.type = static_cast<wire::GeometryType::type>(kGeometryTypeOutOfRange);
}

void BreakStatusEnums(wire::CaptureStatusResult* result) {
  // With no capture running there would be no status to break, so one entry is made up.
  if (result->item_capture_status.empty()) {
    wire::CaptureStatusData status;
    status.item_id = "desk-01";
    status.task_id = "raw-task";
    result->item_capture_status.push_back(status);
  }
  for (wire::CaptureStatusData& status : result->item_capture_status)
    status.status = static_cast<wire::CaptureStatus::type>(kCaptureStatusOutOfRange);
}

// Appends one card with a bad type behind the real ones, which stay as they are, so it also works
// on an empty list.
void BreakNumCardEnums(wire::ViewFindNumCardResult* result) {
  wire::NumCard card;
  card.type = static_cast<wire::NumCardType::type>(kNumCardTypeOutOfRange);
  card.id = "card-1";
  card.geometry.type = wire::GeometryType::GEOMETRY_TYPE_RECT;
  card.number_text = "42";
  result->num_cards.push_back(std::move(card));
}

// Expects kDeepLayout or kEnumValues with a method that Fits accepts. The last line takes every
// remaining method for ReadViewFindNumCards, so a method newly allowed in Fits needs a branch here
// as well.
bool RewriteResult(RawReply::Kind kind, const Message& message, Writer* writer) {
  if (kind == RawReply::Kind::kDeepLayout)
    return Rewrite<wire::LayoutResult>(message.body, NestItems, writer);
  if (IsLayoutMethod(message.name))
    return Rewrite<wire::LayoutResult>(message.body, BreakLayoutEnums, writer);
  if (message.name == "GetCaptureStatus")
    return Rewrite<wire::CaptureStatusResult>(message.body, BreakStatusEnums, writer);
  return Rewrite<wire::ViewFindNumCardResult>(message.body, BreakNumCardEnums, writer);
}

}  // namespace

// Matches the whole word, case included; on false the caller's kind is left unchanged.
bool RawReply::Parse(const std::string& word, Kind* kind) {
  for (const KindName& entry : kKindNames) {
    if (word == entry.word) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

// Joins the words in table order, beginning "exception|call|name", with no bar at either end.
std::string RawReply::Words() {
  std::string words;
  for (const KindName& entry : kKindNames)
    words += std::string(words.empty() ? "" : "|") + entry.word;
  return words;
}

// Only the two kinds that decode and edit a result depend on the method; the others work on the
// bytes alone and fit any. The reason is set only on false.
bool RawReply::Fits(Kind kind, const std::string& method, std::string* reason) {
  if (kind == Kind::kDeepLayout && !IsLayoutMethod(method)) {
    *reason = "deep is for GetDeskLayout and GetFolderLayout";
    return false;
  }
  if (kind == Kind::kEnumValues && !IsLayoutMethod(method) && method != "GetCaptureStatus" &&
      method != "ReadViewFindNumCards") {
    *reason =
        "enum is for GetDeskLayout, GetFolderLayout, GetCaptureStatus and "
        "ReadViewFindNumCards";
    return false;
  }
  return true;
}

// Expects one complete binary message. Each case keeps the real name, type and sequence id unless
// one of them is the fault itself, so the client meets a single fault at a time.
RawReply::Output RawReply::Build(Kind kind, const std::string& normal) {
  const Message message = Split(normal);
  const std::string fields = Fields(message.body);
  const char stop = static_cast<char>(apache::thrift::protocol::T_STOP);
  Writer writer;
  TBinaryProtocol* out = writer.protocol();
  Output output;
  switch (kind) {
    case Kind::kException: {
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_EXCEPTION,
                  message.sequence_id);
      // In a T_EXCEPTION message this struct stands where the result struct would be.
      TApplicationException(TApplicationException::INTERNAL_ERROR, "the service failed").write(out);
      break;
    }
    // Exactly one header part changes: kCall sends the right name with type T_CALL, the other two
    // keep T_REPLY and send, for GetDeskLayout, "NoSuchMethod" or "getdesklayout".
    case Kind::kCall:
    case Kind::kWrongName:
    case Kind::kWrongCase: {
      std::string name = message.name;
      TMessageType type = apache::thrift::protocol::T_REPLY;
      if (kind == Kind::kCall)
        type = apache::thrift::protocol::T_CALL;
      else if (kind == Kind::kWrongName)
        name = kWrongMethodName;
      else
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      WriteHeader(&writer, name, type, message.sequence_id);
      // The generated reader skips a message like this one, then reads a result struct
      // straight from the stream: it finds the real one.
      writer.Raw(message.body);
      writer.Raw(message.body);
      break;
    }
    case Kind::kSequenceId:
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_REPLY,
                  message.sequence_id + kForeignSequenceIdOffset);
      writer.Raw(message.body);
      break;
    case Kind::kBothFields:
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_REPLY, message.sequence_id);
      // Joined without the first stop byte, success and exception become two fields of one struct;
      // the single stop at the end closes it.
      writer.Raw(fields + ServiceExceptionField() + stop);
      break;
    case Kind::kNoField:
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_REPLY, message.sequence_id);
      // A lone stop byte is a complete, empty struct: neither a result nor an exception.
      writer.Raw(std::string(1, stop));
      break;
    case Kind::kWrongFieldType:
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_REPLY, message.sequence_id);
      // Field 0 is the result's id, but with a string type; a generated reader skips a field whose
      // type does not match and ends up without a result.
      out->writeFieldBegin("success", apache::thrift::protocol::T_STRING, 0);
      out->writeString(std::string("not a struct"));
      out->writeFieldStop();
      break;
    case Kind::kExtraFields: {
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_REPLY, message.sequence_id);
      // The extra fields surround the real ones and differ in type (i32, string, list), so the
      // client has to skip each sort, both before and after the result.
      out->writeFieldBegin("extra", apache::thrift::protocol::T_I32, 7);
      out->writeI32(7);
      // Without the stop byte, or the struct would end here and the later extras would be stray
      // bytes.
      writer.Raw(fields);
      out->writeFieldBegin("extra", apache::thrift::protocol::T_STRING, 99);
      out->writeString(std::string("extra"));
      out->writeFieldBegin("extra", apache::thrift::protocol::T_LIST, 1000);
      out->writeListBegin(apache::thrift::protocol::T_I32, 3);
      for (int32_t value : {1, 2, 3})
        out->writeI32(value);
      out->writeFieldStop();
      break;
    }
    case Kind::kTruncated:
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_REPLY, message.sequence_id);
      // Half of the body, rounded down: of 101 bytes, 50 are sent.
      writer.Raw(message.body.substr(0, message.body.size() / 2));
      // The rest never comes, so the caller is told to close; on an open connection a reader would
      // go on waiting for it.
      output.close_after = true;
      break;
    case Kind::kHugeString:
    case Kind::kHugeList:
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_REPLY, message.sequence_id);
      out->writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
      if (kind == Kind::kHugeString) {
        out->writeFieldBegin("message", apache::thrift::protocol::T_STRING, 2);
        // A string is a 32-bit length followed by its bytes. Writing the length by itself claims a
        // huge string without having to hold or send one.
        out->writeI32(kHugeSize);
      } else {
        out->writeFieldBegin("items", apache::thrift::protocol::T_LIST, 2);
        // Element type and count together form a list header; no elements follow it.
        out->writeByte(static_cast<int8_t>(apache::thrift::protocol::T_I32));
        out->writeI32(kHugeSize);
      }
      break;
    case Kind::kDeepLayout:
    case Kind::kEnumValues:
      WriteHeader(&writer, message.name, apache::thrift::protocol::T_REPLY, message.sequence_id);
      // Fails when the normal reply carries no result, such as a service exception. That reply
      // then goes out unchanged, and the header already in the writer is dropped.
      if (!RewriteResult(kind, message, &writer)) {
        output.bytes = normal;
        return output;
      }
      break;
  }
  output.bytes = writer.Bytes();
  return output;
}

}  // namespace pilot_sim
