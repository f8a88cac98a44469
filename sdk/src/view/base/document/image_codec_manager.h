// The registry of native image codecs, by codec type.
//
//   ImageCodecManager::Instance()->Init();                      // the intake's codec thread
//   auto codec = ImageCodecManager::Instance()->Get(JPEGCodec::kType);  // may be empty
//
// Lazy singleton. The map and the initialised flag are guarded by one mutex, so a lookup
// racing Init sees either no codec or the registered one.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_IMAGE_CODEC_MANAGER_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_IMAGE_CODEC_MANAGER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "view/base/document/image_codec.h"

namespace vell {

class ImageCodecManager {
 public:
  static ImageCodecManager* Instance();
  static ImageCodecManager* InstanceIfExists();

  // Registers the JPEG codec once; true.
  bool Init();
  // The codec of `type`, or empty.
  std::shared_ptr<ImageCodec> Get(int32_t type);
  void Uninit();

  ~ImageCodecManager();

 private:
  ImageCodecManager();

  std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<ImageCodec>> codecs_;
  bool initialized_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_IMAGE_CODEC_MANAGER_H_
