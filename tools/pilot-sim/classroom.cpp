/*
 * Keeps the changeable state of a simulated classroom and answers layout, live and settings
 * requests from it. The desks are computed from the scenario; the item setters then alter that
 * list in place, and the layout methods turn it into wire items in list order. Methods that touch
 * changeable state hold mutex_, and the helpers ending in Locked rely on their caller holding it.
 * Zoom rates and live entries are kept by item id apart from the desks, so they outlast changes to
 * the list.
 */
#include "classroom.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace pilot_sim {
namespace {

namespace wire = pilot_types_v2;

// Desk size in layout pixels when neither the request nor the settings give one.
constexpr int kDefaultSeatWidth = 160;
constexpr int kDefaultSeatHeight = 120;
// Used when a folder request lacks a positive width or height, and as the fusion size reported
// until a request sets another.
constexpr int kDefaultFolderWidth = 1920;
constexpr int kDefaultFolderHeight = 1080;
// Upper limit, in layout pixels, for the row and column gaps that a request may ask for.
constexpr int kMaxSpace = 1000;
// Reported for an item whose rate was never set, and as the initial folder zoom rate.
constexpr double kDefaultZoomRate = 1.0;

// Pads to at least two digits but does not cut longer numbers: 7 gives "desk-07", 120 gives
// "desk-120".
std::string TwoDigits(const char* prefix, int number) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s%02d", prefix, number);
  return text;
}

std::string DeviceData(const std::string& ip, const std::string& device_id) {
  Json::Value root(Json::objectValue);
  root["device"]["ip"] = ip;
  root["device"]["id"] = device_id;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

// The casts drop the fraction towards zero, so 57.6 becomes 57.
wire::Point MakePoint(double x, double y) {
  wire::Point point;
  point.x = static_cast<int32_t>(x);
  point.y = static_cast<int32_t>(y);
  return point;
}

wire::Geometry RectGeometry(double left, double top, double width, double height) {
  wire::Geometry geometry;
  geometry.type = wire::GeometryType::GEOMETRY_TYPE_RECT;
  // The corners run from the top left over the top right and bottom right to the bottom left. Left
  // 10, top 20, width 160 and height 120 give (10,20), (170,20), (170,140), (10,140) and the
  // centre (90,80).
  geometry.points = {MakePoint(left, top), MakePoint(left + width, top),
                     MakePoint(left + width, top + height), MakePoint(left, top + height)};
  geometry.angle = 0.0;
  geometry.cx = left + width / 2;
  geometry.cy = top + height / 2;
  geometry.width = width;
  geometry.height = height;
  return geometry;
}

int Clamp(int value, int low, int high) {
  return std::max(low, std::min(value, high));
}

// Compares ranges directly instead of using isalnum, so neither the locale nor a negative char
// affects the answer.
bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a character of two UTF-8 bytes becomes two escapes. A slash becomes %2F,
// which keeps an item id within one path segment.
std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (char c : text) {
    if (IsUnreserved(c)) {
      result += c;
    } else {
      // A plain char may be negative, and its shifted value would then index before kHex. As an
      // unsigned byte, 0xE9 gives 14 and 9, hence "%E9".
      const auto byte = static_cast<unsigned char>(c);
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0F];
    }
  }
  return result;
}

}  // namespace

Classroom::Classroom(const Scenario& scenario)
    : scenario_(scenario), device_mode_(scenario.device_mode) {
  desks_ = ScenarioDesks();
  layout_config_.result.error = 1;
  layout_config_.folder_zoom_rate = kDefaultZoomRate;
  layout_config_.enabled_folder_fusion_pure_bgd_color = false;
  layout_config_.folder_fusion_bgd_color = 0;
  layout_config_.folder_fusion_size.width = kDefaultFolderWidth;
  layout_config_.folder_fusion_size.height = kDefaultFolderHeight;
}

void Classroom::SetLivePort(int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  // URLs are put together when they are asked for, so a new port shows only in those handed out
  // afterwards.
  live_port_ = port;
}

int Classroom::device_mode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_mode_;
}

bool Classroom::SetDeviceMode(int mode) {
  // A mode outside 0 to 2 is refused and the current one stays.
  if (mode < 0 || mode > 2)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  device_mode_ = mode;
  return true;
}

bool Classroom::gesture_enabled() const {
  // This is the scenario's setting, which no method here changes, so no lock is taken.
  return scenario_.gesture_enabled;
}

