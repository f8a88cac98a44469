/*
 * Builds reference-counted image records whose bytes live in a heap string owned by the record.
 * The count starts at one, and the release that takes it to zero frees the string through the
 * function stored in the record, then the record.
 */
#include "image_record.h"

#include <limits>
#include <utility>

namespace vell {

namespace {

void DeleteBuffer(void* owner) {
  delete static_cast<std::string*>(owner);
}

}  // namespace

vell_image* CreateImage(int32_t width, int32_t height, std::string bytes) {
  // The string object itself must stay at one address: a short string may keep its bytes inside
  // the object, and data points at them.
  auto* buffer = new std::string(std::move(bytes));
  auto* image = new vell_image();
  image->width = width;
  image->height = height;
  image->format = kImageFormatEncoded;
  image->data = reinterpret_cast<uint8_t*>(buffer->data());
  image->size = buffer->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                    ? std::numeric_limits<int32_t>::max()
                    : static_cast<int32_t>(buffer->size());
  image->refcount = 1;
  image->owner = buffer;
  image->release = &DeleteBuffer;
  return image;
}

void RefImage(vell_image* image) {
  if (!image)
    return;
  // Relaxed order is enough, because the caller already holds a reference that keeps the record
  // alive.
  __atomic_add_fetch(&image->refcount, 1, __ATOMIC_RELAXED);
}

void ReleaseImage(vell_image* image) {
  if (!image)
    return;
  // The value this decrement produced decides: exactly one releaser sees it reach zero.
  if (__atomic_sub_fetch(&image->refcount, 1, __ATOMIC_ACQ_REL) > 0)
    return;
  if (image->release && image->owner)
    image->release(image->owner);
  image->data = nullptr;
  image->owner = nullptr;
  delete image;
}

}  // namespace vell
