// The blue glow of a selected document item: a 5 px (16, 119, 249) frame over the page with a
// soft glow of the same colour around it. Lives in the scene beside its document item, which
// makes it (hidden, z value 2), places it with SetRect and deletes it.
//
//   auto* glow = new vell::DocumentSelectionItemView();
//   scene->addItem(glow);
//   glow->SetRect(item_geometry);
//   glow->show();
//
// Qt main thread only.
#ifndef SDK_SRC_VIEW_CAPTURE_DOCUMENT_SELECTION_ITEM_VIEW_H_
#define SDK_SRC_VIEW_CAPTURE_DOCUMENT_SELECTION_ITEM_VIEW_H_

#include <QGraphicsItem>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace vell {

class DocumentItemView;

class DocumentSelectionItemView : public QGraphicsItem {
 public:
  static constexpr int kType = 65539;
  static const QColor& Colour();

  DocumentSelectionItemView();
  ~DocumentSelectionItemView() override;

  // Covers `rect` (scene coordinates) with the frame, the glow spreading around it.
  void SetRect(const QRectF& rect);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  int type() const override { return kType; }

  QRect frame_rect() const { return frame_rect_; }

 private:
  friend class DocumentItemView;

  QImage glow_image_;
  QSize image_size_;
  QRectF bounding_rect_;
  QRect frame_rect_;
  // The document item that deletes this one; told when the scene deletes this one first.
  DocumentItemView* owner_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_CAPTURE_DOCUMENT_SELECTION_ITEM_VIEW_H_
