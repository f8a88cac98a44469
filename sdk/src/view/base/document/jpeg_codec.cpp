/*
 * Returns false without reading the input or writing any output argument.
 */
#include "view/base/document/jpeg_codec.h"

namespace vell {

bool JPEGCodec::Decode(const char*, const int32_t*, std::string*, int32_t*, int32_t*) {
  return false;
}

}  // namespace vell
