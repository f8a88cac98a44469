// A drop-shadow effect for widgets, with corner radii and a cut-out of the widget's rectangle,
// whose shadows come from the process-wide shadow cache (each distinct shadow is blurred once).
//
//   auto* shadow = new base::QGraphicsDropShadowEffect(card);
//   shadow->setBlurRadius(40);
//   shadow->setOffset(0, 2);
//   shadow->setColor(QColor(31, 32, 39, 255));
//   shadow->setCornerRadius(40, 40);
//   card->setGraphicsEffect(shadow);  // the widget owns the effect
//
// The effect keeps its settings in the drop-shadow filter it owns. With a blur radius of 0 or
// less and an offset of exactly (0, 0) it draws the source alone. On a source that is not a
// widget it draws the shadow without a cut-out. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_GRAPHICS_DROP_SHADOW_EFFECT_H_
#define SDK_SRC_VIEW_BASE_GRAPHICS_DROP_SHADOW_EFFECT_H_

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>
#include <QPointer>
#include <QRectF>

class QWidget;

namespace base {

class QPixmapDropShadowFilter;

class QGraphicsDropShadowEffect : public QGraphicsEffect {
  Q_OBJECT
  Q_PROPERTY(QPointF offset READ offset WRITE setOffset NOTIFY offsetChanged)
  Q_PROPERTY(qreal xOffset READ xOffset WRITE setXOffset NOTIFY offsetChanged)
  Q_PROPERTY(qreal yOffset READ yOffset WRITE setYOffset NOTIFY offsetChanged)
  Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY blurRadiusChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit QGraphicsDropShadowEffect(QObject* parent = nullptr);
  ~QGraphicsDropShadowEffect() override;

  QRectF boundingRectFor(const QRectF& rect) const override;

  QPointF offset() const;
  qreal xOffset() const { return offset().x(); }
  qreal yOffset() const { return offset().y(); }
  qreal blurRadius() const;
  QColor color() const;
  // Radii of the cut-out's rounded rectangle, in pixels.
  void setCornerRadius(qreal x, qreal y);

 public slots:
  void setOffset(const QPointF& offset);
  void setOffset(qreal dx, qreal dy) { setOffset(QPointF(dx, dy)); }
  void setOffset(qreal d) { setOffset(QPointF(d, d)); }
  void setXOffset(qreal dx) { setOffset(QPointF(dx, yOffset())); }
  void setYOffset(qreal dy) { setOffset(QPointF(xOffset(), dy)); }
  void setBlurRadius(qreal blur_radius);
  void setColor(const QColor& color);

 signals:
  void offsetChanged(const QPointF& offset);
  void blurRadiusChanged(qreal blur_radius);
  void colorChanged(const QColor& color);

 protected:
  void draw(QPainter* painter) override;
  void sourceChanged(ChangeFlags flags) override;

 private:
  // The widget this effect is set on, or null for any other source.
  QWidget* SourceWidget();

  QPixmapDropShadowFilter* const filter_;
  QPointer<QWidget> source_widget_;
  bool source_looked_up_ = false;
};

}  // namespace base

#endif  // SDK_SRC_VIEW_BASE_GRAPHICS_DROP_SHADOW_EFFECT_H_
