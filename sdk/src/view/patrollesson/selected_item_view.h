// One thumbnail of the selection popup: the live picture of a selected tile, the tile's name
// on a plate and a remove button in the top-right corner.
//
//   auto* thumbnail = new vell::SelectedItemView(0, card);   // index 0 to 3 in the row
//   thumbnail->SetItemView(tile);                            // null: shows no picture
//   connect(thumbnail, &vell::SelectedItemView::sigRemoveSelectItem, ...);
//
// The picture is the tile's desk frame in desk mode, or its item image in folder and dorv desk
// modes (acquired for the paint and released after it); it covers the image rectangle keeping
// its aspect ratio. The parent owns the thumbnail; the thumbnail does not own its tile. Qt
// main thread only.
#ifndef SDK_SRC_VIEW_PATROLLESSON_SELECTED_ITEM_VIEW_H_
#define SDK_SRC_VIEW_PATROLLESSON_SELECTED_ITEM_VIEW_H_

#include <QFrame>
#include <QRect>
#include <QSize>

class QLabel;
class QPushButton;

namespace vell {

class ItemView;

class SelectedItemView : public QFrame {
  Q_OBJECT

 public:
  SelectedItemView(int index, QWidget* parent);
  ~SelectedItemView() override;

  // Where a picture of `picture_size` is drawn so that it covers `image_rect` with its own
  // aspect ratio, centred on it; empty for an empty picture size.
  static QRect PictureRect(const QSize& picture_size, const QRect& image_rect);

  void SetItemView(ItemView* tile);
  ItemView* item_view() const { return item_view_; }
  int index() const { return index_; }
  // (2, 14, width - 10, height - 20), set on every resize.
  QRect image_rect() const { return image_rect_; }
  QLabel* name_label() const { return name_label_; }
  QPushButton* remove_button() const { return remove_button_; }

 signals:
  void sigRemoveSelectItem(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect image_rect_;
  QLabel* name_label_ = nullptr;
  QPushButton* remove_button_ = nullptr;
  int index_ = 0;
  ItemView* item_view_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PATROLLESSON_SELECTED_ITEM_VIEW_H_
