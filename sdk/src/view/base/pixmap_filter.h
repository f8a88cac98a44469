// The base of the library's pixmap filters: a QObject that draws a pixmap with an effect and
// says how far the effect reaches beyond the pixmap.
//
//   base::QPixmapDropShadowFilter filter;  // derived: FilterType kDropShadowFilter
//   QRectF reach = filter.boundingRectFor(rect);
//
// A filter has no thread of its own; use one filter from one thread.
#ifndef SDK_SRC_VIEW_BASE_PIXMAP_FILTER_H_
#define SDK_SRC_VIEW_BASE_PIXMAP_FILTER_H_

#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace base {

class QPixmapFilter : public QObject {
  Q_OBJECT

 public:
  enum FilterType {
    kConvolutionFilter = 0,
    kColorizeFilter = 1,
    kDropShadowFilter = 2,
    kBlurFilter = 3,
    kUserFilter = 1024,
  };

  ~QPixmapFilter() override;

  FilterType type() const { return type_; }

  // The area the filtered `rect` covers; the base returns `rect` unchanged.
  virtual QRectF boundingRectFor(const QRectF& rect) const;
  // Draws the part `src` of `pixmap` (all of it for a null `src`) filtered at `pos`.
  virtual void draw(QPainter* painter,
                    const QPointF& pos,
                    const QPixmap& pixmap,
                    const QRectF& src = QRectF()) const = 0;

 protected:
  QPixmapFilter(FilterType type, QObject* parent);

 private:
  const FilterType type_;
};

}  // namespace base

#endif  // SDK_SRC_VIEW_BASE_PIXMAP_FILTER_H_
