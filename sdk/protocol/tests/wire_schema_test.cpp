// Checks the generated wire types against the field tables of the device service protocol:
// structure and field names, field ids and order, wire types, list element types, the type
// of nested structures, and requiredness. The tables are written out here independently of
// the IDL, so a mistake in the IDL shows up as a failure instead of being mirrored.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>

#include "pilot_types_v2_types.h"
#include "wire_test_util.h"

namespace {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
namespace pt = pilot_types_v2;
using namespace wire_test;

// Holds two hand-kept lists against each other: WireTables gives the expected layout of each
// structure, and Codecs ties the same names to the generated classes. The tests walk WireTables
// and look the class up by name. A default-constructed value is encoded, SplitFields cuts the
// bytes into fields, and each piece is compared with the table row at the same index, so row order
// matters. Field names come from the text form, because the binary protocol does not send them.
// Finally the reader gets the same bytes with one field dropped or replaced, which shows whether
// that field is required.
enum class Req { kRequired, kDefault };

// The helpers R, D, RS, RL and DL fill this by position, so a member moved or inserted here
// changes the meaning of their initializer lists.
struct FieldRow {
  int16_t id;
  const char* name;
  TType type;
  // kRequired means the reader must reject a structure without this field; kDefault means the
  // field is still written but the reader accepts its absence.
  Req req = Req::kRequired;
  // T_STOP stands for "no element type". The tests look at this member only when the type is
  // kList.
  TType element = apache::thrift::protocol::T_STOP;  // lists only
  // Must be a key of Codecs, since the writer test looks it up to get the expected bytes. Null
  // skips that comparison.
  const char* nested = nullptr;                      // structure fields only
};

// The name does double duty: it is the lookup key in Codecs and the name expected at the start of
// the text form.
struct StructTable {
  const char* name;
  std::vector<FieldRow> fields;
};

constexpr TType kBool = apache::thrift::protocol::T_BOOL;
constexpr TType kByte = apache::thrift::protocol::T_BYTE;
constexpr TType kDouble = apache::thrift::protocol::T_DOUBLE;
constexpr TType kI16 = apache::thrift::protocol::T_I16;
constexpr TType kI32 = apache::thrift::protocol::T_I32;
constexpr TType kI64 = apache::thrift::protocol::T_I64;
// Thrift sends text and binary data with this same wire type, so a row cannot tell the two apart.
constexpr TType kString = apache::thrift::protocol::T_STRING;
constexpr TType kStruct = apache::thrift::protocol::T_STRUCT;
constexpr TType kList = apache::thrift::protocol::T_LIST;

// The members left out keep their defaults: required, no element type, no nested structure.
FieldRow R(int16_t id, const char* name, TType type) {
  return {id, name, type};
}
FieldRow D(int16_t id, const char* name, TType type) {
  return {id, name, type, Req::kDefault};
}
// T_STOP is spelled out only because nested comes after element in the positional initializer.
FieldRow RS(int16_t id, const char* name, const char* nested) {
  return {id, name, kStruct, Req::kRequired, apache::thrift::protocol::T_STOP, nested};
}
// For a list of structures the row records kStruct but not which structure, as nested stays null.
// The lists under test are empty, so they hold no element bytes to compare.
FieldRow RL(int16_t id, const char* name, TType element) {
  return {id, name, kList, Req::kRequired, element};
}
FieldRow DL(int16_t id, const char* name, TType element) {
  return {id, name, kList, Req::kDefault, element};
}

// Enumeration fields travel as I32.
const std::vector<StructTable>& WireTables() {
  // Rows must stand in id order starting at 1, because the tests pair row i with the i-th field on
  // the wire. A new structure needs an entry here and one in Codecs; the first test fails if only
  // one of them is added. The list is built on the first call and the returned reference stays
  // valid afterwards.
  static const std::vector<StructTable> tables = {
      {"Request", {R(1, "timestamp", kI64), R(2, "id", kString)}},
      {"Result", {R(1, "error", kI32), R(2, "message", kString)}},
      {"Point", {D(1, "x", kI32), D(2, "y", kI32)}},
      {"Size", {R(1, "width", kI32), R(2, "height", kI32)}},
      {"Rect", {D(1, "left", kI32), D(2, "top", kI32), D(3, "width", kI32), D(4, "height", kI32)}},
      {"Grid", {R(1, "row", kI32), R(2, "col", kI32)}},
      {"Geometry",
       {R(1, "type", kI32), RL(2, "points", kStruct), R(3, "angle", kDouble), R(4, "cx", kDouble),
        R(5, "cy", kDouble), R(6, "width", kDouble), R(7, "height", kDouble)}},
      {"Item",
       {R(1, "type", kI32), R(2, "id", kString), R(3, "data", kString),
        RS(4, "geometry", "Geometry"), RL(5, "items_on_item", kStruct), R(6, "device_id", kString),
        RS(7, "grid", "Grid"), RS(8, "grid_geometry", "Geometry")}},
      {"LayoutResult",
       {RS(1, "result", "Result"), RL(2, "items", kStruct), R(3, "width", kI32),
        R(4, "height", kI32)}},
      {"GetDeskLayoutRequest",
       {R(1, "bgd_color", kI32), R(2, "row_space", kI32), R(3, "col_space", kI32),
        RL(4, "seat_table_size", kI32)}},
      {"GetFolderLayoutRequest",
       {RS(1, "size", "Size"), R(2, "bgd_gain", kI32), R(3, "blur_ratio", kI32),
        R(4, "enable_antialiasing", kBool), R(5, "enable_pure_bgd_color", kBool),
        R(6, "bgd_color", kI32)}},
      {"SetLayoutConfigRequest",
       {R(1, "type", kI32), RL(2, "seat_table_size", kI32), R(3, "folder_zoom_rate", kDouble),
        R(4, "enable_folder_fusion_pure_bgd_color", kBool), R(5, "folder_fusion_bgd_color", kI32),
        RS(6, "folder_fusion_size", "Size"), RS(7, "minimum_object_size", "Size")}},
      {"LayoutConfigResult",
       {RS(1, "result", "Result"), RL(2, "seat_table_size", kI32),
        R(3, "folder_zoom_rate", kDouble), R(4, "enabled_folder_fusion_pure_bgd_color", kBool),
        R(5, "folder_fusion_bgd_color", kI32), RS(6, "folder_fusion_size", "Size")}},
      {"SetDeviceModeRequest", {R(1, "device_mode", kI32)}},
      {"DeviceModeResult", {RS(1, "result", "Result"), R(2, "device_mode", kI32)}},
      {"StartPatrolLiveRequest",
       {D(1, "row_space", kI32), D(2, "col_space", kI32), D(3, "bgd_color", kI32)}},
      {"StartItemLiveRequest", {R(1, "item_id", kString), R(2, "zoom_rate", kDouble)}},
      {"StopItemLiveRequest", {R(1, "item_id", kString)}},
      {"LiveResult", {RS(1, "result", "Result"), R(2, "url", kString)}},
      {"SetItemLiveConfigRequest",
       {R(1, "types", kI32), R(2, "item_id", kString), R(3, "zoom_rate", kDouble)}},
      {"GetItemLiveConfigRequest", {R(1, "item_id", kString)}},
      {"ItemLiveConfigResult", {RS(1, "result", "Result"), R(2, "zoom_rate", kDouble)}},
      {"AdjustDeviceAimTargetPositionRequest",
       {R(1, "item_id", kString), R(2, "dx", kI32), R(3, "dy", kI32)}},
      {"SetEnableEcoModeRequest", {R(1, "enable_eco_mode", kBool)}},
      {"LoginRequest",
       {R(1, "user_name", kString), R(2, "password", kString), R(3, "version", kString),
        R(4, "device_mode", kI32), R(5, "group_id", kString), R(6, "login_mode", kI32),
        R(7, "num_of_client", kByte), RS(8, "client_version", "VersionData"),
        R(9, "client_data", kString)}},
      {"LoginResult",
       {RS(1, "result", "Result"), R(2, "token", kString), R(3, "gesture_enabled", kBool),
        R(4, "device_mode", kI32)}},
      {"VersionData", {R(1, "major", kI32), R(2, "minor", kI32), R(3, "revision", kI32)}},
      {"CaptureDocumentRequest",
       {R(1, "item_id", kString), R(2, "timestamp", kI32), R(3, "mark_document", kBool),
        RS(4, "mark_document_parameters", "MarkDocumentParameters"), R(5, "task_id", kString),
        R(6, "capture_id", kString), R(7, "split_document", kBool)}},
      {"CaptureDocumentsRequest", {RL(1, "tasks", kStruct)}},
      {"CaptureStatusData",
       {R(1, "item_id", kString), R(2, "status", kI32), R(3, "queue_index", kI32),
        R(4, "task_id", kString), R(5, "capture_id", kString)}},
      {"CaptureStatusResult", {RS(1, "result", "Result"), RL(2, "item_capture_status", kStruct)}},
      {"Document",
       {DL(1, "document_datas", kStruct), R(2, "item_id", kString), R(3, "task_id", kString),
        R(4, "capture_id", kString), R(5, "timestamp", kI32),
        RL(6, "outside_document_qrcodes", kStruct)}},
      {"DocumentData",
       {R(1, "image_data", kString), R(2, "pixel_format", kI32), R(3, "width", kI32),
        R(4, "height", kI32), RL(5, "qrcodes", kStruct), R(6, "page_id", kString)}},
      {"DocumentResult", {RS(1, "result", "Result"), RL(2, "documents", kStruct)}},
      {"QRCode",
       {R(1, "text", kString), RL(2, "polygon", kStruct), RL(3, "find_pattern", kStruct),
        R(4, "angle", kDouble)}},
      {"MarkDocumentParameter",
       {R(1, "standard_answer", kString), RL(2, "answer_polygon", kStruct),
        R(3, "answer_type", kI32), R(4, "answer_no", kI16)}},
      {"MarkDocumentParameters",
       {RL(1, "parameters", kStruct), R(2, "type", kI32), R(3, "document_image_width", kI16),
        R(4, "document_image_height", kI16)}},
      {"EnableCaptureDocumentByGestureRequest", {R(1, "max_capture_count", kI32)}},
      {"ItemQRCode",
       {RS(1, "item", "Item"), RS(2, "qrcode", "QRCode"), RS(3, "bounding_rect_in_item", "Rect")}},
      {"NumCard",
       {R(1, "type", kI32), R(2, "id", kString), RS(3, "geometry", "Geometry"),
        R(4, "number_text", kString)}},
      {"ReadViewFindQRCodeRequest", {R(1, "capture_id", kString), R(2, "task_id", kString)}},
      {"ReadViewFindNumCardsRequest", {R(1, "capture_id", kString), R(2, "task_id", kString)}},
      {"ViewFindQRCodeResult",
       {RS(1, "result", "Result"), R(2, "capture_id", kString), R(3, "task_id", kString),
        RL(4, "item_qrcodes", kStruct)}},
      {"ViewFindNumCardResult",
       {RS(1, "result", "Result"), R(2, "capture_id", kString), R(3, "task_id", kString),
        RL(4, "num_cards", kStruct)}},
      {"Command", {R(1, "type", kI32), R(2, "data", kString)}},
      {"CommandResult", {RS(1, "result", "Result"), RS(2, "command", "Command")}},
      {"Exception", {R(1, "error", kI32)}},
      // Arguments and results of the methods the library never calls: only the leading
      // status header of the results is fixed.
      {"GetDeviceDataRequest", {R(1, "device_id", kString)}},
      {"GetItemTrackingDataRequest", {R(1, "item_id", kString)}},
      {"StopCaptureRequest", {R(1, "capture_id", kString)}},
      {"StartViewFinderLiveRequest", {R(1, "item_id", kString)}},
      {"GetViewFinderImageRequest", {R(1, "item_id", kString)}},
      {"DeviceMetadataResult", {RS(1, "result", "Result")}},
      {"DeviceDataResult", {RS(1, "result", "Result")}},
      {"ItemTrackingDataResult", {RS(1, "result", "Result")}},
      {"ViewFinderLiveResult", {RS(1, "result", "Result"), R(2, "url", kString)}},
      {"ViewFinderImageResult", {RS(1, "result", "Result"), R(2, "image_data", kString)}},
      {"EnableEcoModeResult", {RS(1, "result", "Result"), R(2, "enable_eco_mode", kBool)}},
  };
  return tables;
}

// Type-erased access to one generated class.
struct Codec {
  // Encodes a freshly constructed value, so the output depends only on the defaults of the class.
  std::function<std::string()> encode_default;
  // Lets exceptions from the reader through to the caller, which is how the tests see a rejection.
  // The decoded value and the count of unread bytes are dropped.
  std::function<void(const std::string&)> decode;
  std::function<std::string()> text_default;
};

// T appears only inside the lambdas, so the resulting Codec has the same type for each class and
// fits in one map. T needs a default constructor, write, read and a stream output operator.
// Nothing is captured and each call makes its own T, so no state passes from one call to the next.
template <typename T>
Codec MakeCodec() {
  // The order must follow the members of Codec. The first and last lambdas have the same
  // signature, so swapping them would still compile and give the tests text in place of wire
  // bytes.
  return {[] { return Encode(T()); },
          [](const std::string& bytes) {
            T value;
            DecodeInto(bytes, value);
          },
          [] { return Text(T()); }};
}

const std::map<std::string, Codec>& Codecs() {
  // The key is a plain string that the compiler cannot match with the class beside it. The text
  // form test catches a wrong pair: "Point" tied to the class Size would print a name other than
  // "Point". For a repeated key the map keeps a single entry.
  static const std::map<std::string, Codec> codecs = {
      {"AdjustDeviceAimTargetPositionRequest",
       MakeCodec<pt::AdjustDeviceAimTargetPositionRequest>()},
      {"CaptureDocumentRequest", MakeCodec<pt::CaptureDocumentRequest>()},
      {"CaptureDocumentsRequest", MakeCodec<pt::CaptureDocumentsRequest>()},
      {"CaptureStatusData", MakeCodec<pt::CaptureStatusData>()},
      {"CaptureStatusResult", MakeCodec<pt::CaptureStatusResult>()},
      {"Command", MakeCodec<pt::Command>()},
      {"CommandResult", MakeCodec<pt::CommandResult>()},
      {"DeviceModeResult", MakeCodec<pt::DeviceModeResult>()},
      {"Document", MakeCodec<pt::Document>()},
      {"DocumentData", MakeCodec<pt::DocumentData>()},
      {"DocumentResult", MakeCodec<pt::DocumentResult>()},
      {"EnableCaptureDocumentByGestureRequest",
       MakeCodec<pt::EnableCaptureDocumentByGestureRequest>()},
      {"Geometry", MakeCodec<pt::Geometry>()},
      {"GetDeskLayoutRequest", MakeCodec<pt::GetDeskLayoutRequest>()},
      {"GetFolderLayoutRequest", MakeCodec<pt::GetFolderLayoutRequest>()},
      {"GetItemLiveConfigRequest", MakeCodec<pt::GetItemLiveConfigRequest>()},
      {"Grid", MakeCodec<pt::Grid>()},
      {"Item", MakeCodec<pt::Item>()},
      {"ItemLiveConfigResult", MakeCodec<pt::ItemLiveConfigResult>()},
      {"ItemQRCode", MakeCodec<pt::ItemQRCode>()},
      {"LayoutConfigResult", MakeCodec<pt::LayoutConfigResult>()},
      {"LayoutResult", MakeCodec<pt::LayoutResult>()},
      {"LiveResult", MakeCodec<pt::LiveResult>()},
      {"LoginRequest", MakeCodec<pt::LoginRequest>()},
      {"LoginResult", MakeCodec<pt::LoginResult>()},
      {"MarkDocumentParameter", MakeCodec<pt::MarkDocumentParameter>()},
      {"MarkDocumentParameters", MakeCodec<pt::MarkDocumentParameters>()},
      {"NumCard", MakeCodec<pt::NumCard>()},
      {"Point", MakeCodec<pt::Point>()},
      {"QRCode", MakeCodec<pt::QRCode>()},
      {"ReadViewFindNumCardsRequest", MakeCodec<pt::ReadViewFindNumCardsRequest>()},
      {"ReadViewFindQRCodeRequest", MakeCodec<pt::ReadViewFindQRCodeRequest>()},
      {"Rect", MakeCodec<pt::Rect>()},
      {"Request", MakeCodec<pt::Request>()},
      {"Result", MakeCodec<pt::Result>()},
      {"SetDeviceModeRequest", MakeCodec<pt::SetDeviceModeRequest>()},
      {"SetEnableEcoModeRequest", MakeCodec<pt::SetEnableEcoModeRequest>()},
      {"SetItemLiveConfigRequest", MakeCodec<pt::SetItemLiveConfigRequest>()},
      {"SetLayoutConfigRequest", MakeCodec<pt::SetLayoutConfigRequest>()},
      {"Size", MakeCodec<pt::Size>()},
      {"StartItemLiveRequest", MakeCodec<pt::StartItemLiveRequest>()},
      {"StartPatrolLiveRequest", MakeCodec<pt::StartPatrolLiveRequest>()},
      {"StopItemLiveRequest", MakeCodec<pt::StopItemLiveRequest>()},
      {"VersionData", MakeCodec<pt::VersionData>()},
      {"ViewFindNumCardResult", MakeCodec<pt::ViewFindNumCardResult>()},
      {"ViewFindQRCodeResult", MakeCodec<pt::ViewFindQRCodeResult>()},
      {"Exception", MakeCodec<pt::Exception>()},
      {"GetDeviceDataRequest", MakeCodec<pt::GetDeviceDataRequest>()},
      {"GetItemTrackingDataRequest", MakeCodec<pt::GetItemTrackingDataRequest>()},
      {"StopCaptureRequest", MakeCodec<pt::StopCaptureRequest>()},
      {"StartViewFinderLiveRequest", MakeCodec<pt::StartViewFinderLiveRequest>()},
      {"GetViewFinderImageRequest", MakeCodec<pt::GetViewFinderImageRequest>()},
      {"DeviceMetadataResult", MakeCodec<pt::DeviceMetadataResult>()},
      {"DeviceDataResult", MakeCodec<pt::DeviceDataResult>()},
      {"ItemTrackingDataResult", MakeCodec<pt::ItemTrackingDataResult>()},
      {"ViewFinderLiveResult", MakeCodec<pt::ViewFinderLiveResult>()},
      {"ViewFinderImageResult", MakeCodec<pt::ViewFinderImageResult>()},
      {"EnableEcoModeResult", MakeCodec<pt::EnableEcoModeResult>()},
  };
  return codecs;
}

// An unknown name throws std::out_of_range, which ends the running test.
// EveryTableHasAGeneratedClass reports the same gap by name, so look at its result first.
const Codec& CodecOf(const std::string& name) {
  return Codecs().at(name);
}

// One field as the generated writer put it on the wire.
struct WireField {
  int16_t id;
  TType type;
  std::string bytes;  // header and value
  // A binary protocol field header takes three bytes: one for the type and two for the id, high
  // byte first. An I32 field with id 1 and value 0 is 08 00 01 00 00 00 00, and its value is the
  // last four bytes.
  std::string Value() const { return bytes.substr(3); }
};

// Cuts an encoded structure into its top-level fields without knowing its class, using only the
// types in the headers. A Size with both values 0 takes 15 bytes: the first field covers bytes 0
// to 6, the second 7 to 13, and byte 14 is the stop marker, which is not returned.
std::vector<WireField> SplitFields(const std::string& encoded) {
  auto buffer = BufferWith(encoded);
  TBinaryProtocol protocol(buffer);
  // The read position, worked out from what is still unread: with 15 bytes in all and 8 left, it
  // is 7. This works because the protocol takes from the buffer just the bytes it needs.
  const auto offset = [&] { return encoded.size() - buffer->available_read(); };
  std::vector<WireField> fields;
  std::string name;
  // The binary protocol has no bytes for the start of a structure, so this leaves the position at
  // 0 and the name empty.
  protocol.readStructBegin(name);
  for (;;) {
    // Taken before the header is read, so that the slice below includes it and can be put back
    // into a message unchanged.
    const size_t begin = offset();
    WireField field{};
    protocol.readFieldBegin(name, field.type, field.id);
    if (field.type == apache::thrift::protocol::T_STOP) {
      break;
    }
    // Steps over the whole value, including nested structures and lists, so inner fields stay
    // within the bytes of the outer one and never get entries of their own.
    protocol.skip(field.type);
    protocol.readFieldEnd();
    field.bytes = encoded.substr(begin, offset() - begin);
    fields.push_back(field);
  }
  // Does not stop the function: the fields found so far are still returned to the caller.
  EXPECT_EQ(buffer->available_read(), 0u) << "bytes after the stop marker";
  return fields;
}

// The field names of a text form "Name(a=..., b=...)", at the top level only.
std::vector<std::string> TopLevelNames(const std::string& text, std::string* struct_name) {
  std::vector<std::string> names;
  // The structure name is all the text before the first bracket.
  const size_t open = text.find('(');
  *struct_name = text.substr(0, open);
  // Counts brackets opened inside the outer pair, which the loop bounds leave out, so 0 means top
  // level. In "Item(type=0, geometry=Geometry(type=0))" the inner "type" is met at depth 1 and
  // ignored, giving "type" and "geometry". The scan knows nothing of string contents, so values
  // must not hold brackets or a comma followed by a space.
  int depth = 0;
  std::string current;
  // Starts true because the first name follows the opening bracket directly, with no separator
  // before it.
  bool in_name = true;
  // Stops before the last character, the closing bracket, which would otherwise take depth below
  // 0. The bound also keeps text[i + 1] in range.
  for (size_t i = open + 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (depth == 0 && c == '=' && in_name) {
      names.push_back(current);
      current.clear();
      // From here to the next separator the characters belong to the value, so they are not
      // collected and a further '=' adds no name.
      in_name = false;
    } else if (depth == 0 && c == ',' && text[i + 1] == ' ') {
      in_name = true;
      // Steps over the space after the comma, which would otherwise become the first character of
      // the next name.
      ++i;
    } else if (in_name) {
      current += c;
    }
  }
  return names;
}

// Puts a structure back together from its pieces with one field replaced in place, or dropped when
// the replacement is empty. The other fields keep their bytes and order, so a change in the
// reader's behaviour comes from that one field.
std::string Without(const std::vector<WireField>& fields,
                    size_t skipped,
                    const std::string& replacement = "") {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    out += i == skipped ? replacement : fields[i].bytes;
  }
  // SplitFields leaves the stop marker out, so it is added back here. The count constructor is
  // needed because a plain "\0" literal would convert to an empty string. For a Size with both
  // values 0 and index 0 skipped, the result is 08 00 02 00 00 00 00 00.
  return out + std::string(1, '\0');
}

