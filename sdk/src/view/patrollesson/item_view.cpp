/*
 * Lays out one tile, animates its capture zoom and shutter, and paints it. The two layout calls
 * record their arguments and, unless the tile is zoomed, apply them to the geometry and prepare
 * the next zoom. SetCaptureStatus starts the zoom; when it ends the shutter runs, and leaving
 * status 1 plays the zoom backwards and ends in ResetDisplayInfo, which applies the recorded
 * layout. The animations drive the tile through its Qt properties, whose setters change the
 * geometry that paint reads. The background frame and the debug colours are shared by the tiles.
 */
#include "view/patrollesson/item_view.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include "application.h"
#include "base/logging.h"
#include "view/base/desk_video_frame_manager.h"
#include "view/base/graphics_shadow_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"
#include "view/base/ui_text.h"

namespace vell {
namespace {

// Bit of the View state that paint sets once a tile has been painted.
constexpr int kFirstTilePaintedFlag = 0x80;
constexpr int kSelectionPenWidth = 8;
// How far the selection frame may reach outside the tile's rectangle: half its pen, the 4 px
// the folder-mode frame lies outside, and a pixel of antialiasing.
constexpr int kSelectionOverhang = kSelectionPenWidth / 2 + 4 + 1;
constexpr int kGlowBlurRadius = 30;
const QColor kShutterColor(0, 0, 0, 230);
const QColor kBadgeColor(0, 75, 255, 153);
const QColor kFrameColor(128, 111, 10, 255);

// The device-colour debug table; the fifth and later devices start again at its first entry.
const QColor kDeviceColors[] = {QColor(255, 22, 22), QColor(25, 220, 22), QColor(25, 22, 202),
                                QColor(250, 212, 20)};
constexpr int kDeviceColorCount = sizeof(kDeviceColors) / sizeof(kDeviceColors[0]);

// Shared by every tile; main thread only.
QImage s_background_image;
// No valid size equals (-1, -1), so the first valid desk layout builds the image. One size is kept
// at a time: laying out a tile of another size replaces the image for all the tiles.
QSize s_background_image_size(-1, -1);
std::map<std::string, int> s_device_colors;
int s_device_color_counter = 0;

// A debug switch: the application object's (its option or its variable); without an
// application object the variable alone.
bool SwitchEnabled(bool (Application::*enabled)() const, const char* variable) {
  if (const Application* application = Application::Instance())
    return (application->*enabled)();
  // Here the variable must parse to exactly 1: "1" switches on, while "true" parses to 0 and "2"
  // is not 1, so both leave the switch off.
  const char* value = std::getenv(variable);
  return value && std::atoi(value) == 1;
}

QRectF Scaled(const QRectF& rect, double factor, const QPointF& centre) {
  QRectF result(0, 0, rect.width() * factor, rect.height() * factor);
  result.moveCenter(centre);
  return result;
}

}  // namespace

ItemView::ItemView(QGraphicsItem* parent) : QObject(nullptr), QGraphicsItem(parent) {
  // The update names no cell here, so each tile repaints on each video update. Passing `this` as
  // context ends the connection together with the tile.
  connect(DeskVideoFrameManager::Instance(), &DeskVideoFrameManager::VideoUpdate, this,
          [this] { update(); });
  // The animations find their properties by name, so these strings must match the Q_PROPERTY
  // declarations in the header.
  zoom_animation_ = new QPropertyAnimation(this, "zoomGeometry", this);
  position_animation_ = new QPropertyAnimation(this, "position", this);
  shutter_animation_ = new QPropertyAnimation(this, "shutterGeometry", this);
  zoom_group_ = new QSequentialAnimationGroup(this);
  zoom_group_->addAnimation(zoom_animation_);
  connect(
      zoom_group_, &QAbstractAnimation::finished, this,
      [this] {
        // The group also finishes after the backward run. This slot is connected before
        // ResetDisplayInfo and so runs first, while resetting_ is still true; that keeps the
        // shutter from starting on the way back.
        if (!resetting_)
          shutter_animation_->start();
      },
      Qt::DirectConnection);
}

ItemView::~ItemView() {
  // No animation step or end may reach a half-destroyed tile.
  zoom_group_->disconnect(this);
  zoom_group_->stop();
  shutter_animation_->stop();
  position_animation_->stop();
}

void ItemView::SetDeskDisplayInfo(const Item& item,
                                  const QRect& rect,
                                  const int& col,
                                  const int& row) {
  // Recorded before the zoom check, so ResetDisplayInfo has the latest layout to apply even when
  // no layout call came during the zoom. When it makes this call itself, the arguments refer to
  // these same members and are assigned onto themselves.
  pending_row_ = row;
  pending_col_ = col;
  pending_desk_rect_ = rect;
  pending_desk_item_ = item;
  if (zoomed_)
    return;
  // An item without an id moves and resizes the tile but leaves the previous item in place.
  if (!item.id.empty())
    item_ = item;
  // Called before and after the change: the first call repaints the area the selection frame is
  // leaving, the second the area it moves to. prepareGeometryChange must come before frame_rect_
  // changes, because boundingRect returns that rectangle and the scene's index relies on it.
  RepaintSelectionFrameArea();
  prepareGeometryChange();
  frame_rect_ = QRectF(0, 0, rect.width(), rect.height());
  zoom_geometry_ = frame_rect_;
  display_rect_ = frame_rect_;
  display_position_ = rect.topLeft();
  col_ = col;
  row_ = row;
  setPos(rect.x(), rect.y());
  badge_dirty_ = true;
  // The animation gets scene coordinates, since its steps also move the tile; frame_rect_ stays in
  // the tile's own.
  SetupZoomAnimation(QRectF(rect));
  if (rect.size() != s_background_image_size && rect.isValid())
    RebuildBackgroundImage(rect.size());
  update();
  RepaintSelectionFrameArea();
}

void ItemView::SetFusedDisplayInfo(const Item& item,
                                   const QPoint& top_left,
                                   const QPolygon& outline) {
  pending_outline_ = outline;
  pending_top_left_ = top_left;
  pending_fused_item_ = item;
  if (zoomed_)
    return;
  if (!item.id.empty())
    item_ = item;
  RepaintSelectionFrameArea();
  prepareGeometryChange();
  frame_rect_ = QRectF(outline.boundingRect());
  // The picture's fit reads the zoom geometry, which must match the new size here too.
  zoom_geometry_ = QRectF(QPointF(0, 0), frame_rect_.size());
  // In scene coordinates here, while a desk tile's display rectangle starts at (0, 0).
  display_rect_ = QRectF(QPointF(top_left), frame_rect_.size());
  display_position_ = top_left;
  outline_ = outline;
  SetupZoomAnimation(QRectF(QPointF(top_left), frame_rect_.size()));
  // Without a grid cell PaintContent skips the shared background and the desk frame.
  col_ = row_ = -1;
  setPos(top_left);
  badge_dirty_ = true;
  update();
  RepaintSelectionFrameArea();
}

// Prepares the zoom for a tile at `rect` in scene coordinates and leaves the shutter open. It runs
// on each applied layout, so it also restores the forward direction and the duration that a zoom
// back has changed.
void ItemView::SetupZoomAnimation(const QRectF& rect) {
  zoom_group_->setDirection(QAbstractAnimation::Forward);
  zoom_animation_->setKeyValues({});
  zoom_animation_->setDuration(kZoomDuration);
  zoom_animation_->setEasingCurve(QEasingCurve::OutCubic);

  // The enlarged tile is pushed back inside the scene, whose rectangle is taken to start at (0,
  // 0). The right and bottom edges are handled last, so they win when the enlarged tile is bigger
  // than the scene.
  QRectF enlarged = Scaled(rect, kZoomFactor, rect.center());
  if (enlarged.left() < 0)
    enlarged.moveLeft(0);
  if (enlarged.top() < 0)
    enlarged.moveTop(0);
  if (QGraphicsScene* graphics_scene = scene()) {
    const QRectF scene_rect = graphics_scene->sceneRect();
    if (enlarged.bottom() > scene_rect.height())
      enlarged.translate(0, scene_rect.height() - enlarged.bottom());
    if (enlarged.right() > scene_rect.width())
      enlarged.translate(scene_rect.width() - enlarged.right(), 0);
  }
  // The zoom starts at normal size but already centred where it will end, so a tile at the edge
  // jumps first and then grows evenly. A 100x100 tile at (0, 0) enlarges to 130x130 at (0, 0), so
  // it starts at (15, 15).
  QRectF start = rect;
  start.moveCenter(enlarged.center());
  const QRectF end = Scaled(start, kZoomFactor, start.center());
  zoom_animation_->setStartValue(start);
  zoom_animation_->setEndValue(end);

  // The factor 1.5 exceeds the square root of 2, so a circle of this diameter covers even a square
  // tile's corners and the open shutter hides nothing: a 130x130 tile has a diagonal of about 184
  // and gets a diameter of 195.
  const int side = static_cast<int>(std::max(end.height(), end.width()) * 1.5);
  shutter_geometry_ = QRectF(0, 0, side, side);
  shutter_animation_->setDuration(kShutterDuration);
  shutter_animation_->setEasingCurve(QEasingCurve::OutInCubic);
  shutter_animation_->setKeyValues({});
  shutter_animation_->setStartValue(shutter_geometry_);
  // Keeps the shutter closed between 0.4 and 0.6 of the eased progress; the small tolerance keeps
  // rounding from dropping the last step. OutInCubic is slowest in the middle, so of the 1200 ms
  // about 700 are spent closed, not 240.
  for (double step = 0.4; step <= 0.6 + 1e-9; step += 0.1)
    shutter_animation_->setKeyValueAt(step, QRectF(0, 0, 0, 0));
  shutter_animation_->setEndValue(shutter_geometry_);
}

// Status and index are stored in any case, but only a change of direction touches the animation:
// status 1 on a zoomed tile does not restart the zoom, and further other statuses during the zoom
// back are ignored.
void ItemView::SetCaptureStatus(const int& status, const int& queue_index) {
  capture_status_ = status;
  queue_index_ = queue_index;
  if (status == 1) {
    if (!zoomed_) {
      // Lifts the tile above neighbours at the normal value 0, which the enlarged picture
      // overlaps; ResetDisplayInfo lowers it again.
      setZValue(1);
      zoomed_ = true;
      zoom_group_->setDirection(QAbstractAnimation::Forward);
      zoom_group_->start();
    }
  } else if (zoomed_ && !resetting_) {
    resetting_ = true;
    position_animation_->stop();
    zoom_animation_->setDuration(kZoomBackDuration);
    zoom_group_->setDirection(QAbstractAnimation::Backward);
    reset_connection_ = connect(zoom_group_, &QAbstractAnimation::finished, this,
                                &ItemView::ResetDisplayInfo, Qt::DirectConnection);
    // A group still zooming in turns round; a stopped one runs from its end.
    zoom_group_->start();
  }
  update();
}

void ItemView::ResetDisplayInfo() {
  // The connection is made anew for each zoom back. Left in place, it would run this reset at the
  // end of the next zoom in.
  disconnect(reset_connection_);
  // Both flags must be cleared before the layout call below, which would otherwise only record its
  // arguments and return. That call also moves a tile that was shifted away from the scene's edge
  // back to its own place.
  zoomed_ = false;
  resetting_ = false;
  setZValue(0);
  // The mode is read now, so a mode switch during the zoom applies the layout recorded for the new
  // mode. The catch keeps exceptions from travelling out through Qt's signal delivery.
  try {
    if (IsDeskMode()) {
      SetDeskDisplayInfo(pending_desk_item_, pending_desk_rect_, pending_col_, pending_row_);
    } else if (IsFolderMode() || IsDorvDeskMode()) {
      SetFusedDisplayInfo(pending_fused_item_, pending_top_left_, pending_outline_);
    }
  } catch (...) {
    LOG(ERROR) << "reset display info failed";
  }
}

void ItemView::SetOpacity(const double& opacity) {
  opacity_ = opacity;
}

std::string ItemView::GetItemId() const {
  return item_.id;
}

QString ItemView::GetItemName() const {
  return name_;
}

void ItemView::SetItemName(const QString& name) {
  name_ = name;
  badge_dirty_ = true;
  update();
}

QPolygonF ItemView::GetDisplayPolygon() const {
  if (!outline_.isEmpty())
    return QPolygonF(outline_).translated(pos());
  const QRectF video(VideoRect());
  QPolygonF corners;
  corners << video.topLeft() << video.bottomLeft() << video.bottomRight() << video.topRight();
  return corners.translated(pos());
}

QRect ItemView::VideoRect() const {
  QSize frame_size;
  if (IsDeskMode() && col_ >= 0 && row_ >= 0)
    frame_size = DeskVideoFrameManager::Instance()->GetDeskSize(row_, col_);
  else if (IsFolderMode() || IsDorvDeskMode())
    frame_size = ItemVideoFrameManager::Instance()->GetItemSize(item_.id);
  // Only 0x0 counts as null. A default QSize is -1x-1 and passes, so with fitting off a tile with
  // no known frame size uses its whole rectangle.
  if (frame_size.isNull())
    return QRect();
  if (UIConfig::Instance()->IsFitLiveVideoToTile()) {
    // An unknown frame size has no aspect to keep.
    if (frame_size.isEmpty())
      return QRect();
    // Follows the zoom, so the picture grows with the tile. A 1920x1080 frame in a 236x251 tile is
    // fitted into 232x249, giving 232x130; centred and cut to whole pixels it lies at (2, 60).
    const QRect zoom = zoom_geometry_.toRect();
    const QSize fitted =
        frame_size.scaled(zoom.width() - 4, zoom.height() - 2, Qt::KeepAspectRatio);
    QRectF video(QPointF(0, 0), QSizeF(fitted));
    video.moveCenter(frame_rect_.center());
    return QRect(static_cast<int>(video.x()), static_cast<int>(video.y()), fitted.width(),
                 fitted.height());
  }
  return frame_rect_.toRect();
}

QImage ItemView::BackgroundImage() {
  return s_background_image;
}

void ItemView::RebuildBackgroundImage(const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(UIConfig::Instance()->GetBackgroundColor());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the image's edge, so one of its two pixels falls inside the image.
  painter.setPen(QPen(kFrameColor, 2));
  painter.drawRoundedRect(QRectF(image.rect()), 5, 5);
  // With SourceOut a fully transparent source clears what it covers. The inside of the frame is
  // cut out, leaving the one-pixel rim and the background colour in the rounded corners.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
  QPainterPath inner;
  inner.addRoundedRect(QRectF(image.rect()).adjusted(1, 1, -1, -1), 5, 5);
  painter.fillPath(inner, QColor(0, 0, 0, 0));
  painter.end();
  s_background_image = image;
  s_background_image_size = size;
}

QRectF ItemView::zoomGeometry() const {
  return QRectF(zoom_geometry_.toRect());
}

// One step of the zoom. `rect` is in scene coordinates: its corner becomes the tile's position and
// its size the local rectangle, which starts at (0, 0).
void ItemView::setZoomGeometry(const QRectF& rect) {
  RepaintSelectionFrameArea();
  prepareGeometryChange();
  frame_rect_ = QRectF(0, 0, rect.width(), rect.height());
  zoom_geometry_ = frame_rect_;
  setPos(rect.topLeft());
  RepaintCaptureStatusView();
  update();
  RepaintSelectionFrameArea();
}

QPointF ItemView::position() const {
  return pos();
}

void ItemView::setPosition(const QPointF& position) {
  setPos(position);
}

QRectF ItemView::shutterGeometry() const {
  return shutter_geometry_;
}

// Only the size of `rect` counts; the shutter is centred on the tile at each step.
void ItemView::setShutterGeometry(const QRectF& rect) {
  shutter_geometry_ = rect;
  shutter_geometry_.moveCenter(frame_rect_.center());
  update();
}

void ItemView::RepaintSelectionFrameArea(bool even_unselected) {
  if (!selected_ && !even_unselected)
    return;
  QGraphicsScene* graphics_scene = scene();
  if (!graphics_scene || !frame_rect_.isValid())
    return;
  // The scene expects its own coordinates. A selected 236x251 tile at (16, 15) repaints 254x269
  // from (7, 6), 9 pixels more on each side.
  graphics_scene->update(mapRectToScene(frame_rect_)
                             .adjusted(-kSelectionOverhang, -kSelectionOverhang, kSelectionOverhang,
                                       kSelectionOverhang));
}

void ItemView::RepaintCaptureStatusView() {
  QGraphicsScene* graphics_scene = scene();
  if (!graphics_scene)
    return;
  const QVariant value = graphics_scene->property(kCaptureStatusViewProperty);
  if (!value.canConvert<QPointer<QGraphicsObject>>())
    return;
  // The QPointer turns null when the overlay is deleted, so a stale property ends here.
  if (QGraphicsObject* overlay = value.value<QPointer<QGraphicsObject>>().data())
    overlay->update();
}

QRectF ItemView::boundingRect() const {
  if (frame_rect_.isValid())
    return frame_rect_;
  const QRectF outline(outline_.boundingRect());
  if (outline.isValid())
    return outline;
  return QRectF();
}

void ItemView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  PaintContent(painter);
  if (selected_) {
    painter->save();
    painter->setOpacity(opacity_);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(
        QPen(Qt::white, kSelectionPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Half the 8-pixel pen lies outside the line it draws. The frame therefore reaches 4 pixels
    // beyond a desk tile and 8 in folder mode, while in dorv desk mode its outer edge meets the
    // tile's edge.
    QRectF frame = frame_rect_;
    if (IsFolderMode())
      frame.adjust(-4, -4, 4, 4);
    else if (IsDorvDeskMode())
      frame.adjust(4, 4, -4, -4);
    painter->drawRect(frame);
    painter->restore();
  }
  PaintNameBadge(painter);
  if (SwitchEnabled(&Application::IsShowItemDeviceColorEnabled,
                    Application::kShowItemDeviceColorVariable)) {
    PaintDeviceColor(painter);
  }
  StateMachine* states = StateMachine::Instance();
  if (!(states->GetState(StateMachine::View) & kFirstTilePaintedFlag))
    states->AddFlags(StateMachine::View, kFirstTilePaintedFlag);
}

void ItemView::PaintContent(QPainter* painter) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setOpacity(opacity_);

  // The shared frame belongs behind desk tiles, whose display rectangle starts at (0, 0).
  const bool desk_tile = col_ >= 0 && row_ >= 0;
  if (!s_background_image.isNull() && !zoomed_ && desk_tile)
    painter->drawImage(QRectF(QPointF(0, 0), display_rect_.size()), s_background_image);

  std::shared_ptr<DeskVideoFrame> desk_frame;
  std::shared_ptr<ItemVideoFrameManager::ItemImage> item_image;
  QImage picture;
  if (desk_tile) {
    desk_frame = DeskVideoFrameManager::Instance()->GetDeskFrame(row_, col_);
    if (desk_frame)
      picture = desk_frame->desk;
  }
  // A zoomed tile without a desk picture, such as a folder tile, falls back to its item's own
  // image.
  if (picture.isNull() && zoomed_) {
    item_image = ItemVideoFrameManager::Instance()->GetItemImage(item_.id);
    if (item_image)
      picture = item_image->Acquire();
  }

  const QRect video = VideoRect();
  if (!picture.isNull() && (IsDeskMode() || zoomed_)) {
    // The glow image can differ in size from the picture, so it is centred on it and drawn first,
    // underneath.
    if (zoomed_) {
      const ShadowImage glow = GraphicsShadowManager::Instance()->GetShadow(
          QRect(0, 0, video.width(), video.height()), QPoint(0, 0), kGlowBlurRadius, Qt::white, 0,
          0, true);
      if (!glow.image.isNull()) {
        QRectF target(QPointF(0, 0), QSizeF(glow.image.size()));
        target.moveCenter(QRectF(video).center());
        painter->drawImage(target.topLeft(), glow.image);
      }
    }
    painter->drawImage(QRectF(video), picture);
  }
  // The local picture is dropped before Release, so this function holds no reference to the image
  // once it gives it back. Each Acquire above is matched here.
  if (item_image) {
    picture = QImage();
    item_image->Release();
  }

  if (!outline_.isEmpty() && !zoomed_) {
    painter->setBrush(Qt::NoBrush);
    painter->drawPolygon(outline_);
  }

  // Darkens the picture except for a circle in its middle. Diameter 0 covers the whole picture;
  // the open diameter set up with the zoom covers nothing.
  if (capture_status_ == 1) {
    const QRectF area(video);
    const double diameter = shutter_geometry_.height();
    QPainterPath rect_path;
    rect_path.addRect(area);
    QPainterPath circle;
    circle.addEllipse(area.center(), diameter / 2, diameter / 2);
    painter->fillPath(rect_path.subtracted(circle), kShutterColor);
  }

  if (SwitchEnabled(&Application::IsShowFolderDebugEnabled,
                    Application::kShowFolderDebugVariable)) {
    PaintFolderDebug(painter);
  }
  painter->restore();
}

// Writes two lines upwards from the tile's origin: the item's size just above it, and the angle on
// top of that.
void ItemView::PaintFolderDebug(QPainter* painter) {
  QFont font = painter->font();
  font.setPointSize(15);
  font.setWeight(QFont::Bold);
  painter->setFont(font);
  painter->setPen(Qt::white);
  const QFontMetrics metrics(font);
  const QString size_text =
      QString("w=%1,h=%2").arg(static_cast<int>(item_.width)).arg(static_cast<int>(item_.height));
  QRect size_rect = metrics.boundingRect(size_text);
  size_rect.moveBottomLeft(QPoint(0, 0));
  painter->drawText(size_rect, Qt::AlignCenter, size_text);
  const QString angle_text = QString("%1°").arg(
      QString::number(static_cast<double>(item_.angle), 'g', QLocale::FloatingPointShortest));
  QRect angle_rect = metrics.boundingRect(angle_text);
  angle_rect.moveBottomLeft(QPoint(0, size_rect.top()));
  painter->drawText(angle_rect, Qt::AlignCenter, angle_text);
}

void ItemView::PaintNameBadge(QPainter* painter) {
  if (name_.isEmpty())
    return;
  painter->save();
  const QRect tile = boundingRect().toRect();
  painter->setOpacity(opacity_);
  // Rendered again only after a new name or layout. The zoom does not mark it dirty, so the badge
  // keeps its size while the tile grows. When no size fits, the image stays null and the fit is
  // tried again at each paint.
  if (badge_dirty_ || badge_image_.isNull()) {
    badge_image_ = QImage();
    QFont font = painter->font();
    // The class's full name as the context, spelled out so that lupdate sees it too.
    font.setFamily(QCoreApplication::translate("vell::ItemView", "SourceHanSansCN-Bold"));
    const FittedText fitted = FitTextFont(name_, tile, 0);
    // No size fits: no badge, rather than a font with a meaningless pixel size.
    if (fitted.pixelSize >= 1 && !fitted.frame.isEmpty()) {
      font.setPixelSize(fitted.pixelSize);
      QImage image(fitted.frame.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(QColor(255, 255, 255, 0));
      QPainter badge(&image);
      badge.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
      const QRectF frame(fitted.frame);
      const double radius = 0.18 * frame.height();
      QPainterPath path;
      path.addRoundedRect(frame, radius, radius);
      badge.fillPath(path, kBadgeColor);
      badge.setFont(font);
      badge.setPen(Qt::white);
      badge.drawText(fitted.textRect, Qt::AlignCenter, name_);
      badge.end();
      badge_image_ = image;
    }
    badge_dirty_ = false;
  }
  if (!badge_image_.isNull()) {
    const int width = badge_image_.width();
    const int height = badge_image_.height();
    // Centred, with a gap of 5 percent of the tile's height below. QRect::bottom() is one less
    // than y plus height, so a 100x30 badge on a 236x251 tile at (0, 0) lands at (68, 207).
    badge_rect_ =
        QRect(tile.x() + (tile.width() - width) / 2,
              static_cast<int>(tile.bottom() - height - tile.height() * 0.05), width, height);
    painter->drawImage(badge_rect_.topLeft(), badge_image_);
  } else {
    badge_rect_ = QRect();
  }
  painter->restore();
}

void ItemView::PaintDeviceColor(QPainter* painter) {
  // Items without an id share the empty key and so one colour. Devices get their numbers in the
  // order they are first painted, and keep them for the life of the process.
  const std::string key = item_.id.empty() ? std::string() : item_.device_ip;
  auto found = s_device_colors.find(key);
  if (found == s_device_colors.end())
    found = s_device_colors.emplace(key, s_device_color_counter++).first;
  const QColor color = kDeviceColors[found->second % kDeviceColorCount];
  painter->save();
  painter->setOpacity(0.5);
  if (IsDorvDeskMode()) {
    painter->fillRect(frame_rect_, color);
  } else if (IsFolderMode()) {
    QPainterPath path;
    path.addPolygon(QPolygonF(outline_));
    path.closeSubpath();
    painter->fillPath(path, color);
  }
  painter->restore();
}

void ItemView::SetSelected(bool selected) {
  const bool changed = selected != selected_;
  selected_ = selected;
  update();
  // When the flag has just been cleared, the area must be forced, or the old frame's part outside
  // the tile would stay on screen.
  RepaintSelectionFrameArea(changed);
}

void ItemView::mousePressEvent(QGraphicsSceneMouseEvent*) {
  if (zoomed_)
    return;
  grabMouse();
  if (UIConfig::Instance()->IsItemSelectionByClick()) {
    // The flag changes before the signal goes out, so a directly connected slot that asks
    // IsSelected sees the new value.
    selected_ = !selected_;
    update();
    RepaintSelectionFrameArea(true);
    emit sigSelectedChanged(selected_);
  }
}

void ItemView::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {
  if (!zoomed_)
    ungrabMouse();
}

}  // namespace vell
