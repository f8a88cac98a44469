// Wire types of the device service: enumerations, structures and the service's exception.
// Field ids, types and requiredness are the wire contract with the device service; change
// none of them. Fields without a requiredness keyword are accepted when missing; no field
// is optional.

namespace cpp pilot_types_v2

// SecretText (masked text form) and the numeric text form of i8 fields.
cpp_include "wire_text.h"

enum AnswerType {
  ANSWER_TYPE_UNKNOWN = -1,
  ANSWER_TYPE_SINGLE_SELECTION = 0,
  ANSWER_TYPE_MULTI_SELECTION = 1,
  ANSWER_TYPE_COMPARISON = 2,
  ANSWER_TYPE_JUDGE_RIGHT_WRONG = 3,
  ANSWER_TYPE_JUDGE_TRUE_FALSE = 4,
  ANSWER_TYPE_CALCULATE_INTEGER = 5,
  ANSWER_TYPE_CALCULATE_FRACTION = 6,
  ANSWER_TYPE_ENGLISH_WORDS = 7,
  ANSWER_TYPE_TEXT = 8,
  ANSWER_TYPE_LATEX_TEXT = 9,
}

enum CaptureStatus {
  CAPTURE_STATUS_UNKNOWN = -1,
  CAPTURE_STATUS_IDLE = 0,
  CAPTURE_STATUS_CAPTURING = 1,
  CAPTURE_STATUS_QUEUE = 2,
}

enum CommandKey {
  COMMAND_KEY_NULL = 0,
  COMMAND_KEY_F1 = 1,
  COMMAND_KEY_F2 = 2,
  COMMAND_KEY_F3 = 3,
  COMMAND_KEY_F4 = 4,
  COMMAND_KEY_F5 = 5,
  COMMAND_KEY_F6 = 6,
  COMMAND_KEY_F7 = 7,
  COMMAND_KEY_F8 = 8,
  COMMAND_KEY_F9 = 9,
  COMMAND_KEY_F10 = 10,
  COMMAND_KEY_F11 = 11,
}

enum CommandType {
  COMMAND_TYPE_UNKOWN = 0,
  COMMAND_TYPE_KEY = 1,
  COMMAND_TYPE_TRIG_CAPTURE_FOR_AIMODEL_TRAINING = 2,
}

enum DeviceMode {
  DEVICE_MODE_UNKNOWN = -1,
  DEVICE_MODE_DESK = 0,
  DEVICE_MODE_FOLDER = 1,
  DEVICE_MODE_DORV_DESK = 2,
}

enum DeviceState {
  DEVICE_STATE_UNKNOWN = -1,
  DEVICE_STATE_CONNECTED = 0,
  DEVICE_STATE_DISCONNECTED = 1,
  DEVICE_STATE_ERROR = 2,
}

enum ExceptionError {
  EXCEPTION_ERROR_UNKNOWN = 1,
  EXCEPTION_ERROR_PERMISSION_DENIED = 2,
  EXCEPTION_ERROR_DATA_REQUIRED = 3,
  EXCEPTION_ERROR_INVALID_AUTH = 4,
  EXCEPTION_ERROR_AUTH_EXPIRED = 5,
  EXCEPTION_ERROR_UNSUPPORTED_OPERATION = 6,
}

enum GeometryType {
  GEOMETRY_TYPE_UNKNOWN = -1,
  GEOMETRY_TYPE_POINT = 0,
  GEOMETRY_TYPE_LINE = 1,
  GEOMETRY_TYPE_RECT = 2,
  GEOMETRY_TYPE_CIRCLE = 3,
  GEOMETRY_TYPE_ELLIPSE = 4,
  GEOMETRY_TYPE_POLYGON = 5,
}

enum ItemLiveConfigType {
  ITEM_LIVE_CONFIG_TYPE_UNKNOWN = 0,
  ITEM_LIVE_CONFIG_TYPE_ZOOM_RATE = 1,
  ITEM_LIVE_CONFIG_TYPE_AUTO_FOCUS = 2,
}

enum ItemType {
  ITEM_TYPE_UNKNOWN = -1,
  ITEM_TYPE_DESK = 0,
  ITEM_TYPE_FOLDER = 1,
  ITEM_TYPE_DOCUMENT = 2,
}

enum LayoutConfigType {
  LAYOUT_CONFIG_TYPE_UNKNOWN = -1,
  LAYOUT_CONFIG_TYPE_SEAT_TABLE_SIZE = 0,
  LAYOUT_CONFIG_TYPE_FUSION_OBJECT_ZOOM_RATE = 1,
  LAYOUT_CONFIG_TYPE_FUSION_BGD_COLOR = 2,
  LAYOUT_CONFIG_TYPE_FUSION_SIZE = 3,
  LAYOUT_CONFIG_TYPE_FUSION_MINIMUM_OBJECT_SIZE = 4,
}

