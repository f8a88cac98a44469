// Converts decoded FFmpeg pictures to QImage::Format_RGB32 for the media engine's decode
// thread. It keeps one libswscale scaler for as long as the pictures' size and pixel format
// stay the same. Part of the engine's FFmpeg source: callers of the players never see it.
//
//   vell::media::PictureConverter converter;     // one per decode thread
//   QImage image = converter.Convert(frame);     // null for a picture it cannot convert
//
// Not thread-safe: one thread uses one converter.
#ifndef SDK_SRC_VIEW_PREVIEW_PICTURE_CONVERTER_H_
#define SDK_SRC_VIEW_PREVIEW_PICTURE_CONVERTER_H_

#include <QImage>

#include <memory>

struct AVFrame;
struct SwsContext;

namespace vell {
namespace media {

class PictureConverter {
 public:
  // Pictures larger than this on either side are not converted.
  static constexpr int kMaxPictureSide = 8192;

  PictureConverter();
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  QImage Convert(const AVFrame* frame);

 private:
  struct ScalerFreer {
    void operator()(SwsContext* context) const;
  };

  std::unique_ptr<SwsContext, ScalerFreer> scaler_;
  int width_ = 0;
  int height_ = 0;
  int format_ = -1;
  bool full_range_ = false;
};

}  // namespace media
}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_PICTURE_CONVERTER_H_
