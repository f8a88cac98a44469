/*
 * Turns a capture type into a string literal for logging, so callers have nothing to free.
 */
#include "view/base/capture_type.h"

namespace vell {

const char* CaptureTypeName(CaptureType type) {
  switch (type) {
    case CAPTURE_TYPE_ALL:
      return "CAPTURE_TYPE_ALL";
    case CAPTURE_TYPE_MULTI:
      return "CAPTURE_TYPE_MULTI";
    case CAPTURE_TYPE_RANDOM:
      return "CAPTURE_TYPE_RANDOM";
    case CAPTURE_TYPE_GESTURE:
      return "CAPTURE_TYPE_GESTURE";
    // CAPTURE_TYPE_UNSET lands here too.
    default:
      return "CAPTURE_TYPE_UNKNOWN";
  }
}

}  // namespace vell
