// The blur under the drop shadows: an exponential blur of the alpha channel.
//
//   QImage blurred = base::BlurredAlpha(source, 30);
//   base::BlurAlpha(&painter, source, 30);  // the same, drawn at (0, 0)
//
// From a radius of 4 up (and an image of at least 2 x 2) the image is first halved, each pixel
// the mean of a 2 x 2 block, and blurred with half the radius; the result is scaled back to
// twice its size with bilinear (smooth) interpolation. Each row is blurred left to right and back
// with 12-bit alpha and 10-bit value precision, then each column top to bottom and back. The drawn
// image is black with the blurred alpha (premultiplied). Re-entrant; any thread may call it on
// painters of images.
#ifndef SDK_SRC_VIEW_BASE_SHADOW_BLUR_H_
#define SDK_SRC_VIEW_BASE_SHADOW_BLUR_H_

#include <QImage>

class QPainter;

namespace base {

// The decay factor of one pass step for `radius`, in 12-bit fixed point (4095 for a radius of
// at most 0.00001).
int BlurAlphaFactor(double radius);

// The blurred alpha channel of `image` as black with that alpha (ARGB32 premultiplied, the
// image's device pixel ratio); after halving, its size is the image's rounded down to even.
QImage BlurredAlpha(const QImage& image, double radius);

// Draws BlurredAlpha(image, radius) with `painter` into the rectangle of its device-independent
// size at the origin.
void BlurAlpha(QPainter* painter, const QImage& image, double radius);

// Called on the blurring thread at the start of every blur while set (tests watch which
// threads blur). Set it only while no blur runs.
using BlurObserver = void (*)();
void SetBlurObserverForTesting(BlurObserver observer);

}  // namespace base

#endif  // SDK_SRC_VIEW_BASE_SHADOW_BLUR_H_
