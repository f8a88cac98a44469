// The vocabulary of the device service client: the value records that cross pilot::Pilot
// and its callback table, the result code pilot::Error and the callback table itself.
//
// Every record is a plain copyable value without locks, owned by one thread at a time and
// handed over by copy or, for the length of one call, by pointer. The wire types of the
// device service never leave the client: util/thrift_utils converts them into these.
#ifndef SDK_PILOT_CLIENT_SRC_PILOT_TYPES_H_
#define SDK_PILOT_CLIENT_SRC_PILOT_TYPES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pilot {

// The numbers equal those of the service's own device modes.
enum DeviceMode : int32_t {
  kDeviceModeUnknown = -1,
  kDeviceModeDesk = 0,
  kDeviceModeFolder = 1,
  kDeviceModeDorvDesk = 2,
};

// A device function key: 0 none, 1 to 11 the keys F1 to F11.
enum ECommandKey : int32_t {
  kCommandKeyNone = 0,
  kCommandKeyF1 = 1,
  kCommandKeyF2 = 2,
  kCommandKeyF3 = 3,
  kCommandKeyF4 = 4,
  kCommandKeyF5 = 5,
  kCommandKeyF6 = 6,
  kCommandKeyF7 = 7,
  kCommandKeyF8 = 8,
  kCommandKeyF9 = 9,
  kCommandKeyF10 = 10,
  kCommandKeyF11 = 11,
};

// The type of a layout item: the service's item type numbers plus one.
enum ItemType : int32_t {
  kItemTypeUnknown = -1,
  kItemTypeDesk = 1,
  kItemTypeFolder = 2,
  kItemTypeDocument = 3,
};

enum LayoutKind : int32_t {
  kLayoutKindNone = -1,
  kLayoutKindDesk = 1,
  kLayoutKindFolder = 2,
};

// 0 to 2 are the service's own capture states; 3 to 5 come from the client's task
// bookkeeping, and 4 and 5 are final.
enum CaptureStatus : int32_t {
  kCaptureStatusUnknown = -1,
  kCaptureStatusIdle = 0,
  kCaptureStatusCapturing = 1,
  kCaptureStatusQueued = 2,
  kCaptureStatusCaptured = 3,
  kCaptureStatusDocumentReceived = 4,
  kCaptureStatusFinishedWithoutDocument = 5,
};

