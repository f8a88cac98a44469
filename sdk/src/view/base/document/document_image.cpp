/*
 * Owns one heap-allocated QImage, deleted with the object, and derives rotated or scaled copies
 * from it as new objects. IsValid guards the pixel operations, so a null pointer and a null QImage
 * are treated alike. The encoded bytes travel apart from the pixels, behind their own mutex.
 */
#include "view/base/document/document_image.h"

#include <QImageReader>
#include <QString>
#include <QTransform>

#include <utility>

namespace vell {

DocumentImage::DocumentImage(const QImage& image, const QSize& source_size)
    : image_(new QImage(image)), source_size_(source_size) {}

DocumentImage::DocumentImage(QImage* image, const QSize& source_size)
    : image_(image), source_size_(source_size) {}

DocumentImage::~DocumentImage() {
  delete image_;
}

std::shared_ptr<DocumentImage> DocumentImage::Rotated(double angle) const {
  if (!IsValid())
    return std::make_shared<DocumentImage>(QImage(), QSize(0, 0));
  QTransform transform;
  transform.rotate(angle, Qt::ZAxis);
  // The result is large enough for the whole rotated page: 300 x 200 turned by 90 degrees becomes
  // 200 x 300.
  return std::make_shared<DocumentImage>(
      new QImage(image_->transformed(transform, Qt::FastTransformation)), QSize(0, 0));
}

std::shared_ptr<DocumentImage> DocumentImage::Scaled(const QSize& size, Flag flag) const {
  if (!IsValid())
    return nullptr;
  const auto mode =
      flag == kSmooth ? Qt::SmoothTransformation : Qt::FastTransformation;
  return std::make_shared<DocumentImage>(
      new QImage(image_->scaled(size, Qt::IgnoreAspectRatio, mode)), QSize(0, 0));
}

QSize DocumentImage::GetSize() const {
  return IsValid() ? image_->size() : QSize(0, 0);
}

int64_t DocumentImage::GetByteSize() const {
  return IsValid() ? static_cast<int64_t>(image_->sizeInBytes()) : 0;
}

bool DocumentImage::IsValid() const {
  return image_ && !image_->isNull();
}

std::shared_ptr<DocumentImage> DocumentImage::LoadFromFile(const std::string& path,
                                                           const QSize& size, double angle) {
  QImageReader reader(QString::fromLocal8Bit(path.data(), static_cast<int>(path.size())));
  // Taken before scaling and rotation, so the source size describes the stored file: a 1200 x 800
  // file read at 300 x 200 still reports 1200 x 800.
  const QSize full_size = reader.size();
  if (size.width() > 0 && size.height() > 0)
    reader.setScaledSize(size);
  auto* image = new QImage(reader.read());
  if (image->isNull()) {
    delete image;
    return nullptr;
  }
  if (angle != 0 || angle != angle) {
    // Scaling has been applied by now, so a 300 x 200 request turned by 90 degrees yields a 200 x
    // 300 image.
    QTransform transform;
    transform.rotate(angle, Qt::ZAxis);
    QImage rotated = image->transformed(transform, Qt::FastTransformation);
    *image = std::move(rotated);
  }
  return std::make_shared<DocumentImage>(image, full_size);
}

bool DocumentImage::Save(const std::string& path) const {
  if (path.empty() || !IsValid())
    return false;
  // The quality of -1 asks Qt for its default.
  return image_->save(QString::fromLocal8Bit(path.data(), static_cast<int>(path.size())),
                      nullptr, -1);
}

void DocumentImage::SetData(std::shared_ptr<std::string> data) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  data_ = std::move(data);
}

std::shared_ptr<std::string> DocumentImage::GetData() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return data_;
}

std::string DocumentImage::TakeData() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  std::string bytes;
  // Moves the contents out of the shared string itself, so a holder of the pointer from GetData
  // loses them too.
  if (data_)
    bytes = std::move(*data_);
  data_.reset();
  return bytes;
}

}  // namespace vell
