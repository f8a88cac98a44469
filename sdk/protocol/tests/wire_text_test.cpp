// Text forms of the wire types: enumeration names, structure texts, masked secrets, numbers
// for i8 fields, and the exception's message text.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pilot_types_v2_types.h"
#include "wire_test_util.h"

namespace {

namespace pt = pilot_types_v2;
using wire_test::Decode;
using wire_test::Encode;
using wire_test::Text;

using NameTable = std::vector<std::pair<int, std::string>>;

// Turns a name table into rows that EXPECT_EQ can compare. std::map iterates by ascending key, so
// the expected rows must be listed in ascending order too, with -1 before 0. Copying each name
// into a std::string makes the comparison look at characters; comparing const char* values would
// only compare addresses.
std::vector<std::pair<int, std::string>> AsRows(const std::map<int, const char*>& map) {
  std::vector<std::pair<int, std::string>> rows;
  for (const auto& [value, name] : map) {
    rows.emplace_back(value, name);
  }
  return rows;
}

TEST(WireText, EnumerationTablesHoldExactlyTheirNames) {
  // Each entry pairs the address of a generated map with its full list of rows. Whole lists are
  // compared, so a missing, extra, renumbered or renamed value fails, and adding an enumeration
  // value means adding its row here.
  const std::vector<std::pair<const std::map<int, const char*>*, NameTable>> tables = {
      {&pt::_AnswerType_VALUES_TO_NAMES,
       {{-1, "ANSWER_TYPE_UNKNOWN"},
        {0, "ANSWER_TYPE_SINGLE_SELECTION"},
        {1, "ANSWER_TYPE_MULTI_SELECTION"},
        {2, "ANSWER_TYPE_COMPARISON"},
        {3, "ANSWER_TYPE_JUDGE_RIGHT_WRONG"},
        {4, "ANSWER_TYPE_JUDGE_TRUE_FALSE"},
        {5, "ANSWER_TYPE_CALCULATE_INTEGER"},
        {6, "ANSWER_TYPE_CALCULATE_FRACTION"},
        {7, "ANSWER_TYPE_ENGLISH_WORDS"},
        {8, "ANSWER_TYPE_TEXT"},
        {9, "ANSWER_TYPE_LATEX_TEXT"}}},
      {&pt::_CaptureStatus_VALUES_TO_NAMES,
       {{-1, "CAPTURE_STATUS_UNKNOWN"},
        {0, "CAPTURE_STATUS_IDLE"},
        {1, "CAPTURE_STATUS_CAPTURING"},
        {2, "CAPTURE_STATUS_QUEUE"}}},
      {&pt::_CommandKey_VALUES_TO_NAMES,
       {{0, "COMMAND_KEY_NULL"},
        {1, "COMMAND_KEY_F1"},
        {2, "COMMAND_KEY_F2"},
        {3, "COMMAND_KEY_F3"},
        {4, "COMMAND_KEY_F4"},
        {5, "COMMAND_KEY_F5"},
        {6, "COMMAND_KEY_F6"},
        {7, "COMMAND_KEY_F7"},
        {8, "COMMAND_KEY_F8"},
        {9, "COMMAND_KEY_F9"},
        {10, "COMMAND_KEY_F10"},
        {11, "COMMAND_KEY_F11"}}},
      {&pt::_CommandType_VALUES_TO_NAMES,
       {{0, "COMMAND_TYPE_UNKOWN"},
        {1, "COMMAND_TYPE_KEY"},
        {2, "COMMAND_TYPE_TRIG_CAPTURE_FOR_AIMODEL_TRAINING"}}},
      {&pt::_DeviceMode_VALUES_TO_NAMES,
       {{-1, "DEVICE_MODE_UNKNOWN"},
        {0, "DEVICE_MODE_DESK"},
        {1, "DEVICE_MODE_FOLDER"},
        {2, "DEVICE_MODE_DORV_DESK"}}},
      {&pt::_DeviceState_VALUES_TO_NAMES,
       {{-1, "DEVICE_STATE_UNKNOWN"},
        {0, "DEVICE_STATE_CONNECTED"},
        {1, "DEVICE_STATE_DISCONNECTED"},
        {2, "DEVICE_STATE_ERROR"}}},
      {&pt::_ExceptionError_VALUES_TO_NAMES,
       {{1, "EXCEPTION_ERROR_UNKNOWN"},
        {2, "EXCEPTION_ERROR_PERMISSION_DENIED"},
        {3, "EXCEPTION_ERROR_DATA_REQUIRED"},
        {4, "EXCEPTION_ERROR_INVALID_AUTH"},
        {5, "EXCEPTION_ERROR_AUTH_EXPIRED"},
        {6, "EXCEPTION_ERROR_UNSUPPORTED_OPERATION"}}},
      {&pt::_GeometryType_VALUES_TO_NAMES,
       {{-1, "GEOMETRY_TYPE_UNKNOWN"},
        {0, "GEOMETRY_TYPE_POINT"},
        {1, "GEOMETRY_TYPE_LINE"},
        {2, "GEOMETRY_TYPE_RECT"},
        {3, "GEOMETRY_TYPE_CIRCLE"},
        {4, "GEOMETRY_TYPE_ELLIPSE"},
        {5, "GEOMETRY_TYPE_POLYGON"}}},
      {&pt::_ItemLiveConfigType_VALUES_TO_NAMES,
       {{0, "ITEM_LIVE_CONFIG_TYPE_UNKNOWN"},
        {1, "ITEM_LIVE_CONFIG_TYPE_ZOOM_RATE"},
        {2, "ITEM_LIVE_CONFIG_TYPE_AUTO_FOCUS"}}},
      {&pt::_ItemType_VALUES_TO_NAMES,
       {{-1, "ITEM_TYPE_UNKNOWN"},
        {0, "ITEM_TYPE_DESK"},
        {1, "ITEM_TYPE_FOLDER"},
        {2, "ITEM_TYPE_DOCUMENT"}}},
      {&pt::_LayoutConfigType_VALUES_TO_NAMES,
       {{-1, "LAYOUT_CONFIG_TYPE_UNKNOWN"},
        {0, "LAYOUT_CONFIG_TYPE_SEAT_TABLE_SIZE"},
        {1, "LAYOUT_CONFIG_TYPE_FUSION_OBJECT_ZOOM_RATE"},
        {2, "LAYOUT_CONFIG_TYPE_FUSION_BGD_COLOR"},
        {3, "LAYOUT_CONFIG_TYPE_FUSION_SIZE"},
        {4, "LAYOUT_CONFIG_TYPE_FUSION_MINIMUM_OBJECT_SIZE"}}},
      {&pt::_LayoutType_VALUES_TO_NAMES,
       {{-1, "LAYOUT_TYPE_UNKNOWN"}, {0, "LAYOUT_TYPE_DESK"}, {1, "LAYOUT_TYPE_FOLDER"}}},
      {&pt::_LoginMode_VALUES_TO_NAMES,
       {{-1, "LOGIN_MODE_UNKNOWN"},
        {0, "LOGIN_MODE_CTRL"},
        {1, "LOGIN_MODE_IO"},
        {2, "LOGIN_MODE_QUERY"},
        {3, "LOGIN_MODE_COMMAND"}}},
      {&pt::_MarkType_VALUES_TO_NAMES,
       {{-1, "MARK_TYPE_UNKNOWN"},
        {0, "MARK_TYPE_STANDARD_ANSWER_SHEET"},
        {1, "MARK_TYPE_EXAMINATION_ANSWER_SHEET"},
        {2, "MARK_TYPE_GRID_ANSWER_SHEET"},
        {3, "MARK_TYPE_NONE_QUESTION_NUMBER_ANSWER_SHEET"}}},
      {&pt::_NumCardType_VALUES_TO_NAMES,
       {{-1, "NUM_CARD_TYPE_UNKNOWN"}, {0, "NUM_CARD_TYPE_VERSION_1"}}},
      {&pt::_RpcVersion_VALUES_TO_NAMES,
       {{-1, "RPC_VERSION_UNKNOWN"}, {0, "RPC_VERSION_V1"}, {1, "RPC_VERSION_V2"}}},
  };
  for (const auto& [map, expected] : tables) {
    // EXPECT_EQ rather than ASSERT_EQ lets the loop go on, so one differing table does not hide
    // the others.
    EXPECT_EQ(AsRows(*map), expected);
  }
}

// A value found in its name table gives that name, and a value outside the table gives its decimal
// number. Both text paths, to_string and Text, must agree on this.
TEST(WireText, EnumerationValueIsItsNameOrItsNumber) {
  struct Case {
    std::string text;
    std::string streamed;
    const char* expected;
  };
  // The generic parameter keeps the enumeration's own type, so overload resolution picks the
  // to_string of that enumeration. The returned Case holds only text, which lets values of
  // different enumerations share one vector.
  const auto both = [](auto value, const char* expected) {
    return Case{pt::to_string(value), Text(value), expected};
  };
  // The numbers sit at the edges of the tables: 11 is the last CommandKey name and 12 is one past
  // it, while ExceptionError names start at 1, so 0 has none. -7 and INT32_MAX show that the sign
  // and the full 32-bit range survive.
  const std::vector<Case> cases = {
      both(pt::DeviceMode::DEVICE_MODE_UNKNOWN, "DEVICE_MODE_UNKNOWN"),
      both(static_cast<pt::DeviceMode::type>(7), "7"),
      both(static_cast<pt::ExceptionError::type>(0), "0"),
      both(static_cast<pt::CommandType::type>(0), "COMMAND_TYPE_UNKOWN"),
      both(static_cast<pt::CommandKey::type>(11), "COMMAND_KEY_F11"),
      both(static_cast<pt::CommandKey::type>(12), "12"),
      both(static_cast<pt::ItemType::type>(-7), "-7"),
      both(static_cast<pt::CaptureStatus::type>(INT32_MAX), "2147483647"),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(c.streamed, c.expected);
  }
}

// The expected texts are exact, so field order, separators and default values are all fixed by
// this test. Reordering or adding a field in one of these structures changes its text and needs a
// new expectation.
TEST(WireText, StructuresPrintEveryFieldInOrder) {
  pt::Result ok;
  ok.error = 1;
  ok.message = "ok";

  pt::GetDeskLayoutRequest desk;
  pt::GetDeskLayoutRequest desk_sizes;
  // Together with the untouched desk above, this covers both list forms: no elements print as []
  // and two print as [4, 6].
  desk_sizes.seat_table_size = {4, 6};

  pt::Geometry geometry;
  // 0.1 has no exact binary form, so at 17 significant digits it prints as 0.10000000000000001.
  // The other values are exact and stay short: -2.25 prints as it is and 640.0 as 640.
  geometry.angle = 0.1;
  geometry.cx = 0.5;
  geometry.cy = -2.25;
  geometry.width = 640.0;
  geometry.height = 100.0;
  pt::Point point;
  point.x = -3;
  point.y = 8;
  // The second point keeps its defaults, which shows that list elements print their zero fields
  // too.
  geometry.points = {point, pt::Point()};

  pt::Item item;
  item.type = pt::ItemType::ITEM_TYPE_DESK;
  item.id = "d1";
  pt::Item nested_a;
  nested_a.type = pt::ItemType::ITEM_TYPE_DOCUMENT;
  nested_a.id = "a";
  pt::Item nested_b;
  // 7 has no ItemType name, so the number fallback is also checked inside a nested structure,
  // where it prints as type=7.
  nested_b.type = static_cast<pt::ItemType::type>(7);
  nested_b.id = "b";
  // The list takes copies, so both nested items must be filled in before this line.
  item.items_on_item = {nested_a, nested_b};

  pt::Command command;
  command.type = pt::CommandType::COMMAND_TYPE_KEY;
  // The explicit length keeps the leading zero bytes. Built from the literal alone, the string
  // would stop at the first zero and be empty. The expected text appends these same four bytes, so
  // data must print raw and unescaped.
  command.data = std::string("\x00\x00\x04\x05", 4);

  pt::StartPatrolLiveRequest patrol;
  patrol.row_space = 8;
  patrol.col_space = 8;
  patrol.bgd_color = 255;

  const std::string empty_geometry =
      "Geometry(type=GEOMETRY_TYPE_POINT, points=[], angle=0, cx=0, cy=0, width=0, height=0)";
  const std::string empty_grid = "Grid(row=0, col=0)";
  // Builds the text of an item where only type and id are set. The type is passed as text, so the
  // caller can give either a name or a bare number such as 7.
  const auto empty_item = [&](const std::string& type, const std::string& id) {
    return "Item(type=" + type + ", id=" + id + ", data=, geometry=" + empty_geometry +
           ", items_on_item=[], device_id=, grid=" + empty_grid +
           ", grid_geometry=" + empty_geometry + ")";
  };

  // Text runs while this list is being built, so every object above must have its final values by
  // now. Enumerations left unset print the name of value 0, and a false bool prints as 0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Text(pt::Point()), "Point(x=0, y=0)"},
      {Text(pt::Result()), "Result(error=0, message=)"},
      {Text(ok), "Result(error=1, message=ok)"},
      {Text(desk),
       "GetDeskLayoutRequest(bgd_color=0, row_space=0, col_space=0, seat_table_size=[])"},
      {Text(desk_sizes),
       "GetDeskLayoutRequest(bgd_color=0, row_space=0, col_space=0, seat_table_size=[4, 6])"},
      {Text(geometry),
       "Geometry(type=GEOMETRY_TYPE_POINT, points=[Point(x=-3, y=8), Point(x=0, y=0)], "
       "angle=0.10000000000000001, cx=0.5, cy=-2.25, width=640, height=100)"},
      {Text(item), "Item(type=ITEM_TYPE_DESK, id=d1, data=, geometry=" + empty_geometry +
                       ", items_on_item=[" + empty_item("ITEM_TYPE_DOCUMENT", "a") + ", " +
                       empty_item("7", "b") + "], device_id=, grid=" + empty_grid +
                       ", grid_geometry=" + empty_geometry + ")"},
      {Text(command), "Command(type=COMMAND_TYPE_KEY, data=" + command.data + ")"},
      {Text(patrol), "StartPatrolLiveRequest(row_space=8, col_space=8, bgd_color=255)"},
      {Text(pt::Document()),
       "Document(document_datas=[], item_id=, task_id=, capture_id=, timestamp=0, "
       "outside_document_qrcodes=[])"},
      {Text(pt::SetEnableEcoModeRequest()), "SetEnableEcoModeRequest(enable_eco_mode=0)"},
      {Text(pt::CaptureStatusData()),
       "CaptureStatusData(item_id=, status=CAPTURE_STATUS_IDLE, queue_index=0, task_id=, "
       "capture_id=)"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(text, expected);
  }
}

TEST(WireText, SecretsAreMaskedAndI8PrintsAsANumber) {
  pt::LoginRequest login;
  login.user_name = "pendrakel";
  login.password = "61730482";
  // An ordinary empty string prints nothing after its equals sign, unlike an empty secret, which
  // still prints the mask.
  login.version = "";
  login.device_mode = pt::DeviceMode::DEVICE_MODE_FOLDER;
  login.group_id = "4312";
  login.login_mode = pt::LoginMode::LOGIN_MODE_CTRL;
  login.num_of_client = 3;
  login.client_version.major = 1;
  login.client_version.minor = 2;
  login.client_version.revision = 3;
  login.client_data = std::string("{\"client_id\":\"abc\"}");
  const std::string expected =
      "LoginRequest(user_name=pendrakel, password=****, version=, device_mode=DEVICE_MODE_FOLDER, "
      "group_id=4312, login_mode=LOGIN_MODE_CTRL, num_of_client=3, "
      "client_version=VersionData(major=1, minor=2, revision=3), client_data=****)";
  EXPECT_EQ(Text(login), expected);

  pt::LoginRequest empty;
  // -128 is the lowest i8 value. Streamed as a character it would be a single byte; as a number it
  // must show its sign and all three digits.
  empty.num_of_client = -128;
  // The unset password and client_data print the same mask as filled ones, so the text does not
  // reveal whether a secret was given.
  EXPECT_EQ(Text(empty),
            "LoginRequest(user_name=, password=****, version=, device_mode=DEVICE_MODE_DESK, "
            "group_id=, login_mode=LOGIN_MODE_CTRL, num_of_client=-128, "
            "client_version=VersionData(major=0, minor=0, revision=0), client_data=****)");

  pt::LoginResult result;
  result.gesture_enabled = true;
  result.token = "tok-123";
  // -1 is a named DeviceMode value, so it prints DEVICE_MODE_UNKNOWN and not a number. The default
  // result below prints DEVICE_MODE_DESK, which is 0.
  result.device_mode = static_cast<pt::DeviceMode::type>(-1);
  EXPECT_EQ(Text(result),
            "LoginResult(result=Result(error=0, message=), token=****, gesture_enabled=1, "
            "device_mode=DEVICE_MODE_UNKNOWN)");
  EXPECT_EQ(Text(pt::LoginResult()),
            "LoginResult(result=Result(error=0, message=), token=****, gesture_enabled=0, "
            "device_mode=DEVICE_MODE_DESK)");

  // The secrets themselves travel and compare as plain strings.
  const pt::LoginRequest back = Decode<pt::LoginRequest>(Encode(login));
  EXPECT_EQ(back, login);
  // The cast views the field as its std::string base, so the real characters are compared and not
  // the masked form.
  EXPECT_EQ(static_cast<const std::string&>(back.password), "61730482");
  EXPECT_EQ(back.client_data, "{\"client_id\":\"abc\"}");
  // Masking belongs to the field's type, so a decoded value is masked again with no extra step.
  // Streaming and to_string are separate functions, hence a check for each.
  EXPECT_EQ(Text(back.password), "****");
  EXPECT_EQ(pt::to_string(back.client_data), "****");
  // Copying into a plain std::string drops the masking type. From here on the value prints in
  // clear text, so such copies must stay out of log lines.
  const std::string plain = back.password;
  EXPECT_EQ(plain, "61730482");
}

TEST(WireText, ExceptionMessageTextIsBuiltFromItsTextForm) {
  pt::Exception invalid_auth;
  invalid_auth.error = pt::ExceptionError::EXCEPTION_ERROR_INVALID_AUTH;
  // what() returns a C string, so EXPECT_STREQ is needed to compare its characters. The text is a
  // fixed prefix followed by the same form that Text gives.
  EXPECT_STREQ(invalid_auth.what(),
               "TException - service has thrown: Exception(error=EXCEPTION_ERROR_INVALID_AUTH)");
  EXPECT_EQ(Text(invalid_auth), "Exception(error=EXCEPTION_ERROR_INVALID_AUTH)");

  // what() must work on a const object even though it stores its text in the object. The default
  // error is 0, which has no name and so prints as a number.
  const pt::Exception fresh;
  EXPECT_STREQ(fresh.what(), "TException - service has thrown: Exception(error=0)");

  // A copy carries the error only; its cached text starts empty until its own what().
  const pt::Exception copy(invalid_auth);
  // This must come before copy.what(), because that call fills the cached text.
  EXPECT_TRUE(copy.thriftTExceptionMessageHolder_.empty());
  EXPECT_STREQ(copy.what(), invalid_auth.what());
  // EXPECT_NE on two char pointers compares addresses. The texts are equal but lie in separate
  // buffers, so the copy's message does not depend on the source staying alive.
  EXPECT_NE(copy.what(), invalid_auth.what());

  pt::Exception assigned;
  assigned = invalid_auth;
  // As with the copy, the cached text is checked before any what() call on the target could fill
  // it.
  EXPECT_TRUE(assigned.thriftTExceptionMessageHolder_.empty());
  EXPECT_EQ(assigned.error, pt::ExceptionError::EXCEPTION_ERROR_INVALID_AUTH);

  // what() replaces the cached text of an earlier call.
  invalid_auth.error = static_cast<pt::ExceptionError::type>(9);
  // ExceptionError names end at 6, so 9 prints as a number. The text is rebuilt on each call, so a
  // pointer from an earlier what() on the same object must not be used after a later one.
  EXPECT_STREQ(invalid_auth.what(), "TException - service has thrown: Exception(error=9)");
}

}  // namespace
