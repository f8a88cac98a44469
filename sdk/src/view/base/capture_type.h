// The kind of a capture request, and its text form for log lines.
//
//   LOG(INFO) << "capture type " << vell::CaptureTypeName(vell::CAPTURE_TYPE_MULTI);
//
// A plain value type; any thread.
#ifndef SDK_SRC_VIEW_BASE_CAPTURE_TYPE_H_
#define SDK_SRC_VIEW_BASE_CAPTURE_TYPE_H_

#include <QMetaType>

namespace vell {

enum CaptureType : int {
  CAPTURE_TYPE_UNSET = -1,
  CAPTURE_TYPE_ALL = 0,    // every present seat
  CAPTURE_TYPE_MULTI = 1,  // the given seats
  CAPTURE_TYPE_RANDOM = 2,
  CAPTURE_TYPE_GESTURE = 3,
};

// "CAPTURE_TYPE_ALL" ... "CAPTURE_TYPE_GESTURE", "CAPTURE_TYPE_UNKNOWN" for any other value.
const char* CaptureTypeName(CaptureType type);

}  // namespace vell

Q_DECLARE_METATYPE(vell::CaptureType)

#endif  // SDK_SRC_VIEW_BASE_CAPTURE_TYPE_H_