enum LayoutType {
  LAYOUT_TYPE_UNKNOWN = -1,
  LAYOUT_TYPE_DESK = 0,
  LAYOUT_TYPE_FOLDER = 1,
}

enum LoginMode {
  LOGIN_MODE_UNKNOWN = -1,
  LOGIN_MODE_CTRL = 0,
  LOGIN_MODE_IO = 1,
  LOGIN_MODE_QUERY = 2,
  LOGIN_MODE_COMMAND = 3,
}

enum MarkType {
  MARK_TYPE_UNKNOWN = -1,
  MARK_TYPE_STANDARD_ANSWER_SHEET = 0,
  MARK_TYPE_EXAMINATION_ANSWER_SHEET = 1,
  MARK_TYPE_GRID_ANSWER_SHEET = 2,
  MARK_TYPE_NONE_QUESTION_NUMBER_ANSWER_SHEET = 3,
}

enum NumCardType {
  NUM_CARD_TYPE_UNKNOWN = -1,
  NUM_CARD_TYPE_VERSION_1 = 0,
}

enum RpcVersion {
  RPC_VERSION_UNKNOWN = -1,
  RPC_VERSION_V1 = 0,
  RPC_VERSION_V2 = 1,
}

// Call header and status.

struct Request {
  1: required i64 timestamp,
  2: required string id,
}

struct Result {
  1: required i32 error,
  2: required string message,
}

// Geometry and layout.

struct Point {
  1: i32 x,
  2: i32 y,
}

struct Size {
  1: required i32 width,
  2: required i32 height,
}

struct Rect {
  1: i32 left,
  2: i32 top,
  3: i32 width,
  4: i32 height,
}

struct Grid {
  1: required i32 row,
  2: required i32 col,
}

struct Geometry {
  1: required GeometryType type,
  2: required list<Point> points,
  3: required double angle,
  4: required double cx,
  5: required double cy,
  6: required double width,
  7: required double height,
}

struct Item {
  1: required ItemType type,
  2: required string id,
  3: required string data,
  4: required Geometry geometry,
  5: required list<Item> items_on_item,
  6: required string device_id,
  7: required Grid grid,
  8: required Geometry grid_geometry,
}

struct LayoutResult {
  1: required Result result,
  2: required list<Item> items,
  3: required i32 width,
  4: required i32 height,
}

struct GetDeskLayoutRequest {
  1: required i32 bgd_color,
  2: required i32 row_space,
  3: required i32 col_space,
  4: required list<i32> seat_table_size,
}

struct GetFolderLayoutRequest {
  1: required Size size,
  2: required i32 bgd_gain,
  3: required i32 blur_ratio,
  4: required bool enable_antialiasing,
  5: required bool enable_pure_bgd_color,
  6: required i32 bgd_color,
}

struct SetLayoutConfigRequest {
  1: required LayoutConfigType type,
  2: required list<i32> seat_table_size,
  3: required double folder_zoom_rate,
  4: required bool enable_folder_fusion_pure_bgd_color,
  5: required i32 folder_fusion_bgd_color,
  6: required Size folder_fusion_size,
  7: required Size minimum_object_size,
}

struct LayoutConfigResult {
  1: required Result result,
  2: required list<i32> seat_table_size,
  3: required double folder_zoom_rate,
  4: required bool enabled_folder_fusion_pure_bgd_color,
  5: required i32 folder_fusion_bgd_color,
  6: required Size folder_fusion_size,
}

// Device mode, live views and eco mode.

struct SetDeviceModeRequest {
  1: required DeviceMode device_mode,
}

struct DeviceModeResult {
  1: required Result result,
  2: required DeviceMode device_mode,
}

struct StartPatrolLiveRequest {
  1: i32 row_space,
  2: i32 col_space,
  3: i32 bgd_color,
}

struct StartItemLiveRequest {
  1: required string item_id,
  2: required double zoom_rate,
}

struct StopItemLiveRequest {
  1: required string item_id,
}

struct LiveResult {
  1: required Result result,
  2: required string url,
}

struct SetItemLiveConfigRequest {
  1: required i32 types,
  2: required string item_id,
  3: required double zoom_rate,
}

struct GetItemLiveConfigRequest {
  1: required string item_id,
}

struct ItemLiveConfigResult {
  1: required Result result,
  2: required double zoom_rate,
}

struct AdjustDeviceAimTargetPositionRequest {
  1: required string item_id,
  2: required i32 dx,
  3: required i32 dy,
}

