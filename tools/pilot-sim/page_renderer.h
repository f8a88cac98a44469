// The captured page of each desk: an A4-proportioned JPEG with the seat's name, its
// student, ruled lines with handwriting-like strokes and two real QR codes, a page code
// "<seat>&1&studentId=<id>" on the sheet and an outside code "studentId=<id>" on the desk
// strip below it. The reply carries both codes' texts and corner points.
//
// Each seat's page is rendered once, on first use, and kept; so memory stays bounded by the
// number of seats however many captures run. Thread-safe: any thread may ask for a page
// (two threads asking for a new seat at once may both render it; one result is kept).
#ifndef TOOLS_PILOT_SIM_PAGE_RENDERER_H_
#define TOOLS_PILOT_SIM_PAGE_RENDERER_H_

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pilot_types_v2_types.h"
#include "scenario.h"

namespace pilot_sim {

struct RenderedPage {
  std::string jpeg;
  int width = 0;
  int height = 0;
  std::vector<pilot_types_v2::QRCode> page_codes;
  std::vector<pilot_types_v2::QRCode> outside_codes;
};

class PageRenderer {
 public:
  static constexpr int kPageWidth = 840;
  static constexpr int kPageHeight = 1188;  // 840 * sqrt(2)
  static constexpr int kJpegQuality = 85;

  explicit PageRenderer(const Scenario& scenario);
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  // The page of `seat` (0-based, in scenario order); null for a seat outside the scenario
  // or when the JPEG encoder fails.
  std::shared_ptr<const RenderedPage> Page(int seat);

  // The QR code texts of a seat's page.
  static std::string PageCodeText(int seat, const std::string& student_id);
  static std::string OutsideCodeText(const std::string& student_id);

  // Bytes held by the cached pages.
  size_t CachedBytes() const;

 private:
  std::shared_ptr<const RenderedPage> Render(int seat) const;

  const Scenario scenario_;
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<const RenderedPage>> pages_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_PAGE_RENDERER_H_
