/*
 * Draws a document card and turns mouse clicks into selection changes. The page list and its
 * layout come from the base class; this part applies geometry changes to the scene item and
 * creates the glow and progress proxy when the first new geometry arrives. Painting takes whatever
 * images are ready, so a cache notification only has to trigger a repaint. Drawing uses local
 * coordinates, because the item's own position carries the offset.
 */
#include "view/capture/document_item_view.h"

#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>

#include <cmath>

#include "view/base/indicator_progress_view.h"
#include "view/capture/document_selection_item_view.h"
#include "view/capture/nobackgroud_widget_proxy_item.h"

namespace vell {

namespace {

const QColor kCardFill(239, 243, 246);
const QColor kCardOutline(216, 218, 229);

// One older page turned about its own centre, behind the newest.
void PaintTurnedPage(QPainter* painter,
                     const QRectF& clip,
                     const DocumentCacheUI& entry,
                     const QImage& image,
                     double degrees) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // The clip is set before the rotation, so it stays an upright card rectangle and the corners of
  // a turned page that stick out are cut off.
  painter->setClipRect(clip);
  const QPointF centre = QRectF(entry.rect).center();
  // Qt applies the last transform to the points first: the centre moves to the origin, the page
  // turns there, then moves back. Rotating alone would swing the page round the card's corner.
  painter->translate(centre);
  painter->rotate(degrees);
  painter->translate(-centre);
  painter->drawImage(entry.rect, image);
  painter->setPen(QPen(Qt::gray, 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(entry.rect);
  painter->restore();
}

}  // namespace

DocumentItemView::DocumentItemView(QGraphicsItem* parent)
    : QGraphicsObject(parent), DocumentItemViewBase(this) {
  setZValue(1);
}

DocumentItemView::~DocumentItemView() {
  if (selection_item_) {
    // The glow's destructor writes to its owner, so the link is cut before deleting it.
    selection_item_->owner_ = nullptr;
    delete selection_item_;
    selection_item_ = nullptr;
  }
}

QRectF DocumentItemView::boundingRect() const {
  return local_rect_;
}

QRectF DocumentItemView::BoundingRect() const {
  return local_rect_;
}

void DocumentItemView::Update() {
  update();
}

bool DocumentItemView::SetSelected(bool selected) {
  // SelectionChanged goes out inside this call, before the glow's visibility follows.
  if (!DocumentItemViewBase::SetSelected(selected))
    return false;
  if (selection_item_) {
    selection_item_->setVisible(selected);
    selection_item_->update();
  }
  return true;
}

bool DocumentItemView::SetGeometry(QRectF geometry, bool relayout, bool update) {
  if (geometry.topLeft() == geometry_.topLeft() && geometry.size() == geometry_.size())
    return false;
  // Before the bounding rectangle changes, so the scene's index follows it.
  prepareGeometryChange();
  // The repaint is held back until the item and its glow have moved as well.
  DocumentItemViewBase::SetGeometry(geometry, relayout, false);
  setPos(geometry.topLeft());
  if (!selection_item_) {
    selection_item_ = new DocumentSelectionItemView();
    selection_item_->owner_ = this;
    // Reached only when the glow is created, so the card must be in its scene by then.
    if (scene())
      scene()->addItem(selection_item_);
    // The card may have been selected before it had a glow.
    selection_item_->setVisible(selected_);
  }
  selection_item_->SetRect(geometry);
  if (!progress_proxy_) {
    progress_view_ = new IndicatorProgressView();
    progress_view_->setObjectName(QStringLiteral("documentItemViewProgressView"));
    progress_proxy_ = new NobackgroudWidgetProxyItem(progress_view_, this);
    progress_proxy_->setZValue(zValue());
    progress_proxy_->hide();
  }
  if (update)
    Update();
  return true;
}

void DocumentItemView::Clear() {
  DocumentItemViewBase::Clear();
  if (progress_proxy_)
    progress_proxy_->hide();
}

void DocumentItemView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const QRect card(QPoint(0, 0), local_rect_.size().toSize());
  painter->save();
  painter->fillRect(card, kCardFill);
  painter->setPen(QPen(kCardOutline, 2));
  painter->drawRect(card);
  painter->restore();

  std::shared_ptr<DocumentCacheUI> newest;
  std::shared_ptr<DocumentCacheUI> second;
  std::shared_ptr<DocumentCacheUI> third;
  {
    // Only pointers are copied under the lock. It must be released before the badge is painted,
    // since PaintCountBadge locks this same non-recursive mutex through EntryCount().
    std::lock_guard<std::mutex> lock(entries_mutex_);
    const size_t count = entries_.size();
    if (count >= 1)
      newest = entries_[count - 1];
    if (count >= 2)
      second = entries_[count - 2];
    if (count >= 3)
      third = entries_[count - 3];
  }
  const QImage newest_image = newest ? newest->GetImage() : QImage();
  // Older pages wait for the newest image, and the order third, second, newest leaves the newest
  // on top.
  if (!newest_image.isNull()) {
    if (third) {
      const QImage image = third->GetImage();
      if (!image.isNull())
        PaintTurnedPage(painter, card, *third, image, 10);
    }
    if (second) {
      const QImage image = second->GetImage();
      if (!image.isNull())
        PaintTurnedPage(painter, card, *second, image, 5);
    }
    painter->save();
    painter->drawImage(newest->rect, newest_image);
    painter->setPen(QPen(Qt::gray, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(newest->rect);
    painter->restore();
  }
  if (badge_visible_)
    PaintCountBadge(painter);
}

void DocumentItemView::PaintCountBadge(QPainter* painter) {
  // Counts all the pages held, not just the three drawn.
  const size_t count = EntryCount();
  if (count == 0)
    return;
  // Top right corner: a card 240 wide gets a circle from x 220 to 240.
  const QRectF circle(local_rect_.width() - kBadgeSize, 0, kBadgeSize, kBadgeSize);
  painter->save();
  QFont font = painter->font();
  font.setWeight(QFont::Bold);
  font.setPixelSize(11);
  painter->setFont(font);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor(QStringLiteral("#f84838")));
  painter->drawEllipse(circle);
  painter->setPen(Qt::white);
  painter->drawText(circle, Qt::AlignCenter, QStringLiteral("%1").arg(count));
  painter->restore();
}

void DocumentItemView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  grabMouse();
  if (event->button() == Qt::LeftButton) {
    press_position_ = event->pos();
    pressed_ = true;
  }
}

void DocumentItemView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (pressed_) {
    const QPointF moved = event->pos() - press_position_;
    // Each axis is checked alone: a move of (10, -10) is still a click, (11, 0) is not.
    if (std::abs(moved.x()) <= kClickSlop && std::abs(moved.y()) <= kClickSlop)
      SetSelected(!selected_);
  }
  pressed_ = false;
  ungrabMouse();
}

}  // namespace vell
