// The selection popup of the classroom overview: a floating card near the bottom of the
// overview with a live thumbnail of each selected tile (at most four, in the order of
// selection), a remove button on each, and the actions "live" (watch the selected items'
// live streams) and "scan" (capture their documents). The user may drag it within the view.
//
//   auto* popup = new vell::SelectedItemsView(main_window, patrol_view);
//   popup->AddItem(tile);    // the fifth unselects the oldest
//   popup->PlacePopup();     // shows the card and moves it above the view's bottom
//   connect(popup, &vell::SelectedItemsView::CaptureItemsDocument, ...);
//   connect(popup, &vell::SelectedItemsView::sigNoneSelectedItems, ...);   // hide it
//
// The patrol lesson scene creates it, feeds it the tiles whose selection changes and must
// RemoveItem a tile before deleting it (the card holds plain pointers). The card is a child
// of `parent` (the main window); the patrol view only bounds dragging and placement and may
// go first. The facade's video images (a worker thread) reach it queued. Qt main thread only.
#ifndef SDK_SRC_VIEW_PATROLLESSON_SELECTED_ITEMS_VIEW_H_
#define SDK_SRC_VIEW_PATROLLESSON_SELECTED_ITEMS_VIEW_H_

#include <QFrame>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QPropertyAnimation>

#include <string>
#include <vector>

class QGraphicsView;
class QHBoxLayout;

namespace vell {

class ItemView;
class ScalableTransableButton;
class SelectedItemView;

class SelectedItemsView : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kMaxSelectedItems = 4;
  // Placement: the card's bottom this far above the view's bottom, moved in this many ms.
  static constexpr int kBottomDistance = 80;
  static constexpr int kPlaceDuration = 300;

  SelectedItemsView(QWidget* parent, QGraphicsView* patrol_view);
  ~SelectedItemsView() override;

  void AddItem(ItemView* tile);
  // Forgets the tile (its selected flag is left to the caller); nothing for an unknown tile.
  void RemoveItem(ItemView* tile);
  // Unselects every tile and forgets them.
  void ClearSelection();
  // Shows and raises the card and, unless the user has dragged it, moves it to the view's
  // bottom centre.
  void PlacePopup();

  const QList<ItemView*>& selected_items() const { return selected_items_; }
  const QList<SelectedItemView*>& thumbnails() const { return thumbnails_; }
  ScalableTransableButton* live_button() const { return live_button_; }
  ScalableTransableButton* scan_button() const { return scan_button_; }
  QPoint user_offset() const { return user_offset_; }

 signals:
  void CaptureItemsDocument(std::vector<std::string> item_ids);
  void ItemsLive(std::vector<std::string> item_ids);
  void sigNoneSelectedItems();

 public slots:
  void OnReceiveVideoImage(QImage image);
  void OnLive();
  void OnCapture();
  // Ends the selection for each id in turn and asks the main window, when there is one, to
  // start that item's live stream.
  void StartItemsLive(std::vector<std::string> item_ids);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void RemoveItemAt(int index);
  void UpdateButtons();
  void UpdateThumbnails();
  // A new placement replaces the one still moving the card.
  void AnimateTo(const QPoint& target);
  void StopAnimation();
  std::vector<std::string> SelectedItemIds() const;

  QList<ItemView*> selected_items_;
  QList<SelectedItemView*> thumbnails_;
  ScalableTransableButton* live_button_ = nullptr;
  ScalableTransableButton* scan_button_ = nullptr;
  QPoint press_position_;
  bool pressing_ = false;
  bool moved_ = false;
  QPoint user_offset_;
  QPointer<QGraphicsView> patrol_view_;
  QHBoxLayout* thumbnail_row_ = nullptr;
  QMetaObject::Connection video_image_connection_;
  QPointer<QPropertyAnimation> animation_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PATROLLESSON_SELECTED_ITEMS_VIEW_H_
