// The live stream of one desk inside the desk live preview, and the widgets it is built of.
//
//   auto* view = new vell::DeskLivePreviewItemView(preview);   // owned by its parent
//   view->Play("desk-01", url);      // false for an empty address; the throbber keeps turning
//   view->ZoomIn();                  // +0.05, also sent to the desk's device as its zoom rate
//   view->RotateLeft();              // local quarter turns only
//   view->StopLive();
//
// The item view owns its LiveStreamPlayer (deleted with the view) and draws it into a
// VideoRender inside a framed VideoRenderView; the user zooms with the tool bar, the wheel or a
// pinch, drags the picture while it is larger than its frame, and aims the desk camera with the
// pad in the bottom-left corner, shown while the mouse is over it. Every zoom step goes to the
// device through a request of type 2 (one worker, so the steps arrive in order);
// DeviceItemLiveZoomRateChanged follows a step the device took, emitted on the Qt main thread,
// and not at all when the view is gone by then. Qt main thread only.
#ifndef SDK_SRC_VIEW_PREVIEW_DESK_LIVE_PREVIEW_ITEM_VIEW_H_
#define SDK_SRC_VIEW_PREVIEW_DESK_LIVE_PREVIEW_ITEM_VIEW_H_

#include <QFrame>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>

#include "view/preview/widget_renderer.h"

namespace vell {

namespace media {
class LiveStreamPlayer;
}

class AdjustPIPCameraATPositionWidget;
class DeskLivePreviewItemView;
class StudentNameView;
class Throbber;

// The video widget: holds the zoom factor, sends it to the device and turns pinches into zoom
// steps.
class VideoRender : public media::WidgetRenderer {
  Q_OBJECT

 public:
  static constexpr double kZoomStep = 0.05;
  static constexpr double kMinZoomRate = 0.5;  // exclusive
  static constexpr double kMaxZoomRate = 8.0;  // exclusive

  // `parent` is the render view; its own parent, when it is an item view, names the item the
  // zoom requests are for.
  explicit VideoRender(QWidget* parent);
  ~VideoRender() override;

  // Changes the zoom by `delta` unless the result leaves (0.5, 8.0); an accepted step is sent
  // to the device and shows the video at base_rect() times the new factor, centred on it.
  void Scale(const double& delta);

  double zoom_rate() const { return zoom_rate_; }
  QRect base_rect() const { return base_rect_; }
  void set_base_rect(const QRect& rect) { base_rect_ = rect; }
  bool frame_received() const { return frame_received_; }

 signals:
  void VideoFrameSizeChanged();
  void VideoRenderRectChanged();
  void VideoFrameReceived();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  void DrawBackground() override;
  void DrawFrame() override;
  void OnDisplayRectChanged() override;
  void OnVideoFrameSizeChanged() override;

 private:
  bool GestureEvent(QEvent* event);

  QRect base_rect_;
  double zoom_rate_ = 1.0;
  bool pinching_ = false;
  double last_scale_factor_ = -1.0;
  bool frame_received_ = false;
  DeskLivePreviewItemView* item_view_ = nullptr;
};

// The framed area of the video: the border, the throbber until the first frame, the fit of the
// video (32:27) and its drag and wheel.
class VideoRenderView : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kBorderWidth = 4;
  // Width and height of video that a drag keeps inside the view.
  static constexpr int kMinVisible = 500;

  explicit VideoRenderView(QWidget* parent);
  ~VideoRenderView() override;

  VideoRender* renderer() const { return renderer_; }
  StudentNameView* name_view() const { return name_view_; }
  Throbber* throbber() const { return throbber_; }
  double rotation() const { return rotation_; }
  void set_rotation(double rotation) { rotation_ = rotation; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnVideoFrameReceived();

  VideoRender* renderer_ = nullptr;
  StudentNameView* name_view_ = nullptr;
  bool pressed_ = false;
  QPoint last_pos_;
  QFrame* border_frame_ = nullptr;
  Throbber* throbber_ = nullptr;
  double rotation_ = 0;
};

// One live desk stream of the preview.
class DeskLivePreviewItemView : public QWidget {
  Q_OBJECT

 public:
  explicit DeskLivePreviewItemView(QWidget* parent = nullptr);
  ~DeskLivePreviewItemView() override;

  // Plays `url`; false when the player refuses it (an empty address). Otherwise the view, the
  // aim pad and the name view take `uuid` as their item id.
  bool Play(const std::string& uuid, const QString& url);
  void StopLive();
  // The player plays (status 4).
  bool IsLiving() const;

  void ZoomIn();
  void ZoomOut();
  // Quarter turns of the picture, locally; each emits RotationChanged.
  void RotateLeft();
  void RotateRight();
  // Zoom back to 1.0 (sent to the device), drag dropped, rotation 0; no RotationChanged.
  void Reset();
  int Rotation() const;
  double ZoomRate() const;

  const std::string& item_id() const { return item_id_; }
  media::LiveStreamPlayer* player() const { return player_; }
  VideoRenderView* render_view() const { return render_view_; }
  AdjustPIPCameraATPositionWidget* aim_pad() const { return aim_pad_; }

 signals:
  void DeviceItemLiveZoomRateChanged(std::string item_id, double zoom_rate);
  void RotationChanged(std::string item_id, int rotation);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetRotation(int rotation);

  media::LiveStreamPlayer* player_ = nullptr;
  VideoRenderView* render_view_ = nullptr;
  std::string item_id_;
  AdjustPIPCameraATPositionWidget* aim_pad_ = nullptr;
};

// A push button that emits TimeElapesedClicked every 200 ms while the left button holds it.
class TimeElapesedButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kRepeatMs = 200;

  explicit TimeElapesedButton(QWidget* parent = nullptr);
  ~TimeElapesedButton() override;

  bool pressed() const { return pressed_; }

 signals:
  void TimeElapesedClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool pressed_ = false;
  QTimer timer_;
};

// The aim pad: four arrows, each click one step of 10 of the desk camera's aim target.
class AdjustPIPCameraATPositionWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSide = 120;
  static constexpr int kStep = 10;

  explicit AdjustPIPCameraATPositionWidget(QWidget* parent);
  ~AdjustPIPCameraATPositionWidget() override;

  const std::string& item_id() const { return item_id_; }
  void set_item_id(const std::string& item_id) { item_id_ = item_id; }

 private:
  TimeElapesedButton* AddButton(const char* object_name, const QString& tip, int dx, int dy);

  TimeElapesedButton* left_btn_ = nullptr;
  TimeElapesedButton* right_btn_ = nullptr;
  TimeElapesedButton* up_btn_ = nullptr;
  TimeElapesedButton* down_btn_ = nullptr;
  std::string item_id_;
};

// A transparent overlay holding the item id; it paints nothing.
class StudentNameView : public QWidget {
  Q_OBJECT

 public:
  explicit StudentNameView(QWidget* parent = nullptr);
  ~StudentNameView() override;

  const std::string& name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_DESK_LIVE_PREVIEW_ITEM_VIEW_H_
