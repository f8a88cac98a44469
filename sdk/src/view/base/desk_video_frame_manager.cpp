#include "view/base/desk_video_frame_manager.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "app_base/ZAppInterface.h"
#include "application.h"
#include "base/geometry_utils.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/tsan_handoff.h"
#include "view/base/item.h"
#include "view/base/item_layout_manager.h"

namespace vell {
namespace {

// The save-patrol-image switch, read at every call: the application object's (its option or
// its environment variable); without an application object the variable alone.
bool IsSavePatrolImageEnabled() {
  if (const Application* application = Application::Instance())
    return application->IsSavePatrolImageEnabled();
  const char* value = std::getenv(Application::kSavePatrolImageVariable);
  return value && std::atoi(value) == 1;
}

// The rectangle's width and height in 64 bits: QRect's own overflow for corners far apart.
int64_t WidthOf(const QRect& rect) {
  return int64_t{rect.right()} - rect.left() + 1;
}
int64_t HeightOf(const QRect& rect) {
  return int64_t{rect.bottom()} - rect.top() + 1;
}

std::string RectText(const QRect& rect) {
  return "QRect(" + std::to_string(rect.x()) + ", " + std::to_string(rect.y()) + ", " +
         std::to_string(WidthOf(rect)) + ", " + std::to_string(HeightOf(rect)) + ")";
}

// Bytes per pixel of the formats a desk can be cut from; 0 for any other.
int BytesPerPixel(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return 4;
    case QImage::Format_RGB888:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

DeskVideoFrameManager* DeskVideoFrameManager::Instance() {
  return LazyInstance<DeskVideoFrameManager>::Get([] { return new DeskVideoFrameManager(); });
}

DeskVideoFrameManager* DeskVideoFrameManager::InstanceIfExists() {
  return LazyInstance<DeskVideoFrameManager>::GetIfExists();
}

DeskVideoFrameManager::DeskVideoFrameManager() {
  // Deliveries are queued to this object's thread, which must be the application's.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "DeskVideoFrameManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
}

DeskVideoFrameManager::~DeskVideoFrameManager() {
  if (connection_)
    disconnect(connection_);
}

bool DeskVideoFrameManager::Start() {
  if (started_)
    return false;
  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
  if (!facade) {
    LOG(ERROR) << "failed to start desk video frame manager: no app interface";
    return false;
  }
  // The reader thread reaches this object through Qt's connection lists.
  TsanRelease(this);
  connection_ = connect(facade, &vell_app::ZAppInterface::sigVideoImage, this,
                        &DeskVideoFrameManager::OnReaderFrame, Qt::DirectConnection);
  started_ = true;
  return true;
}

void DeskVideoFrameManager::Stop() {
  started_ = false;
  if (connection_)
    disconnect(connection_);
  connection_ = QMetaObject::Connection();
}

void DeskVideoFrameManager::OnReaderFrame(const QImage& frame) {
  TsanAcquire(this);
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    pending_frame_ = frame;
    if (delivery_posted_)
      return;
    delivery_posted_ = true;
  }
  // By name: Qt's own call event carries nothing of ours. A functor would be allocated here
  // and read on the main thread behind Qt's lock, which the thread sanitizer does not see.
  QMetaObject::invokeMethod(this, "DeliverPendingFrame", Qt::QueuedConnection);
}

void DeskVideoFrameManager::DeliverPendingFrame() {
  QImage frame;
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    frame = std::move(pending_frame_);
    pending_frame_ = QImage();
    delivery_posted_ = false;
  }
  OnVideoImage(std::move(frame));
}

void DeskVideoFrameManager::OnVideoImage(QImage frame) {
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    frame_ = std::move(frame);
    if (IsSavePatrolImageEnabled())
      frame_.save(QString::fromLatin1(kPatrolImageFile));
  }
  emit VideoUpdate();
}

bool DeskVideoFrameManager::LookUpDeskRect(int row, int col, QRect* rect) {
  ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists();
  if (!layout)
    return false;
  const Item seat = layout->GetItemByGrid(row, col);
  if (seat.IsEmpty() || seat.geometry_type == -1 || seat.points.size() < 2)
    return false;
  const QRect desk = GeometryToRect(seat.geometry_type, seat.points);
  // In 64 bits: the service's corners may lie at the ends of the int range, where QRect's
  // own tests and sizes overflow. A desk wider or taller than an int can hold is no desk.
  const int64_t width = WidthOf(desk);
  const int64_t height = HeightOf(desk);
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
    LOG(ERROR) << "invalid desk geometry to extract desk image " << RectText(desk);
    return false;
  }
  *rect = desk;
  return true;
}

std::shared_ptr<DeskVideoFrame> DeskVideoFrameManager::GetDeskFrame(int row, int col) {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  if (frame_.isNull())
    return nullptr;
  QRect desk;
  if (!LookUpDeskRect(row, col, &desk))
    return nullptr;
  const QRect frame_rect(0, 0, frame_.width(), frame_.height());
  // Corner by corner rather than QRect::contains, whose own tests overflow at the int range's
  // ends.
  if (desk.left() < 0 || desk.top() < 0 || desk.right() >= frame_.width() ||
      desk.bottom() >= frame_.height()) {
    LOG(ERROR) << "original image not contain the desk rect image which original image rect "
               << RectText(frame_rect) << " desk rect " << RectText(desk);
    return nullptr;
  }
  // Read-only access: the stored frame is shared, never detached.
  const uchar* pixels = frame_.constBits();
  if (!pixels) {
    LOG(ERROR) << "invalid desk video image data";
    return nullptr;
  }
  const int bytes_per_pixel = BytesPerPixel(frame_.format());
  if (bytes_per_pixel == 0)
    return nullptr;
  const qsizetype bytes_per_line = frame_.bytesPerLine();
  if (bytes_per_line <= 0) {
    LOG(ERROR) << "invalid desk video image bytes per line " << bytes_per_line;
    return nullptr;
  }
  // The desk lies inside the frame, so the offset lies inside its buffer.
  const int64_t offset = static_cast<int64_t>(bytes_per_line) * desk.y() +
                         static_cast<int64_t>(bytes_per_pixel) * desk.x();
  auto record = std::make_shared<DeskVideoFrame>();
  record->frame = frame_;
  record->desk = QImage(record->frame.constBits() + offset, desk.width(), desk.height(),
                        bytes_per_line, frame_.format());
  return record;
}

QSize DeskVideoFrameManager::GetDeskSize(int row, int col) {
  QRect desk;
  if (!LookUpDeskRect(row, col, &desk))
    return QSize();
  return desk.size();
}

}  // namespace vell
