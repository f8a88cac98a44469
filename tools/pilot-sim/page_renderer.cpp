/*
 * Draws a desk's page into a raster, encodes it as JPEG and pads it to the scenario's page size.
 * Page is the way in: it looks in the cache under the mutex, calls Render without the lock on a
 * miss, and stores the result for later callers. Render lays out the texts, the ruled lines, the
 * strokes and the two codes, and keeps what QrDrawer::Draw returns beside the image. The drawing
 * depends only on the seat and the scenario, with fixed random seeds.
 */
#include "page_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "qr_drawer.h"
#include "raster.h"

namespace pilot_sim {
namespace {

constexpr Raster::Color kInk{20, 40, 140};
constexpr Raster::Color kRule{170, 200, 235};
constexpr Raster::Color kDesk{150, 120, 90};
constexpr int kMargin = 48;
constexpr int kDeskStripHeight = 270;
constexpr int kMaxCodeSide = 200;
constexpr int kFirstRule = 330;
constexpr int kRuleSpacing = 44;

std::string DeskName(int seat) {
  char text[32];
  std::snprintf(text, sizeof(text), "DESK-%02d", seat + 1);
  return text;
}

// Inserts comment segments (FF FE, a big-endian length that counts itself, then filler)
// after the start-of-image marker until `jpeg` holds at least `bytes` bytes; decoders skip
// them. The filler is a pseudo-random run of bytes below 0x80 rather than zeros, so that a
// piece of the page lost, repeated or moved on its way changes the page's checksum.
void PadJpeg(size_t bytes, std::string* jpeg) {
  // Each segment costs two marker bytes and two length bytes. The length field holds at most 65535
  // and counts itself, which leaves 65533 for the filler.
  constexpr size_t kSegmentOverhead = 4;
  constexpr size_t kMaxSegmentPayload = 65533;
  std::string padding;
  uint32_t filler = 0x2545F491u;
  while (jpeg->size() + padding.size() < bytes) {
    // With 100 bytes missing the payload is 96 and the segment fills the gap exactly. With 3
    // missing the payload is 0 and the page ends one byte over, as a segment cannot be shorter
    // than 4 bytes.
    const size_t missing = bytes - jpeg->size() - padding.size();
    const size_t payload =
        std::min(kMaxSegmentPayload, missing > kSegmentOverhead ? missing - kSegmentOverhead : 0);
    const size_t length = payload + 2;
    padding += '\xFF';
    padding += '\xFE';
    padding += static_cast<char>(length >> 8);
    padding += static_cast<char>(length & 0xFF);
    for (size_t i = 0; i < payload; ++i) {
      // The product wraps modulo 2^32, and the shift keeps the top 7 bits, so no filler byte can
      // be 0xFF and look like a marker. The sequence runs on across segments.
      filler = filler * 1664525u + 1013904223u;
      padding += static_cast<char>(filler >> 25);
    }
  }
  // Offset 2 is just past the start-of-image marker; the call needs a string of at least two
  // bytes.
  jpeg->insert(2, padding);
}

int ModulePixels(const QrDrawer& code) {
  // A code of 25 modules would get 8 pixels each and is held to 6, making 150 in all. One of 101
  // modules gets the minimum of 2 and is 202 wide, slightly over kMaxCodeSide. The inner max
  // avoids a division by zero.
  return std::clamp(kMaxCodeSide / std::max(code.modules(), 1), 2, 6);
}

// Cursive-looking words: a pen that loops along each ruled line, lifted between words.
void DrawHandwriting(Raster* raster, int seat, int bottom) {
  // Seeding by seat gives each desk its own strokes and repeats them on every run. The
  // distributions' results may still differ between standard libraries.
  std::mt19937 random(static_cast<unsigned>(seat) * 7919u + 17u);
  std::uniform_int_distribution<int> word_length(40, 130);
  std::uniform_real_distribution<double> phase(0.0, 6.28);
  const int right = raster->width() - kMargin;
  for (int line = 1; kFirstRule + line * kRuleSpacing < bottom; ++line) {
    const double base = kFirstRule + line * kRuleSpacing - 8;
    int x = kMargin + 16;
    for (int length = word_length(random); x + length < right; length = word_length(random)) {
      const double start_phase = phase(random);
      double last_x = x;
      double last_y = base;
      for (int step = 1; step <= length; ++step) {
        // The cosine term at times moves the pen back faster than `step` moves it on, which closes
        // the loops.
        const double next_x = x + step + 4.0 * std::cos(step / 3.0 + start_phase);
        const double next_y = base - 12.0 * std::fabs(std::sin(step / 6.0 + start_phase)) -
                              3.0 * std::sin(step / 2.3);
        raster->DrawLine(last_x, last_y, next_x, next_y, 3, kInk);
        last_x = next_x;
        last_y = next_y;
      }
      x += length + 22;
    }
  }
}

}  // namespace

PageRenderer::PageRenderer(const Scenario& scenario) : scenario_(scenario) {}

std::string PageRenderer::PageCodeText(int seat, const std::string& student_id) {
  return std::to_string(seat + 1) + "&1&studentId=" + student_id;
}

std::string PageRenderer::OutsideCodeText(const std::string& student_id) {
  return "studentId=" + student_id;
}

std::shared_ptr<const RenderedPage> PageRenderer::Page(int seat) {
  if (seat < 0 || seat >= scenario_.seats)
    return nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = pages_.find(seat);
    if (found != pages_.end())
      return found->second;
  }
  std::shared_ptr<const RenderedPage> page = Render(seat);
  if (!page)
    return nullptr;
  // The lock was free during the rendering, so another thread may have stored this seat meanwhile.
  // emplace then keeps the earlier page and returns it, so both callers share one object. A failed
  // rendering is not stored, and the next call tries again.
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_.emplace(seat, std::move(page)).first->second;
}

