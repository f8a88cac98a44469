/*
 * Both constructors only forward to QGraphicsView; the class adds no behaviour.
 */
#include "view/base/graphics_view.h"

namespace vell {

GraphicsView::GraphicsView(QWidget* parent) : QGraphicsView(parent) {}

GraphicsView::GraphicsView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {}

}  // namespace vell
