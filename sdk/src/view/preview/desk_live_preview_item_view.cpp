/*
 * Shows one desk's live stream in a picture that can be zoomed, dragged and turned, with a hover
 * pad of arrows that aims the device's camera. Wheel, pinch, the zoom methods and Reset() all end
 * in VideoRender::Scale(), which resizes the picture around the fitted rectangle and sends the new
 * rate to the device from a worker task. Mouse presses and moves travel upwards: the renderer
 * ignores them, VideoRenderView drags the picture, and the item view uses what is passed on to
 * show or hide the pad. Play() has to succeed first, because it sets the item id that zoom and aim
 * requests carry.
 */
#include "view/preview/desk_live_preview_item_view.h"

#include <QEnterEvent>
#include <QGestureEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

#include "app_base/ZAppInterface.h"
#include "base/logging.h"
#include "pilot_types.h"
#include "view/base/request_manager.h"
#include "view/base/throbber.h"
#include "view/preview/live_stream_player.h"

namespace vell {

namespace {

constexpr int kZoomRequestType = 2;
constexpr double kVideoAspect = 32.0 / 27.0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// VideoRender

VideoRender::VideoRender(QWidget* parent)
    : media::WidgetRenderer(parent, Qt::WindowFlags()),
      item_view_(parent ? qobject_cast<DeskLivePreviewItemView*>(parent->parentWidget())
                        : nullptr) {
  // Qt recognises gestures on a touch screen only if the widget accepts touch events.
  setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PinchGesture);
  grabGesture(Qt::SwipeGesture);
  grabGesture(Qt::PanGesture);
  // Without tracking, moves with no button held would not arrive here, and the item view above
  // would not learn that the pointer is over the pad's corner.
  setMouseTracking(true);
}

VideoRender::~VideoRender() = default;

// Adds `delta` to the current rate. Both limits are exclusive, and a step that would reach or pass
// one is dropped whole, not clamped, so neither the picture nor the device changes.
void VideoRender::Scale(const double& delta) {
  const double x = zoom_rate_ + delta;
  if (x >= kMaxZoomRate || x <= kMinZoomRate)
    return;
  zoom_rate_ = x;

  // Set only when the widget two levels up is a DeskLivePreviewItemView. Under another parent the
  // zoom stays local and no request is sent.
  if (item_view_) {
    // The worker only talks to the device; whether the view still exists is asked on the main
    // thread, where the view lives and dies.
    QPointer<DeskLivePreviewItemView> view(item_view_);
    // Copied now, because the task runs later, when the view may have gone or be playing another
    // item.
    const std::string item_id = item_view_->item_id();
    RequestManager::Instance()->PostTask(
        [item_id, x](std::shared_ptr<RequestManager::Token>) {
          pilot::ItemLiveConfig config;
          config.types = 1;
          config.zoom_rate = x;
          vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
          if (!facade)
            return false;  // shutting down: nobody to tell
          const pilot::Error result = facade->SetItemLiveConfig(item_id, config);
          // Zero is success; the returned bool becomes the token's result, which decides in the
          // second callback whether the change is announced.
          if (result != 0) {
            LOG(ERROR) << "Set item live config failed with error: " << result;
            return false;
          }
          return true;
        },
        [view, item_id, x](std::shared_ptr<RequestManager::Token> token) {
          // The signal goes out only after the device has accepted the rate, while the picture
          // below is resized at once without waiting.
          if (token->result() && view)
            emit view->DeviceItemLiveZoomRateChanged(item_id, x);
        },
        true, kZoomRequestType);
  }

  // Computed from the fitted rectangle and not from the current size, so rounding does not build
  // up over many steps. A base of 320 x 270 at rate 1.5 gives 480 x 405.
  const QSize size(static_cast<int>(base_rect_.width() * zoom_rate_),
                   static_cast<int>(base_rect_.height() * zoom_rate_));
  QRect geometry(QPoint(0, 0), size);
  // Centring on the base rectangle also means that a zoom step takes back any offset left by
  // dragging.
  geometry.moveCenter(base_rect_.center());
  setGeometry(geometry);
}

// Gestures have no handler of their own in QWidget, so they are picked out here and everything
// else goes to the base class.
bool VideoRender::event(QEvent* event) {
  if (event->type() == QEvent::Gesture)
    return GestureEvent(event);
  return media::WidgetRenderer::event(event);
}

bool VideoRender::GestureEvent(QEvent* event) {
  // Pinching does nothing until DrawFrame() has seen a real picture.
  if (!frame_received_)
    return false;
  auto* pinch =
      static_cast<QPinchGesture*>(static_cast<QGestureEvent*>(event)->gesture(Qt::PinchGesture));
  if (!pinch)
    return false;
  if (pinch->state() == Qt::GestureStarted) {
    pinching_ = true;
  } else if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) {
    pinching_ = false;
    last_scale_factor_ = -1.0;
  }
  // Skips updates in which only the centre or the rotation of the pinch changed.
  if (!(pinch->changeFlags() & QPinchGesture::ScaleFactorChanged))
    return false;
  const double factor = pinch->totalScaleFactor();
  // -1.0 marks that there is no earlier factor to compare with; the first one becomes the baseline
  // and, being equal to itself, zooms nothing.
  if (last_scale_factor_ == -1.0)
    last_scale_factor_ = factor;
  if (factor == last_scale_factor_)
    return false;
  // Only the direction counts, not the amount: factors of 1.00, 1.10 and 1.05 give no step, one
  // step in and one step out.
  const bool grew = factor > last_scale_factor_;
  last_scale_factor_ = factor;
  Scale(grew ? kZoomStep : -kZoomStep);
  return false;
}

