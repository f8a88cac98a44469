// The classroom overview page of the main window: a frame painted in the overview's background
// colour that holds the patrol lesson view and, in its bottom-right corner, the tool widget
// with the button that opens the capture status overlay. It passes the scene's capture
// requests on (CaptureItemsDocument) and finds tiles by item id for the SDK core.
//
//   auto* frame = new vell::PatrolLessonFrame(main_window);  // ends hidden
//   connect(frame, &vell::PatrolLessonFrame::CaptureItemsDocument, ...);
//   vell::ItemView* tile = frame->FindItemView("desk-01");
//
// The frame also builds a 300 ms show animation on a hidden image view and a drop shadow that
// is attached to no widget; nothing plays the animation, and AnimationStateChanged follows the
// animation group's state. The `opacity` property always reads 1.0; writing it sets the
// scene's opacity. The background colour is read from the UI settings once per process, at the
// first paint of any frame.
//
// The parent (the main window) owns the frame and the image view; the frame owns its view and
// tool widget. Qt main thread only.
#ifndef SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_FRAME_H_
#define SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_FRAME_H_

#include <QAbstractAnimation>
#include <QFrame>

#include <string>
#include <vector>

class QPaintEvent;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QResizeEvent;
class QShowEvent;

namespace base {
class QGraphicsDropShadowEffect;
}

namespace vell {

class AnimationImageView;
class ItemView;
class PatrolLessonView;
class PatrolWidgetView;

class PatrolLessonFrame : public QFrame {
  Q_OBJECT
  Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

 public:
  static constexpr int kAnimationDurationMs = 300;

  explicit PatrolLessonFrame(QWidget* parent);
  ~PatrolLessonFrame() override;

  PatrolLessonFrame(const PatrolLessonFrame&) = delete;
  PatrolLessonFrame& operator=(const PatrolLessonFrame&) = delete;

  PatrolLessonView* GetPatrolLessonView() const { return patrol_lesson_view_; }
  PatrolWidgetView* GetPatrolWidgetView() const { return patrol_widget_view_; }
  AnimationImageView* GetAnimationImageView() const { return animation_image_view_; }
  QParallelAnimationGroup* GetAnimationGroup() const { return animation_group_; }
  base::QGraphicsDropShadowEffect* GetShadowEffect() const { return shadow_effect_; }
  // The view's tile of `item_id`; null without a view or tile.
  ItemView* FindItemView(const std::string& item_id) const;

  double opacity() const { return 1.0; }
  void setOpacity(double opacity);

 signals:
  void AnimationStateChanged(QAbstractAnimation::State state);
  void CaptureItemsDocument(std::vector<std::string> item_ids);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateView();

  QParallelAnimationGroup* animation_group_ = nullptr;
  QPropertyAnimation* geometry_animation_ = nullptr;
  QPropertyAnimation* opacity_animation_ = nullptr;
  PatrolLessonView* patrol_lesson_view_ = nullptr;
  base::QGraphicsDropShadowEffect* shadow_effect_ = nullptr;
  AnimationImageView* animation_image_view_ = nullptr;
  PatrolWidgetView* patrol_widget_view_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PATROLLESSON_PATROL_LESSON_FRAME_H_
