// A floating tool bar: a white rounded panel with a drop shadow that lays its widgets out in a
// row (or a column), can be dragged around by the mouse, and with auto-fade on fades to half
// opacity, without its shadow, when the mouse has left it alone for five seconds.
//
//   auto* tools = new vell::ToolsView(parent, Qt::Horizontal);
//   tools->setObjectName("documentPreviewToolView");
//   tools->AddWidget(new vell::ToolsViewButton(tr("Zoom in"), tools));
//   tools->SetAutoFade(true);
//
// Writing `opacity` passes the value on to every direct child widget that has an "opacity"
// property. An orientation other than horizontal or vertical lays out as horizontal. The parent
// owns the bar; the bar owns its layout, shadow, fade timer and fade animation. Qt main thread
// only.
#ifndef SDK_SRC_VIEW_BASE_TOOLS_VIEW_H_
#define SDK_SRC_VIEW_BASE_TOOLS_VIEW_H_

#include <QPoint>
#include <QWidget>

class QBoxLayout;
class QPropertyAnimation;
class QTimer;

namespace base {
class QGraphicsDropShadowEffect;
}

namespace vell {

class ToolsView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double opacity READ Opacity WRITE SetOpacity)

 public:
  ToolsView(QWidget* parent, Qt::Orientation orientation);

  // Adds the widget to the bar's row or column, vertically centred.
  void AddWidget(QWidget* widget);
  void SetAutoFade(bool auto_fade);
  bool AutoFade() const { return auto_fade_; }

  double Opacity() const { return opacity_; }
  void SetOpacity(double opacity);

  Qt::Orientation Orientation() const { return orientation_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void FadeOut();

  QPoint press_position_;
  bool dragging_ = false;
  bool auto_fade_ = false;
  QTimer* fade_timer_ = nullptr;  // only while auto-fade is on
  int fade_delay_ms_ = 5000;
  QPropertyAnimation* fade_animation_ = nullptr;
  double opacity_ = 1.0;
  Qt::Orientation orientation_;
  QBoxLayout* layout_ = nullptr;
  base::QGraphicsDropShadowEffect* shadow_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_TOOLS_VIEW_H_
