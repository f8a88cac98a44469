#include "view/base/shadow_blur.h"

#include <QPainter>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace base {
namespace {

constexpr int kAlphaPrecision = 12;
constexpr int kValuePrecision = 10;

std::atomic<BlurObserver> g_observer{nullptr};

// One exponential pass forward and one back over `count` values `stride` apart, starting from
// the first value.
void BlurLine(uint8_t* values, int count, int stride, int factor) {
  int z = values[0] << kValuePrecision;
  for (int i = 1; i < count; ++i) {
    uint8_t& v = values[i * stride];
    z += (factor * ((v << kValuePrecision) - z)) >> kAlphaPrecision;
    v = static_cast<uint8_t>(z >> kValuePrecision);
  }
  for (int i = count - 2; i >= 0; --i) {
    uint8_t& v = values[i * stride];
    z += (factor * ((v << kValuePrecision) - z)) >> kAlphaPrecision;
    v = static_cast<uint8_t>(z >> kValuePrecision);
  }
}

}  // namespace

int BlurAlphaFactor(double radius) {
  if (radius <= 0.00001)
    return (1 << kAlphaPrecision) - 1;
  return static_cast<int>(
      std::lround((1 << kAlphaPrecision) * (1 - std::pow(2.0 / 255.0, 1.0 / radius))));
}

void BlurAlpha(QPainter* painter, const QImage& image, double radius) {
  if (BlurObserver observer = g_observer.load())
    observer();
  if (image.isNull())
    return;
  QImage source = image;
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

  double scale = 1;
  if (radius >= 4 && width >= 2 && height >= 2) {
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
    scale = 2;
  }

  const int factor = BlurAlphaFactor(radius);
  for (int y = 0; y < height; ++y)
    BlurLine(&alpha[static_cast<size_t>(y) * width], width, 1, factor);
  for (int x = 0; x < width; ++x)
    BlurLine(&alpha[x], height, width, factor);

  QImage blurred(width, height, QImage::Format_ARGB32_Premultiplied);
  blurred.setDevicePixelRatio(source.devicePixelRatio());
  for (int y = 0; y < height; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(blurred.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = static_cast<QRgb>(alpha[static_cast<size_t>(y) * width + x]) << 24;
  }

  if (!painter)
    return;
  painter->save();
  painter->scale(scale, scale);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(QRect(QPoint(0, 0), blurred.deviceIndependentSize().toSize()), blurred);
  painter->restore();
}

void SetBlurObserverForTesting(BlurObserver observer) {
  g_observer.store(observer);
}

}  // namespace base
