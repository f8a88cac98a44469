// The small tool widget in the bottom-right corner of the patrol lesson page: one round button
// ("showCaptureStatusBtn") that shows or hides the capture status overlay.
//
//   auto* tools = new vell::PatrolWidgetView(frame);   // a child of the frame, in no layout
//   overlay->SetPatrolWidgetView(tools);               // the overlay connects the button
//   tools->setGeometry(QRect(frame->rect().bottomRight() - ..., tools->sizeHint()));
//
// Styled by the patrol view's style sheet (the button's face is its border images). Owned by
// its parent widget. Qt main thread only.
#ifndef SDK_SRC_VIEW_CAPTURE_PATROL_WIDGET_VIEW_H_
#define SDK_SRC_VIEW_CAPTURE_PATROL_WIDGET_VIEW_H_

#include <QFrame>

class QPushButton;

namespace vell {

class PatrolWidgetView : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kButtonSize = 40;

  explicit PatrolWidgetView(QWidget* parent = nullptr);
  ~PatrolWidgetView() override;

  QPushButton* show_capture_status_button() const { return show_capture_status_button_; }

 private:
  QPushButton* show_capture_status_button_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_CAPTURE_PATROL_WIDGET_VIEW_H_
