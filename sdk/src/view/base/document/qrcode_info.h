// One decoded QR code on or beside a page, as the device service client delivered it.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_QRCODE_INFO_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_QRCODE_INFO_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

struct QRCodePoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct QRCodeInfo {
  std::string text;
  std::vector<QRCodePoint> polygon;       // the outline of the code
  std::vector<QRCodePoint> find_pattern;  // the finder pattern points
  double angle = 0;
};

using QRCodeInfos = std::vector<QRCodeInfo>;

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_QRCODE_INFO_H_