// True only for the error kind that generated readers raise when a required field is missing.
// Normal completion and other protocol errors give false, while exceptions of other types pass
// through and fail the test.
bool IsInvalidData(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const TProtocolException& e) {
    return e.getType() == TProtocolException::INVALID_DATA;
  }
  return false;
}

TEST(WireSchema, EveryTableHasAGeneratedClass) {
  for (const StructTable& table : WireTables()) {
    EXPECT_EQ(Codecs().count(table.name), 1u) << table.name;
  }
  // The loop looks from tables to classes; this covers the other direction. A class without a
  // table makes the sizes differ, and so does a structure listed twice in WireTables.
  EXPECT_EQ(Codecs().size(), WireTables().size());
}

TEST(WireSchema, WriterPutsEveryFieldWithItsIdTypeAndNestedType) {
  for (const StructTable& table : WireTables()) {
    SCOPED_TRACE(table.name);
    const std::vector<WireField> wire = SplitFields(CodecOf(table.name).encode_default());
    // Must be fatal, since the loop below indexes both lists with the same i. The count also
    // catches a field turned optional: while unset, it would be missing from the default encoding.
    ASSERT_EQ(wire.size(), table.fields.size());
    for (size_t i = 0; i < wire.size(); ++i) {
      const FieldRow& field = table.fields[i];
      SCOPED_TRACE(field.name);
      // Checks the table itself, so a gap or swap in the rows is reported as such and not just as
      // a mismatch with the generated class.
      EXPECT_EQ(field.id, static_cast<int16_t>(i + 1)) << "table ids must run from 1";
      EXPECT_EQ(wire[i].id, field.id);
      EXPECT_EQ(wire[i].type, field.type);
      if (field.type == kList) {
        auto buffer = BufferWith(wire[i].Value());
        TBinaryProtocol protocol(buffer);
        TType element;
        // Starts at a value other than the expected 0, so the check below passes only if the count
        // was really read.
        uint32_t count = 1;
        // An empty list still carries its element type: the value is one type byte followed by a
        // four-byte count, such as 08 00 00 00 00 for I32 elements. That is why default values are
        // enough to check it.
        protocol.readListBegin(element, count);
        EXPECT_EQ(element, field.element);
        EXPECT_EQ(count, 0u);
      }
      if (field.nested != nullptr) {
        // A nested structure is written in full, stop marker included, so its value must equal the
        // default encoding of the named class. This compares layout and defaults, not names: Size
        // and Grid, each with two I32 fields, look alike when their defaults agree.
        EXPECT_EQ(Hex(wire[i].Value()), Hex(CodecOf(field.nested).encode_default()))
            << "holds a " << field.nested;
      }
    }
  }
}

