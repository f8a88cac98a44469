/*
 * Turns a decoded picture into a QImage of the same size, changing only the pixel format. Convert
 * rejects unusable sizes, normalises the format through PlainFormat, rebuilds the cached scaler
 * when size, format or range differ, then lets libswscale write straight into the new image's
 * memory. A failed step gives a null image, which the decode loop drops.
 */
#include "view/preview/picture_converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace vell {
namespace media {

namespace {

// The full-range ("J") YUV formats are deprecated in libswscale: the plain format with the
// full range set on the scaler gives the same colours without its warning.
AVPixelFormat PlainFormat(AVPixelFormat format, bool* full_range) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      *full_range = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      *full_range = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      *full_range = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      *full_range = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      *full_range = true;
      return AV_PIX_FMT_YUV411P;
    default:
      // Leaves full_range as the caller set it, so YUV420P tagged AVCOL_RANGE_JPEG stays full
      // range.
      return format;
  }
}

}  // namespace

void PictureConverter::ScalerFreer::operator()(SwsContext* context) const {
  sws_freeContext(context);
}

PictureConverter::PictureConverter() = default;

PictureConverter::~PictureConverter() = default;

QImage PictureConverter::Convert(const AVFrame* frame) {
  if (!frame || frame->width <= 0 || frame->height <= 0 || frame->width > kMaxPictureSide ||
      frame->height > kMaxPictureSide)
    return QImage();
  bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), &full_range);
  if (!scaler_ || frame->width != width_ || frame->height != height_ || format != format_ ||
      full_range != full_range_) {
    // If this fails, scaler_ is null and the next picture tries again.
    scaler_.reset(sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                                 AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_)
      return QImage();
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // Output is full range (1). Brightness 0 and contrast and saturation 1 << 16, which is 1.0 in
    // 16.16 fixed point, leave the picture unadjusted.
    sws_setColorspaceDetails(scaler_.get(), coefficients, full_range ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    width_ = frame->width;
    height_ = frame->height;
    format_ = format;
    full_range_ = full_range;
  }
  // Format_RGB32 is 0xffRRGGBB in native byte order, which is FFmpeg's AV_PIX_FMT_RGB32.
  QImage image(frame->width, frame->height, QImage::Format_RGB32);
  if (image.isNull())
    return QImage();
  uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  // Qt's row size in bytes, at most 8192 * 4 = 32768 here, so the cast to int fits.
  int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  const int rows =
      sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
  // Fewer rows would leave uninitialised pixels at the bottom, so the image is discarded.
  if (rows != frame->height)
    return QImage();
  return image;
}

}  // namespace media
}  // namespace vell
