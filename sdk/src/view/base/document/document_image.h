// The decoded image of one page, with the encoded bytes it arrived with.
//
//   auto image = std::make_shared<vell::DocumentImage>(decoded, decoded.size());
//   auto tile = image->Scaled(QSize(240, 340), vell::DocumentImage::kSmooth);
//   auto loaded = vell::DocumentImage::LoadFromFile(path, QSize(300, 200), 0);
//
// Held through std::shared_ptr and shared between threads (intake, caches, workers, views):
// its pixels never change after construction, so reading them needs no lock. The encoded
// bytes are set by the intake and taken out once by the host delivery, each under the
// object's mutex (SetData, TakeData).
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_H_

#include <QImage>
#include <QMetaType>
#include <QSize>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vell {

class DocumentImage {
 public:
  // The scaling mode of Scaled, as Qt::TransformationMode.
  enum Flag : int32_t { kFast = 0, kSmooth = 1 };

  // Copies `image`.
  DocumentImage(const QImage& image, const QSize& source_size);
  // Adopts `image` (which may be null) without copying.
  DocumentImage(QImage* image, const QSize& source_size);
  DocumentImage(const DocumentImage&) = delete;
  DocumentImage& operator=(const DocumentImage&) = delete;
  virtual ~DocumentImage();

  // The image rotated by `angle` degrees about the Z axis (fast transformation); a null
  // image gives a copy with a null image. The copy's source size is 0 x 0.
  std::shared_ptr<DocumentImage> Rotated(double angle) const;
  // The image scaled to exactly `size`, aspect ratio ignored; empty without pixels.
  std::shared_ptr<DocumentImage> Scaled(const QSize& size, Flag flag) const;

  QSize GetSize() const;
  int64_t GetByteSize() const;
  bool IsValid() const;
  // Null when there is no image.
  const QImage* image() const { return image_; }
  QSize source_size() const { return source_size_; }

  // Reads `path` at exactly `size` (full size when `size` is not valid), rotated by `angle`
  // unless it is 0 (NaN counts as not 0). Empty when the file cannot be read.
  static std::shared_ptr<DocumentImage> LoadFromFile(const std::string& path, const QSize& size,
                                                     double angle);

  // QImage::save with the format taken from the path's suffix; false for an empty path, an
  // image without pixels, or a path without a suffix.
  bool Save(const std::string& path) const;

  // The encoded bytes the page arrived with (null when none were set).
  void SetData(std::shared_ptr<std::string> data);
  std::shared_ptr<std::string> GetData() const;
  // Moves the encoded bytes out and resets them; empty when they were taken already.
  std::string TakeData();

  void SetReceived(bool received) { received_ = received; }
  bool received() const { return received_; }

 private:
  QImage* image_;
  QSize source_size_;
  mutable std::mutex data_mutex_;
  std::shared_ptr<std::string> data_;
  bool received_ = false;
};

}  // namespace vell

Q_DECLARE_METATYPE(vell::DocumentImage::Flag)

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_H_
