/*
 * Keeps the selected tiles in an ordered list of at most four and mirrors that list in a fixed row
 * of four thumbnails, where list position and thumbnail index are the same number. Whatever
 * changes the list then runs UpdateButtons and UpdateThumbnails, and an empty list is announced
 * from UpdateButtons. Incoming video images only trigger the thumbnail update, which makes them
 * repaint. Placement and dragging both move the card, and a non-null user_offset_ makes placement
 * yield to the user.
 */
#include "view/patrollesson/selected_items_view.h"

#include <QEasingCurve>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app_base/ZAppInterface.h"
#include "view/base/graphics_drop_shadow_effect.h"
#include "view/base/item.h"
#include "view/base/item_layout_manager.h"
#include "view/base/scalable_transable_button.h"
#include "view/mainwindow/main_window.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/selected_item_view.h"

namespace vell {
namespace {

constexpr int kShadowBlurRadius = 30;
const QColor kShadowColor(46, 87, 128, 150);
constexpr int kShadowOffsetY = 10;
constexpr int kShadowCornerRadius = 14;

}  // namespace

SelectedItemsView::SelectedItemsView(QWidget* parent, QGraphicsView* patrol_view)
    : QFrame(parent), patrol_view_(patrol_view) {
  setObjectName("selectedItemsView");

  auto* card = new QVBoxLayout(this);
  card->setContentsMargins(10, 10, 10, 0);
  card->setSpacing(0);

  auto* top_row = new QHBoxLayout;
  top_row->setSpacing(0);
  top_row->setContentsMargins(0, 0, 0, 0);
  auto* menu_button = new QPushButton(this);
  menu_button->setObjectName("menuButton");
  top_row->addWidget(menu_button);
  top_row->addStretch();
  card->addLayout(top_row);
  card->addSpacing(10);

  thumbnail_row_ = new QHBoxLayout;
  thumbnail_row_->setSpacing(10);
  thumbnail_row_->setContentsMargins(0, 0, 0, 0);
  thumbnail_row_->addStretch();
  // The thumbnails are made once and then shown, hidden and refilled, not created per tile. Hidden
  // widgets take no room in the row, so the stretches at both ends keep one to four visible
  // thumbnails centred.
  for (int i = 0; i < kMaxSelectedItems; ++i) {
    auto* thumbnail = new SelectedItemView(i, this);
    thumbnail->hide();
    connect(thumbnail, &SelectedItemView::sigRemoveSelectItem, this,
            &SelectedItemsView::RemoveItemAt);
    thumbnails_.append(thumbnail);
    thumbnail_row_->addWidget(thumbnail);
  }
  thumbnail_row_->addStretch();
  card->addLayout(thumbnail_row_);
  card->addSpacing(15);

  auto* button_row = new QHBoxLayout;
  button_row->setSpacing(16);
  live_button_ = new ScalableTransableButton(tr("live"), this);
  live_button_->setObjectName("liveButton");
  scan_button_ = new ScalableTransableButton(tr("scan"), this);
  scan_button_->setObjectName("scanButton");
  button_row->addWidget(live_button_);
  button_row->addWidget(scan_button_);
  button_row->addStretch();
  card->addLayout(button_row);

  auto* shadow = new base::QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(kShadowBlurRadius);
  shadow->setColor(kShadowColor);
  shadow->setOffset(0, kShadowOffsetY);
  shadow->setCornerRadius(kShadowCornerRadius, kShadowCornerRadius);
  setGraphicsEffect(shadow);

  // Without a facade the popup still works, but no video image refreshes its thumbnails.
  if (vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance()) {
    video_image_connection_ = connect(facade, &vell_app::ZAppInterface::sigVideoImage, this,
                                      &SelectedItemsView::OnReceiveVideoImage);
  }
  connect(scan_button_, &QPushButton::clicked, this, &SelectedItemsView::OnCapture);
  connect(live_button_, &QPushButton::clicked, this, &SelectedItemsView::OnLive);
  // The live button goes through this signal to its own slot. The connection is direct within one
  // thread, so StartItemsLive has finished before OnLive hides the card.
  connect(this, &SelectedItemsView::ItemsLive, this, &SelectedItemsView::StartItemsLive);

  UpdateButtons();
}

SelectedItemsView::~SelectedItemsView() {
  disconnect(video_image_connection_);
}

void SelectedItemsView::AddItem(ItemView* tile) {
  if (!tile || selected_items_.contains(tile))
    return;
  if (selected_items_.size() >= kMaxSelectedItems) {
    // The oldest tile leaves the list before its flag is cleared, so a RemoveItem call made in
    // response would find nothing and return.
    ItemView* oldest = selected_items_.takeFirst();
    oldest->SetSelected(false);
  }
  selected_items_.append(tile);
  UpdateButtons();
  UpdateThumbnails();
}

// An unknown tile returns early, so it causes no relayout and no repeated sigNoneSelectedItems.
void SelectedItemsView::RemoveItem(ItemView* tile) {
  if (!selected_items_.removeOne(tile))
    return;
  UpdateButtons();
  UpdateThumbnails();
}

void SelectedItemsView::RemoveItemAt(int index) {
  if (index < 0 || index >= selected_items_.size())
    return;
  selected_items_.takeAt(index)->SetSelected(false);
  UpdateButtons();
  UpdateThumbnails();
}

void SelectedItemsView::ClearSelection() {
  for (ItemView* tile : selected_items_)
    tile->SetSelected(false);
  selected_items_.clear();
  UpdateButtons();
  UpdateThumbnails();
}

// Live needs a different device for every selected tile, while scan needs just one tile. With
// devices A, B, A the third lookup finds A again, so live is disabled and scan stays enabled. The
// constructor's call finds an empty list and emits before an outside listener can be connected.
void SelectedItemsView::UpdateButtons() {
  live_button_->setEnabled(true);
  scan_button_->setEnabled(true);
  std::vector<std::string> devices;
  for (ItemView* tile : selected_items_) {
    const std::string device = ItemLayoutManager::Instance()->GetItem(tile->GetItemId()).device_id;
    if (std::find(devices.begin(), devices.end(), device) != devices.end()) {
      live_button_->setEnabled(false);
      break;
    }
    devices.push_back(device);
  }
  if (selected_items_.isEmpty()) {
    live_button_->setEnabled(false);
    scan_button_->setEnabled(false);
    emit sigNoneSelectedItems();
  }
}

void SelectedItemsView::UpdateThumbnails() {
  for (int i = 0; i < thumbnails_.size(); ++i) {
    SelectedItemView* thumbnail = thumbnails_[i];
    if (i >= selected_items_.size()) {
      // Clearing the pointer as well as hiding keeps an unused thumbnail from holding a tile that
      // may be deleted later.
      thumbnail->SetItemView(nullptr);
      thumbnail->hide();
      continue;
    }
    ItemView* tile = selected_items_[i];
    thumbnail->show();
    const QString name = tile->GetItemName();
    thumbnail->name_label()->setText(name);
    thumbnail->name_label()->setVisible(!name.isEmpty());
    thumbnail->SetItemView(tile);
  }
  // The card sits in no parent layout, so it must resize itself after thumbnails appear or vanish;
  // the layouts are invalidated first so that sizeHint is computed anew. The top-left corner stays
  // put, and recentring is left to PlacePopup.
  layout()->invalidate();
  thumbnail_row_->invalidate();
  resize(sizeHint());
}

// The image itself is ignored: it serves as a signal that the frame managers may hold newer
// pictures.
void SelectedItemsView::OnReceiveVideoImage(QImage) {
  if (isVisible())
    UpdateThumbnails();
}

void SelectedItemsView::PlacePopup() {
  if (selected_items_.isEmpty())
    return;
  // Showing comes before the offset test because showEvent clears user_offset_; a card that was
  // hidden is therefore placed afresh, wherever it had been dragged.
  if (isHidden()) {
    raise();
    show();
  }
  if (!user_offset_.isNull() || !patrol_view_)
    return;
  const QRect view = patrol_view_->geometry();
  // In a view of 1000 x 800 at the origin, bottom() is 799, so a card of 400 x 200 goes to (300,
  // 519).
  const QPoint target((view.width() - width()) / 2, view.bottom() - height() - kBottomDistance);
  if (!target.isNull())
    AnimateTo(target);
}

void SelectedItemsView::AnimateTo(const QPoint& target) {
  StopAnimation();
  auto* animation = new QPropertyAnimation(this, "pos", this);
  animation_ = animation;
  animation->setDuration(kPlaceDuration);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(pos());
  animation->setEndValue(target);
  // The animation deletes itself at its natural end, and the QPointer animation_ then turns null,
  // so a later StopAnimation has nothing to do.
  connect(animation, &QAbstractAnimation::finished, animation, &QObject::deleteLater);
  animation->start();
}

std::vector<std::string> SelectedItemsView::SelectedItemIds() const {
  std::vector<std::string> ids;
  ids.reserve(static_cast<size_t>(selected_items_.size()));
  for (ItemView* tile : selected_items_)
    ids.push_back(tile->GetItemId());
  return ids;
}

void SelectedItemsView::OnLive() {
  emit ItemsLive(SelectedItemIds());
  hide();
}

void SelectedItemsView::StartItemsLive(std::vector<std::string> item_ids) {
  for (size_t i = 0; i < item_ids.size(); ++i) {
    for (ItemView* tile : selected_items_)
      tile->SetSelected(false);
    selected_items_.clear();
    UpdateButtons();
    UpdateThumbnails();
    if (MainWindow* main_window = MainWindow::Instance())
      main_window->StartItemLive(item_ids[i]);
  }
}

void SelectedItemsView::OnCapture() {
  // The ids are copied first because ClearSelection empties the list they come from; receivers of
  // the signal then find the selection already cleared.
  const std::vector<std::string> ids = SelectedItemIds();
  ClearSelection();
  emit CaptureItemsDocument(ids);
}

void SelectedItemsView::StopAnimation() {
  if (!animation_)
    return;
  animation_->stop();
  // Stopping midway does not emit finished, so the deletion connected to it has to be requested
  // here.
  animation_->deleteLater();
  animation_ = nullptr;
}

void SelectedItemsView::mousePressEvent(QMouseEvent* event) {
  // The user takes the card: a placement still moving it would undo the drag.
  StopAnimation();
  pressing_ = true;
  press_position_ = event->position().toPoint();
}

void SelectedItemsView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressing_)
    return;
  moved_ = true;
  // Positions are relative to the card, which follows the pointer, so press_position_ stays valid
  // for the whole drag. Pressed at (50, 20) with the pointer now at (60, 25), the card moves by
  // (10, 5), and the pointer is over (50, 20) again.
  const QPoint delta = event->position().toPoint() - press_position_;
  const QPoint position = pos() + delta;
  user_offset_ = delta;
  const QRect card(position, size());
  // Once the view is gone the bounds are an empty rectangle, which no card position satisfies, so
  // dragging stops.
  const QRect bounds = patrol_view_ ? patrol_view_->geometry() : QRect();
  if (card.right() < bounds.right() && bounds.left() < card.left() && position.y() >= 0 &&
      card.bottom() < bounds.height()) {
    move(position);
  } else {
    user_offset_ = QPoint();
  }
}

void SelectedItemsView::mouseReleaseEvent(QMouseEvent*) {
  pressing_ = false;
  press_position_ = QPoint();
  moved_ = false;
}

void SelectedItemsView::showEvent(QShowEvent* event) {
  user_offset_ = QPoint();
  QFrame::showEvent(event);
}

void SelectedItemsView::hideEvent(QHideEvent* event) {
  user_offset_ = QPoint();
  QFrame::hideEvent(event);
}

}  // namespace vell