// This and the next three handlers ignore their event so that Qt offers it to the parent,
// VideoRenderView, where dragging and wheel zoom are done. Accepting one here would stop that
// wherever the picture covers the view.
void VideoRender::mousePressEvent(QMouseEvent* event) {
  event->ignore();
}

void VideoRender::mouseReleaseEvent(QMouseEvent* event) {
  event->ignore();
}

void VideoRender::mouseMoveEvent(QMouseEvent* event) {
  event->ignore();
}

void VideoRender::wheelEvent(QWheelEvent* event) {
  event->ignore();
}

void VideoRender::DrawBackground() {
  // The painter may be null, so it is checked before use here and in DrawFrame().
  if (painter())
    painter()->fillRect(rect(), QColor(0, 0, 0, 250));
}

void VideoRender::DrawFrame() {
  media::WidgetRenderer::DrawFrame();
  if (painter() && !frame_image().isNull()) {
    // Set only when an image was there to draw. The signal is emitted for every such frame, not
    // just the first, so its receivers must be cheap to call repeatedly.
    frame_received_ = true;
    emit VideoFrameReceived();
  }
}

void VideoRender::OnDisplayRectChanged() {
  // The base class runs first, so receivers of the signal see its updated state; the frame size
  // handler below keeps the same order.
  media::WidgetRenderer::OnDisplayRectChanged();
  emit VideoRenderRectChanged();
}

void VideoRender::OnVideoFrameSizeChanged() {
  media::WidgetRenderer::OnVideoFrameSizeChanged();
  emit VideoFrameSizeChanged();
}

// ---------------------------------------------------------------------------------------------
// VideoRenderView

VideoRenderView::VideoRenderView(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("videoRenderView"));
  setMouseTracking(true);
  // Created first, so it lies beneath the name, the border and the throbber. It is not added to
  // the layout, because Scale(), dragging and resizeEvent() set its geometry by hand.
  renderer_ = new VideoRender(this);

  auto* layout = new QVBoxLayout(this);
  name_view_ = new StudentNameView(this);
  // The name lies over the picture; letting the mouse through keeps dragging and wheel zoom
  // working there. The border frame, which covers the whole view, needs the same.
  name_view_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(name_view_, 0);

  border_frame_ = new QFrame(this);
  border_frame_->setObjectName(QStringLiteral("borderFrame"));
  border_frame_->setAttribute(Qt::WA_TransparentForMouseEvents);
  border_frame_->raise();

  throbber_ = new Throbber(this);
  throbber_->setObjectName(QStringLiteral("loadVideoThrobber"));
  throbber_->SetPaletteColor(true);
  // Runs from construction until the first frame with a picture has been drawn.
  throbber_->show();
  throbber_->Start();

  connect(renderer_, &VideoRender::VideoFrameReceived, this,
          &VideoRenderView::OnVideoFrameReceived);
}

