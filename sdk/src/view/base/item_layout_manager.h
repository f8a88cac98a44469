// The library's copy of the classroom seat layout: it asks the device service (through the
// app-base facade) for the layout of the current device mode, keeps the service's layout and a
// list of seats, answers lookups by seat id and by grid cell, and announces every applied layout
// with LayoutChanged and Layouted. Also here: the device-mode predicates and the two seat
// geometry queries with their replaceable implementations.
//
//   vell::ItemLayoutManager* layout = vell::ItemLayoutManager::Instance();  // Qt main thread
//   layout->StartLayoutThread();
//   connect(layout, &vell::ItemLayoutManager::LayoutChanged, ...);
//   vell::Item seat = layout->GetItemByGrid(row, col);  // any thread; a copy
//   layout->StopLayoutThread();
//
// A lazy singleton and a QObject of the Qt main thread; the constructor wires the facade's
// Connected and sigLayoutChanged to RequestLayout, so the facade must exist first. Each request
// runs on the owned vell::LayoutThread, which also emits both signals (receivers elsewhere get
// them queued). Lookups, Reset and RequestLayout may be called from any thread; the thread's
// start and stop belong to the Qt main thread.
//
// Locks: the layout lock guards the service's layout and the grid size, the items lock the
// seat list and the largest seat size; no code holds both. A third lock guards only the thread
// pointer and is never held with either. The layouted flag is atomic. A reader may briefly see
// a new seat list with the previous grid size.
#ifndef SDK_SRC_VIEW_BASE_ITEM_LAYOUT_MANAGER_H_
#define SDK_SRC_VIEW_BASE_ITEM_LAYOUT_MANAGER_H_

#include <QList>
#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pilot_types.h"
#include "view/base/item.h"

namespace vell_test {
class ItemLayoutManagerPeer;
}

namespace vell {

template <typename T>
class LazyInstance;
class LayoutThread;

class ItemLayoutManager : public QObject {
  Q_OBJECT

 public:
  static ItemLayoutManager* Instance();
  static ItemLayoutManager* InstanceIfExists();

  ItemLayoutManager(const ItemLayoutManager&) = delete;
  ItemLayoutManager& operator=(const ItemLayoutManager&) = delete;

  // Creates and starts the layout thread and returns once its event loop takes events;
  // nothing when one exists already.
  void StartLayoutThread();
  // Ends the layout thread (the request it runs finishes first), deletes it and forgets it.
  // Nothing without a thread.
  void StopLayoutThread();

  // Posts one layout request to the layout thread. Without a running thread: an ERROR line
  // and no request. Requests are not merged: each one asks the service once.
  void RequestLayout();

  // Forgets the layout and every seat; the layouted flag drops to false.
  void Reset();

  // Width and height of the service's layout; (0, 0) before the first one.
  QSize GetLayoutSize();
  // (columns, rows) of the seat grid; (INT_MAX, INT_MAX) until a layout was applied.
  QSize GetGridSize();
  // The largest seat width and height of the last layout.
  QSize GetMaxItemSize();
  // The first seat with this id (byte for byte), or the empty item.
  Item GetItem(const std::string& item_id);
  // The first seat in list order in this cell, present or not, or the empty item.
  Item GetItemByGrid(int row, int col);
  // Every seat in list order (by its order in the last layout), absent seats included.
  std::vector<Item> GetItems();
  bool IsLayouted() const { return layouted_.load(); }

 signals:
  // Both are emitted on the layout thread after each successful request, in this order, and
  // before IsLayouted() turns true.
  void LayoutChanged();
  // `items` has one entry per service item in the service's order, carrying only the id, the
  // device id and the cell in `list_col` and `list_row`.
  void Layouted(pilot::LayoutParam layout_param, pilot::Layout layout, QList<Item> items);

 private:
  friend class LazyInstance<ItemLayoutManager>;
  friend class LayoutThread;
  friend class vell_test::ItemLayoutManagerPeer;

  ItemLayoutManager();
  ~ItemLayoutManager() override;

  // The request as the UI settings describe it.
  static pilot::LayoutParam MakeLayoutParam();

  // One request, on the layout thread: asks the facade for the layout and, on success,
  // applies it and emits both signals; on any failure nothing changes.
  void DoRequestLayout();
  // Stores `layout` and updates the seat list, the largest seat size and the grid size.
  void ApplyLayout(const pilot::Layout& layout);

  std::mutex thread_mutex_;
  LayoutThread* layout_thread_ = nullptr;  // owned; guarded by thread_mutex_

  std::mutex layout_mutex_;  // the layout lock
  pilot::Layout layout_;
  QSize grid_size_;

  std::mutex items_mutex_;  // the items lock
  std::vector<Item> items_;
  int32_t max_item_width_ = 0;
  int32_t max_item_height_ = 0;

  std::atomic<bool> layouted_{false};
};

// Device-mode predicates: `mode` is a pilot::DeviceMode number; -1 stands for the UI settings'
// current mode. Any thread.
bool IsDeskMode(int32_t mode = -1);
bool IsFolderMode(int32_t mode = -1);
bool IsDorvDeskMode(int32_t mode = -1);

// Where a seat's tile is drawn on screen. Each query calls its installed replacement when one
// is set, else its default (ItemPolygonById / ItemRectById of item_geometry.h). Installing an
// empty function restores the default. Any thread; a replacement runs on the caller's thread.
using ItemPolygonFunction = std::function<QPolygonF(const std::string& item_id)>;
using ItemRectFunction = std::function<QRectF(const std::string& item_id)>;

QPolygonF GetItemPolygon(const std::string& item_id);
QRectF GetItemRect(const std::string& item_id);
void SetItemPolygonFunction(ItemPolygonFunction function);
void SetItemRectFunction(ItemRectFunction function);

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_ITEM_LAYOUT_MANAGER_H_
