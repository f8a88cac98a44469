// Encoding and decoding of the generated wire types on the binary protocol: exact bytes,
// presence flags, the moment a missing field is reported, skipping, duplicates, values the
// enumerations do not name, binary data and the recursion limit.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>

#include "pilot_types_v2_types.h"
#include "wire_test_util.h"

namespace {

using apache::thrift::protocol::TProtocolException;
namespace pt = pilot_types_v2;
using namespace wire_test;
using apache::thrift::protocol::T_BOOL;
using apache::thrift::protocol::T_I32;
using apache::thrift::protocol::T_I64;
using apache::thrift::protocol::T_LIST;
using apache::thrift::protocol::T_STRING;
using apache::thrift::protocol::T_STRUCT;

TEST(WireCodec, SizeIsWrittenAsFifteenExactBytes) {
  pt::Size size;
  size.width = 640;
  size.height = 480;
  // The buffer and protocol are set up by hand because the return value of write is checked as
  // well as the bytes.
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol protocol(buffer);
  // Each i32 field takes 1 byte of type, 2 of id and 4 of value, so two fields and the stop make 7
  // + 7 + 1 = 15. In the bytes, 640 is 02 80 and 480 is 01 E0.
  EXPECT_EQ(size.write(&protocol), 15u);
  EXPECT_EQ(Hex(Contents(*buffer)), "08 00 01 00 00 02 80 08 00 02 00 00 01 E0 00");
}

TEST(WireCodec, EmptyI32ListKeepsItsElementType) {
  pt::GetDeskLayoutRequest request;
  // The last group is the list field: type 0F, id 4, element type 08 for i32, a count of four zero
  // bytes, then the stop. The element type is written even though no element follows.
  EXPECT_EQ(Hex(Encode(request)),
            "08 00 01 00 00 00 00 08 00 02 00 00 00 00 08 00 03 00 00 00 00 "
            "0F 00 04 08 00 00 00 00 00");
}

TEST(WireCodec, ByteAndI16FieldsUseTheirNarrowWireTypes) {
  pt::LoginRequest login;
  // As one signed byte -2 is FE. Decoding must extend the sign again, or the value would come back
  // as 254.
  login.num_of_client = -2;
  const std::string bytes = Encode(login);
  // Field 7 of LoginRequest: type BYTE (3), id 7, one signed byte.
  EXPECT_NE(Hex(bytes).find("03 00 07 FE"), std::string::npos) << Hex(bytes);
  EXPECT_EQ(Decode<pt::LoginRequest>(bytes).num_of_client, -2);

  pt::MarkDocumentParameters parameters;
  // The largest i16 and a negative one show that neither width nor sign is lost. The width is
  // found below as type 06, id 3 and 7F FF.
  parameters.document_image_width = 32767;
  parameters.document_image_height = -1;
  const pt::MarkDocumentParameters back = Decode<pt::MarkDocumentParameters>(Encode(parameters));
  EXPECT_EQ(back.document_image_width, 32767);
  EXPECT_EQ(back.document_image_height, -1);
  EXPECT_NE(Hex(Encode(parameters)).find("06 00 03 7F FF"), std::string::npos);
}

// The four structures with default fields: accepted without them, presence flags clear;
// a field that arrives raises its flag, and copies carry the flags.
TEST(WireCodec, DefaultFieldsMayBeMissingAndTrackPresence) {
  // A lone stop byte is a complete structure without fields.
  const std::string only_stop(1, '\0');

  // Assigning x directly does not raise its flag. Reading the empty structure neither resets x to
  // its default nor marks it as received, so a reused object keeps its old values.
  pt::Point point;
  point.x = 5;
  DecodeInto(only_stop, point);
  EXPECT_EQ(point.x, 5);
  EXPECT_FALSE(point.__isset.x);
  EXPECT_FALSE(point.__isset.y);
  // Just y arrives, which shows that the flags are kept per field.
  const pt::Point point_y = Decode<pt::Point>(WireWriter().Field(T_I32, 2).I32(9).Stop().Bytes());
  EXPECT_FALSE(point_y.__isset.x);
  EXPECT_TRUE(point_y.__isset.y);
  EXPECT_EQ(point_y.y, 9);

  const pt::Rect rect = Decode<pt::Rect>(only_stop);
  EXPECT_FALSE(rect.__isset.left || rect.__isset.top || rect.__isset.width || rect.__isset.height);

  const pt::StartPatrolLiveRequest patrol = Decode<pt::StartPatrolLiveRequest>(only_stop);
  EXPECT_FALSE(patrol.__isset.row_space || patrol.__isset.col_space || patrol.__isset.bgd_color);

  pt::Document document;
  document.item_id = "desk-1";
  const std::string encoded = Encode(document);
  // Drop field 1 (an empty list: 3 bytes of header, 5 of list header) from the encoding.
  ASSERT_EQ(Hex(encoded.substr(0, 8)), "0F 00 01 0C 00 00 00 00");
  // The remainder is still a valid structure, because the binary protocol stores neither a length
  // nor a field count for one; reading simply starts at the next field header.
  const pt::Document without_pages = Decode<pt::Document>(encoded.substr(8));
  EXPECT_EQ(without_pages.item_id, "desk-1");
  EXPECT_TRUE(without_pages.document_datas.empty());
  // The list is empty whether it was absent or sent with no elements. The flag is what tells the
  // two apart, as the decode of the full encoding shows next.
  EXPECT_FALSE(without_pages.__isset.document_datas);

  const pt::Document with_pages = Decode<pt::Document>(encoded);
  EXPECT_TRUE(with_pages.__isset.document_datas);
  const pt::Document copy = with_pages;
  EXPECT_TRUE(copy.__isset.document_datas);
  // Declaring first and assigning afterwards exercises the assignment operator; the copy above
  // went through the copy constructor.
  pt::Document assigned;
  assigned = with_pages;
  EXPECT_TRUE(assigned.__isset.document_datas);

  // Writing ignores the flags: a fresh Point still writes both fields.
  EXPECT_EQ(Hex(Encode(pt::Point())), "08 00 01 00 00 00 00 08 00 02 00 00 00 00 00");
}

TEST(WireCodec, MissingRequiredFieldFailsAfterTheStopMarker) {
  // A Result without its message, followed by a sentinel that must stay unread.
  const std::string sentinel = "\x7E";
  // Field 1 is good and field 9 is unknown and skipped, so the one thing wrong is the absent field
  // 2.
  const std::string bytes = WireWriter()
                                .Field(T_I32, 1)
                                .I32(3)
                                .Field(T_STRING, 9)
                                .String("unknown")
                                .Stop()
                                .Raw(sentinel)
                                .Bytes();
  auto buffer = BufferWith(bytes);
  TBinaryProtocol protocol(buffer);
  pt::Result result;
  try {
    result.read(&protocol);
    FAIL() << "a Result without message was accepted";
  } catch (const TProtocolException& e) {
    EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA);
  }
  // One byte left means that the structure was read through its stop before the failure was
  // raised. An earlier failure would leave more, and reading too far would take the sentinel.
  EXPECT_EQ(buffer->available_read(), 1u);
  EXPECT_EQ(result.error, 3) << "members read before the failure keep their values";

