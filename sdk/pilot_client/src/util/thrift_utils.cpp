/*
 * Turns the device service's Thrift records into the client's value records and back, and reduces
 * status, mode and command numbers to ones both sides know. The converters nest: ToLayout calls
 * ToLayoutItem, which calls itself for items lying on an item, ToGeometry for the outline and
 * ParseItemDevice for the JSON text. Lists keep their order and length. Enumeration numbers are
 * checked against a known range or list before they are taken over, and one that does not fit ends
 * as the unknown value.
 */
#include "util/thrift_utils.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <tuple>

#include "base/logging.h"

namespace pilot {
namespace {

namespace wire = pilot_types_v2;

std::vector<Point> ToPoints(const std::vector<wire::Point>& points) {
  std::vector<Point> result;
  result.reserve(points.size());
  for (const wire::Point& point : points)
    result.push_back(ToPoint(point));
  return result;
}

// The text of a scalar JSON member; empty for a missing member, an object or an array.
std::string ScalarText(const Json::Value& value) {
  // JsonCpp's asString throws for an object or an array, so the type is tested first. A true
  // becomes "true" and the number 7 becomes "7".
  if (value.isString() || value.isNumeric() || value.isBool())
    return value.asString();
  return std::string();
}

}  // namespace

Geometry ToGeometry(const wire::Geometry& geometry) {
  Geometry result;
  // The casts narrow to float, which holds about seven significant digits: 16777217 would arrive
  // as 16777216.
  result.angle = static_cast<float>(geometry.angle);
  result.cx = static_cast<float>(geometry.cx);
  result.cy = static_cast<float>(geometry.cy);
  result.width = static_cast<float>(geometry.width);
  result.height = static_cast<float>(geometry.height);
  // The range test accepts whatever lies between the two ends, so it relies on the enumerators
  // being consecutive. A type added after the polygon needs the upper end moved here, or it is
  // logged as unknown.
  if (geometry.type >= wire::GeometryType::GEOMETRY_TYPE_UNKNOWN &&
      geometry.type <= wire::GeometryType::GEOMETRY_TYPE_POLYGON) {
    result.type = geometry.type;
  } else {
    LOG(FATAL) << "Unknown geometry type: " << geometry.type;
  }
  // The points are converted whatever the type is, so a geometry of unknown type still carries
  // them.
  result.points = ToPoints(geometry.points);
  return result;
}

LayoutItem ToLayoutItem(const wire::Item& item) {
  LayoutItem result;
  // The numbers of the two enumerations differ, so the kinds are paired by name; a plain cast
  // would turn a folder into a desk. A wire UNKNOWN keeps the default type and, unlike a number
  // outside the enumeration, writes no log line.
  switch (item.type) {
    case wire::ItemType::ITEM_TYPE_UNKNOWN:
      break;
    case wire::ItemType::ITEM_TYPE_DESK:
      result.type = kItemTypeDesk;
      break;
    case wire::ItemType::ITEM_TYPE_FOLDER:
      result.type = kItemTypeFolder;
      break;
    case wire::ItemType::ITEM_TYPE_DOCUMENT:
      result.type = kItemTypeDocument;
      break;
    default:
      LOG(FATAL) << "Unknown item type: " << item.type;
      break;
  }
  result.id = item.id;
  result.geometry = ToGeometry(item.geometry);
  // Both halves are strings, so the compiler would not notice a swap: the ip has to stay first and
  // the id second.
  std::tie(result.device_ip, result.device_id) = ParseItemDevice(item.data);
  result.grid_row = item.grid.row;
  result.grid_col = item.grid.col;
  result.sub_items.reserve(item.items_on_item.size());
  // The recursion goes as deep as the reply nests its items. The call leaves `valid` alone, so
  // whoever puts the item into a list sets it: this loop for sub-items, ToLayout for the top
  // level.
  for (const wire::Item& sub_item : item.items_on_item) {
    result.sub_items.push_back(ToLayoutItem(sub_item));
    result.sub_items.back().valid = true;
  }
  return result;
}

Layout ToLayout(const wire::LayoutResult& result, LayoutKind kind) {
  Layout layout;
  layout.kind = kind;
  layout.items.reserve(result.items.size());
  for (const wire::Item& item : result.items) {
    layout.items.push_back(ToLayoutItem(item));
    layout.items.back().valid = true;
  }
  layout.width = result.width;
  layout.height = result.height;
  return layout;
}

NumCard ToNumCard(const wire::NumCard& card) {
  NumCard result;
  // A test against two known types, not a range: a further card version has to be added here
  // before it passes.
  if (card.type == wire::NumCardType::NUM_CARD_TYPE_UNKNOWN ||
      card.type == wire::NumCardType::NUM_CARD_TYPE_VERSION_1) {
    result.type = card.type;
  } else {
    LOG(FATAL) << "Unknown num card type: " << card.type;
  }
  result.id = card.id;
  result.geometry = ToGeometry(card.geometry);
  result.number_text = card.number_text;
  return result;
}

std::pair<std::string, std::string> ParseItemDevice(const std::string& data) {
  std::pair<std::string, std::string> device;
  if (data.empty())
    return device;
  // The data comes from the service: a parser that refuses it, or an access the library
  // rejects, leaves the texts empty instead of leaving this function.
  try {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    // The end pointer comes from size(), so the text needs no terminating zero. A refused text is
    // not logged; `errors` is dropped.
    if (!reader->parse(data.data(), data.data() + data.size(), &parsed, &errors))
      return device;
    // Read through a const view: a missing member is then the null value, not an insertion.
    const Json::Value& root = parsed;
    // Looking up a name in an array or a number is an error in JsonCpp, so the root and the member
    // must be objects first. {"device":{"id":7}} passes and gives an empty ip and the id "7".
    if (!root.isObject())
      return device;
    const Json::Value& member = root["device"];
    if (!member.isObject() || member.empty())
      return device;
    device.first = ScalarText(member["ip"]);
    device.second = ScalarText(member["id"]);
  } catch (const std::exception&) {
    // A fresh pair instead of `device`, which may already hold the ip when reading the id throws.
    return {};
  }
  return device;
}

Point ToPoint(const wire::Point& point) {
  Point result;
  result.x = point.x;
  result.y = point.y;
  return result;
}

QRCode ToQRCode(const wire::QRCode& code) {
  QRCode result;
  result.text = code.text;
  result.polygon = ToPoints(code.polygon);
  result.find_pattern = ToPoints(code.find_pattern);
  result.angle = code.angle;
  return result;
}

Rect ToRect(const wire::Rect& rect) {
  Rect result;
  result.left = rect.left;
  result.top = rect.top;
  result.width = rect.width;
  result.height = rect.height;
  return result;
}

CaptureStatus ToCaptureStatus(wire::CaptureStatus::type status) {
  // Thrift's generated readers cast the received integer to the enum, so a number without an
  // enumerator can get here and needs the default branch.
  switch (status) {
    case wire::CaptureStatus::CAPTURE_STATUS_IDLE:
      return kCaptureStatusIdle;
    case wire::CaptureStatus::CAPTURE_STATUS_CAPTURING:
      return kCaptureStatusCapturing;
    case wire::CaptureStatus::CAPTURE_STATUS_QUEUE:
      return kCaptureStatusQueued;
    default:
      LOG(FATAL) << "Unknown capture status: " << status;
      return kCaptureStatusUnknown;
  }
}

DeviceMode ToDeviceMode(int32_t mode) {
  // The labels admit just the modes the client knows, so the cast cannot give a value without an
  // enumerator. Unlike a capture status, an unknown mode is not logged.
  switch (mode) {
    case kDeviceModeDesk:
    case kDeviceModeFolder:
    case kDeviceModeDorvDesk:
      return static_cast<DeviceMode>(mode);
    default:
      return kDeviceModeUnknown;
  }
}

Error ToError(int32_t status) {
  // The service's 0 is a failure; 1 and 3 are the successes. Both become kErrorOk, so a caller to
  // whom the difference matters has to look at the raw status.
  switch (status) {
    case 0:
      return kErrorFailed;
    case 1:
    case 3:
      return kErrorOk;
    case 2:
      return kErrorInvalidArgument;
    case 4:
      return kErrorIncompatibleVersion;
    case 5:
      return kErrorServiceStatus5;
    case 6:
      return kErrorLoginRefused;
    case 7:
      return kErrorServiceStatus7;
    case 8:
      return kErrorServiceStatus8;
    default:
      return kErrorUnknown;
  }
}

wire::MarkDocumentParameter ToWireMarkDocumentParameter(const MarkDocumentParameter& parameter) {
  wire::MarkDocumentParameter result;
  result.standard_answer = parameter.standard_answer;
  result.answer_polygon.reserve(parameter.answer_polygon.size());
  for (const Point& point : parameter.answer_polygon) {
    wire::Point wire_point;
    // The generated setter also marks an optional field as present, which a plain assignment does
    // not; Thrift leaves an unmarked optional field out when it writes the struct.
    wire_point.__set_x(point.x);
    wire_point.__set_y(point.y);
    result.answer_polygon.push_back(wire_point);
  }
  if (parameter.answer_type >= wire::AnswerType::ANSWER_TYPE_UNKNOWN &&
      parameter.answer_type <= wire::AnswerType::ANSWER_TYPE_LATEX_TEXT) {
    result.answer_type = static_cast<wire::AnswerType::type>(parameter.answer_type);
  } else {
    LOG(ERROR) << "Invalid answer type " << parameter.answer_type;
    // A bad type does not drop the parameter, so the list built by ToWireMarkDocumentParameters
    // still has one entry per input, in the same order.
    result.answer_type = wire::AnswerType::ANSWER_TYPE_UNKNOWN;
  }
  result.answer_no = parameter.answer_no;
  return result;
}

wire::MarkDocumentParameters ToWireMarkDocumentParameters(
    const MarkDocumentParameters& parameters) {
  wire::MarkDocumentParameters result;
  if (parameters.type >= wire::MarkType::MARK_TYPE_UNKNOWN &&
      parameters.type <= wire::MarkType::MARK_TYPE_NONE_QUESTION_NUMBER_ANSWER_SHEET) {
    result.type = static_cast<wire::MarkType::type>(parameters.type);
  } else {
    LOG(ERROR) << "Invalid mark type " << parameters.type;
    result.type = wire::MarkType::MARK_TYPE_UNKNOWN;
  }
  result.document_image_width = parameters.document_image_width;
  result.document_image_height = parameters.document_image_height;
  result.parameters.reserve(parameters.parameters.size());
  for (const MarkDocumentParameter& parameter : parameters.parameters)
    result.parameters.push_back(ToWireMarkDocumentParameter(parameter));
  return result;
}

wire::CommandType::type ToWireCommandType(int32_t type) {
  // An unlisted number is replaced without a log line. A command added to the wire enumeration has
  // to be listed here too, or it comes out as the unknown one.
  switch (type) {
    case wire::CommandType::COMMAND_TYPE_KEY:
    case wire::CommandType::COMMAND_TYPE_TRIG_CAPTURE_FOR_AIMODEL_TRAINING:
      return static_cast<wire::CommandType::type>(type);
    default:
      return wire::CommandType::COMMAND_TYPE_UNKOWN;
  }
}

// Takes four settings of the shared LayoutParam; size, gain, blur and the two switches belong to
// the folder request and are ignored here.
wire::GetDeskLayoutRequest ToDeskLayoutRequest(const LayoutParam& param) {
  wire::GetDeskLayoutRequest request;
  request.bgd_color = param.bgd_color;
  request.row_space = param.row_space;
  request.col_space = param.col_space;
  request.seat_table_size = param.seat_table_size;
  return request;
}

wire::GetFolderLayoutRequest ToFolderLayoutRequest(const LayoutParam& param) {
  wire::GetFolderLayoutRequest request;
  request.size.width = param.width;
  request.size.height = param.height;
  request.bgd_gain = param.bgd_gain;
  request.blur_ratio = param.blur_ratio;
  request.bgd_color = param.bgd_color;
  // Any number but 0 switches it on, so 2 and -1 both become true.
  request.enable_antialiasing = param.enable_antialiasing != 0;
  request.enable_pure_bgd_color = param.enable_pure_bgd_color;
  return request;
}

}  // namespace pilot
