// The video widget a player draws into: it keeps the newest frame it was handed and paints it
// with its aspect kept, centred, turned by the orientation (0, 90, 180 or 270 degrees
// clockwise).
//
//   auto* renderer = new vell::media::WidgetRenderer(parent);   // owned by its parent
//   player->SetRenderer(renderer);          // the player hands it each new frame
//   renderer->SetOrientation(90);
//
// A subclass changes the look through the hooks, which the paint event calls in this order:
// DrawBackground, then DrawFrame; both may use painter() (the active painter, null outside a
// paint) and frame_image(). OnVideoFrameSizeChanged follows a frame of a new size,
// OnDisplayRectChanged any change of the rectangle the frame is drawn into. The renderer does
// not own the player; a player holds a guarded pointer to it. Qt main thread only.
#ifndef SDK_SRC_VIEW_PREVIEW_WIDGET_RENDERER_H_
#define SDK_SRC_VIEW_PREVIEW_WIDGET_RENDERER_H_

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>

class QPainter;

namespace vell {
namespace media {

class WidgetRenderer : public QWidget {
  Q_OBJECT

 public:
  explicit WidgetRenderer(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~WidgetRenderer() override;

  // Stores `frame` as the one to paint and schedules a repaint. A null image is ignored.
  void ReceiveFrame(const QImage& frame);

  // Degrees clockwise; only multiples of 90 are taken (reduced to 0, 90, 180 or 270),
  // anything else keeps the current orientation. False when refused.
  bool SetOrientation(int degrees);
  int orientation() const { return orientation_; }

  const QImage& frame_image() const { return frame_; }
  QSize video_frame_size() const { return frame_.size(); }
  // Where the frame is drawn, in widget coordinates: the frame's turned size fitted into
  // rect() with its aspect kept, centred. Empty while there is no frame.
  QRect display_rect() const { return display_rect_; }
  // The active painter while painting; null otherwise.
  QPainter* painter() const { return painter_; }
  // Frames received so far.
  int64_t frames_received() const { return frames_received_; }

 protected:
  // Fills the widget black.
  virtual void DrawBackground();
  // Draws frame_image() into display_rect() at the orientation; nothing without a frame.
  virtual void DrawFrame();
  virtual void OnDisplayRectChanged();
  virtual void OnVideoFrameSizeChanged();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateDisplayRect();

  QImage frame_;
  QRect display_rect_;
  int orientation_ = 0;
  QPainter* painter_ = nullptr;
  int64_t frames_received_ = 0;
};

}  // namespace media
}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_WIDGET_RENDERER_H_
