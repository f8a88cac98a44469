#include "view/base/item_layout_manager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <future>
#include <utility>

#include "app_base/ZAppInterface.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/meta_types.h"
#include "view/base/item_geometry.h"
#include "view/base/layout_thread.h"
#include "view/base/model_meta_types.h"
#include "view/base/ui_config.h"

namespace vell {
namespace {

constexpr int32_t kBackgroundGain = 75;
constexpr int32_t kBlurRatio = 50;
const QSize kNoGrid(INT_MAX, INT_MAX);

// The service's numbers are peer input: sums and spans are taken in 64 bits and clamped, so no
// value it sends overflows an int.
int32_t ClampToInt(int64_t value) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(value, 0), INT_MAX));
}

// A geometry size truncated toward zero; a value that is not finite, negative or beyond an int
// counts as 0.
int32_t TruncateSize(float size) {
  const double value = size;
  if (!(value >= 0.0) || value >= 2147483648.0)
    return 0;
  return static_cast<int32_t>(value);
}

// Width and height of the inclusive integer bounds of an outline; (0, 0) without points.
std::pair<int32_t, int32_t> OutlineSpans(const std::vector<pilot::Point>& points) {
  if (points.empty())
    return {0, 0};
  int64_t left = points.front().x;
  int64_t right = left;
  int64_t top = points.front().y;
  int64_t bottom = top;
  for (const pilot::Point& point : points) {
    left = std::min<int64_t>(left, point.x);
    right = std::max<int64_t>(right, point.x);
    top = std::min<int64_t>(top, point.y);
    bottom = std::max<int64_t>(bottom, point.y);
  }
  return {ClampToInt(right - left + 1), ClampToInt(bottom - top + 1)};
}

std::mutex& GeometryFunctionsMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

ItemPolygonFunction& PolygonFunction() {
  static ItemPolygonFunction* const function = new ItemPolygonFunction();
  return *function;
}

ItemRectFunction& RectFunction() {
  static ItemRectFunction* const function = new ItemRectFunction();
  return *function;
}

bool IsMode(int32_t mode, pilot::DeviceMode wanted) {
  if (mode == pilot::kDeviceModeUnknown)
    mode = UIConfig::Instance()->GetDeviceMode();
  return mode == wanted;
}

}  // namespace

ItemLayoutManager* ItemLayoutManager::Instance() {
  return LazyInstance<ItemLayoutManager>::Get([] { return new ItemLayoutManager(); });
}

ItemLayoutManager* ItemLayoutManager::InstanceIfExists() {
  return LazyInstance<ItemLayoutManager>::GetIfExists();
}

ItemLayoutManager::ItemLayoutManager() : grid_size_(kNoGrid) {
  RegisterMetaTypes();
  RegisterModelMetaTypes();
  // The facade's handlers below run on this object's thread, which must be the application's.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "ItemLayoutManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
  CHECK(facade != nullptr) << "the seat layout needs the app-base facade";
  if (!facade)
    return;
  // Both are emitted on other threads; the requests are made from this object's thread.
  connect(facade, &vell_app::ZAppInterface::Connected, this,
          [this](pilot::Error /*error*/) { RequestLayout(); });
  connect(facade, &vell_app::ZAppInterface::sigLayoutChanged, this, [this] { RequestLayout(); });
}

ItemLayoutManager::~ItemLayoutManager() {
  // A request still running must not outlive the object it works on.
  StopLayoutThread();
}

void ItemLayoutManager::StartLayoutThread() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (layout_thread_)
    return;
  layout_thread_ = new LayoutThread();
  // Moved before it starts, so that what the move sets up is in place before the thread runs.
  layout_thread_->moveToThread(layout_thread_);
  // Returns once the thread's event loop can take events (QThread makes its event dispatcher
  // before it emits started), so the first request never meets a half-made loop. The wait is
  // also what the thread sanitizer, which does not see Qt's own locks, needs to see.
  std::promise<void> running;
  const QMetaObject::Connection started = connect(
      layout_thread_, &QThread::started, layout_thread_, [&running] { running.set_value(); },
      Qt::DirectConnection);
  layout_thread_->start(QThread::InheritPriority);
  // A thread that could not be made never emits started; requests then log that it is null.
  if (layout_thread_->isRunning())
    running.get_future().wait();
  disconnect(started);
}