  // error as an i64: skipped, and then missing.
  const std::string wide_error =
      WireWriter().Field(T_I64, 1).I64(1).Field(T_STRING, 2).String("ok").Stop().Bytes();
  try {
    Decode<pt::Result>(wide_error);
    FAIL() << "an i64 error was accepted";
  } catch (const TProtocolException& e) {
    EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA);
  }

  pt::Document document;
  // Fields 1 and 2 are both left out. A missing field 1 is accepted, as the presence checks on
  // Document show, so the failure comes from item_id.
  const std::string no_item_id = WireWriter()
                                     .Field(T_STRING, 3)
                                     .String("t")
                                     .Field(T_STRING, 4)
                                     .String("c")
                                     .Field(T_I32, 5)
                                     .I32(0)
                                     .Field(T_LIST, 6)
                                     .ListBegin(T_STRUCT, 0)
                                     .Stop()
                                     .Bytes();
  EXPECT_THROW(DecodeInto(no_item_id, document), TProtocolException);
}

TEST(WireCodec, UnknownFieldsAreSkippedAndOrderAndDuplicatesFollowTheWire) {
  pt::Point point;
  point.x = 1;
  pt::Result nested;
  nested.error = 99;
  nested.message = "nested";
  // The message comes before the error and again after it, with a structure, a list of structures
  // and a bool under unknown ids in between. A skip of the wrong length would misread the fields
  // that follow.
  const std::string bytes = WireWriter()
                                .Field(T_STRING, 2)
                                .String("first")
                                .Field(T_STRUCT, 7)
                                .Struct(nested)
                                .Field(T_LIST, 8)
                                .ListBegin(T_STRUCT, 2)
                                .Struct(point)
                                .Struct(point)
                                .Field(T_BOOL, 3)
                                .Bool(true)
                                .Field(T_I32, 1)
                                .I32(4)
                                .Field(T_STRING, 2)
                                .String("last")
                                .Stop()
                                .Bytes();
  pt::Result result;
  EXPECT_EQ(DecodeInto(bytes, result), 0u);
  EXPECT_EQ(result.error, 4);
  // The later value replaces the earlier one.
  EXPECT_EQ(result.message, "last");

  // A list that arrives twice holds only the second list's elements.
  const std::string twice = WireWriter()
                                .Field(T_I32, 1)
                                .I32(0)
                                .Field(T_I32, 2)
                                .I32(0)
                                .Field(T_I32, 3)
                                .I32(0)
                                .Field(T_LIST, 4)
                                .ListBegin(T_I32, 3)
                                .I32(1)
                                .I32(2)
                                .I32(3)
                                .Field(T_LIST, 4)
                                .ListBegin(T_I32, 1)
                                .I32(9)
                                .Stop()
                                .Bytes();
  // Elements 1, 2, 3 are followed by a list with the single element 9. Appending would give four
  // elements and overwriting in place would leave 9, 2, 3; the expected result is 9 alone.
  EXPECT_EQ(Decode<pt::GetDeskLayoutRequest>(twice).seat_table_size, std::vector<int32_t>{9});
}