struct SetEnableEcoModeRequest {
  1: required bool enable_eco_mode,
}

// Login.

struct VersionData {
  1: required i32 major,
  2: required i32 minor,
  3: required i32 revision,
}

struct LoginRequest {
  1: required string user_name,
  2: required string (cpp.type = "pilot_types_v2::SecretText") password,
  3: required string version,
  4: required DeviceMode device_mode,
  5: required string group_id,
  6: required LoginMode login_mode,
  7: required i8 num_of_client,
  8: required VersionData client_version,
  9: required string (cpp.type = "pilot_types_v2::SecretText") client_data,
}

struct LoginResult {
  1: required Result result,
  2: required string (cpp.type = "pilot_types_v2::SecretText") token,
  3: required bool gesture_enabled,
  4: required DeviceMode device_mode,
}

// Capture, documents and recognition.

struct MarkDocumentParameter {
  1: required string standard_answer,
  2: required list<Point> answer_polygon,
  3: required AnswerType answer_type,
  4: required i16 answer_no,
}

struct MarkDocumentParameters {
  1: required list<MarkDocumentParameter> parameters,
  2: required MarkType type,
  3: required i16 document_image_width,
  4: required i16 document_image_height,
}

struct CaptureDocumentRequest {
  1: required string item_id,
  2: required i32 timestamp,
  3: required bool mark_document,
  4: required MarkDocumentParameters mark_document_parameters,
  5: required string task_id,
  6: required string capture_id,
  7: required bool split_document,
}

struct CaptureDocumentsRequest {
  1: required list<CaptureDocumentRequest> tasks,
}

struct CaptureStatusData {
  1: required string item_id,
  2: required CaptureStatus status,
  3: required i32 queue_index,
  4: required string task_id,
  5: required string capture_id,
}

struct CaptureStatusResult {
  1: required Result result,
  2: required list<CaptureStatusData> item_capture_status,
}

struct QRCode {
  1: required string text,
  2: required list<Point> polygon,
  3: required list<Point> find_pattern,
  4: required double angle,
}

struct DocumentData {
  1: required binary image_data,
  2: required i32 pixel_format,
  3: required i32 width,
  4: required i32 height,
  5: required list<QRCode> qrcodes,
  6: required string page_id,
}

struct Document {
  1: list<DocumentData> document_datas,
  2: required string item_id,
  3: required string task_id,
  4: required string capture_id,
  5: required i32 timestamp,
  6: required list<QRCode> outside_document_qrcodes,
}

struct DocumentResult {
  1: required Result result,
  2: required list<Document> documents,
}

struct EnableCaptureDocumentByGestureRequest {
  1: required i32 max_capture_count,
}

struct ItemQRCode {
  1: required Item item,
  2: required QRCode qrcode,
  3: required Rect bounding_rect_in_item,
}

struct NumCard {
  1: required NumCardType type,
  2: required string id,
  3: required Geometry geometry,
  4: required string number_text,
}

struct ReadViewFindQRCodeRequest {
  1: required string capture_id,
  2: required string task_id,
}

struct ReadViewFindNumCardsRequest {
  1: required string capture_id,
  2: required string task_id,
}

struct ViewFindQRCodeResult {
  1: required Result result,
  2: required string capture_id,
  3: required string task_id,
  4: required list<ItemQRCode> item_qrcodes,
}

struct ViewFindNumCardResult {
  1: required Result result,
  2: required string capture_id,
  3: required string task_id,
  4: required list<NumCard> num_cards,
}

// Device commands.

struct Command {
  1: required CommandType type,
  2: required string data,
}

struct CommandResult {
  1: required Result result,
  2: required Command command,
}

// Arguments and results of the methods the library never calls; only the leading status
// header is relied on.

struct GetDeviceDataRequest {
  1: required string device_id,
}

struct GetItemTrackingDataRequest {
  1: required string item_id,
}

struct StopCaptureRequest {
  1: required string capture_id,
}

struct StartViewFinderLiveRequest {
  1: required string item_id,
}

struct GetViewFinderImageRequest {
  1: required string item_id,
}

struct DeviceMetadataResult {
  1: required Result result,
}

struct DeviceDataResult {
  1: required Result result,
}

struct ItemTrackingDataResult {
  1: required Result result,
}

struct ViewFinderLiveResult {
  1: required Result result,
  2: required string url,
}

struct ViewFinderImageResult {
  1: required Result result,
  2: required binary image_data,
}

struct EnableEcoModeResult {
  1: required Result result,
  2: required bool enable_eco_mode,
}

// Thrown by every method of the service.
exception Exception {
  1: required ExceptionError error,
}
