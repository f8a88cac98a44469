// A plain widget that style sheets can paint: backgrounds and borders of the sheet rules that
// address its object name show, which a bare QWidget subclass would not draw.
//
//   auto* panel = new vell::View(parent);
//   panel->setObjectName("statisticsPanel");
//   panel->setProperty("Geometry", QRect(0, 0, 320, 200));  // fixes the size, then places it
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_VIEW_H_
#define SDK_SRC_VIEW_BASE_VIEW_H_

#include <QRect>
#include <QWidget>

namespace vell {

class View : public QWidget {
  Q_OBJECT
  // Reading gives the widget's geometry; writing fixes the widget's size to the rectangle's
  // size and then sets the geometry (so an animation of it resizes a laid-out widget too).
  Q_PROPERTY(QRect Geometry READ GetGeometry WRITE SetGeometry)

 public:
  explicit View(QWidget* parent = nullptr);

  QRect GetGeometry() const;
  void SetGeometry(const QRect& geometry);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_VIEW_H_
