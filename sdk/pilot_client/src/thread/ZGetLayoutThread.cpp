#include "thread/ZGetLayoutThread.h"

#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "client/ZClient.h"
#include "notify_center.h"
#include "state_machine.h"
#include "util/thrift_utils.h"

namespace pilot {

namespace {

// The first item of each id. Built once per comparison, so that a large layout is compared
// in linear time while the layout mutex is held.
using ItemsById = std::unordered_map<std::string, const pilot_types_v2::Item*>;

ItemsById IndexById(const std::vector<pilot_types_v2::Item>& items) {
  ItemsById index;
  index.reserve(items.size());
  for (const pilot_types_v2::Item& item : items)
    index.emplace(item.id, &item);
  return index;
}

const pilot_types_v2::Item* FindById(const ItemsById& index, const std::string& id) {
  const auto found = index.find(id);
  return found == index.end() ? nullptr : found->second;
}

}  // namespace

bool IsGeometryEqual(const pilot_types_v2::Geometry& a, const pilot_types_v2::Geometry& b) {
  if (a.type != b.type || a.points.size() != b.points.size())
    return false;
  for (size_t i = 0; i < a.points.size(); ++i) {
    if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y)
      return false;
  }
  return a.angle == b.angle && a.cx == b.cx && a.cy == b.cy && a.width == b.width &&
         a.height == b.height;
}

bool IsLayoutChanged(const pilot_types_v2::LayoutResult& next,
                     const pilot_types_v2::LayoutResult& held) {
  if (next.width != held.width || next.height != held.height) {
    LOG(INFO) << "detect layout width or height changed new: " << next.width << "x" << next.height
              << ", old: " << held.width << "x" << held.height;
    return true;
  }
  if (next.items.size() != held.items.size())
    return true;
  const ItemsById held_items = IndexById(held.items);
  for (const pilot_types_v2::Item& item : next.items) {
    const pilot_types_v2::Item* old_item = FindById(held_items, item.id);
    if (!old_item) {
      LOG(INFO) << "detect desk id has new items " << item.id;
      return true;
    }
    if (!IsGeometryEqual(item.geometry, old_item->geometry))
      return true;
    if (item.items_on_item.size() != old_item->items_on_item.size())
      return true;
    if (item.items_on_item.empty())
      continue;
    const ItemsById held_sub_items = IndexById(old_item->items_on_item);
    for (const pilot_types_v2::Item& sub_item : item.items_on_item) {
      const pilot_types_v2::Item* old_sub_item = FindById(held_sub_items, sub_item.id);
      if (old_sub_item && !IsGeometryEqual(sub_item.geometry, old_sub_item->geometry))
        return true;
    }
  }
  return false;
}

ZGetLayoutThread::ZGetLayoutThread(const std::string& name,
                                   std::shared_ptr<ZClient> client,
                                   int32_t mode,
                                   int32_t interval)
    : ZThreadBase(kThreadKindLayout, name, std::move(client), mode, interval),
      device_mode_(ToDeviceMode(StateMachine::Instance()->GetLoginDeviceMode())) {}

ZGetLayoutThread::~ZGetLayoutThread() {
  Stop();
}

void ZGetLayoutThread::Stop() {
  ZThreadBase::Stop();
  AcknowledgeModeChange();
}

void ZGetLayoutThread::SetDeskRequest(const pilot_types_v2::GetDeskLayoutRequest& request) {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  desk_request_ = request;
  has_request_ = true;
}

void ZGetLayoutThread::SetFolderRequest(const pilot_types_v2::GetFolderLayoutRequest& request) {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  folder_request_ = request;
  has_request_ = true;
}

bool ZGetLayoutThread::GetLastLayout(pilot_types_v2::LayoutResult* out) {
  if (!out)
    return false;
  std::lock_guard<std::mutex> lock(layout_mutex_);
  if (!has_layout_)
    return false;
  *out = last_layout_;
  return true;
}

