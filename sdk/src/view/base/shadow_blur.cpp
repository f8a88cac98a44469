/*
 * Blurs an image's alpha channel in plain byte buffers. BlurredAlpha copies the alpha out, halves
 * it for larger radii, runs BlurLine over the rows and then the columns, brings it back up with
 * Doubled and writes a new image, which BlurAlpha draws. The one piece of shared state is the
 * atomic observer pointer; everything else is local to the call.
 */
#include "view/base/shadow_blur.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace base {
namespace {

// Fraction bits of the decay factor and of the running value. Their product stays within a 32-bit
// int: at most 4096 * (255 << 10) = 1069547520. More bits in either could overflow it.
constexpr int kAlphaPrecision = 12;
constexpr int kValuePrecision = 10;

std::atomic<BlurObserver> g_observer{nullptr};

// One exponential pass forward and one back over `count` values `stride` apart, starting from
// the first value.
void BlurLine(uint8_t* values, int count, int stride, int factor) {
  // The running value keeps 10 fraction bits, so small steps are not lost to rounding. Each step
  // moves it by factor / 4096 of the distance to the next value: with a factor of 2048, the values
  // 0, 200, 200 become 0, 100, 150. Needs a count of at least 1.
  int z = values[0] << kValuePrecision;
  for (int i = 1; i < count; ++i) {
    uint8_t& v = values[i * stride];
    z += (factor * ((v << kValuePrecision) - z)) >> kAlphaPrecision;
    v = static_cast<uint8_t>(z >> kValuePrecision);
  }
  // Goes on with z from the forward pass and reads the values that pass wrote, which spreads the
  // blur the other way too.
  for (int i = count - 2; i >= 0; --i) {
    uint8_t& v = values[i * stride];
    z += (factor * ((v << kValuePrecision) - z)) >> kAlphaPrecision;
    v = static_cast<uint8_t>(z >> kValuePrecision);
  }
}

// `values` (width x height) at twice the size, each output pixel interpolated bilinearly
// between the four nearest input pixel centres (edges clamped): the smooth transformation
// of a 2x scale, done here rather than by the paint engine, which hands it to a thread pool
// of its own.
std::vector<uint8_t> Doubled(const std::vector<uint8_t>& values, int width, int height) {
  const int out_width = 2 * width;
  const int out_height = 2 * height;
  std::vector<uint8_t> out(static_cast<size_t>(out_width) * out_height);
  // Output pixel i lies at input coordinate (i + 0.5) / 2 - 0.5: between pixels i / 2 - 1 and
  // i / 2 at 3/4 for even i, between i / 2 and i / 2 + 1 at 1/4 for odd i (in quarters).
  const auto taps = [](int i, int size, int* low, int* high, int* weight_high) {
    // For a size of 4, i = 3 mixes pixels 1 and 2 at 3 to 1, while i = 0 and i = 7 use an edge
    // pixel twice.
    if (i % 2 == 0) {
      *low = std::max(i / 2 - 1, 0);
      *high = i / 2;
      *weight_high = 3;
    } else {
      *low = i / 2;
      *high = std::min(i / 2 + 1, size - 1);
      *weight_high = 1;
    }
  };
  for (int y = 0; y < out_height; ++y) {
    int y0, y1, wy1;
    taps(y, height, &y0, &y1, &wy1);
    const uint8_t* row0 = &values[static_cast<size_t>(y0) * width];
    const uint8_t* row1 = &values[static_cast<size_t>(y1) * width];
    for (int x = 0; x < out_width; ++x) {
      int x0, x1, wx1;
      taps(x, width, &x0, &x1, &wx1);
      const int top = row0[x0] * (4 - wx1) + row0[x1] * wx1;
      const int bottom = row1[x0] * (4 - wx1) + row1[x1] * wx1;
      // The weights of both directions multiply to a total of 16; adding 8 before the shift rounds
      // to nearest, and 255 stays 255.
      out[static_cast<size_t>(y) * out_width + x] =
          static_cast<uint8_t>((top * (4 - wy1) + bottom * wy1 + 8) >> 4);
    }
  }
  return out;
}

}  // namespace

int BlurAlphaFactor(double radius) {
  // Also catches zero and negative radii, which must not reach the division below.
  if (radius <= 0.00001)
    return (1 << kAlphaPrecision) - 1;
  // Chosen so that (1 - factor / 4096) to the power of the radius is 2 / 255: after that many
  // steps a value has all but faded. A radius of 15 gives 1131.
  return static_cast<int>(
      std::lround((1 << kAlphaPrecision) * (1 - std::pow(2.0 / 255.0, 1.0 / radius))));
}

QImage BlurredAlpha(const QImage& image, double radius) {
  // Loaded once, so the pointer tested is the one called. A null image is reported too.
  if (BlurObserver observer = g_observer.load())
    observer();
  if (image.isNull())
    return QImage();
  QImage source = image;
  // The loop below reads each line as 32-bit QRgb values, so other formats are converted first.
  if (source.format() != QImage::Format_ARGB32_Premultiplied &&
      source.format() != QImage::Format_RGB32)
    source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);

  int width = source.width();
  int height = source.height();
  std::vector<uint8_t> alpha(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < width; ++x)
      alpha[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(qAlpha(line[x]));
  }

  bool halved = false;
  if (radius >= 4 && width >= 2 && height >= 2) {
    // An odd last row or column is dropped: a width of 161 becomes 80 here and 160 after doubling.
    const int half_width = width / 2;
    const int half_height = height / 2;
    std::vector<uint8_t> half(static_cast<size_t>(half_width) * half_height);
    for (int y = 0; y < half_height; ++y) {
      const uint8_t* top = &alpha[static_cast<size_t>(2 * y) * width];
      const uint8_t* bottom = top + width;
      for (int x = 0; x < half_width; ++x) {
        const int sum = top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
        half[static_cast<size_t>(y) * half_width + x] = static_cast<uint8_t>((sum + 2) >> 2);
      }
    }
    alpha.swap(half);
    width = half_width;
    height = half_height;
    radius *= 0.5;
    halved = true;
  }

  const int factor = BlurAlphaFactor(radius);
  for (int y = 0; y < height; ++y)
    BlurLine(&alpha[static_cast<size_t>(y) * width], width, 1, factor);
  // Works on the rows' result; a stride of `width` steps down one row.
  for (int x = 0; x < width; ++x)
    BlurLine(&alpha[x], height, width, factor);

  if (halved) {
    alpha = Doubled(alpha, width, height);
    width *= 2;
    height *= 2;
  }

  QImage blurred(width, height, QImage::Format_ARGB32_Premultiplied);
  // The size is in device pixels; with the ratio kept, BlurAlpha draws a 320 pixel wide result at
  // ratio 2 as 160 wide.
  blurred.setDevicePixelRatio(source.devicePixelRatio());
  for (int y = 0; y < height; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(blurred.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = static_cast<QRgb>(alpha[static_cast<size_t>(y) * width + x]) << 24;
  }

  return blurred;
}

void BlurAlpha(QPainter* painter, const QImage& image, double radius) {
  const QImage blurred = BlurredAlpha(image, radius);
  if (painter && !blurred.isNull())
    painter->drawImage(QRect(QPoint(0, 0), blurred.deviceIndependentSize().toSize()), blurred);
}

void SetBlurObserverForTesting(BlurObserver observer) {
  g_observer.store(observer);
}

}  // namespace base
