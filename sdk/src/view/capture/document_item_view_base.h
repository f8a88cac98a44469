// The page list behind a document view: each page's metadata with a display copy of its image,
// requested from the document memory cache at exactly the size at which it is drawn, kept laid
// out for the view's geometry. Not a QObject: the graphics item built on it supplies the
// repaint, the bounding rectangle and the three signals.
//
//   class MyView : public QGraphicsObject, public vell::DocumentItemViewBase {
//     MyView() : DocumentItemViewBase(this) {}  // `this` scopes the cache connection
//     ...
//   };
//   view->SetGeometry(QRectF(0, 0, 240, 340), true, true);
//   view->AddDocument(page, true, true);  // laid out, older copies trimmed to three
//
// The cache's notifications reach the view on the Qt main thread through a connection whose
// context is the QObject handed to the constructor, so none is delivered once that object is
// gone; the destructor also marks the view as destroying and disconnects, without processing
// events. The entries' mutex guards the entries (painting, layout, notifications, copies);
// everything else is Qt main thread only.
#ifndef SDK_SRC_VIEW_CAPTURE_DOCUMENT_ITEM_VIEW_BASE_H_
#define SDK_SRC_VIEW_CAPTURE_DOCUMENT_ITEM_VIEW_BASE_H_

#include <QMetaObject>
#include <QRect>
#include <QRectF>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "view/base/document/document_cache.h"
#include "view/base/document/document_metadata.h"
#include "view/base/item.h"
#include "view/capture/document_cache_ui.h"

class QObject;

namespace vell {

class DocumentItemViewBase {
 public:
  // `context` (the subclass's own QObject) scopes the cache connection.
  explicit DocumentItemViewBase(QObject* context);
  virtual ~DocumentItemViewBase();
  DocumentItemViewBase(const DocumentItemViewBase&) = delete;
  DocumentItemViewBase& operator=(const DocumentItemViewBase&) = delete;

  // The item becomes an empty layout item with this id.
  virtual void SetItemData(std::string item_id);
  // False when unchanged; otherwise stores it and signals SelectionChanged.
  virtual bool SetSelected(bool selected);
  // False (nothing laid out) when the rectangle's position and size are the current ones.
  virtual bool SetGeometry(QRectF geometry, bool relayout, bool update);
  // False for invalid metadata (null, a size below 1 x 1, an empty document id) or one held.
  virtual bool AddDocument(std::shared_ptr<DocumentMetadata> metadata, bool relayout, bool trim);
  // Appends every valid new page in order; with `layout` lays the pages out side by side.
  virtual bool AddDocuments(std::vector<std::shared_ptr<DocumentMetadata>> list, bool layout);
  // The newest page laid out over the whole (margin-adjusted) rectangle.
  virtual void Relayout();
  // The index-th newest page laid out in slice `index` of `count`.
  virtual void LayoutEntry(int index, int count);
  virtual void Clear();
  virtual void Update() = 0;
  virtual QRectF BoundingRect() const = 0;
  virtual void SelectionChanged(bool selected) = 0;
  virtual void DocumentCacheUpdated() = 0;
  virtual void DocumentMetadataChanged(std::shared_ptr<DocumentMetadata> document_metadata) = 0;

  // A copy of the entries, oldest first.
  std::deque<std::shared_ptr<DocumentCacheUI>> GetDocumentCaches() const;
  const Item& item() const { return item_; }
  bool selected() const { return selected_; }
  QRectF geometry() const { return geometry_; }

  static bool IsValidMetadata(const std::shared_ptr<DocumentMetadata>& metadata);

 protected:
  // An entry for the page fitted into `target`, with its display copy requested; empty for
  // invalid metadata, an empty target or a fit without area.
  std::shared_ptr<DocumentCacheUI> MakeCacheEntry(std::shared_ptr<DocumentMetadata> metadata,
                                                  const QRect& target) const;
  // The bounding rectangle, made integer, adjusted by the margins and centred on itself.
  QRect MarginTarget() const;
  // Every entry older than the newest `keep` loses its display copy.
  void TrimCaches(size_t keep);
  void AppendEntry(std::shared_ptr<DocumentMetadata> metadata);
  bool Contains(const std::shared_ptr<DocumentMetadata>& metadata) const;
  std::shared_ptr<DocumentCacheUI> NewestEntry() const;
  size_t EntryCount() const;
  void OnDocumentCacheUpdated(const std::shared_ptr<DocumentCache>& cache);

  std::deque<std::shared_ptr<DocumentCacheUI>> entries_;
  mutable std::mutex entries_mutex_;
  Item item_;
  bool selected_ = false;
  bool needs_image_ = false;
  QRectF local_rect_;
  QRectF geometry_;
  int margin_left_ = 5;
  int margin_top_ = 5;
  int margin_right_ = -5;
  int margin_bottom_ = -5;
  QMetaObject::Connection cache_connection_;
  bool destroying_ = false;

 private:
  std::shared_ptr<DocumentCacheUI> MakeNewestEntry() const;
  std::shared_ptr<DocumentCacheUI> MakeSliceEntry(int index, int count) const;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_CAPTURE_DOCUMENT_ITEM_VIEW_BASE_H_
