// Conversions between the device service's wire types (pilot_types_v2) and the client's
// value records (pilot_types.h), and the mapping of the service's reply status onto
// pilot::Error.
//
//   pilot::Layout layout = pilot::ToLayout(reply, pilot::kLayoutKindDesk);
//   return pilot::ToError(reply.result.error);
//
// Pure, stateless functions that never fail and never throw: a number outside its
// enumeration becomes -1 (0 for the command type), and some of those leave a log line.
// Any thread may call them at the same time.
#ifndef SDK_PILOT_CLIENT_SRC_UTIL_THRIFT_UTILS_H_
#define SDK_PILOT_CLIENT_SRC_UTIL_THRIFT_UTILS_H_

#include <pilot_types_v2_types.h>

#include <cstdint>
#include <string>
#include <utility>

#include "pilot_types.h"

namespace pilot {

// Wire to client.

// An unknown geometry type is logged (FATAL) and stays -1.
Geometry ToGeometry(const pilot_types_v2::Geometry& geometry);
// The item type is the wire number plus one; an unknown one is logged (FATAL) and stays -1.
// The device ip and id come from the item's JSON data. `valid` stays false for the item
// itself and is true for each sub-item.
LayoutItem ToLayoutItem(const pilot_types_v2::Item& item);
// Every item gets `valid` true. The reply's status header is not read.
Layout ToLayout(const pilot_types_v2::LayoutResult& result, LayoutKind kind);
// An unknown card type is logged (FATAL) and becomes -1.
NumCard ToNumCard(const pilot_types_v2::NumCard& card);
// The device ip and id (in that order) of an item's JSON data {"device":{"ip":..,"id":..}}.
// Both are empty for an empty, malformed or differently shaped text; a number or boolean
// member gives its text form, an object or array member an empty text.
std::pair<std::string, std::string> ParseItemDevice(const std::string& data);
Point ToPoint(const pilot_types_v2::Point& point);
QRCode ToQRCode(const pilot_types_v2::QRCode& code);
Rect ToRect(const pilot_types_v2::Rect& rect);
// 0 to 2 pass; anything else, -1 included, is logged (FATAL) and becomes -1.
CaptureStatus ToCaptureStatus(pilot_types_v2::CaptureStatus::type status);
// 0 to 2 pass, anything else becomes -1. The numbers are the same on both sides.
DeviceMode ToDeviceMode(int32_t mode);
// The service's Result.error as the facade's result code.
Error ToError(int32_t status);

// Client to wire.

// An answer type outside -1 to 9 is logged (ERROR) and becomes -1.
pilot_types_v2::MarkDocumentParameter ToWireMarkDocumentParameter(
    const MarkDocumentParameter& parameter);
// A mark type outside -1 to 3 is logged (ERROR) and becomes -1.
pilot_types_v2::MarkDocumentParameters ToWireMarkDocumentParameters(
    const MarkDocumentParameters& parameters);
// 1 and 2 pass, anything else becomes 0.
pilot_types_v2::CommandType::type ToWireCommandType(int32_t type);
pilot_types_v2::GetDeskLayoutRequest ToDeskLayoutRequest(const LayoutParam& param);
pilot_types_v2::GetFolderLayoutRequest ToFolderLayoutRequest(const LayoutParam& param);

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_UTIL_THRIFT_UTILS_H_