wire::LayoutResult Classroom::DeskLayout(const wire::GetDeskLayoutRequest& request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int seat_width = kDefaultSeatWidth;
  int seat_height = kDefaultSeatHeight;
  // The request's table wins as soon as it has two entries, even if they are not positive; a table
  // of {0, 0} therefore leads to the default desk size and not to the stored table. The reference
  // may point into layout_config_, which the lock keeps steady.
  const std::vector<int32_t>& table = request.seat_table_size.size() >= 2
                                          ? request.seat_table_size
                                          : layout_config_.seat_table_size;
  if (table.size() >= 2 && table[0] > 0 && table[1] > 0) {
    seat_width = std::min(table[0], kMaxLayoutSide);
    seat_height = std::min(table[1], kMaxLayoutSide);
  }
  const int row_space = Clamp(request.row_space, 0, kMaxSpace);
  const int col_space = Clamp(request.col_space, 0, kMaxSpace);

  wire::LayoutResult result;
  result.result.error = 1;
  for (const Desk& desk : desks_) {
    // Each desk is preceded by one gap. With a gap of 10 and desks 160 wide, column 2 starts at 10
    // + 2 * 170 = 350.
    const double left = col_space + desk.column * static_cast<double>(seat_width + col_space);
    const double top = row_space + desk.row * static_cast<double>(seat_height + row_space);
    result.items.push_back(
        MakeItemLocked(desk, wire::ItemType::ITEM_TYPE_DESK, left, top, seat_width, seat_height));
  }
  // Adds the closing gap: three columns from the example above give 10 + 3 * 170 = 520. The
  // scenario's columns and rows count here, not the desks in the list, so the size stays the same
  // when items are cleared.
  result.width = col_space + scenario_.columns * (seat_width + col_space);
  result.height = row_space + scenario_.rows * (seat_height + row_space);
  // Replaces only the reported total size; the items keep the positions computed above.
  ApplySizeLocked(&result);
  return result;
}

wire::LayoutResult Classroom::FolderLayout(const wire::GetFolderLayoutRequest& request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int width = kDefaultFolderWidth;
  int height = kDefaultFolderHeight;
  // Both sides must be positive, otherwise the whole default size is used rather than a mix of the
  // two.
  if (request.size.width > 0 && request.size.height > 0) {
    width = std::min(request.size.width, kMaxLayoutSide);
    height = std::min(request.size.height, kMaxLayoutSide);
  }
  // Divided as double so that rounding does not add up across the cells. 1920 over 4 columns gives
  // 480; the folder in column 1 then starts at 1.05 * 480 = 504 and is 432 wide, with 24 free on
  // either side.
  const double cell_width = static_cast<double>(width) / scenario_.columns;
  const double cell_height = static_cast<double>(height) / scenario_.rows;

  wire::LayoutResult result;
  result.result.error = 1;
  for (const Desk& desk : desks_) {
    // A folder fills most of its cell, leaving a margin of a twentieth on each side.
    result.items.push_back(
        MakeItemLocked(desk, wire::ItemType::ITEM_TYPE_FOLDER, (desk.column + 0.05) * cell_width,
                       (desk.row + 0.05) * cell_height, cell_width * 0.9, cell_height * 0.9));
  }
  result.width = width;
  result.height = height;
  ApplySizeLocked(&result);
  return result;
}

bool Classroom::HasItem(const std::string& item_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindDeskLocked(item_id) != nullptr;
}

bool Classroom::SeatOf(const std::string& item_id, int* seat) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The seat travels with the desk, so it survives a new item id or a swap. For an unknown id
  // `seat` is left as it was.
  const Desk* desk = FindDeskLocked(item_id);
  if (!desk)
    return false;
  *seat = desk->seat;
  return true;
}

size_t Classroom::ItemCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts the list as it stands now, which is 0 after ClearItems(), whatever the scenario's
  // number of seats.
  return desks_.size();
}

bool Classroom::SetLayoutSize(int width, int height, std::string* error) {
  // Zero is a valid size to report, since "no override" is marked by -1.
  if (width < 0 || height < 0 || width > kMaxLayoutSide || height > kMaxLayoutSide) {
    *error = "the size must be 0 to " + std::to_string(kMaxLayoutSide) + " each way";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  size_width_ = width;
  size_height_ = height;
  return true;
}

void Classroom::ClearLayoutSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_width_ = -1;
  size_height_ = -1;
}

bool Classroom::SetItemId(size_t index, const std::string& item_id, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= desks_.size()) {
    *error = "no item at index " + std::to_string(index);
    return false;
  }
  if (item_id.empty()) {
    *error = "an item id must not be empty";
    return false;
  }
  // Duplicates are accepted, and lookups then find the first desk with that id. A zoom rate or
  // live URL stored under the old id is not carried over.
  desks_[index].item_id = item_id;
  return true;
}

// Swaps whole desks, their row, column and seat included. The order of the items in a reply
// changes, while each desk keeps its place in the room.
bool Classroom::SwapItems(size_t first, size_t second, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // If either index is out of range the larger one is, so that is the one to name.
  if (first >= desks_.size() || second >= desks_.size()) {
    *error = "no item at index " + std::to_string(std::max(first, second));
    return false;
  }
  std::swap(desks_[first], desks_[second]);
  return true;
}

