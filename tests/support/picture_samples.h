// Reading screenshots without golden images: colours compared within a tolerance, and a 6 x 6
// grid of samples inside a rectangle (how many distinct colours it finds, their mean grey).
//
//   EXPECT_GT(vell_test::DistinctColours(shot, tile_rect), 3);  // a picture, not a flat fill
//   EXPECT_TRUE(vell_test::NearColour(shot.pixelColor(gap), QColor(27, 48, 95)));
//
// Header only; any thread (plain functions over the caller's image).
#ifndef TESTS_SUPPORT_PICTURE_SAMPLES_H_
#define TESTS_SUPPORT_PICTURE_SAMPLES_H_

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSet>

#include <cstdlib>

namespace vell_test {

inline bool NearColour(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The sample (i, j), 1 to 6 each, of the grid inside `rect`.
inline QPoint SamplePoint(const QRect& rect, int i, int j) {
  return QPoint(rect.left() + rect.width() * i / 7, rect.top() + rect.height() * j / 7);
}

// How many distinct colours the samples inside `rect` find (those inside the image).
inline int DistinctColours(const QImage& shot, const QRect& rect) {
  QSet<QRgb> colours;
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const QPoint at = SamplePoint(rect, i, j);
      if (shot.rect().contains(at))
        colours.insert(shot.pixel(at));
    }
  }
  return colours.size();
}

// The mean grey of the samples inside `rect` (those inside the image; 0 for none).
inline int MeanGrey(const QImage& shot, const QRect& rect) {
  int sum = 0;
  int count = 0;
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const QPoint at = SamplePoint(rect, i, j);
      if (shot.rect().contains(at)) {
        sum += qGray(shot.pixel(at));
        ++count;
      }
    }
  }
  return count ? sum / count : 0;
}

}  // namespace vell_test

#endif  // TESTS_SUPPORT_PICTURE_SAMPLES_H_
