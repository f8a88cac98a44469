// A native image decoder that the document intake tries before the Qt image reader.
//
// Decode turns encoded bytes into 32-bit pixels (QImage::Format_RGB32 rows of 4 x width
// bytes) in `output`, or declines with false and leaves `output` untouched. Implementations
// are immutable after construction; any thread may call Decode.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_IMAGE_CODEC_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_IMAGE_CODEC_H_

#include <cstdint>
#include <string>

namespace vell {

class ImageCodec {
 public:
  explicit ImageCodec(int32_t type) : type_(type) {}
  virtual ~ImageCodec() = default;

  // `width` and `height` receive the decoded size when they are not null.
  virtual bool Decode(const char* data, const int32_t* length, std::string* output,
                      int32_t* width, int32_t* height) = 0;

  int32_t type() const { return type_; }

 private:
  int32_t type_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_IMAGE_CODEC_H_
