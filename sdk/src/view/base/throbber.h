// A spinning progress arc. The arc grows and shrinks every half second while it turns once
// round every second, drawn in `color` or, with `palette_color` on, in the palette's Text
// colour (which a style sheet's `color` sets).
//
//   auto* throbber = new vell::Throbber(parent);
//   throbber->SetPaletteColor(true);
//   throbber->Start();  // a 10 ms timer repaints it while it is visible
//   ...
//   throbber->Stop();   // no further repaints of its own; stopped, it draws the arc of t = 0
//
// The parent owns it. Qt main thread only. The arc's geometry is ThrobberArcAt, below.
#ifndef SDK_SRC_VIEW_BASE_THROBBER_H_
#define SDK_SRC_VIEW_BASE_THROBBER_H_

#include <QColor>
#include <QFrame>
#include <QRectF>
#include <QTimer>

#include <cstdint>

namespace vell {

// Pen and arc of the throbber at `elapsed_ms` since its start (0 when it is not running), for
// an arc span of `span` degrees in a widget `width` pixels wide. Angles are in degrees with
// Qt's counter-clockwise convention; the arc is never shorter than 5 degrees.
struct ThrobberArc {
  double pen_width = 0;
  int inset = 0;  // the widget rectangle is shrunk by this on every side: ceil(pen_width / 2)
  int start_angle = 0;
  double sweep_angle = 0;
};
ThrobberArc ThrobberArcAt(int64_t elapsed_ms, int span, int width);

class Throbber : public QFrame {
 public:
  explicit Throbber(QWidget* parent = nullptr);
  ~Throbber() override;

  // Does nothing while running; else records the start time, starts the 10 ms repaint timer
  // and repaints.
  virtual void Start();
  // Stops the repaint timer if it runs.
  virtual void Stop();
  bool IsRunning() const { return timer_.isActive(); }

  // The arc's colour (default-constructed until set). With palette colour on, every paint
  // takes it from the palette's Text colour instead. Both repaint.
  void SetColor(const QColor& color);
  QColor Color() const { return color_; }
  void SetPaletteColor(bool palette_color);
  bool PaletteColor() const { return palette_color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int64_t start_time_ns_ = 0;  // steady clock
  QTimer timer_;
  QColor color_;
  bool palette_color_ = false;
  int span_ = 270;  // degrees
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_THROBBER_H_
