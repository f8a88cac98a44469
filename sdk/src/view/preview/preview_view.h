// The layout of a preview that shows one to four child views side by side in fixed patterns:
// one view fills the contents rectangle, two share it left and right, three put one cell
// centred on top and two below, four make a 2 x 2 grid. Any other number of views selects no
// pattern (-1) and places nothing, so every view keeps the geometry it had.
//
//   class MyPreview : public vell::PreviewView<MyItemView, QWidget, QWidget> {
//     void Show() override;
//     void PlaceWidget(QWidget* widget, const QRect& rect) override { widget->setGeometry(rect); }
//     QRect ContentsRect() const override { return contentsRect(); }
//   };
//   preview->AddView(view);  // false when the view is there already; relayouts otherwise
//
// `ViewT` is the child view, `BaseT` the widget class the preview derives from, `WidgetT` the
// widget type PlaceWidget takes. The template keeps the views in the order they were added
// (the order decides their cells) but does not own them: they are children of the preview.
// Clear schedules every view for deletion. Qt main thread only.
#ifndef SDK_SRC_VIEW_PREVIEW_PREVIEW_VIEW_H_
#define SDK_SRC_VIEW_PREVIEW_PREVIEW_VIEW_H_

#include <QList>
#include <QRect>
#include <QWidget>

namespace vell {

template <typename ViewT, typename BaseT, typename WidgetT>
class PreviewView : public BaseT {
 public:
  explicit PreviewView(QWidget* parent) : BaseT(parent) {}
  ~PreviewView() override = default;

  PreviewView(const PreviewView&) = delete;
  PreviewView& operator=(const PreviewView&) = delete;

  virtual bool AddView(ViewT* view) {
    if (views_.contains(view))
      return false;
    views_.append(view);
    Relayout();
    return true;
  }

  virtual bool RemoveView(ViewT* view) {
    if (!views_.contains(view))
      return false;
    views_.removeOne(view);
    Relayout();
    return true;
  }

  // Schedules every view for deletion and forgets it.
  virtual void Clear() {
    for (ViewT* view : views_)
      view->deleteLater();
    views_.clear();
    Relayout();
  }

  virtual void Show() = 0;

  // Chooses the pattern for the number of views and places the k-th view in the k-th cell.
  virtual void Relayout() {
    layout_pattern_ = PatternFor(static_cast<int>(views_.size()));
    const QList<QRect> cells = PatternCells(layout_pattern_, ContentsRect(), spacing_);
    for (int k = 0; k < cells.size() && k < views_.size(); ++k)
      PlaceWidget(views_[k], cells[k]);
  }

  virtual void PlaceWidget(WidgetT* widget, const QRect& rect) = 0;
  virtual QRect ContentsRect() const = 0;

  const QList<ViewT*>& views() const { return views_; }
  int layout_pattern() const { return layout_pattern_; }
  int spacing() const { return spacing_; }
  bool sync_enabled() const { return sync_enabled_; }

  // 0 to 3 for one to four views, -1 for any other number.
  static int PatternFor(int view_count) {
    return view_count >= 1 && view_count <= 4 ? view_count - 1 : -1;
  }

  // The cells of `pattern` inside `r`, row by row, `spacing` pixels apart; none for -1.
  static QList<QRect> PatternCells(int pattern, const QRect& r, int spacing) {
    const int l = r.left();
    const int t = r.top();
    const int w = (r.width() - spacing) / 2;
    const int h = (r.height() - spacing) / 2;
    switch (pattern) {
      case 0:
        return {r};
      case 1:
        return {QRect(l, t, w, r.height() - spacing),
                QRect(l + w + spacing, t, w, r.height() - spacing)};
      case 2:
        return {QRect(l + (r.width() - w) / 2, t, w, h), QRect(l, t + h + spacing, w, h),
                QRect(l + w + spacing, t + h + spacing, w, h)};
      case 3: {
        QList<QRect> cells;
        for (int i = 0; i < 2; ++i) {
          for (int j = 0; j < 2; ++j)
            cells.append(QRect(l + (w + spacing) * j, t + (h + spacing) * i, w, h));
        }
        return cells;
      }
      default:
        return {};
    }
  }

 protected:
  QList<ViewT*> views_;
  int layout_pattern_ = -1;
  // The gap between two cells; nothing changes it.
  int spacing_ = 0;
  // The checked state of a preview's "sync" button; nothing else reads it.
  bool sync_enabled_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_PREVIEW_VIEW_H_
