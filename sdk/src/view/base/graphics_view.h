// A plain QGraphicsView subclass, the common base for the library's graphics views.
//
//   auto* view = new vell::GraphicsView(scene, parent);
//
// The parent owns it; the scene is not owned. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_GRAPHICS_VIEW_H_
#define SDK_SRC_VIEW_BASE_GRAPHICS_VIEW_H_

#include <QGraphicsView>

namespace vell {

class GraphicsView : public QGraphicsView {
  Q_OBJECT

 public:
  explicit GraphicsView(QWidget* parent = nullptr);
  GraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_GRAPHICS_VIEW_H_
