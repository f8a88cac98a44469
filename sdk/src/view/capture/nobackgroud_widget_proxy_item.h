// A proxy item that draws only its widget's children, never the widget's own background, so a
// transparent overlay widget (the progress line of a document item) sits over the page.
//
//   auto* proxy = new vell::NobackgroudWidgetProxyItem(progress, document_item);
//
// Takes ownership of the widget (as QGraphicsProxyWidget does). Qt main thread only.
#ifndef SDK_SRC_VIEW_CAPTURE_NOBACKGROUD_WIDGET_PROXY_ITEM_H_
#define SDK_SRC_VIEW_CAPTURE_NOBACKGROUD_WIDGET_PROXY_ITEM_H_

#include <QGraphicsProxyWidget>
#include <QPointer>

namespace vell {

class NobackgroudWidgetProxyItem : public QGraphicsProxyWidget {
 public:
  NobackgroudWidgetProxyItem(QWidget* widget, QGraphicsItem* parent);

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QPointer<QWidget> widget_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_CAPTURE_NOBACKGROUD_WIDGET_PROXY_ITEM_H_
