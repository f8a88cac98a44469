/*
 * Paints each picture from scratch on a raster local to the call and returns it as JPEG. The
 * picture depends only on the scenario, the seat and the frame number, so every stream can count
 * its own frames.
 */
#include "live_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "raster.h"

namespace pilot_sim {
namespace {

constexpr Raster::Color kDesk{150, 120, 90};
constexpr Raster::Color kFloor{90, 90, 100};
constexpr Raster::Color kWatched{230, 180, 40};
constexpr Raster::Color kInk{20, 40, 140};

// Seats count from 0 in the code and from 1 on the picture: seat 0 is DESK-01.
std::string DeskName(int seat) {
  char text[32];
  std::snprintf(text, sizeof(text), "DESK-%02d", seat + 1);
  return text;
}

// Empty stands for a failed encode, whatever the encoder left behind; MjpegServer ends the stream
// on it.
std::string Encode(const Raster& raster) {
  std::string jpeg;
  if (!raster.EncodeJpeg(LivePainter::kJpegQuality, &jpeg))
    jpeg.clear();
  return jpeg;
}

}  // namespace

LivePainter::LivePainter(const Scenario& scenario) : scenario_(scenario) {}

std::string LivePainter::DeskFrame(int seat, int64_t frame) const {
  Raster raster(kDeskWidth, kDeskHeight, kDesk);
  const int sheet_left = 200;
  const int sheet_top = 40;
  const int sheet_width = 200;
  const int sheet_height = 283;
  raster.FillRect(sheet_left, sheet_top, sheet_width, sheet_height, Raster::kWhite);
  raster.DrawText(sheet_left + 12, sheet_top + 12, 3, DeskName(seat), Raster::kBlack);
  // The pen walks along the lines of the sheet, one step per frame.
  const int step = static_cast<int>(frame % 160);
  // Forty steps of 4 pixels make a line and four lines make a round: frame 85 is step 5 on the
  // third line, x 240 and y 200.
  const int pen_x = sheet_left + 20 + (step % 40) * 4;
  const int pen_y = sheet_top + 60 + (step / 40) * 50;
  raster.DrawLine(sheet_left + 20, pen_y, pen_x, pen_y - 6 * std::fabs(std::sin(step / 3.0)), 3,
                  kInk);
  raster.FillRect(pen_x - 4, pen_y - 40, 8, 40, Raster::kBlack);
  raster.DrawText(16, kDeskHeight - 30, 2, "FRAME " + std::to_string(frame), Raster::kWhite);
  return Encode(raster);
}

std::string LivePainter::ClassroomFrame(int64_t frame) const {
  Raster raster(kClassroomWidth, kClassroomHeight, kFloor);
  // Columns, rows and seats are divisors below, so each counts as at least 1.
  const int columns = std::max(scenario_.columns, 1);
  const int rows = std::max(scenario_.rows, 1);
  const int cell_width = kClassroomWidth / columns;
  const int cell_height = kClassroomHeight / rows;
  const int watched = static_cast<int>(frame % std::max(scenario_.seats, 1));
  for (int seat = 0; seat < scenario_.seats; ++seat) {
    const int left = (seat % columns) * cell_width;
    const int top = (seat / columns) * cell_height;
    raster.FillRect(left + 4, top + 4, cell_width - 8, cell_height - 8,
                    seat == watched ? kWatched : kDesk);
    // The name shrinks with the cell: 10 columns give cells 128 pixels wide and scale 2.
    const int scale = std::max(1, std::min(cell_width / 60, 3));
    raster.DrawText(left + 10, top + 10, scale, DeskName(seat), Raster::kBlack);
  }
  return Encode(raster);
}

}  // namespace pilot_sim