VideoRenderView::~VideoRenderView() = default;

// Called for every drawn frame; the two checks turn all calls after the first into no-ops.
void VideoRenderView::OnVideoFrameReceived() {
  if (throbber_->IsRunning())
    throbber_->Stop();
  if (throbber_->isVisible())
    throbber_->hide();
}

void VideoRenderView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Starts a drag with the left button only. The event is still ignored, so the item view gets
    // it as well.
    pressed_ = true;
    last_pos_ = event->position().toPoint();
  }
  event->ignore();
}

void VideoRenderView::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing any button ends the drag, not only the left one.
  pressed_ = false;
  event->ignore();
}

void VideoRenderView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) {
    event->ignore();
    return;
  }
  const QPoint pos = event->position().toPoint();
  const QPoint delta = pos - last_pos_;
  // Updated even when the move is refused below, so the picture does not jump later to catch up
  // with the pointer.
  last_pos_ = pos;
  const QRect video = renderer_->geometry();
  // A picture that fits in both directions has nothing hidden to drag into view, so it stays
  // centred.
  if (width() >= video.width() && height() >= video.height()) {
    event->ignore();
    return;
  }
  const QRect candidate = video.translated(delta);
  // Works out how much of the picture would remain on screen. In a view 400 wide, a picture moved
  // to x = 380 would show 20 pixels, and that number is held against kMinVisible; falling short on
  // either axis refuses the whole move.
  const QRect visible = candidate.intersected(rect());
  if (visible.width() < kMinVisible || visible.height() < kMinVisible) {
    // Refused: the move stays here.
    event->accept();
    return;
  }
  renderer_->move(candidate.topLeft());
  event->ignore();
}

void VideoRenderView::wheelEvent(QWheelEvent* event) {
  // One fixed step for each wheel event, whatever its angle. A purely horizontal turn zooms
  // nothing but is accepted too, so a scrolling parent does not react.
  const int dy = event->angleDelta().y();
  if (dy > 0)
    renderer_->Scale(VideoRender::kZoomStep);
  else if (dy < 0)
    renderer_->Scale(-VideoRender::kZoomStep);
  event->accept();
}

void VideoRenderView::enterEvent(QEnterEvent* event) {
  // A release that never reached this widget would leave the flag set, and plain hovering would
  // then drag the picture. Leaving clears it for the same reason.
  pressed_ = false;
  QFrame::enterEvent(event);
}

void VideoRenderView::leaveEvent(QEvent* event) {
  pressed_ = false;
  QFrame::leaveEvent(event);
}

void VideoRenderView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  border_frame_->setGeometry(rect());
  // The picture is fitted inside the border, so the kBorderWidth on each side is taken off first.
  const QRect inner = rect().adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
  const int w = inner.width();
  const int h = inner.height();
  QSize size;
  // Fits the largest 32 : 27 rectangle. An inner area of 640 x 270 is too wide and gives 320 x
  // 270; one of 320 x 540 is too tall and also gives 320 x 270. Testing `h` first avoids a
  // division by zero.
  if (h > 0 && static_cast<double>(w) / h >= kVideoAspect)
    size = QSize(qRound(h * kVideoAspect), h);
  else
    size = QSize(w, qRound(w / kVideoAspect));
  QRect fitted(QPoint(0, 0), size);
  // A view too small for its border leaves no room, and the last usable rectangle is kept.
  if (!fitted.isValid())
    return;
  fitted.moveCenter(rect().center());
  // Scale() sizes and centres from this rectangle, so it has to follow every resize.
  renderer_->set_base_rect(fitted);
  renderer_->setGeometry(fitted);
  throbber_->move((width() - throbber_->width()) / 2, (height() - throbber_->height()) / 2);
}

// ---------------------------------------------------------------------------------------------
// DeskLivePreviewItemView