void ItemLayoutManager::StopLayoutThread() {
  LayoutThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    std::swap(thread, layout_thread_);
  }
  if (!thread)
    return;
  thread->quit();
  thread->wait();
  delete thread;
}

void ItemLayoutManager::RequestLayout() {
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (layout_thread_ && layout_thread_->isRunning()) {
      QCoreApplication::postEvent(layout_thread_, LayoutThread::MakeRequestEvent(),
                                  Qt::NormalEventPriority);
      return;
    }
  }
  LOG(ERROR) << "layout_thread_ is null";
}

void ItemLayoutManager::Reset() {
  {
    std::lock_guard<std::mutex> lock(layout_mutex_);
    layout_ = pilot::Layout();
    grid_size_ = kNoGrid;
  }
  {
    std::lock_guard<std::mutex> lock(items_mutex_);
    items_.clear();
    max_item_width_ = 0;
    max_item_height_ = 0;
  }
  layouted_.store(false);
}

QSize ItemLayoutManager::GetLayoutSize() {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  return QSize(layout_.width, layout_.height);
}

QSize ItemLayoutManager::GetGridSize() {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  return grid_size_;
}

QSize ItemLayoutManager::GetMaxItemSize() {
  std::lock_guard<std::mutex> lock(items_mutex_);
  return QSize(max_item_width_, max_item_height_);
}

Item ItemLayoutManager::GetItem(const std::string& item_id) {
  std::lock_guard<std::mutex> lock(items_mutex_);
  for (const Item& item : items_) {
    if (item.id == item_id)
      return item;
  }
  return Item::Empty();
}

Item ItemLayoutManager::GetItemByGrid(int row, int col) {
  std::lock_guard<std::mutex> lock(items_mutex_);
  for (const Item& item : items_) {
    if (item.grid_row == row && item.grid_col == col)
      return item;
  }
  return Item::Empty();
}

std::vector<Item> ItemLayoutManager::GetItems() {
  std::lock_guard<std::mutex> lock(items_mutex_);
  return items_;
}

pilot::LayoutParam ItemLayoutManager::MakeLayoutParam() {
  UIConfig* settings = UIConfig::Instance();
  pilot::LayoutParam param;
  param.bgd_color = static_cast<int32_t>(settings->GetBackgroundColorRef());
  param.row_space = settings->GetRowSpacing();
  param.col_space = settings->GetColumnSpacing();
  const QSize size = settings->GetSize();
  param.width = size.width();
  param.height = size.height();
  param.bgd_gain = kBackgroundGain;
  param.blur_ratio = kBlurRatio;
  param.enable_antialiasing = 0;
  param.enable_pure_bgd_color = true;
  return param;
}

void ItemLayoutManager::DoRequestLayout() {
  const pilot::LayoutParam param = MakeLayoutParam();
  // Gone once the view controller's shut-down destroyed it; a caller that still holds the
  // retired facade gets failures, so asking for it anew is enough.
  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
  if (!facade)
    return;
  pilot::Layout layout;
  if (facade->GetLayout(param, &layout) != pilot::kErrorOk)
    return;
  ApplyLayout(layout);

  QList<Item> items;
  items.reserve(static_cast<qsizetype>(layout.items.size()));
  for (const pilot::LayoutItem& layout_item : layout.items) {
    Item item;
    item.id = layout_item.id;
    item.device_id = layout_item.device_id;
    item.list_col = layout_item.grid_col;
    item.list_row = layout_item.grid_row;
    items.append(std::move(item));
  }
  emit LayoutChanged();
  emit Layouted(param, layout, items);
  layouted_.store(true);
}

