/*
 * Checks the conversions between the Thrift wire structs and the client's own structs: service
 * replies are turned into client types, and client parameters into requests. Numbers and texts are
 * mostly copied, so the cases concentrate on enum values outside the known range, which fall back
 * to a fixed value. Some converters do this silently and others write one log line. A log capture
 * therefore has to exist before the conversion runs, and is then read to prove either exactly one
 * line or none.
 */
#include "util/thrift_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace pilot {
namespace {

namespace wire = pilot_types_v2;
using vell_test::MessageOf;
using vell_test::ScopedLogCapture;

wire::Point WirePoint(int32_t x, int32_t y) {
  wire::Point point;
  // In generated Thrift code a setter also marks a field as present if it is declared optional,
  // which a plain assignment does not do.
  point.__set_x(x);
  point.__set_y(y);
  return point;
}

wire::Item WireItem(const std::string& id, wire::ItemType::type type) {
  wire::Item item;
  item.id = id;
  item.type = type;
  // With a known geometry type, the item type is the only value in this item that can lead to a
  // log line.
  item.geometry.type = wire::GeometryType::GEOMETRY_TYPE_RECT;
  return item;
}

// One line of the capture, checked for its severity, its source file and its message.
void ExpectOneLine(const ScopedLogCapture& capture, int severity, const std::string& message) {
  const auto lines = capture.Lines();
  // The assertion leaves only this helper, before lines[0] would be read from an empty list; the
  // calling test goes on. Since exactly one line is required, each case needs a capture of its
  // own.
  ASSERT_EQ(lines.size(), 1u) << message;
  EXPECT_EQ(lines[0].severity, severity) << lines[0].text;
  EXPECT_NE(lines[0].text.find("thrift_utils.cpp("), std::string::npos) << lines[0].text;
  EXPECT_EQ(MessageOf(lines[0].text), message);
}

TEST(ToErrorTest, MapsEveryServiceStatus) {
  // The mapping cannot be reversed: status 0 becomes 1, while 1 and 3 both become 0. The values
  // tried outside 0 to 8 all give -1.
  const std::pair<int32_t, int32_t> cases[] = {
      {0, 1},  {1, 0},  {2, 2},   {3, 0},   {4, 12},   {5, 15},       {6, 5},        {7, 13},
      {8, 18}, {9, -1}, {-1, -1}, {-5, -1}, {100, -1}, {INT_MIN, -1}, {INT_MAX, -1},
  };
  for (const auto& [status, error] : cases)
    EXPECT_EQ(ToError(status), error) << "status " << status;
}

TEST(EnumConversionTest, DeviceModesAndCommandTypesPassOrFallBackSilently) {
  ScopedLogCapture capture;
  // -1 to 2 pass unchanged; 3 and -2 fall back to -1.
  const std::pair<int32_t, int32_t> modes[] = {{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, -1}, {-2, -1}};
  for (const auto& [in, out] : modes)
    EXPECT_EQ(ToDeviceMode(in), out) << in;
  // Command types fall back to 0, not to -1 as the device modes do.
  const std::pair<int32_t, int32_t> commands[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
  for (const auto& [in, out] : commands)
    EXPECT_EQ(ToWireCommandType(in), out) << in;
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(EnumConversionTest, CaptureStatusOutsideTheServiceStatesIsLoggedByNameOrNumber) {
  struct Case {
    int32_t wire;
    int32_t expected;
    const char* line;  // null: no line
  };
  // Wire value -1 maps to itself but still counts as unknown and is logged. It has a name in the
  // wire enum, so the line shows that name, while 3 and -9 have none and appear as numbers.
  const Case cases[] = {
      {0, 0, nullptr},
      {1, 1, nullptr},
      {2, 2, nullptr},
      {-1, -1, "Unknown capture status: CAPTURE_STATUS_UNKNOWN"},
      {3, -1, "Unknown capture status: 3"},
      {-9, -1, "Unknown capture status: -9"},
  };
  for (const Case& c : cases) {
    // A fresh capture per case, because lines of earlier cases would break the check for exactly
    // one.
    ScopedLogCapture capture;
    EXPECT_EQ(ToCaptureStatus(static_cast<wire::CaptureStatus::type>(c.wire)), c.expected);
    if (c.line)
      ExpectOneLine(capture, vell::LOG_FATAL, c.line);
    else
      EXPECT_TRUE(capture.Lines().empty()) << c.wire;
  }
}

TEST(ToGeometryTest, NarrowsNumbersKeepsPointsAndChecksTheType) {
  wire::Geometry geometry;
  // The wire carries doubles and the client keeps floats. 0.1 has no exact binary form, so the
  // result equals 0.1f but not the double 0.1; -2.5 is exact in both.
  geometry.angle = 0.1;
  geometry.cx = 1.0 / 3.0;
  geometry.cy = -2.5;
  geometry.width = 1e-3;
  geometry.height = 123456.789;
  geometry.points = {WirePoint(1, 2), WirePoint(-3, 4), WirePoint(5, -6)};
  geometry.type = wire::GeometryType::GEOMETRY_TYPE_POLYGON;

  ScopedLogCapture capture;
  const Geometry result = ToGeometry(geometry);
  EXPECT_EQ(result.angle, static_cast<float>(0.1));
  EXPECT_EQ(result.angle, 0.1f);
  EXPECT_EQ(result.cx, static_cast<float>(1.0 / 3.0));
  EXPECT_EQ(result.cy, -2.5f);
  EXPECT_EQ(result.width, 1e-3f);
  EXPECT_EQ(result.height, 123456.789f);
  EXPECT_EQ(result.type, 5);
  ASSERT_EQ(result.points.size(), 3u);
  EXPECT_EQ(result.points[1].x, -3);
  EXPECT_EQ(result.points[1].y, 4);
  EXPECT_EQ(result.points[2].y, -6);
  EXPECT_TRUE(capture.Lines().empty());

  // Both ends of the accepted range, -1 and 5, and 0 pass without a log line.
  for (int32_t type : {-1, 0, 5}) {
    geometry.type = static_cast<wire::GeometryType::type>(type);
    EXPECT_EQ(ToGeometry(geometry).type, type);
  }
  // The capture is shared with the case below, so it must still be empty here for that single line
  // to be pinned on type 6.
  EXPECT_TRUE(capture.Lines().empty());

  geometry.type = static_cast<wire::GeometryType::type>(6);
  const Geometry unknown = ToGeometry(geometry);
  EXPECT_EQ(unknown.type, -1);
  EXPECT_EQ(unknown.points.size(), 3u);  // the rest is still converted after the FATAL line
  ExpectOneLine(capture, vell::LOG_FATAL, "Unknown geometry type: 6");
}

TEST(ToLayoutItemTest, ItemTypesAreTheWireNumbersPlusOne) {
  struct Case {
    int32_t wire;
    int32_t expected;
    const char* line;
  };
  // Wire 0, 1 and 2 become 1, 2 and 3, but -1 stays -1 instead of becoming 0. It is also accepted
  // silently here, while the capture status conversion logs its -1.
  const Case cases[] = {
      {-1, -1, nullptr},
      {0, 1, nullptr},
      {1, 2, nullptr},
      {2, 3, nullptr},
      {7, -1, "Unknown item type: 7"},
      {-2, -1, "Unknown item type: -2"},
  };
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    const wire::Item item = WireItem("a", static_cast<wire::ItemType::type>(c.wire));
    EXPECT_EQ(ToLayoutItem(item).type, c.expected) << c.wire;
    if (c.line)
      ExpectOneLine(capture, vell::LOG_FATAL, c.line);
    else
      EXPECT_TRUE(capture.Lines().empty()) << c.wire;
  }
}

TEST(ToLayoutItemTest, CopiesTheItemReadsItsDeviceAndMarksOnlySubItemsValid) {
  wire::Item item = WireItem("desk-1", wire::ItemType::ITEM_TYPE_DESK);
  item.data = R"({"device":{"ip":"192.168.3.7","id":"cam-7"}})";
  // This field must not reach the result: the device id comes from the JSON in data, which gives
  // cam-7.
  item.device_id = "ignored";
  item.grid.row = 2;
  item.grid.col = 5;
  item.geometry.points = {WirePoint(10, 20), WirePoint(110, 70)};
  wire::Item folder = WireItem("folder-1", wire::ItemType::ITEM_TYPE_FOLDER);
  wire::Item document = WireItem("doc-1", wire::ItemType::ITEM_TYPE_DOCUMENT);
  document.data = R"({"device":{"ip":"10.0.0.9"}})";
  // Two levels of nesting, so the conversion has to recurse to reach doc-1.
  folder.items_on_item = {document};
  item.items_on_item = {folder, WireItem("doc-2", wire::ItemType::ITEM_TYPE_DOCUMENT)};

  const LayoutItem result = ToLayoutItem(item);
  EXPECT_EQ(result.id, "desk-1");
  EXPECT_EQ(result.type, kItemTypeDesk);
  // The item handed in directly keeps valid at false; only its sub-items are marked, at both
  // depths. ToLayout marks its own top-level items, as its test checks.
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(result.device_ip, "192.168.3.7");
  EXPECT_EQ(result.device_id, "cam-7");
  EXPECT_EQ(result.grid_row, 2);
  EXPECT_EQ(result.grid_col, 5);
  EXPECT_EQ(result.geometry.type, 2);
  ASSERT_EQ(result.geometry.points.size(), 2u);
  EXPECT_EQ(result.geometry.points[1].x, 110);

  ASSERT_EQ(result.sub_items.size(), 2u);
  EXPECT_EQ(result.sub_items[0].id, "folder-1");
  EXPECT_TRUE(result.sub_items[0].valid);
  EXPECT_EQ(result.sub_items[1].id, "doc-2");
  EXPECT_TRUE(result.sub_items[1].valid);
  ASSERT_EQ(result.sub_items[0].sub_items.size(), 1u);
  const LayoutItem& nested = result.sub_items[0].sub_items[0];
  EXPECT_EQ(nested.type, kItemTypeDocument);
  EXPECT_TRUE(nested.valid);
  EXPECT_EQ(nested.device_ip, "10.0.0.9");
  // The JSON of doc-1 has an ip but no id, which leaves the id empty without losing the ip.
  EXPECT_EQ(nested.device_id, "");
}

TEST(ToLayoutTest, TakesTheKindTheCanvasAndEveryItemInOrderAsValid) {
  wire::LayoutResult reply;
  reply.result.error = 7;  // the status is the caller's business
  reply.width = 1920;
  reply.height = 1080;
  for (const char* id : {"a", "b", "c"})
    reply.items.push_back(WireItem(id, wire::ItemType::ITEM_TYPE_DESK));

  const Layout layout = ToLayout(reply, kLayoutKindFolder);
  EXPECT_EQ(layout.kind, kLayoutKindFolder);
  EXPECT_EQ(layout.width, 1920);
  EXPECT_EQ(layout.height, 1080);
  ASSERT_EQ(layout.items.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.items[i].id, std::string(1, static_cast<char>('a' + i)));
    EXPECT_TRUE(layout.items[i].valid);
  }
  // A default reply converts to a layout without items.
  EXPECT_TRUE(ToLayout(wire::LayoutResult(), kLayoutKindDesk).items.empty());
}

TEST(ParseItemDeviceTest, ReadsIpAndIdFromAnyShapeWithoutThrowing) {
  struct Case {
    std::string data;
    std::string ip;
    std::string id;
  };
  // Broken JSON, a root or device that is not an object, and null or nested values give empty
  // texts, while numbers and booleans come back as text: 5 gives "5" and true gives "true". One
  // bad field does not spoil the other. The NUL case passes its length, 23 bytes, because a string
  // built from the bare literal would end at the NUL.
  const Case cases[] = {
      {"", "", ""},
      {"not json", "", ""},
      {"{", "", ""},
      {"{}", "", ""},
      {R"({"other":1})", "", ""},
      {R"({"device":{}})", "", ""},
      {R"({"device":null})", "", ""},
      {R"({"device":{"ip":"10.1.2.3"}})", "10.1.2.3", ""},
      {R"({"device":{"id":"abc"}})", "", "abc"},
      {R"({"device":{"ip":"10.1.2.3","id":"abc","extra":[1]}})", "10.1.2.3", "abc"},
      {R"([{"device":{"ip":"x"}}])", "", ""},
      {R"("text")", "", ""},
      {"42", "", ""},
      {R"({"device":5})", "", ""},
      {R"({"device":"abc"})", "", ""},
      {R"({"device":[1,2]})", "", ""},
      {R"({"device":{"ip":5,"id":true}})", "5", "true"},
      {R"({"device":{"ip":-7,"id":false}})", "-7", "false"},
      {R"({"device":{"ip":{"a":1},"id":[1]}})", "", ""},
      {R"({"device":{"ip":null,"id":"x"}})", "", "x"},
      {std::string(100000, '['), "", ""},
      // Parsed by length: a NUL byte inside a text is kept, not taken as the end.
      {std::string("{\"device\":{\"ip\":\"a\0b\"}}", 23), std::string("a\0b", 3), ""},
  };
  ScopedLogCapture capture;
  for (const Case& c : cases) {
    const auto [ip, id] = ParseItemDevice(c.data);
    // Only the first 60 characters go into a failure message, since one of the inputs is 100000
    // characters long.
    EXPECT_EQ(ip, c.ip) << c.data.substr(0, 60);
    EXPECT_EQ(id, c.id) << c.data.substr(0, 60);
  }
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(ToNumCardTest, KeepsKnownTypesAndLogsOthers) {
  wire::NumCard card;
  card.id = "card-3";
  card.number_text = "17";
  card.geometry.type = wire::GeometryType::GEOMETRY_TYPE_RECT;
  card.geometry.points = {WirePoint(1, 1)};

  // Both values are accepted silently, including -1, which is also the fallback for unknown types
  // below.
  for (int32_t type : {-1, 0}) {
    ScopedLogCapture capture;
    card.type = static_cast<wire::NumCardType::type>(type);
    const NumCard result = ToNumCard(card);
    EXPECT_EQ(result.type, type);
    EXPECT_EQ(result.id, "card-3");
    EXPECT_EQ(result.number_text, "17");
    EXPECT_EQ(result.geometry.type, 2);
    EXPECT_EQ(result.geometry.points.size(), 1u);
    EXPECT_TRUE(capture.Lines().empty());
  }
  ScopedLogCapture capture;
  card.type = static_cast<wire::NumCardType::type>(3);
  EXPECT_EQ(ToNumCard(card).type, -1);
  ExpectOneLine(capture, vell::LOG_FATAL, "Unknown num card type: 3");
}

TEST(ShapeConversionTest, QRCodesRectsAndPointsAreCopiedInOrder) {
  wire::QRCode code;
  code.text = "12&34&studentId=9";
  code.polygon = {WirePoint(0, 0), WirePoint(10, 0), WirePoint(10, 10), WirePoint(0, 10)};
  code.find_pattern = {WirePoint(1, 2), WirePoint(3, 4), WirePoint(5, 6)};
  // Unlike the geometry angle, this one stays a double. 0.1 differs between the two precisions, so
  // a detour through float would fail the exact comparison below.
  code.angle = 0.1;

  const QRCode result = ToQRCode(code);
  EXPECT_EQ(result.text, code.text);
  ASSERT_EQ(result.polygon.size(), 4u);
  EXPECT_EQ(result.polygon[2].x, 10);
  EXPECT_EQ(result.polygon[3].y, 10);
  ASSERT_EQ(result.find_pattern.size(), 3u);
  EXPECT_EQ(result.find_pattern[2].x, 5);
  EXPECT_EQ(result.angle, 0.1);  // kept in double precision

  wire::Rect rect;
  rect.__set_left(-4);
  rect.__set_top(8);
  rect.__set_width(300);
  // An extreme value that has to come through unchanged; adding it to the top of 8 would overflow.
  rect.__set_height(INT_MAX);
  const Rect r = ToRect(rect);
  EXPECT_EQ(r.left, -4);
  EXPECT_EQ(r.top, 8);
  EXPECT_EQ(r.width, 300);
  EXPECT_EQ(r.height, INT_MAX);

  const Point p = ToPoint(WirePoint(INT_MIN, 7));
  EXPECT_EQ(p.x, INT_MIN);
  EXPECT_EQ(p.y, 7);
}

TEST(ToWireMarkDocumentParametersTest, CopiesParametersAndReplacesInvalidTypes) {
  MarkDocumentParameters parameters;
  // 3 is the highest mark type accepted, as 9 is the highest answer type below. Together with the
  // -1 in the second parameter they show that the limits pass without a log line.
  parameters.type = 3;
  parameters.document_image_width = 2480;
  // A negative image height is copied as it is; only the two type fields are checked against a
  // range.
  parameters.document_image_height = -1;
  MarkDocumentParameter first;
  first.answer_no = 12;
  first.standard_answer = "B";
  first.answer_polygon = {{1, 2}, {3, 4}, {5, 6}};
  first.answer_type = 9;
  MarkDocumentParameter second = first;
  // The lowest 16-bit value, which must not change on the way to the wire.
  second.answer_no = -32768;
  second.answer_type = -1;
  parameters.parameters = {first, second};

  ScopedLogCapture capture;
  const wire::MarkDocumentParameters result = ToWireMarkDocumentParameters(parameters);
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(result.type, 3);
  EXPECT_EQ(result.document_image_width, 2480);
  EXPECT_EQ(result.document_image_height, -1);
  ASSERT_EQ(result.parameters.size(), 2u);
  EXPECT_EQ(result.parameters[0].answer_no, 12);
  EXPECT_EQ(result.parameters[0].standard_answer, "B");
  EXPECT_EQ(result.parameters[0].answer_type, 9);
  ASSERT_EQ(result.parameters[0].answer_polygon.size(), 3u);
  EXPECT_EQ(result.parameters[0].answer_polygon[2].x, 5);
  EXPECT_EQ(result.parameters[0].answer_polygon[2].y, 6);
  EXPECT_EQ(result.parameters[1].answer_no, -32768);
  EXPECT_EQ(result.parameters[1].answer_type, -1);
}

TEST(ToWireMarkDocumentParametersTest, OutOfRangeTypesBecomeUnknownWithAnErrorLine) {
  struct Case {
    int32_t mark_type;
    int32_t answer_type;
    const char* line;
  };
  // Each row has one bad type and leaves the other at 0, so the single expected line can only come
  // from the bad one.
  const Case cases[] = {
      {4, 0, "Invalid mark type 4"},     {-2, 0, "Invalid mark type -2"},
      {0, 12, "Invalid answer type 12"}, {0, 10, "Invalid answer type 10"},
      {0, -2, "Invalid answer type -2"},
  };
  for (const Case& c : cases) {
    MarkDocumentParameters parameters;
    parameters.type = c.mark_type;
    MarkDocumentParameter parameter;
    parameter.answer_type = c.answer_type;
    parameters.parameters = {parameter};

    ScopedLogCapture capture;
    const wire::MarkDocumentParameters result = ToWireMarkDocumentParameters(parameters);
    ExpectOneLine(capture, vell::LOG_ERROR, c.line);
    // Mark types from -1 to 3 and answer types from -1 to 9 are kept. For the row {4, 0} the mark
    // type is replaced by -1 while the answer type stays 0, so one bad field does not affect the
    // other.
    const bool mark_ok = c.mark_type >= -1 && c.mark_type <= 3;
    EXPECT_EQ(result.type, mark_ok ? c.mark_type : -1);
    const bool answer_ok = c.answer_type >= -1 && c.answer_type <= 9;
    EXPECT_EQ(result.parameters[0].answer_type, answer_ok ? c.answer_type : -1);
  }
}

TEST(LayoutRequestTest, DeskAndFolderRequestsTakeTheirFields) {
  // One parameter object feeds both requests: the desk request takes the spacing and the seat
  // table, the folder request takes size, gain and blur, and the background color goes to both.
  LayoutParam param;
  param.bgd_color = 0x30201;
  param.row_space = 12;
  param.col_space = 8;
  param.seat_table_size = {6, 7, 7, 6};
  param.width = 1280;
  param.height = 720;
  param.bgd_gain = 90;
  param.blur_ratio = 30;
  param.enable_pure_bgd_color = false;

  const wire::GetDeskLayoutRequest desk = ToDeskLayoutRequest(param);
  EXPECT_EQ(desk.bgd_color, 0x30201);
  EXPECT_EQ(desk.row_space, 12);
  EXPECT_EQ(desk.col_space, 8);
  EXPECT_EQ(desk.seat_table_size, (std::vector<int32_t>{6, 7, 7, 6}));

  const wire::GetFolderLayoutRequest folder = ToFolderLayoutRequest(param);
  EXPECT_EQ(folder.size.width, 1280);
  EXPECT_EQ(folder.size.height, 720);
  EXPECT_EQ(folder.bgd_gain, 90);
  EXPECT_EQ(folder.blur_ratio, 30);
  EXPECT_EQ(folder.bgd_color, 0x30201);
  EXPECT_FALSE(folder.enable_pure_bgd_color);

  // The integer flag becomes a bool by comparison with zero, so 5 and -1 count as on just like 1.
  for (const auto& [flag, on] :
       {std::pair<int32_t, bool>{0, false}, {1, true}, {5, true}, {-1, true}}) {
    param.enable_antialiasing = flag;
    EXPECT_EQ(ToFolderLayoutRequest(param).enable_antialiasing, on) << flag;
  }
}

}  // namespace
}  // namespace pilot
