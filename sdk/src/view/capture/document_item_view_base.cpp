/*
 * Keeps a view's pages in a deque, oldest at the front, and asks the shared cache for images sized
 * to the laid-out rectangles. Pages are appended bare; a layout step then fills in rectangle and
 * cache handle. When the cache reports an update, its handle is matched against the entries and
 * the view repaints. Methods that lock the entries' mutex must not be called with it held, as
 * std::mutex is not recursive; the Make functions therefore leave locking to their caller.
 */
#include "view/capture/document_item_view_base.h"

#include <QObject>

#include <utility>

#include "base/geometry_utils.h"
#include "view/base/document/document_cache_manager.h"

namespace vell {

// `context` must already be constructed, as connect() uses it at once; a subclass therefore lists
// its QObject base before this class.
DocumentItemViewBase::DocumentItemViewBase(QObject* context) {
  cache_connection_ = QObject::connect(
      DocumentCacheManager::Instance(), &DocumentCacheManager::DocumentCacheUpdated, context,
      [this](std::shared_ptr<DocumentCache> cache, DocumentCacheManager::Flag, double) {
        if (!destroying_)
          OnDocumentCacheUpdated(cache);
      });
}

DocumentItemViewBase::~DocumentItemViewBase() {
  // The subclass part is already gone and Update() is pure virtual here, so the handler must not
  // get as far as calling it.
  destroying_ = true;
  QObject::disconnect(cache_connection_);
  std::lock_guard<std::mutex> lock(entries_mutex_);
  entries_.clear();
}

bool DocumentItemViewBase::IsValidMetadata(const std::shared_ptr<DocumentMetadata>& metadata) {
  return metadata && metadata->size.width() >= 1 && metadata->size.height() >= 1 &&
         !metadata->document_id.empty();
}

void DocumentItemViewBase::SetItemData(std::string item_id) {
  item_ = Item();
  item_.id = std::move(item_id);
}

bool DocumentItemViewBase::SetSelected(bool selected) {
  if (selected == selected_)
    return false;
  // Stored before signalling, so a handler that calls selected() reads the new value.
  selected_ = selected;
  SelectionChanged(selected);
  return true;
}

bool DocumentItemViewBase::SetGeometry(QRectF geometry, bool relayout, bool update) {
  if (geometry.topLeft() == geometry_.topLeft() && geometry.size() == geometry_.size())
    return false;
  needs_image_ = true;
  geometry_ = geometry;
  // Set before Relayout(), which measures through BoundingRect(); DocumentItemView answers that
  // from local_rect_.
  local_rect_ = QRectF(0, 0, geometry.width(), geometry.height());
  if (relayout)
    Relayout();
  if (update)
    Update();
  return true;
}

bool DocumentItemViewBase::AddDocument(std::shared_ptr<DocumentMetadata> metadata,
                                       bool relayout,
                                       bool trim) {
  if (!IsValidMetadata(metadata) || Contains(metadata))
    return false;
  AppendEntry(metadata);
  // Without relayout there is no trim, signal or repaint, and the page has no rectangle or image
  // yet.
  if (!relayout)
    return true;
  Relayout();
  // Three kept copies match the three pages DocumentItemView paints.
  if (trim)
    TrimCaches(3);
  DocumentMetadataChanged(metadata);
  Update();
  return true;
}

bool DocumentItemViewBase::AddDocuments(std::vector<std::shared_ptr<DocumentMetadata>> list,
                                        bool layout) {
  if (list.empty())
    return false;
  for (const auto& metadata : list) {
    if (IsValidMetadata(metadata) && !Contains(metadata))
      AppendEntry(metadata);
  }
  if (layout) {
    const int count = static_cast<int>(list.size());
    // Index 0 is the newest page, so the last one appended gets the leftmost slice. LayoutEntry
    // locks on each call, so the mutex is not held across the loop.
    for (int i = 0; i < count; ++i)
      LayoutEntry(i, count);
  }
  return true;
}

void DocumentItemViewBase::Relayout() {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  if (entries_.empty())
    return;
  // Made under the lock from the newest entry's metadata, which only this thread changes.
  std::shared_ptr<DocumentCacheUI> made = MakeCacheEntry(entries_.back()->metadata, MarginTarget());
  if (!made)
    return;
  // The entry is changed in place, so holders of the same pointer, such as callers of
  // GetDocumentCaches(), see the new layout.
  entries_.back()->metadata = made->metadata;
  entries_.back()->cache = made->cache;
  entries_.back()->rect = made->rect;
}

void DocumentItemViewBase::LayoutEntry(int index, int count) {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size())
    return;
  std::shared_ptr<DocumentCacheUI> made = MakeSliceEntry(index, count);
  if (!made)
    return;
  // Counted back from the newest: with 5 entries, index 1 is entries_[3].
  auto& entry = entries_[entries_.size() - 1 - static_cast<size_t>(index)];
  entry->metadata = made->metadata;
  entry->cache = made->cache;
  entry->rect = made->rect;
}