bool Classroom::SetSubItems(size_t index, int count, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= desks_.size()) {
    *error = "no item at index " + std::to_string(index);
    return false;
  }
  if (count < 0 || count > kMaxSubItems) {
    *error = "the sub-item count must be 0 to " + std::to_string(kMaxSubItems);
    return false;
  }
  // Only the count is stored; the documents themselves are made anew for each layout.
  desks_[index].sub_items = count;
  return true;
}

bool Classroom::SetItemData(size_t index, const std::string& data, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= desks_.size()) {
    *error = "no item at index " + std::to_string(index);
    return false;
  }
  // Taken as it comes, without a check that it is JSON.
  desks_[index].data = data;
  return true;
}

bool Classroom::SetItemDevice(size_t index, const std::string& device_id, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= desks_.size()) {
    *error = "no item at index " + std::to_string(index);
    return false;
  }
  desks_[index].device_id = device_id;
  // The data repeats the device id, so it is rebuilt to keep the two in step. This replaces any
  // text given to SetItemData() before.
  desks_[index].data = DeviceData(desks_[index].ip, device_id);
  return true;
}

void Classroom::ClearItems() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Layouts then carry no items and lookups by id fail until ResetItems(). Live URLs and zoom
  // rates stay stored.
  desks_.clear();
}

void Classroom::ResetItems() {
  // Reads only the scenario, so the list can be built before the lock is taken.
  std::vector<Desk> desks = ScenarioDesks();
  std::lock_guard<std::mutex> lock(mutex_);
  desks_ = std::move(desks);
  // The size override goes too, but queued commands, zoom rates and live URLs remain.
  size_width_ = -1;
  size_height_ = -1;
}

bool Classroom::QueueCommand(const wire::Command& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A full queue refuses the new command and keeps the older ones.
  if (commands_.size() >= kMaxQueuedCommands)
    return false;
  commands_.push_back(command);
  return true;
}

wire::Command Classroom::TakeCommand() {
  std::lock_guard<std::mutex> lock(mutex_);
  wire::Command command;
  // Stays the answer when nothing is queued. Otherwise the oldest command replaces it and leaves
  // the queue, so each is handed out once.
  command.type = wire::CommandType::COMMAND_TYPE_UNKOWN;
  if (!commands_.empty()) {
    command = std::move(commands_.front());
    commands_.pop_front();
  }
  return command;
}

bool Classroom::StartItemLive(const std::string& item_id, std::string* url) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A URL set by hand comes first and needs no desk, so even an unknown item id can be started
  // with it.
  const auto set = item_live_urls_.find(item_id);
  if (set != item_live_urls_.end()) {
    item_lives_.insert(item_id);
    *url = set->second;
    return true;
  }
  // An unknown item leaves an empty URL behind rather than the caller's old text.
  url->clear();
  if (!FindDeskLocked(item_id))
    return false;
  item_lives_.insert(item_id);
  *url = LiveUrlLocked("item/" + PercentEncode(item_id));
  return true;
}

void Classroom::SetItemLiveUrl(const std::string& item_id, const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier URL for the id. The id is not checked against the desks, and the URL is
  // returned as it stands, without encoding.
  item_live_urls_[item_id] = url;
}

void Classroom::ClearItemLiveUrl(const std::string& item_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  item_live_urls_.erase(item_id);
}

void Classroom::ClearItemLiveUrls() {
  std::lock_guard<std::mutex> lock(mutex_);
  item_live_urls_.clear();
}

bool Classroom::StopItemLive(const std::string& item_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erased before the desk is looked up, so a live started through a set URL for an unknown id
  // ends as well. The result tells whether the desk exists, not whether a live was running.
  item_lives_.erase(item_id);
  return FindDeskLocked(item_id) != nullptr;
}

std::string Classroom::StartPatrolLive() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Starting again while the patrol runs changes nothing and returns the same URL as long as the
  // port is the same.
  patrol_live_ = true;
  return LiveUrlLocked("patrol");
}

void Classroom::StopPatrolLive() {
  std::lock_guard<std::mutex> lock(mutex_);
  patrol_live_ = false;
}

bool Classroom::SetItemZoomRate(const std::string& item_id, double zoom_rate) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!FindDeskLocked(item_id))
    return false;
  // The rate is stored without a range check, and only for an id that a desk has at this moment.
  zoom_rates_[item_id] = zoom_rate;
  return true;
}

bool Classroom::ItemZoomRate(const std::string& item_id, double* zoom_rate) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!FindDeskLocked(item_id))
    return false;
  // A missing entry means that the rate was never set, which is no error: the default is returned
  // with true.
  auto found = zoom_rates_.find(item_id);
  *zoom_rate = found == zoom_rates_.end() ? kDefaultZoomRate : found->second;
  return true;
}

