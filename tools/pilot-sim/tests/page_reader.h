// Reads a captured page as a client would look at it: decodes the JPEG (libturbojpeg) and
// finds its QR codes (zbar), for the capture tests.
#ifndef TOOLS_PILOT_SIM_TESTS_PAGE_READER_H_
#define TOOLS_PILOT_SIM_TESTS_PAGE_READER_H_

#include <turbojpeg.h>
#include <zbar.h>

#include <string>
#include <utility>
#include <vector>

namespace pilot_sim_test {

// A code's text and its location points, in pixels of the decoded page.
struct FoundCode {
  std::string text;
  std::vector<std::pair<int, int>> corners;
};

// `codes` is filled only when `decoded` is true; an empty list on a decoded page means that zbar
// found nothing.
struct ReadPage {
  bool decoded = false;
  int width = 0;
  int height = 0;
  std::vector<FoundCode> codes;
};

inline ReadPage ReadJpegPage(const std::string& jpeg) {
  ReadPage page;
  tjhandle decoder = tjInitDecompress();
  int subsampling = 0;
  int colorspace = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  // The header is read first because the pixel buffer is sized from it. A null decoder skips the
  // read and must not be destroyed.
  if (!decoder || tjDecompressHeader3(decoder, bytes, jpeg.size(), &page.width, &page.height,
                                      &subsampling, &colorspace) != 0) {
    if (decoder)
      tjDestroy(decoder);
    return page;
  }
  // One byte per pixel; the cast makes the product a size_t instead of an int.
  std::vector<unsigned char> gray(static_cast<size_t>(page.width) * page.height);
  // Pitch 0 means rows without padding, which is the layout the Y800 image below expects.
  page.decoded = tjDecompress2(decoder, bytes, jpeg.size(), gray.data(), page.width, 0, page.height,
                               TJPF_GRAY, 0) == 0;
  tjDestroy(decoder);
  if (!page.decoded)
    return page;

  // zbar's C interface lives in namespace zbar when seen from C++.
  using namespace zbar;
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  // ZBAR_NONE addresses all symbologies, so this turns every one off before QR is turned on; the
  // other order would disable QR as well.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(page.width), static_cast<unsigned>(page.height));
  // With no cleanup handler zbar does not free the buffer: `gray` keeps ownership and has to
  // outlive `image`.
  zbar_image_set_data(image, gray.data(), gray.size(), nullptr);
  zbar_scan_image(scanner, image);
  for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image); symbol;
       symbol = zbar_symbol_next(symbol)) {
    FoundCode code;
    // Copied into the string because the symbol's data goes away with the image.
    code.text = zbar_symbol_get_data(symbol);
    for (unsigned i = 0; i < zbar_symbol_get_loc_size(symbol); ++i)
      code.corners.emplace_back(zbar_symbol_get_loc_x(symbol, i), zbar_symbol_get_loc_y(symbol, i));
    page.codes.push_back(std::move(code));
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return page;
}

}  // namespace pilot_sim_test

#endif  // TOOLS_PILOT_SIM_TESTS_PAGE_READER_H_
