// The vell_image records handed to the host with documents.
//
//   vell_image* image = vell::CreateImage(width, height, std::move(jpeg_bytes));
//   ... hand it to the host ...
//   vell::ReleaseImage(image);  // the library's one reference, after the callback
//
// A new record has reference count 1 and owns a heap buffer holding the bytes (no copy is
// made of the bytes moved in). The host may add references with vell_image_ref; the release
// that brings the count to zero frees the buffer (through the record's release function) and
// then the record. Reference counts change atomically, so any thread may release.
#ifndef SDK_SRC_IMAGE_RECORD_H_
#define SDK_SRC_IMAGE_RECORD_H_

#include <string>

#include "vell/vell.h"

namespace vell {

// The only format handed to the host: `data` holds encoded bytes (a JPEG file).
constexpr int32_t kImageFormatEncoded = 2;

// A record of format 2 whose `data`/`size` are the bytes of `bytes` (size 0 when empty).
vell_image* CreateImage(int32_t width, int32_t height, std::string bytes);

// Drops one reference (null ignored); the last frees the owner and the record.
void ReleaseImage(vell_image* image);

// Adds one reference (null ignored).
void RefImage(vell_image* image);

}  // namespace vell

#endif  // SDK_SRC_IMAGE_RECORD_H_