DeskLivePreviewItemView::DeskLivePreviewItemView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Created in the constructor's body, when this object already has its final type, so the
  // renderer's qobject_cast to DeskLivePreviewItemView succeeds.
  render_view_ = new VideoRenderView(this);
  layout->addWidget(render_view_, 1);
  // Has no parent widget to delete it; the destructor does.
  player_ = new media::LiveStreamPlayer();
  player_->SetRenderer(render_view_->renderer());
  // A child of the render view and created after its other children, so it lies above the picture.
  // Its geometry is therefore in the render view's coordinates.
  aim_pad_ = new AdjustPIPCameraATPositionWidget(render_view_);
  aim_pad_->setFixedSize(AdjustPIPCameraATPositionWidget::kSide,
                         AdjustPIPCameraATPositionWidget::kSide);
  aim_pad_->hide();
}

DeskLivePreviewItemView::~DeskLivePreviewItemView() {
  // Runs before the base destructor deletes the child widgets, so the renderer handed to the
  // player still exists while the player is destroyed.
  delete player_;
}

// The id is taken over only once the player has accepted the address; after a failure the item,
// the pad and the name keep their former id.
bool DeskLivePreviewItemView::Play(const std::string& uuid, const QString& url) {
  if (!player_->Play(url))
    return false;
  item_id_ = uuid;
  aim_pad_->set_item_id(uuid);
  render_view_->name_view()->set_name(uuid);
  return true;
}

void DeskLivePreviewItemView::StopLive() {
  if (player_)
    player_->Stop();
}

bool DeskLivePreviewItemView::IsLiving() const {
  return player_ && player_->Status() == media::MediaPlayer::kPlaying;
}

void DeskLivePreviewItemView::ZoomIn() {
  render_view_->renderer()->Scale(VideoRender::kZoomStep);
}

void DeskLivePreviewItemView::ZoomOut() {
  render_view_->renderer()->Scale(-VideoRender::kZoomStep);
}

void DeskLivePreviewItemView::RotateLeft() {
  const double r = render_view_->rotation();
  // Steps back by 90 and wraps at zero: 90 gives 0, and 0 gives 270. RotateRight() mirrors this,
  // with 270 giving 0.
  SetRotation(r <= 0 ? 270 : static_cast<int>(r) - 90);
}

void DeskLivePreviewItemView::RotateRight() {
  const double r = render_view_->rotation();
  SetRotation(r >= 270 ? 0 : static_cast<int>(r) + 90);
}

void DeskLivePreviewItemView::SetRotation(int rotation) {
  // The view stores the angle that Rotation() and the next turn read, while the renderer does the
  // actual turning, so both must be set together.
  render_view_->set_rotation(rotation);
  render_view_->renderer()->SetOrientation(rotation);
  emit RotationChanged(item_id_, rotation);
}

void DeskLivePreviewItemView::Reset() {
  VideoRender* renderer = render_view_->renderer();
  // Passes the difference to 1.0, as Scale() takes a step and not a rate: at 1.5 the step is -0.5.
  // It goes through the same range check and device request as any other zoom.
  renderer->Scale(1.0 - renderer->zoom_rate());
  render_view_->setGeometry(render_view_->rect());
  // Sets the angle directly and not through SetRotation(), so no RotationChanged is emitted for a
  // reset.
  render_view_->set_rotation(0);
  renderer->SetOrientation(0);
}

int DeskLivePreviewItemView::Rotation() const {
  return static_cast<int>(render_view_->rotation());
}

double DeskLivePreviewItemView::ZoomRate() const {
  return render_view_->renderer()->zoom_rate();
}

void DeskLivePreviewItemView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = render_view_->mapFrom(this, event->position().toPoint());
  // A hidden widget keeps its geometry, so the pad's corner can be tested before the pad is shown.
  // The comparison includes the pixel just past the right and bottom edges.
  const QRect pad = aim_pad_->geometry();
  const bool inside = pos.x() >= pad.left() && pos.x() <= pad.left() + pad.width() &&
                      pos.y() >= pad.top() && pos.y() <= pad.top() + pad.height();
  aim_pad_->setVisible(inside);
  QWidget::mouseMoveEvent(event);
}

