/*
 * Draws one live thumbnail by fetching the current picture from the frame managers at paint time,
 * so no picture is kept between paints. SetItemView stores the tile and schedules a repaint, even
 * for the same tile, and that is how the owner refreshes the picture when new video arrives. The
 * resize handler sets the image rectangle that PictureRect fits the picture to.
 */
#include "view/patrollesson/selected_item_view.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <memory>

#include "view/base/desk_video_frame_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/patrollesson/item_view.h"

namespace vell {
namespace {

constexpr int kNameSpacing = 8;

}  // namespace

SelectedItemView::SelectedItemView(int index, QWidget* parent) : QFrame(parent), index_(index) {
  setObjectName("selectedItemView");
  name_label_ = new QLabel(this);
  name_label_->setObjectName("studentNameLabel");
  name_label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  name_label_->hide();
  remove_button_ = new QPushButton(this);
  remove_button_->setObjectName("removeMemberButton");
  // index_ is this thumbnail's place in the row, not an item id; the receiver maps it to a tile.
  connect(remove_button_, &QPushButton::clicked, this,
          [this] { emit sigRemoveSelectItem(index_); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  layout->addWidget(name_label_, 0, Qt::AlignHCenter);
  layout->addSpacing(kNameSpacing);
}

SelectedItemView::~SelectedItemView() = default;

// For an image_rect of 200 x 150, a 1280 x 720 picture takes the height 150 and becomes 266 wide,
// 33 pixels over on either side. A 720 x 1280 picture takes the width 200 and becomes 355 high. A
// square one takes the width.
QRect SelectedItemView::PictureRect(const QSize& picture_size, const QRect& image_rect) {
  if (picture_size.isEmpty())
    return QRect();
  const double aspect = static_cast<double>(picture_size.width()) / picture_size.height();
  int width = 0;
  int height = 0;
  if (aspect > 1) {
    height = image_rect.height();
    width = static_cast<int>(height * aspect);
  } else {
    width = image_rect.width();
    height = static_cast<int>(width / aspect);
  }
  QRect rect(0, 0, width, height);
  rect.moveCenter(image_rect.center());
  return rect;
}

void SelectedItemView::SetItemView(ItemView* tile) {
  item_view_ = tile;
  update();
}

void SelectedItemView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (!item_view_)
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (IsDeskMode(-1)) {
    if (item_view_->row() < 0 || item_view_->col() < 0)
      return;
    std::shared_ptr<DeskVideoFrame> desk =
        DeskVideoFrameManager::Instance()->GetDeskFrame(item_view_->row(), item_view_->col());
    if (!desk || desk->desk.isNull())
      return;
    // copy() is deep, so the drawing reads its own pixels and not those of the shared frame.
    const QImage picture = desk->desk.copy();
    painter.drawImage(PictureRect(picture.size(), image_rect_), picture);
  } else if (IsFolderMode(-1) || IsDorvDeskMode(-1)) {
    std::shared_ptr<ItemVideoFrameManager::ItemImage> item_image =
        ItemVideoFrameManager::Instance()->GetItemImage(item_view_->GetItemId());
    if (!item_image)
      return;
    // A non-null picture holds a borrowed buffer, so a return added between here and Release would
    // keep it borrowed.
    QImage picture = item_image->Acquire();
    if (picture.isNull())
      return;  // both buffers are borrowed: nothing of ours to give back
    painter.drawImage(PictureRect(picture.size(), image_rect_), picture);
    picture = QImage();  // it refers to the buffer given back below
    item_image->Release();
  }
}

void SelectedItemView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // A card of 240 x 200 gives (2, 14, 230, 180). The remove button belongs to no layout, so it has
  // to be placed here.
  image_rect_ = QRect(2, 14, width() - 10, height() - 20);
  remove_button_->move(width() - remove_button_->width(), 0);
  remove_button_->raise();
}

}  // namespace vell
