// A captured-document card of the patrol scene: the newest page in front of up to two older
// ones (turned 5 and 10 degrees), an optional count badge, a blue glow while selected and a
// hidden progress line. A click (release within 10 units of the press) toggles the selection.
//
//   auto* view = new vell::DocumentItemView();
//   scene->addItem(view);                                // a scene before the first geometry
//   view->SetGeometry(QRectF(40, 40, 240, 340), true, true);
//   view->AddDocument(page, true, true);
//
// The glow item lives in the scene beside the card and is deleted with it; the progress proxy
// is a child item. The card is the context of its cache connection, so a notification queued
// for a deleted card is never delivered. Qt main thread only.
#ifndef SDK_SRC_VIEW_CAPTURE_DOCUMENT_ITEM_VIEW_H_
#define SDK_SRC_VIEW_CAPTURE_DOCUMENT_ITEM_VIEW_H_

#include <QGraphicsObject>
#include <QPointF>

#include <memory>

#include "view/capture/document_item_view_base.h"

namespace vell {

class DocumentSelectionItemView;
class IndicatorProgressView;
class NobackgroudWidgetProxyItem;

class DocumentItemView : public QGraphicsObject, public DocumentItemViewBase {
  Q_OBJECT

 public:
  static constexpr int kType = 65538;
  static constexpr qreal kClickSlop = 10;
  static constexpr int kBadgeSize = 20;

  explicit DocumentItemView(QGraphicsItem* parent = nullptr);
  ~DocumentItemView() override;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  int type() const override { return kType; }

  bool SetSelected(bool selected) override;
  bool SetGeometry(QRectF geometry, bool relayout, bool update) override;
  void Clear() override;
  void Update() override;
  QRectF BoundingRect() const override;

  QRectF GetGeometry() const { return geometry_; }

  // The count badge is off unless turned on.
  void SetBadgeVisible(bool visible) { badge_visible_ = visible; }

  DocumentSelectionItemView* selection_item() const { return selection_item_; }
  NobackgroudWidgetProxyItem* progress_proxy() const { return progress_proxy_; }
  IndicatorProgressView* progress_view() const { return progress_view_; }

 signals:
  void SelectionChanged(bool selected) override;
  void DocumentCacheUpdated() override;
  void DocumentMetadataChanged(std::shared_ptr<DocumentMetadata> document_metadata) override;

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

  void PaintCountBadge(QPainter* painter);

 private:
  friend class DocumentSelectionItemView;

  DocumentSelectionItemView* selection_item_ = nullptr;
  QPointF press_position_;
  bool pressed_ = false;
  NobackgroudWidgetProxyItem* progress_proxy_ = nullptr;
  IndicatorProgressView* progress_view_ = nullptr;
  bool badge_visible_ = false;
};

}  // namespace vell

Q_DECLARE_METATYPE(vell::DocumentItemView*)

#endif  // SDK_SRC_VIEW_CAPTURE_DOCUMENT_ITEM_VIEW_H_