void DeskLivePreviewItemView::paintEvent(QPaintEvent*) {}

void DeskLivePreviewItemView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps the pad in the bottom-left corner of the render view.
  if (render_view_->size().isValid())
    aim_pad_->move(0, render_view_->height() - aim_pad_->height());
}

// ---------------------------------------------------------------------------------------------
// TimeElapesedButton

TimeElapesedButton::TimeElapesedButton(QWidget* parent) : QPushButton(parent) {
  // While the timer runs, each timeout is passed on as TimeElapesedClicked.
  connect(&timer_, &QTimer::timeout, this, &TimeElapesedButton::TimeElapesedClicked);
}

TimeElapesedButton::~TimeElapesedButton() = default;

void TimeElapesedButton::mousePressEvent(QMouseEvent* event) {
  // The base class goes first, so the button is already drawn as pressed and has emitted its own
  // signals when the repeat timer starts. The first repeat comes after kRepeatMs, so a shorter
  // press gives none.
  QPushButton::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    if (!timer_.isActive())
      timer_.start(kRepeatMs);
  }
}

void TimeElapesedButton::mouseReleaseEvent(QMouseEvent* event) {
  QPushButton::mouseReleaseEvent(event);
  pressed_ = false;
  timer_.stop();
}

// Stops the repeats as soon as the pointer is off the button, even with the mouse button still
// held.
void TimeElapesedButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  pressed_ = false;
  timer_.stop();
}

// ---------------------------------------------------------------------------------------------
// AdjustPIPCameraATPositionWidget

AdjustPIPCameraATPositionWidget::AdjustPIPCameraATPositionWidget(QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("cloud_pad_widget"));
  setFixedSize(kSide, kSide);
  if (auto* item_view =
          parent ? qobject_cast<DeskLivePreviewItemView*>(parent->parentWidget()) : nullptr) {
    // When the item view builds the pad no stream has been played yet, so this id is still empty;
    // Play() supplies the real one through set_item_id().
    item_id_ = item_view->item_id();
  }
  // Left and up are the negative directions, as in screen coordinates.
  left_btn_ = AddButton("cloud_pad_arrow_left_btn", tr("Aim target to left"), -kStep, 0);
  right_btn_ = AddButton("cloud_pad_arrow_right_btn", tr("Aim target to right"), kStep, 0);
  up_btn_ = AddButton("cloud_pad_arrow_up_btn", tr("Aim target to up"), 0, -kStep);
  down_btn_ = AddButton("cloud_pad_arrow_down_btn", tr("Aim target to down"), 0, kStep);
  auto* layout = new QGridLayout(this);
  // The four arrows form a cross in a 3 x 3 grid, with the corners and the middle left empty.
  layout->addWidget(up_btn_, 0, 1);
  layout->addWidget(left_btn_, 1, 0);
  layout->addWidget(right_btn_, 1, 2);
  layout->addWidget(down_btn_, 2, 1);
  hide();
}

AdjustPIPCameraATPositionWidget::~AdjustPIPCameraATPositionWidget() = default;

TimeElapesedButton* AdjustPIPCameraATPositionWidget::AddButton(const char* object_name,
                                                               const QString& tip,
                                                               int dx,
                                                               int dy) {
  auto* button = new TimeElapesedButton(this);
  button->setObjectName(QString::fromLatin1(object_name));
  button->setToolTip(tip);
  // One aiming step for each release. The offsets are fixed for each button, but item_id_ is read
  // through `this` at that moment, so an id set after the button was made is the one used. Without
  // a facade nothing is sent.
  connect(button, &QPushButton::released, this, [this, dx, dy] {
    // The result is the device's business; the pad shows nothing for it.
    if (vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance())
      (void)facade->AdjustDeviceAimTargetPosition(item_id_, dx, dy);
  });
  return button;
}

// ---------------------------------------------------------------------------------------------
// StudentNameView

StudentNameView::StudentNameView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

StudentNameView::~StudentNameView() = default;

void StudentNameView::paintEvent(QPaintEvent*) {}

}  // namespace vell