void DocumentItemViewBase::Clear() {
  {
    // The inner scope frees the mutex before Update(), which runs subclass code.
    std::lock_guard<std::mutex> lock(entries_mutex_);
    entries_.clear();
  }
  needs_image_ = false;
  Update();
}

std::deque<std::shared_ptr<DocumentCacheUI>> DocumentItemViewBase::GetDocumentCaches() const {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  return entries_;
}

std::shared_ptr<DocumentCacheUI> DocumentItemViewBase::MakeCacheEntry(
    std::shared_ptr<DocumentMetadata> metadata,
    const QRect& target) const {
  if (!IsValidMetadata(metadata) || target.isEmpty())
    return nullptr;
  QRect fitted;
  if (!FitRectChecked(metadata->size, target.size(), &fitted))
    return nullptr;
  auto entry = std::make_shared<DocumentCacheUI>();
  entry->metadata = metadata;
  entry->rect = fitted.translated(target.topLeft());
  entry->cache = DocumentCacheManager::Instance()->GetDocumentCache(
      metadata->item_id, metadata->document_id, entry->rect.size(),
      DocumentCacheManager::kDocumentView, 0);
  return entry;
}

QRect DocumentItemViewBase::MarginTarget() const {
  const QRect whole = BoundingRect().toRect();
  QRect target = whole.adjusted(margin_left_, margin_top_, margin_right_, margin_bottom_);
  // Matters when the margins differ: with 20 left and 0 right on a width of 240, the target is 220
  // wide and moves from x 20 to x 10.
  target.moveCenter(whole.center());
  return target;
}

std::shared_ptr<DocumentCacheUI> DocumentItemViewBase::MakeNewestEntry() const {
  if (entries_.empty())
    return nullptr;
  return MakeCacheEntry(entries_.back()->metadata, MarginTarget());
}

std::shared_ptr<DocumentCacheUI> DocumentItemViewBase::MakeSliceEntry(int index, int count) const {
  if (count <= 0 || index < 0 || static_cast<size_t>(index) >= entries_.size())
    return nullptr;
  const QRect target = MarginTarget();
  // Integer division: a target 230 wide in 4 slices gives 57 each, and one that begins at x 5 has
  // its slices at 5, 62, 119 and 176. More slices than units of width give 0, for which
  // MakeCacheEntry returns null.
  const int slice_width = target.width() / count;
  const QRect slice(target.left() + index * slice_width, target.top(), slice_width,
                    target.height());
  return MakeCacheEntry(entries_[entries_.size() - 1 - static_cast<size_t>(index)]->metadata,
                        slice);
}

void DocumentItemViewBase::TrimCaches(size_t keep) {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  if (entries_.size() <= keep)
    return;
  // With 5 entries and keep 3, entries 0 and 1 lose their copies but stay in the list, so
  // EntryCount() is unchanged. The check above also keeps this subtraction from wrapping.
  const size_t older = entries_.size() - keep;
  for (size_t i = 0; i < older; ++i)
    entries_[i]->cache.reset();
}

void DocumentItemViewBase::AppendEntry(std::shared_ptr<DocumentMetadata> metadata) {
  auto entry = std::make_shared<DocumentCacheUI>();
  entry->metadata = std::move(metadata);
  std::lock_guard<std::mutex> lock(entries_mutex_);
  entries_.push_back(std::move(entry));
}

bool DocumentItemViewBase::Contains(const std::shared_ptr<DocumentMetadata>& metadata) const {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  for (const auto& entry : entries_) {
    // Compares pointers: a second metadata object for the same page counts as new.
    if (entry->metadata == metadata)
      return true;
  }
  return false;
}

std::shared_ptr<DocumentCacheUI> DocumentItemViewBase::NewestEntry() const {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  return entries_.empty() ? nullptr : entries_.back();
}

size_t DocumentItemViewBase::EntryCount() const {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  return entries_.size();
}

void DocumentItemViewBase::OnDocumentCacheUpdated(const std::shared_ptr<DocumentCache>& cache) {
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(entries_mutex_);
    for (const auto& entry : entries_) {
      // Matched by pointer; a trimmed entry has no cache and no longer matches.
      if (entry->cache && entry->cache == cache) {
        found = true;
        break;
      }
    }
  }
  if (!found)
    return;
  // Runs with the mutex released, as a slot may call GetDocumentCaches(), which locks it.
  Update();
  DocumentCacheUpdated();
}

}  // namespace vell