TEST(WireSchema, TextFormNamesTheStructureAndEveryFieldInOrder) {
  for (const StructTable& table : WireTables()) {
    SCOPED_TRACE(table.name);
    const std::string text = CodecOf(table.name).text_default();
    std::string struct_name;
    const std::vector<std::string> names = TopLevelNames(text, &struct_name);
    EXPECT_EQ(struct_name, table.name) << text;
    std::vector<std::string> expected;
    for (const FieldRow& field : table.fields) {
      // Turns the C string into a std::string, so that the vectors below compare characters and
      // not pointers. Comparing whole vectors checks number, spelling and order at once.
      expected.push_back(field.name);
    }
    EXPECT_EQ(names, expected) << text;
  }
}

TEST(WireSchema, ReaderEnforcesRequirednessAndSkipsFieldsOfAnotherType) {
  for (const StructTable& table : WireTables()) {
    SCOPED_TRACE(table.name);
    const Codec& codec = CodecOf(table.name);
    const std::string complete = codec.encode_default();
    // The unchanged bytes must decode first; otherwise a rejection further down could not be put
    // down to the field that was altered.
    EXPECT_NO_THROW(codec.decode(complete));
    const std::vector<WireField> wire = SplitFields(complete);
    // Guards the shared index below and ends the whole test on a mismatch, so later tables are not
    // visited.
    ASSERT_EQ(wire.size(), table.fields.size());
    for (size_t i = 0; i < wire.size(); ++i) {
      const FieldRow& field = table.fields[i];
      SCOPED_TRACE(field.name);
      const bool required = field.req == Req::kRequired;
      const std::string missing = Without(wire, i);
      // Same id, another wire type: the reader skips it, as if it were missing.
      const std::string other_type =
          field.type == kString ? WireWriter().Field(kI32, field.id).I32(7).Bytes()
                                : WireWriter().Field(kString, field.id).String("x").Bytes();
      // The replacement is a well-formed field, so the reader can step over it and reach the
      // fields behind it. For width in a zero Size the bytes become 0B 00 01 00 00 00 01 78, then
      // the untouched height field and the stop marker.
      const std::string wrong_type = Without(wire, i, other_type);
      // A skipped field does not count as seen, so both variants must end the same way: rejected
      // for a required field such as width in Size, accepted for a default one such as x in Point.
      if (required) {
        EXPECT_TRUE(IsInvalidData([&] { codec.decode(missing); })) << "missing";
        EXPECT_TRUE(IsInvalidData([&] { codec.decode(wrong_type); })) << "wrong type";
      } else {
        EXPECT_NO_THROW(codec.decode(missing));
        EXPECT_NO_THROW(codec.decode(wrong_type));
      }
    }
  }
}

}  // namespace