TEST(WireCodec, ListElementsAreReadAsTheDeclaredType) {
  // The header announces I32 elements, but Geometry.points holds structures.
  pt::Point point;
  point.x = 3;
  point.y = 4;
  pt::Geometry geometry;
  geometry.points = {point};
  std::string bytes = Encode(geometry);
  // These bytes are the list type, id 2 and the structure element type. The length is explicit
  // because of the zero byte.
  const std::string header("\x0F\x00\x02\x0C", 4);
  const size_t at = bytes.find(header);
  ASSERT_NE(at, std::string::npos);
  // Offset 3 is the element type. Changing 0C to 08 keeps the length, so everything behind it
  // stays where it was.
  bytes[at + 3] = '\x08';
  // The reader takes the count from the list header and reads each element as a Point, whatever
  // element type was announced.
  const pt::Geometry back = Decode<pt::Geometry>(bytes);
  ASSERT_EQ(back.points.size(), 1u);
  EXPECT_EQ(back.points[0].x, 3);
  EXPECT_EQ(back.points[0].y, 4);
}

TEST(WireCodec, UnnamedEnumerationValuesAreKept) {
  pt::Item item;
  // The cast makes a value without a name, as a newer peer might send. It must survive encoding
  // and decoding, and the text output shows the number where a name would stand.
  item.type = static_cast<pt::ItemType::type>(7);
  const pt::Item item_back = Decode<pt::Item>(Encode(item));
  EXPECT_EQ(static_cast<int32_t>(item_back.type), 7);
  EXPECT_NE(Text(item_back).find("Item(type=7, "), std::string::npos);

  pt::CaptureStatusData status;
  status.status = static_cast<pt::CaptureStatus::type>(5);
  const pt::CaptureStatusData status_back = Decode<pt::CaptureStatusData>(Encode(status));
  EXPECT_EQ(static_cast<int32_t>(status_back.status), 5);
  EXPECT_NE(Text(status_back).find("status=5, "), std::string::npos);

  pt::DeviceModeResult mode;
  // The lowest i32 checks the edge of the wire range. The comparison is made in 64 bits, so a
  // value that had lost its sign would appear as 2147483648 and not match.
  mode.device_mode = static_cast<pt::DeviceMode::type>(INT32_MIN);
  EXPECT_EQ(static_cast<int64_t>(Decode<pt::DeviceModeResult>(Encode(mode)).device_mode),
            INT32_MIN);
}

TEST(WireCodec, BinaryDataIsCarriedUnchanged) {
  pt::DocumentData page;
  // The data starts with a zero byte, so without the length 5 the string would be empty. FF and 80
  // are not valid text, which shows that the bytes are not treated as characters.
  page.image_data = std::string("\x00\xFF\x80\x00\x7F", 5);
  const pt::DocumentData back = Decode<pt::DocumentData>(Encode(page));
  EXPECT_EQ(back.image_data, page.image_data);
  EXPECT_EQ(back.image_data.size(), 5u);

  // Empty data is still written as a field of length zero and is read back as such.
  page.image_data.clear();
  EXPECT_TRUE(Decode<pt::DocumentData>(Encode(page)).image_data.empty());
}