// The result of every facade operation; 0 is success. Codes named after a service status
// are that status passed on (see ToError in util/thrift_utils.h). 8 and 14 are not used.
enum Error : int32_t {
  kErrorUnknown = -1,          // a service status outside 0 to 8
  kErrorOk = 0,                // also service status 3
  kErrorFailed = 1,            // service status 0, or a call that got no reply
  kErrorInvalidArgument = 2,   // also: no connection carries the session id
  kErrorNotConnected = 3,      // no session, or no layout fetched yet
  kErrorConnectionFailed = 4,  // a connection of Connect cannot be opened
  kErrorLoginRefused = 5,      // service status 6, or a login refused with status 2
  kErrorAlreadyInitialized = 6,
  kErrorStartFailed = 7,    // the service process or its notify channel
  kErrorSystem = 9,         // the library's own path, or the frame channel
  kErrorThreadFailed = 10,  // a thread of the session cannot be created
  kErrorNoLayoutThread = 11,
  kErrorIncompatibleVersion = 12,  // service status 4
  kErrorServiceStatus7 = 13,
  kErrorServiceStatus5 = 15,
  kErrorWrongDeviceMode = 16,
  kErrorCaptureInProgress = 17,
  kErrorServiceStatus8 = 18,
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct Geometry {
  std::vector<Point> points;
  float angle = 0.0f;
  float cx = 0.0f;
  float cy = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  // -1 unknown, 0 point, 1 line, 2 rectangle, 3 circle, 4 ellipse, 5 polygon.
  int32_t type = -1;
};

struct LayoutItem {
  std::string id;
  Geometry geometry;
  std::string device_id;
  std::string device_ip;
  ItemType type = kItemTypeUnknown;
  // True for the items of a Layout and every sub-item; false for an item converted alone.
  bool valid = false;
  int32_t grid_row = -1;
  int32_t grid_col = -1;
  std::vector<LayoutItem> sub_items;
};

struct Layout {
  LayoutKind kind = kLayoutKindNone;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<LayoutItem> items;
};

// A layout request: desk modes use the first four fields, folder mode the rest. The
// defaults are the facade's remembered request before the first GetLayout.
struct LayoutParam {
  int32_t bgd_color = 0;
  int32_t row_space = 0;
  int32_t col_space = 0;
  std::vector<int32_t> seat_table_size;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bgd_gain = 75;
  int32_t blur_ratio = 50;
  int32_t enable_antialiasing = 0;  // non-zero means on
  bool enable_pure_bgd_color = true;
};

// One camera device as the notify channel reports it.
struct Device {
  std::string ip;
  int32_t col = -1;
  int32_t row = -1;
  std::string id;
  int32_t type = -1;
  std::string serial;
};

struct DeviceState {
  bool connected = false;
  bool wifi_is_valid = false;
  bool doc_cam_is_valid = false;
  bool vf_cam_is_valid = false;
};

// What a login reports.
struct ServerInfo {
  bool gesture_enabled = false;
  DeviceMode device_mode = kDeviceModeUnknown;
};

// The client's own version, sent at login.
struct ClientVersion {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t revision = 0;
};

struct QRCode {
  std::string text;
  std::vector<Point> polygon;
  std::vector<Point> find_pattern;
  double angle = 0.0;
};

// One result row of ReadViewFindQRCode.
struct ItemQRCode {
  LayoutItem item;
  QRCode qrcode;
  Rect bounding_rect_in_item;
};

struct ViewFindQRCodeResult {
  std::string capture_id;
  std::string task_id;
  std::vector<ItemQRCode> item_qrcodes;
};

// A number card found by view-finding.
struct NumCard {
  int32_t type = -1;  // -1 unknown, 0 version 1
  std::string id;
  Geometry geometry;
  std::string number_text;
};

// One answer region for marking.
struct MarkDocumentParameter {
  int16_t answer_no = 0;
  std::string standard_answer;
  std::vector<Point> answer_polygon;
  int32_t answer_type = -1;  // the service's answer type numbers -1 to 9
};

struct MarkDocumentParameters {
  std::vector<MarkDocumentParameter> parameters;
  int32_t type = -1;  // the service's mark type numbers -1 to 3; -1 means none are set
  int16_t document_image_width = 0;
  int16_t document_image_height = 0;
};

// Live view settings of one item.
struct ItemLiveConfig {
  int32_t types = 0;  // which settings apply: 1 zoom rate, 2 auto focus
  double zoom_rate = 0.0;
};

// A command for the device: type 1 key, 2 trigger a capture for model training; any other
// number is sent as 0.
struct Command {
  int32_t type = 0;
  std::string data;
};

// One desk to capture. The client carries `context` along and never reads it.
struct CaptureDocumentTask {
  std::string item_id;
  std::string task_id;
  bool split_document = false;
  std::shared_ptr<void> context;
};

struct CaptureDocumentsResult {
  Error error = kErrorOk;
  std::string capture_id;  // the capture id used, possibly newly made
};

// One item's capture progress.
struct CaptureStatusData {
  std::string item_id;
  CaptureStatus status = kCaptureStatusUnknown;
  int32_t queue_index = 0;  // position in the service's queue; 0 when the client made the entry
  std::string task_id;
  std::string capture_id;
};

// One captured page. Of each QR code only `text` and `polygon` are filled.
struct SDocumentPage {
  std::string image_data;  // the encoded image bytes
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixel_format = 0;
  std::string page_id;
  std::vector<QRCode> qrcodes;
};

// One captured document. An empty capture id from the service is replaced by the client's
// current one.
struct SDocumentInfo {
  std::string item_id;
  std::string task_id;
  std::string capture_id;
  std::vector<SDocumentPage> pages;
  std::vector<QRCode> outside_qrcodes;
};

// One video frame in pool memory, defined by the frame channel.
struct IpcFrame;

// The ten entries through which every event leaves the client, in this order. Any entry
// may be null and is then not called (a null can_enter_eco_mode counts as a refusal).
// Each argument lives only until the entry returns. Entries run on the client's worker
// threads, without any lock of the client held, and must not call Disconnect, Uninitialize
// or DestroyInstance. Install the table only while no worker of the client runs.
struct NotifyCallbacks {
  void (*on_documents)(const std::vector<SDocumentInfo>* documents) = nullptr;
  void (*on_capture_status)(const std::vector<CaptureStatusData>* statuses) = nullptr;
  void (*on_command_key)(const ECommandKey* key) = nullptr;
  void (*reserved)() = nullptr;
  void (*on_layout_changed)(const Layout* layout) = nullptr;
  void (*on_devices)(const std::vector<Device>* devices) = nullptr;
  void (*on_device_state)(const Device* device, const DeviceState* state) = nullptr;
  void (*on_video_frame)(const IpcFrame* frame) = nullptr;
  void (*on_eco_mode_changed)(const bool* entered) = nullptr;
  bool (*can_enter_eco_mode)() = nullptr;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_PILOT_TYPES_H_