void ZGetLayoutThread::ChangeDeviceMode(DeviceMode mode) {
  {
    // A step of the old mode that is still in flight sees the new generation and drops its
    // reply, even when this wait below times out.
    std::lock_guard<std::mutex> lock(layout_mutex_);
    ++mode_generation_;
    device_mode_ = mode;
    has_request_ = false;
    has_layout_ = false;
  }
  {
    std::unique_lock<std::mutex> lock(handshake_mutex_);
    reset_requested_ = true;
    // A stopped thread takes no more steps; Stop wakes this wait. The thread's own mutex is
    // taken inside the handshake mutex here and never the other way round.
    const bool acknowledged =
        handshake_cv_.wait_for(lock, std::chrono::milliseconds(kModeChangeTimeoutMs),
                               [this] { return reset_acknowledged_ || IsStopped(); });
    if (!acknowledged) {
      LOG(WARNING) << "layout poll did not acknowledge the device mode " << mode << " within "
                   << kModeChangeTimeoutMs << " ms";
    }
    reset_requested_ = false;
    reset_acknowledged_ = false;
  }
  has_layout_ = false;
}

void ZGetLayoutThread::AcknowledgeModeChange() {
  std::lock_guard<std::mutex> lock(handshake_mutex_);
  if (reset_requested_ && !reset_acknowledged_) {
    reset_acknowledged_ = true;
    handshake_cv_.notify_one();
  }
}

void ZGetLayoutThread::DoWork() {
  const std::shared_ptr<ZClient>& connection = client();
  // The early returns acknowledge too: a caller of ChangeDeviceMode holds the facade's mutex
  // and must not wait for the connection to come back.
  if (!connection || !connection->IsConnected()) {
    AcknowledgeModeChange();
    return;
  }
  if (connection->eco_enabled()) {
    {
      std::lock_guard<std::mutex> lock(layout_mutex_);
      last_layout_ = pilot_types_v2::LayoutResult();
      eco_emptied_ = true;
    }
    AcknowledgeModeChange();
    return;
  }
  uint64_t generation;
  int32_t mode;
  bool has_request;
  {
    std::lock_guard<std::mutex> lock(layout_mutex_);
    generation = mode_generation_;
    mode = device_mode_;
    has_request = has_request_;
  }
  AcknowledgeModeChange();
  if (!has_request)
    return;
  pilot_types_v2::LayoutResult result;
  if (mode == kDeviceModeDesk || mode == kDeviceModeDorvDesk) {
    pilot_types_v2::GetDeskLayoutRequest request;
    {
      std::lock_guard<std::mutex> lock(layout_mutex_);
      request = desk_request_;
    }
    if (!connection->GetDeskLayout(result, MakeRequest(""), request))
      return;
  } else if (mode == kDeviceModeFolder) {
    pilot_types_v2::GetFolderLayoutRequest request;
    {
      std::lock_guard<std::mutex> lock(layout_mutex_);
      request = folder_request_;
    }
    if (!connection->GetFolderLayout(result, MakeRequest(""), request))
      return;
  }

  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(layout_mutex_);
    // The device mode changed while the reply was on its way: it belongs to the old mode.
    if (generation != mode_generation_)
      return;
    changed = IsLayoutChanged(result, last_layout_);
    if (!first_done_ || eco_emptied_) {
      first_done_ = true;
      eco_emptied_ = false;
      changed = true;
    }
    if (changed)
      last_layout_ = result;
    // The held layout equals the reply either way; without this a first reply of a new mode
    // that equals the old mode's last layout would leave no layout held for good.
    has_layout_ = true;
    SetSignal(true);
  }
  if (!changed)
    return;
  const Layout layout =
      ToLayout(result, mode == kDeviceModeDesk || mode == kDeviceModeDorvDesk ? kLayoutKindDesk
                                                                              : kLayoutKindFolder);
  ZNotifyCenter::Instance()->OnLayoutChanged(&layout);
}

}  // namespace pilot
