// The exported C functions of libvell.so.
#include "vell/vell.h"

#include "image_record.h"

extern "C" {

VELL_API void vell_get_version(int32_t version[3]) {
  if (!version)
    return;
  version[0] = VELL_VERSION_MAJOR;
  version[1] = VELL_VERSION_MINOR;
  version[2] = VELL_VERSION_PATCH;
}

VELL_API uint8_t* vell_image_get_data(const vell_image* image) {
  return image ? image->data : nullptr;
}

VELL_API int32_t vell_image_get_data_size(const vell_image* image) {
  return image ? image->size : 0;
}

VELL_API int32_t vell_image_get_format(const vell_image* image) {
  return image ? image->format : 0;
}

VELL_API int32_t vell_image_get_width(const vell_image* image) {
  return image ? image->width : 0;
}

VELL_API int32_t vell_image_get_height(const vell_image* image) {
  return image ? image->height : 0;
}

VELL_API void vell_image_ref(vell_image* image) {
  vell::RefImage(image);
}

VELL_API void vell_image_release(vell_image* image) {
  vell::ReleaseImage(image);
}

}  // extern "C"