bool Classroom::ApplyLayoutConfig(const wire::SetLayoutConfigRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The type selects what is copied; other fields filled in by the request are ignored.
  switch (request.type) {
    case wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_SEAT_TABLE_SIZE:
      // DeskLayout() falls back to this table when a request brings fewer than two entries.
      layout_config_.seat_table_size = request.seat_table_size;
      return true;
    case wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_OBJECT_ZOOM_RATE:
      layout_config_.folder_zoom_rate = request.folder_zoom_rate;
      return true;
    case wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_BGD_COLOR:
      layout_config_.enabled_folder_fusion_pure_bgd_color =
          request.enable_folder_fusion_pure_bgd_color;
      layout_config_.folder_fusion_bgd_color = request.folder_fusion_bgd_color;
      return true;
    case wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_SIZE:
      layout_config_.folder_fusion_size = request.folder_fusion_size;
      return true;
    case wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_MINIMUM_OBJECT_SIZE:
      // Kept outside layout_config_, so LayoutConfig() does not report it.
      minimum_object_size_ = request.minimum_object_size;
      return true;
    default:
      // An unknown type leaves every setting as it was.
      return false;
  }
}

wire::LayoutConfigResult Classroom::LayoutConfig() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return layout_config_;
}

std::vector<DeskDevice> Classroom::ScenarioDevices() const {
  std::vector<DeskDevice> devices;
  // Built afresh from the scenario, so renamed, swapped or cleared items do not show here, and no
  // lock is needed.
  for (const Desk& desk : ScenarioDesks()) {
    DeskDevice device;
    device.id = desk.device_id;
    device.ip = desk.ip;
    device.row = desk.row;
    device.column = desk.column;
    devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<Classroom::Desk> Classroom::ScenarioDesks() const {
  std::vector<Desk> desks;
  for (int seat = 0; seat < scenario_.seats; ++seat) {
    Desk desk;
    desk.seat = seat;
    // Seats fill row by row and need at least one column. With 5 columns, seat 7 lands in row 1,
    // column 2 and is named "desk-08" and "device-08": seats count from 0, names from 1.
    desk.row = seat / scenario_.columns;
    desk.column = seat % scenario_.columns;
    desk.item_id = TwoDigits("desk-", seat + 1);
    desk.device_id = TwoDigits("device-", seat + 1);
    desk.ip = "127.0.0." + std::to_string(seat + 2);
    desk.data = DeviceData(desk.ip, desk.device_id);
    desks.push_back(std::move(desk));
  }
  return desks;
}

// The pointer leads into desks_, so it is good only while the caller holds the lock and leaves the
// list alone.
const Classroom::Desk* Classroom::FindDeskLocked(const std::string& item_id) const {
  for (const Desk& desk : desks_) {
    if (desk.item_id == item_id)
      return &desk;
  }
  return nullptr;
}

wire::Item Classroom::MakeItemLocked(const Desk& desk,
                                     wire::ItemType::type type,
                                     double left,
                                     double top,
                                     double width,
                                     double height) const {
  wire::Item item;
  item.type = type;
  item.id = desk.item_id;
  item.data = desk.data;
  item.geometry = RectGeometry(left, top, width, height);
  item.device_id = desk.device_id;
  item.grid.row = desk.row;
  item.grid.col = desk.column;
  // Measured in grid cells rather than pixels: a 1 by 1 square with the column as x and the row as
  // y.
  item.grid_geometry = RectGeometry(desk.column, desk.row, 1, 1);
  // Documents lie side by side in the lower half of their desk.
  for (int index = 0; index < desk.sub_items; ++index) {
    // Not reached with a count of 0, so the division is sound. Two documents on a desk of 160 by
    // 120 are 80 wide and 60 high; the second starts 80 to the right, and both start 60 down.
    const double doc_width = width / desk.sub_items;
    wire::Item document;
    document.type = wire::ItemType::ITEM_TYPE_DOCUMENT;
    // Derived from the current item id, for example "desk-01-doc-1". Lookups search desks only and
    // do not find a document by this id.
    document.id = desk.item_id + "-doc-" + std::to_string(index + 1);
    document.geometry =
        RectGeometry(left + index * doc_width, top + height / 2, doc_width, height / 2);
    document.device_id = desk.device_id;
    document.grid = item.grid;
    document.grid_geometry = item.grid_geometry;
    item.items_on_item.push_back(std::move(document));
  }
  return item;
}

void Classroom::ApplySizeLocked(wire::LayoutResult* result) const {
  // Width and height are set and cleared together, so testing one is enough. An override of 0
  // still applies.
  if (size_width_ >= 0) {
    result->width = size_width_;
    result->height = size_height_;
  }
}

std::string Classroom::LiveUrlLocked(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(live_port_) + "/" + path;
}

}  // namespace pilot_sim
