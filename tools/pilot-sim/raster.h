// An RGB picture in memory that the simulator draws its pages and live frames on, and the
// JPEG encoding of it (libturbojpeg). Drawing clips at the edges, so callers may draw
// partly outside. A plain value: one thread at a time.
//
//   Raster raster(640, 360, Raster::kWhite);
//   raster.FillRect(10, 10, 100, 50, {200, 0, 0});
//   raster.DrawText(20, 20, 3, "DESK-01", Raster::kBlack);
//   std::string jpeg;
//   raster.EncodeJpeg(85, &jpeg);
#ifndef TOOLS_PILOT_SIM_RASTER_H_
#define TOOLS_PILOT_SIM_RASTER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace pilot_sim {

class Raster {
 public:
  struct Color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
  };
  static constexpr Color kWhite{255, 255, 255};
  static constexpr Color kBlack{0, 0, 0};
  // Glyphs of the built-in font are this many cells wide and high (plus one cell of
  // spacing); DrawText scales each cell to `scale` pixels.
  static constexpr int kGlyphWidth = 5;
  static constexpr int kGlyphHeight = 7;

  Raster(int width, int height, Color background);

  int width() const { return width_; }
  int height() const { return height_; }

  void FillRect(int left, int top, int width, int height, Color color);
  // A line `thickness` pixels wide from (x0, y0) to (x1, y1).
  void DrawLine(double x0, double y0, double x1, double y1, int thickness, Color color);
  // Upper-case letters, digits and - : . = & / _ # and space; other characters (lower case
  // is drawn as upper case) leave a blank cell. Returns the width drawn in pixels.
  int DrawText(int left, int top, int scale, const std::string& text, Color color);
  static int TextWidth(const std::string& text, int scale);

  // Baseline JPEG, 4:2:0. False when the encoder fails.
  bool EncodeJpeg(int quality, std::string* jpeg) const;

 private:
  void Plot(int x, int y, Color color);

  int width_;
  int height_;
  std::vector<uint8_t> pixels_;  // rows of width_ * 3 bytes, RGB
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_RASTER_H_
