// The synthetic classroom the service reports: one desk per seat with its camera device
// (ip 127.0.0.2 upwards, so every address the library may open stays on loopback), the
// device mode, the layout settings, the live views and the device commands waiting for
// GetCommand. Desk and folder layouts are built from the same desk list, so an edit (an id,
// the order, sub-items, the data text, the layout size) shows in both.
//
// Thread-safe: the handlers of every connection and the control commands share one
// instance, which the simulator owns.
#ifndef TOOLS_PILOT_SIM_CLASSROOM_H_
#define TOOLS_PILOT_SIM_CLASSROOM_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pilot_types_v2_types.h"
#include "scenario.h"

namespace pilot_sim {

// The camera device of one desk, as the notify channel reports it.
struct DeskDevice {
  std::string id;
  std::string ip;
  int row = 0;
  int column = 0;
};

class Classroom {
 public:
  // Commands waiting for GetCommand beyond this are refused.
  static constexpr size_t kMaxQueuedCommands = 256;
  // Upper bounds of the run-time edits, to keep replies small.
  static constexpr int kMaxSubItems = 16;
  static constexpr int kMaxLayoutSide = 100000;

  explicit Classroom(const Scenario& scenario);
  Classroom(const Classroom&) = delete;
  Classroom& operator=(const Classroom&) = delete;

  // Where the live streams are served: the URLs handed out point there.
  void SetLivePort(int port);

  int device_mode() const;
  // False for a mode outside 0..2.
  bool SetDeviceMode(int mode);
  bool gesture_enabled() const;

  pilot_types_v2::LayoutResult DeskLayout(
      const pilot_types_v2::GetDeskLayoutRequest& request) const;
  pilot_types_v2::LayoutResult FolderLayout(
      const pilot_types_v2::GetFolderLayoutRequest& request) const;
  bool HasItem(const std::string& item_id) const;
  // The scenario seat (0-based) of the desk that now has `item_id`; false when none has.
  bool SeatOf(const std::string& item_id, int* seat) const;
  size_t ItemCount() const;
  // The devices of the scenario's desks, in seat order; the layout items carry the same
  // ids and ips.
  std::vector<DeskDevice> ScenarioDevices() const;

  // Layout edits; the index is the position in the current order. False, with a reason in
  // `error`, for an index out of range or a value out of bounds.
  bool SetLayoutSize(int width, int height, std::string* error);
  void ClearLayoutSize();
  bool SetItemId(size_t index, const std::string& item_id, std::string* error);
  bool SwapItems(size_t first, size_t second, std::string* error);
  bool SetSubItems(size_t index, int count, std::string* error);
  bool SetItemData(size_t index, const std::string& data, std::string* error);
  // The item at `index` is served by device `device_id` (its wire field and its data).
  bool SetItemDevice(size_t index, const std::string& device_id, std::string* error);
  // Every desk gone (an empty layout), or back to the scenario's desks.
  void ClearItems();
  void ResetItems();

  // Device commands, handed out once each, oldest first.
  bool QueueCommand(const pilot_types_v2::Command& command);
  // The next command, or type 0 with empty data when none waits.
  pilot_types_v2::Command TakeCommand();

  // Live views. StartItemLive gives the stream URL of a desk, or the address set for the item
  // with SetItemLiveUrl (which may be empty, and needs no desk); false when neither exists.
  bool StartItemLive(const std::string& item_id, std::string* url);
  void SetItemLiveUrl(const std::string& item_id, const std::string& url);
  void ClearItemLiveUrl(const std::string& item_id);
  void ClearItemLiveUrls();
  bool StopItemLive(const std::string& item_id);
  std::string StartPatrolLive();
  void StopPatrolLive();
  bool SetItemZoomRate(const std::string& item_id, double zoom_rate);
  bool ItemZoomRate(const std::string& item_id, double* zoom_rate) const;

  // False for a configuration type outside 0..4.
  bool ApplyLayoutConfig(const pilot_types_v2::SetLayoutConfigRequest& request);
  pilot_types_v2::LayoutConfigResult LayoutConfig() const;

 private:
  struct Desk {
    int seat = 0;  // index in the scenario, fixes the device
    int row = 0;
    int column = 0;
    std::string item_id;
    std::string device_id;
    std::string ip;
    std::string data;
    int sub_items = 0;
  };

  std::vector<Desk> ScenarioDesks() const;
  const Desk* FindDeskLocked(const std::string& item_id) const;
  pilot_types_v2::Item MakeItemLocked(const Desk& desk,
                                      pilot_types_v2::ItemType::type type,
                                      double left,
                                      double top,
                                      double width,
                                      double height) const;
  void ApplySizeLocked(pilot_types_v2::LayoutResult* result) const;
  std::string LiveUrlLocked(const std::string& path) const;

  const Scenario scenario_;

  mutable std::mutex mutex_;
  int live_port_ = 0;
  int device_mode_;
  std::vector<Desk> desks_;
  int size_width_ = -1;  // -1: the layout size follows the request
  int size_height_ = -1;
  std::deque<pilot_types_v2::Command> commands_;
  std::set<std::string> item_lives_;
  std::map<std::string, std::string> item_live_urls_;  // set by the control command
  bool patrol_live_ = false;
  std::map<std::string, double> zoom_rates_;
  pilot_types_v2::LayoutConfigResult layout_config_;
  pilot_types_v2::Size minimum_object_size_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CLASSROOM_H_