TEST(WireCodec, ViewFindRequestsShareFieldsButNotTheirName) {
  pt::ReadViewFindQRCodeRequest qr;
  qr.capture_id = "c";
  qr.task_id = "t";
  pt::ReadViewFindNumCardsRequest cards;
  cards.capture_id = "c";
  cards.task_id = "t";
  // Structure names are not part of the binary encoding, so equal fields give equal bytes. The two
  // types differ in their text form.
  EXPECT_EQ(Encode(qr), Encode(cards));
  EXPECT_EQ(Text(qr), "ReadViewFindQRCodeRequest(capture_id=c, task_id=t)");
  EXPECT_EQ(Text(cards), "ReadViewFindNumCardsRequest(capture_id=c, task_id=t)");
}

// Items nested `items` deep: the outermost Item at level 1, the deepest one at level `items`
// and its geometries at `items` + 1.
pt::Item NestedItems(int items) {
  // The chain grows outwards from the leaf, and items = 1 returns the leaf itself. Just the
  // innermost Item has the id "leaf"; the last test relies on this to find it in the encoded
  // bytes.
  pt::Item item;
  item.id = "leaf";
  for (int i = 1; i < items; ++i) {
    pt::Item parent;
    parent.id = "level";
    parent.items_on_item.push_back(std::move(item));
    item = std::move(parent);
  }
  return item;
}

// False covers both an action that succeeds and one that fails with another protocol error.
// Exceptions of other types are not caught here.
bool IsDepthLimit(const std::function<void()>& action) {
  try {
    action();
  } catch (const TProtocolException& e) {
    return e.getType() == TProtocolException::DEPTH_LIMIT;
  }
  return false;
}

TEST(WireCodec, NestingDeeperThanSixtyFourLevelsFailsBothWays) {
  // With 63 Items the geometries of the deepest one are at level 64, the default limit. One Item
  // more puts them at 65.
  const pt::Item deepest_allowed = NestedItems(63);
  const std::string bytes = Encode(deepest_allowed);
  EXPECT_EQ(Decode<pt::Item>(bytes), deepest_allowed);

  const pt::Item too_deep = NestedItems(64);
  // Encoding counts levels as well, so the default limit stops the writer here.
  EXPECT_TRUE(IsDepthLimit([&] { Encode(too_deep); }));

  // The raised limit lets the writer finish, which leaves the reader as the one that fails.
  const std::string too_deep_bytes = Encode(too_deep, 200);
  EXPECT_TRUE(IsDepthLimit([&] { Decode<pt::Item>(too_deep_bytes); }));

  // A nested read that fails lowers the depth counter on its way out: the same protocol
  // then reads the deepest allowed Item. (A depth-limit failure itself leaves Thrift's
  // counter one level up; a connection is never reused after a protocol exception.)
  std::string broken = Encode(NestedItems(63));
  const std::string leaf_id = WireWriter().Field(T_STRING, 2).String("leaf").Bytes();
  // The other Items have the id "level", so this finds the innermost Item. The match starts at the
  // field header: type byte, then two bytes of id, which puts the low byte of the id at offset 2.
  const size_t leaf = broken.find(leaf_id);
  ASSERT_NE(leaf, std::string::npos);
  broken[leaf + 2] = '\x09';  // the leaf's id arrives as an unknown field 9
  auto buffer = BufferWith(broken);
  TBinaryProtocol protocol(buffer);
  pt::Item item;
  try {
    item.read(&protocol);
    FAIL() << "an Item without id was accepted";
  } catch (const TProtocolException& e) {
    // The error must be about the missing id. A depth error would mean that the failure being
    // tested was never reached.
    EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA);
  }
  // The failed read stopped deep inside the chain and left bytes behind. They have to go before
  // the intact encoding is written, or the next read would start in the middle of the old one.
  buffer->resetBuffer();
  buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                static_cast<uint32_t>(bytes.size()));
  // This Item needs all 64 levels, so a counter left even one level too high by the failed read
  // would make it throw.
  EXPECT_NO_THROW(item.read(&protocol));
  // The object still holds parts of the failed read. Equality shows that the second read replaced
  // them.
  EXPECT_EQ(item, deepest_allowed);
}

}  // namespace
