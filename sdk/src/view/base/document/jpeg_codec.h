// The codec registered for JPEG pages (type 1). It declines every input, so every JPEG page
// is decoded by the Qt image reader (whose JPEG plugin runs on libjpeg-turbo here); the
// registry keeps the place where a native decoder would go.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_JPEG_CODEC_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_JPEG_CODEC_H_

#include "view/base/document/image_codec.h"

namespace vell {

class JPEGCodec : public ImageCodec {
 public:
  static constexpr int32_t kType = 1;

  JPEGCodec() : ImageCodec(kType) {}

  bool Decode(const char* data, const int32_t* length, std::string* output, int32_t* width,
              int32_t* height) override;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_JPEG_CODEC_H_
