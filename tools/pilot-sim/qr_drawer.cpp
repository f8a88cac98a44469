/*
 * Encodes the text once, in the constructor, into a grid of dark and light modules; Draw then
 * paints that grid at any scale and returns the matching record in pixels. A failed encoding
 * leaves the size at 0, and Draw returns just text and angle.
 */
#include "qr_drawer.h"

#include <qrencode.h>

#include "raster.h"

namespace pilot_sim {
namespace {

namespace wire = pilot_types_v2;

wire::Point MakePoint(int x, int y) {
  wire::Point point;
  point.x = x;
  point.y = y;
  return point;
}

}  // namespace

QrDrawer::QrDrawer(const std::string& text) : text_(text) {
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code)
    return;
  modules_ = code->width;
  dark_.resize(static_cast<size_t>(modules_) * modules_);
  // Only the lowest bit tells dark from light; libqrencode uses the higher bits for other facts
  // about the module.
  for (size_t i = 0; i < dark_.size(); ++i)
    dark_[i] = (code->data[i] & 0x01) != 0;
  QRcode_free(code);
}

wire::QRCode QrDrawer::Draw(Raster* raster, int left, int top, int module_pixels) const {
  wire::QRCode record;
  record.text = text_;
  record.angle = 0.0;
  if (!valid())
    return record;
  const int side = modules_ * module_pixels;
  const int quiet = kQuietZoneModules * module_pixels;
  // With 21 modules of 6 pixels, side is 126 and quiet 24, so the white square is 174 pixels wide.
  raster->FillRect(left - quiet, top - quiet, side + 2 * quiet, side + 2 * quiet, Raster::kWhite);
  for (int row = 0; row < modules_; ++row) {
    for (int column = 0; column < modules_; ++column) {
      if (dark_[static_cast<size_t>(row) * modules_ + column]) {
        raster->FillRect(left + column * module_pixels, top + row * module_pixels, module_pixels,
                         module_pixels, Raster::kBlack);
      }
    }
  }
  record.polygon = {MakePoint(left, top), MakePoint(left + side, top),
                    MakePoint(left + side, top + side), MakePoint(left, top + side)};
  // A finder pattern is 7 modules square in three corners; its centre lies 3.5 modules in.
  const int near = static_cast<int>(3.5 * module_pixels);
  // At 5 pixels a module the offset is cut from 17.5 to 17.
  record.find_pattern = {MakePoint(left + near, top + near),
                         MakePoint(left + side - near, top + near),
                         MakePoint(left + near, top + side - near)};
  return record;
}

}  // namespace pilot_sim