void ItemLayoutManager::ApplyLayout(const pilot::Layout& layout) {
  {
    std::lock_guard<std::mutex> lock(layout_mutex_);
    layout_ = layout;
  }
  int64_t columns = 0;
  int64_t rows = 0;
  {
    std::lock_guard<std::mutex> lock(items_mutex_);
    int32_t max_width = 0;
    int32_t max_height = 0;
    for (const pilot::LayoutItem& layout_item : layout.items) {
      max_width = std::max(max_width, TruncateSize(layout_item.geometry.width));
      max_height = std::max(max_height, TruncateSize(layout_item.geometry.height));
      columns = std::max<int64_t>(columns, int64_t{layout_item.grid_col} + 1);
      rows = std::max<int64_t>(rows, int64_t{layout_item.grid_row} + 1);
    }
    for (size_t i = 0; i < layout.items.size(); ++i) {
      const pilot::LayoutItem& layout_item = layout.items[i];
      const std::pair<int32_t, int32_t> spans = OutlineSpans(layout_item.geometry.points);
      max_width = std::max(max_width, spans.first);
      max_height = std::max(max_height, spans.second);

      auto seat = std::find_if(items_.begin(), items_.end(),
                               [&](const Item& item) { return item.id == layout_item.id; });
      if (seat == items_.end())
        seat = items_.insert(items_.end(), Item());
      seat->id = layout_item.id;
      seat->points = layout_item.geometry.points;
      seat->angle = layout_item.geometry.angle;
      seat->cx = layout_item.geometry.cx;
      seat->cy = layout_item.geometry.cy;
      seat->width = layout_item.geometry.width;
      seat->height = layout_item.geometry.height;
      seat->geometry_type = layout_item.geometry.type;
      seat->device_id = layout_item.device_id;
      seat->device_ip = layout_item.device_ip;
      seat->type = layout_item.type;
      seat->grid_row = layout_item.grid_row;
      seat->grid_col = layout_item.grid_col;
      seat->sub_items = layout_item.sub_items;
      seat->present = true;
      seat->order = static_cast<int32_t>(std::min<size_t>(i, INT_MAX));
    }
    for (Item& item : items_) {
      const bool in_layout = std::any_of(
          layout.items.begin(), layout.items.end(),
          [&](const pilot::LayoutItem& layout_item) { return layout_item.id == item.id; });
      if (!in_layout)
        item.present = false;
    }
    // At an equal order (an absent seat and the present one that took its place) the present
    // seat comes first; otherwise the earlier list order stays.
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
      if (a.order != b.order)
        return a.order < b.order;
      return a.present && !b.present;
    });
    max_item_width_ = max_width;
    max_item_height_ = max_height;
  }
  std::lock_guard<std::mutex> lock(layout_mutex_);
  grid_size_ = QSize(ClampToInt(columns), ClampToInt(rows));
}

bool IsDeskMode(int32_t mode) {
  return IsMode(mode, pilot::kDeviceModeDesk);
}

bool IsFolderMode(int32_t mode) {
  return IsMode(mode, pilot::kDeviceModeFolder);
}

bool IsDorvDeskMode(int32_t mode) {
  return IsMode(mode, pilot::kDeviceModeDorvDesk);
}

QPolygonF GetItemPolygon(const std::string& item_id) {
  ItemPolygonFunction function;
  {
    std::lock_guard<std::mutex> lock(GeometryFunctionsMutex());
    function = PolygonFunction();
  }
  return function ? function(item_id) : ItemPolygonById(item_id);
}

QRectF GetItemRect(const std::string& item_id) {
  ItemRectFunction function;
  {
    std::lock_guard<std::mutex> lock(GeometryFunctionsMutex());
    function = RectFunction();
  }
  return function ? function(item_id) : ItemRectById(item_id);
}

void SetItemPolygonFunction(ItemPolygonFunction function) {
  std::lock_guard<std::mutex> lock(GeometryFunctionsMutex());
  PolygonFunction() = std::move(function);
}

void SetItemRectFunction(ItemRectFunction function) {
  std::lock_guard<std::mutex> lock(GeometryFunctionsMutex());
  RectFunction() = std::move(function);
}

}  // namespace vell
