#include "view/base/document/image_codec_manager.h"

#include "base/lazy_instance.h"
#include "view/base/document/jpeg_codec.h"

namespace vell {

ImageCodecManager* ImageCodecManager::Instance() {
  return LazyInstance<ImageCodecManager>::Get([] { return new ImageCodecManager(); });
}

ImageCodecManager* ImageCodecManager::InstanceIfExists() {
  return LazyInstance<ImageCodecManager>::GetIfExists();
}

ImageCodecManager::ImageCodecManager() = default;
// The codecs were registered under the mutex, possibly on another thread: clear them under it
// too, so their destruction is ordered after that registration.
ImageCodecManager::~ImageCodecManager() {
  std::lock_guard<std::mutex> lock(mutex_);
  codecs_.clear();
}

bool ImageCodecManager::Init() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (initialized_)
    return true;
  codecs_[JPEGCodec::kType] = std::make_shared<JPEGCodec>();
  initialized_ = true;
  return true;
}

std::shared_ptr<ImageCodec> ImageCodecManager::Get(int32_t type) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = codecs_.find(type);
  return found == codecs_.end() ? nullptr : found->second;
}

void ImageCodecManager::Uninit() {}

}  // namespace vell
