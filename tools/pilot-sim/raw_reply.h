// Malformed replies on demand: from the reply the service would send for a call, RawReply
// crafts the bytes of one of the faults below, for the generated client's reader to meet.
//
//   RawReply::Kind kind;
//   if (RawReply::Parse("truncated", &kind) && RawReply::Fits(kind, "Ping", &reason)) ...
//   RawReply::Output output = RawReply::Build(kind, normal_message_bytes);
//
// Stateless and thread-safe. The bytes use the binary protocol with versioned headers,
// like every reply of the service.
#ifndef TOOLS_PILOT_SIM_RAW_REPLY_H_
#define TOOLS_PILOT_SIM_RAW_REPLY_H_

#include <cstdint>
#include <string>

namespace pilot_sim {

class RawReply {
 public:
  enum class Kind {
    kException,       // message type EXCEPTION carrying an application exception
    kCall,            // message type CALL; the reply's result struct follows once more
    kWrongName,       // another method's name; the result struct follows once more
    kWrongCase,       // the name in lower case; the result struct follows once more
    kSequenceId,      // a sequence id that is not the call's
    kBothFields,      // the result and the service exception (field 1) together
    kNoField,         // an empty result struct
    kWrongFieldType,  // the result field (0) as a string
    kExtraFields,     // unknown field ids around the result
    kTruncated,       // half the reply, then the connection closes
    kHugeString,      // a string field announcing 2 GiB - 16 bytes, and nothing after it
    kHugeList,        // a list announcing 2^31 - 16 elements, and nothing after it
    kDeepLayout,      // a layout whose first item nests kDeepLayoutLevels items
    kEnumValues,      // enumeration values outside their tables
  };

  // Items nested below the first desk, past the reader's recursion limit of 64.
  static constexpr int kDeepLayoutLevels = 70;
  static constexpr int32_t kHugeSize = 0x7FFFFFF0;

  struct Output {
    std::string bytes;
    bool close_after = false;
  };

  // The kind of a control command word ("exception", "call", ...); false for others.
  static bool Parse(const std::string& word, Kind* kind);
  // The words Parse accepts, separated by "|".
  static std::string Words();
  // Layouts and enumeration values exist only in some replies: false, with a reason, when
  // `method` has none of what `kind` changes.
  static bool Fits(Kind kind, const std::string& method, std::string* reason);

  // `normal` is the whole reply message the service would write. A normal reply that
  // carries no result (a service exception) is passed on unchanged by the kinds that
  // rewrite the result (kDeepLayout, kEnumValues).
  static Output Build(Kind kind, const std::string& normal);
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_RAW_REPLY_H_
