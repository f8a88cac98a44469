/*
 * Builds the overview page once, in the constructor, and afterwards only reacts to painting,
 * resizing and showing. The lesson view fills the layout, while the tool widget floats outside it
 * and is placed by resizeEvent. Capture requests and animation states are passed on as the frame's
 * own signals, and tile lookups and opacity go to the lesson view.
 */
#include "view/patrollesson/patrol_lesson_frame.h"

#include <QColor>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QShowEvent>

#include "view/base/animation_image_view.h"
#include "view/base/graphics_drop_shadow_effect.h"
#include "view/base/ui_config.h"
#include "view/base/z_return_manager.h"
#include "view/capture/capture_status_item_view.h"
#include "view/capture/patrol_widget_view.h"
#include "view/patrollesson/patrol_lesson_view.h"

namespace vell {
namespace {

constexpr int kShadowBlurRadius = 120;

// The overview's background colour, read once, at the first paint of any frame.
const QColor& BackgroundColour() {
  static const QColor colour = UIConfig::Instance()->GetBackgroundColor();
  return colour;
}

}  // namespace

PatrolLessonFrame::PatrolLessonFrame(QWidget* parent) : QFrame(parent) {
  CreateView();
  // An explicitly hidden child stays hidden when its parent is shown, so the page appears only
  // when it is shown itself.
  hide();
}

PatrolLessonFrame::~PatrolLessonFrame() = default;

void PatrolLessonFrame::CreateView() {
  setObjectName("patrolLessonFrame");
  shadow_effect_ = new base::QGraphicsDropShadowEffect(this);
  shadow_effect_->setOffset(0, 2);
  shadow_effect_->setColor(UIConfig::Instance()->GetBackgroundColor());
  shadow_effect_->setBlurRadius(kShadowBlurRadius);

  // Qt fills no background for the frame with these attributes, so paintEvent has to cover the
  // whole rectangle itself.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);

  auto* outer_layout = new QHBoxLayout(this);
  outer_layout->setContentsMargins(0, 0, 0, 0);
  outer_layout->setSpacing(0);
  auto* inner_layout = new QHBoxLayout();
  inner_layout->setSpacing(0);
  // The view must exist before the lines below, which take the overlay from it and connect its
  // signal.
  patrol_lesson_view_ = new PatrolLessonView(this);
  inner_layout->addWidget(patrol_lesson_view_);
  outer_layout->addLayout(inner_layout, 0);

  patrol_widget_view_ = new PatrolWidgetView(this);
  if (CaptureStatusItemView* overlay = patrol_lesson_view_->GetCaptureStatusItemView())
    overlay->SetPatrolWidgetView(patrol_widget_view_);

  connect(patrol_lesson_view_, &PatrolLessonView::CaptureItemsDocument, this,
          &PatrolLessonFrame::CaptureItemsDocument);

  if (parentWidget()) {
    // A sibling of the frame rather than its child, so it can lie above the whole page;
    // resizeEvent keeps its size equal to the frame's.
    animation_image_view_ = new AnimationImageView(parentWidget());
    animation_image_view_->raise();
    animation_image_view_->hide();
  }
  // Without a parent there is no image view and the frame itself is the target; it has both
  // properties, `geometry` from QWidget and `opacity` from its own declaration.
  QObject* target = animation_image_view_ ? static_cast<QObject*>(animation_image_view_)
                                          : static_cast<QObject*>(this);
  animation_group_ = new QParallelAnimationGroup(this);
  geometry_animation_ = new QPropertyAnimation(target, "geometry", animation_group_);
  opacity_animation_ = new QPropertyAnimation(target, "opacity", animation_group_);
  for (QPropertyAnimation* animation : {geometry_animation_, opacity_animation_}) {
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setDuration(kAnimationDurationMs);
    animation_group_->addAnimation(animation);
  }
  connect(
      animation_group_, &QAbstractAnimation::stateChanged, this,
      [this](QAbstractAnimation::State new_state, QAbstractAnimation::State) {
        emit AnimationStateChanged(new_state);
      },
      Qt::DirectConnection);
}

ItemView* PatrolLessonFrame::FindItemView(const std::string& item_id) const {
  return patrol_lesson_view_ ? patrol_lesson_view_->FindItemView(item_id) : nullptr;
}

// Changes only the view's opacity; paintEvent keeps filling the background at 1.0.
void PatrolLessonFrame::setOpacity(double opacity) {
  if (patrol_lesson_view_)
    patrol_lesson_view_->SetOpacity(opacity);
}

void PatrolLessonFrame::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(1.0);
  painter.fillRect(rect(), BackgroundColour());
}

void PatrolLessonFrame::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  if (animation_image_view_)
    animation_image_view_->resize(size());
  if (patrol_widget_view_) {
    // The tool widget belongs to no layout, so each resize pins it to the corner at its preferred
    // size: a 200x60 hint in a 1920x1080 frame puts it at (1720, 1020).
    const QSize hint = patrol_widget_view_->sizeHint();
    patrol_widget_view_->setGeometry(width() - hint.width(), height() - hint.height(), hint.width(),
                                     hint.height());
    patrol_widget_view_->raise();
  }
}

void PatrolLessonFrame::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Runs at each show, not just the first, so the manager is given the same frame again every time
  // it reappears.
  ZReturnManager::Instance()->Register(this, "OnClose");
}

}  // namespace vell