size_t PageRenderer::CachedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = 0;
  for (const auto& entry : pages_)
    bytes += entry.second->jpeg.size();
  return bytes;
}

std::shared_ptr<const RenderedPage> PageRenderer::Render(int seat) const {
  // at() throws if the scenario has fewer student ids than seats.
  const std::string& student_id = scenario_.student_ids.at(static_cast<size_t>(seat));
  Raster raster(kPageWidth, kPageHeight, Raster::kWhite);
  const int sheet_bottom = kPageHeight - kDeskStripHeight;
  raster.FillRect(0, sheet_bottom, kPageWidth, kDeskStripHeight, kDesk);

  raster.DrawText(kMargin, kMargin, 6, DeskName(seat), Raster::kBlack);
  // Seats run row by row: with 3 columns, seat 7 is row 3, column 2.
  const int row = seat / scenario_.columns + 1;
  const int column = seat % scenario_.columns + 1;
  raster.DrawText(kMargin, kMargin + 70, 3,
                  "ROW " + std::to_string(row) + " COL " + std::to_string(column), Raster::kBlack);
  raster.DrawText(kMargin, kMargin + 110, 3, "STUDENT " + student_id, Raster::kBlack);
  for (int y = kFirstRule; y < sheet_bottom - kMargin; y += kRuleSpacing)
    raster.FillRect(kMargin, y, kPageWidth - 2 * kMargin, 2, kRule);
  DrawHandwriting(&raster, seat, sheet_bottom - kMargin);

  auto page = std::make_shared<RenderedPage>();
  const QrDrawer page_code(PageCodeText(seat, student_id));
  // A text that gives no valid code is left out, and the page is still produced with that list
  // empty.
  if (page_code.valid()) {
    const int module = ModulePixels(page_code);
    const int side = page_code.modules() * module;
    page->page_codes.push_back(
        page_code.Draw(&raster, kPageWidth - kMargin - side, kMargin, module));
  }
  const QrDrawer outside_code(OutsideCodeText(student_id));
  if (outside_code.valid()) {
    const int module = ModulePixels(outside_code);
    const int side = outside_code.modules() * module;
    // The strip starts at 918. A code 150 high gets its top at 1188 - (270 + 150) / 2 = 978, with
    // 60 pixels free above and below. The quiet zone is added to the left margin so that ink
    // cannot come too near.
    page->outside_codes.push_back(
        outside_code.Draw(&raster, kMargin + QrDrawer::kQuietZoneModules * module,
                          kPageHeight - (kDeskStripHeight + side) / 2, module));
  }
  if (!raster.EncodeJpeg(kJpegQuality, &page->jpeg))
    return nullptr;
  PadJpeg(static_cast<size_t>(scenario_.page_bytes), &page->jpeg);
  page->width = raster.width();
  page->height = raster.height();
  return page;
}

}  // namespace pilot_sim
