// The classroom overview's graphics view: it owns the patrol lesson scene with the item tiles
// and adds the capture status overlay to it, keeps the scene's scale level, tells the device
// service how large the fused folder image must be, passes capture statuses and the scene's
// capture requests on, and turns a left click on an empty spot into clearing the selection.
//
//   auto* view = new vell::PatrolLessonView(frame);  // the patrol lesson frame
//   connect(view, &vell::PatrolLessonView::SizeChanged, ...);
//   vell::ItemView* tile = view->FindItemView("desk-01");
//
// In folder and dorv desk modes a resize sends the fused image's size for the viewport
// (FusionCanvasSize) and the zoom rate 2.0 on the request workers of type 2, off the Qt main
// thread; a change to one of these modes sends only the size. A viewport whose area inside the
// margins is empty sends nothing. Failures are only logged.
//
// The parent owns the view; the view owns the scene (a child object) and the scene the
// overlay. Qt main thread only.
#ifndef SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_VIEW_H_
#define SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_VIEW_H_

#include <QGraphicsView>
#include <QSize>

#include <string>
#include <vector>

#include "pilot_types.h"

class QMouseEvent;
class QPaintEvent;
class QResizeEvent;
class QShowEvent;
class QHideEvent;

namespace vell {

class CaptureStatusItemView;
class ItemView;
class PatrolLessonScene;

class PatrolLessonView : public QGraphicsView {
  Q_OBJECT

 public:
  // Largest fused image, landscape (width x height) and portrait (height).
  static constexpr int kMaxCanvasWidth = 1920;
  static constexpr int kMaxLandscapeHeight = 1080;
  static constexpr int kMaxPortraitHeight = 1920;
  static constexpr double kFusionZoomRate = 2.0;

  explicit PatrolLessonView(QWidget* parent);
  ~PatrolLessonView() override;

  PatrolLessonView(const PatrolLessonView&) = delete;
  PatrolLessonView& operator=(const PatrolLessonView&) = delete;

  PatrolLessonScene* GetScene() const { return scene_; }
  CaptureStatusItemView* GetCaptureStatusItemView() const { return capture_status_item_view_; }
  // The scene's tile of `item_id`; null without a scene or tile.
  ItemView* FindItemView(const std::string& item_id) const;
  // Hands the opacity to the scene (its background and every tile).
  void SetOpacity(const double& opacity);

  // Sets the scene's scale level for the zoom mode (always 0 here: level 0) and emits a
  // pending SizeChanged.
  void ApplyZoomMode();
  int zoom_mode() const { return zoom_mode_; }

  // The fused image's size for `viewport_size`, inside the overview margins of the UI settings:
  // at most 1920 wide, 1080 high (landscape) or 1920 high (portrait), keeping the aspect of the
  // available area. Invalid when that area has no width or height.
  static QSize FusionCanvasSize(const QSize& viewport_size);

 signals:
  // The viewport size: at every resize, and once more at the next ApplyZoomMode.
  void SizeChanged(QSize size);
  // The items chosen for capture in the selection popup.
  void CaptureItemsDocument(std::vector<std::string> item_ids);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void OnDeviceModeChanged(pilot::DeviceMode device_mode);
  void OnCaptureStatus(std::vector<pilot::CaptureStatusData> statuses);
  // Gives the overlay the viewport's rectangle in scene coordinates: a scene narrower than the
  // viewport is centred in it, so the viewport does not start at the scene's origin.
  void CoverViewportWithOverlay();

 private:
  void CreateView();
  // Queues SetFusionSize for `viewport_size` (and then the zoom rate) on a type-2 worker;
  // nothing when the available area is empty.
  void PostFusionTask(const QSize& viewport_size, bool with_zoom_rate);

  PatrolLessonScene* scene_ = nullptr;
  int zoom_mode_ = 0;
  CaptureStatusItemView* capture_status_item_view_ = nullptr;
  bool size_change_pending_ = false;
  bool left_button_pressed_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_VIEW_H_
