// One QR code symbol (libqrencode, 8-bit mode, error correction level M) that can be drawn
// on a Raster, together with the record the service reports for it: its text, the outline
// (top-left, top-right, bottom-right, bottom-left corner of the symbol, in pixels) and the
// centres of its three finder patterns.
//
//   QrDrawer code("3&1&studentId=S003");
//   if (code.valid()) record = code.Draw(&raster, 600, 40, 6);
//
// A plain value; encoding happens in the constructor.
#ifndef TOOLS_PILOT_SIM_QR_DRAWER_H_
#define TOOLS_PILOT_SIM_QR_DRAWER_H_

#include <string>
#include <vector>

#include "pilot_types_v2_types.h"

namespace pilot_sim {

class Raster;

class QrDrawer {
 public:
  // Light modules drawn around the symbol, so a reader finds its edge.
  static constexpr int kQuietZoneModules = 4;

  explicit QrDrawer(const std::string& text);

  // False when the text could not be encoded (Draw then draws nothing).
  bool valid() const { return modules_ > 0; }
  // Modules on one side of the symbol, without the quiet zone.
  int modules() const { return modules_; }

  // Draws the symbol with its top-left corner at (left, top), `module_pixels` per module,
  // its quiet zone outside that square.
  pilot_types_v2::QRCode Draw(Raster* raster, int left, int top, int module_pixels) const;

 private:
  std::string text_;
  int modules_ = 0;
  std::vector<bool> dark_;  // row by row
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_QR_DRAWER_H_
