// Test equipment for the events to the host: a host that copies what each callback receives
// (on the callback thread) into plain values the test reads on the main thread, and builders
// of documents with real JPEG pages.
#ifndef SDK_SRC_TESTS_HOST_EVENTS_TEST_UTIL_H_
#define SDK_SRC_TESTS_HOST_EVENTS_TEST_UTIL_H_

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPainter>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "host_event_tasks.h"
#include "image_record.h"
#include "ui_thread_observer.h"
#include "vell/vell.h"
#include "vell_ui_thread.h"
#include "view/base/capture_document_manager.h"
#include "view/base/document/document.h"
#include "view/base/document/document_data.h"
#include "view/base/document/document_data_center.h"
#include "view/base/document/document_image.h"
#include "view/base/item_layout_manager.h"
#include "view/device/device_manager.h"

namespace vell_test {

struct QRCodeCopy {
  std::string text;         // up to the first zero of the field
  bool terminated = false;  // a zero inside the 256 bytes
  bool points_null = true;
  int32_t point_count = 0;
  std::vector<int32_t> points;
};

struct ImageCopy {
  std::string id;  // LookupId of the entry's id
  bool image_null = true;
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  int32_t size = 0;
  int32_t refcount = 0;
  const uint8_t* data = nullptr;
  std::string bytes;
  bool qrcodes_null = true;
  int32_t qrcode_count = 0;
  std::vector<QRCodeCopy> qrcodes;
};

struct DocumentCopy {
  std::string item_id;
  std::string task_id;
  std::string capture_id;
  bool images_null = true;
  int32_t image_count = 0;
  std::vector<ImageCopy> images;
  bool qrcodes_null = true;
  int32_t qrcode_count = 0;
  std::vector<QRCodeCopy> qrcodes;
};

struct CaptureTasksCopy {
  std::string capture_id;
  std::vector<std::pair<std::string, std::string>> tasks;  // looked-up item and task ids
  std::vector<vell_capture_task_record> records;
};

inline std::vector<QRCodeCopy> CopyQRCodes(const vell_qrcode_record* codes, int32_t count) {
  std::vector<QRCodeCopy> copies;
  for (int32_t i = 0; codes && i < count; ++i) {
    QRCodeCopy copy;
    const size_t length = strnlen(codes[i].text, sizeof(codes[i].text));
    copy.terminated = length < sizeof(codes[i].text);
    copy.text.assign(codes[i].text, length);
    copy.points_null = codes[i].points == nullptr;
    copy.point_count = codes[i].point_count;
    if (codes[i].points)
      copy.points.assign(codes[i].points, codes[i].points + 2 * codes[i].point_count);
    copies.push_back(copy);
  }
  return copies;
}

// The host: every callback appends what it received under one lock. `user` of the block is
// the Host itself.
class Host {
 public:
  // Referenced with vell_image_ref inside the document callback when set.
  bool ref_images = false;

  static void OnDevices(const vell_device_record* devices, unsigned count, void* user) {
    Host* host = static_cast<Host*>(user);
    std::lock_guard<std::mutex> lock(host->mutex_);
    host->Mark("devices");
    host->device_lists_.emplace_back(devices, devices + count);
  }

  static void OnLayout(const vell_id_t* ids, unsigned count, void* user) {
    Host* host = static_cast<Host*>(user);
    std::lock_guard<std::mutex> lock(host->mutex_);
    host->Mark("layout");
    std::vector<std::string> items;
    for (unsigned i = 0; i < count; ++i)
      items.push_back(ids[i].id);
    host->layouts_.push_back(items);
  }

  static void OnCaptureTasks(const vell_id_t* capture_id,
                             const vell_capture_task_record* tasks,
                             unsigned count,
                             void* user) {
    Host* host = static_cast<Host*>(user);
    CaptureTasksCopy copy;
    copy.capture_id = vell::VellUIThread::LookupId(capture_id->id);
    for (unsigned i = 0; i < count; ++i) {
      copy.records.push_back(tasks[i]);
      copy.tasks.emplace_back(vell::VellUIThread::LookupId(tasks[i].item_id.id),
                              vell::VellUIThread::LookupId(tasks[i].task_id.id));
    }
    std::lock_guard<std::mutex> lock(host->mutex_);
    host->Mark("tasks " + copy.capture_id);
    host->capture_tasks_.push_back(copy);
  }

  static void OnDocument(const vell_document* document, void* user) {
    Host* host = static_cast<Host*>(user);
    DocumentCopy copy;
    copy.item_id = vell::VellUIThread::LookupId(document->item_id.id);
    copy.task_id = vell::VellUIThread::LookupId(document->task_id.id);
    copy.capture_id = vell::VellUIThread::LookupId(document->capture_id.id);
    copy.images_null = document->images == nullptr;
    copy.image_count = document->image_count;
    std::vector<vell_image*> kept;
    for (int32_t i = 0; document->images && i < document->image_count; ++i) {
      const vell_document_image& entry = document->images[i];
      ImageCopy image;
      image.id = vell::VellUIThread::LookupId(entry.id.id);
      // Read by value: the entries are packed, their pointers not always aligned.
      vell_image* const record = entry.image;
      image.image_null = record == nullptr;
      if (record) {
        image.width = vell_image_get_width(record);
        image.height = vell_image_get_height(record);
        image.format = vell_image_get_format(record);
        image.size = vell_image_get_data_size(record);
        image.refcount = record->refcount;
        image.data = vell_image_get_data(record);
        if (image.data)
          image.bytes.assign(reinterpret_cast<const char*>(image.data),
                             static_cast<size_t>(image.size));
        if (host->ref_images) {
          vell_image_ref(record);
          kept.push_back(record);
        }
      }
      image.qrcodes_null = entry.qrcodes == nullptr;
      image.qrcode_count = entry.qrcode_count;
      image.qrcodes = CopyQRCodes(entry.qrcodes, entry.qrcode_count);
      copy.images.push_back(image);
    }
    copy.qrcodes_null = document->qrcodes == nullptr;
    copy.qrcode_count = document->qrcode_count;
    copy.qrcodes = CopyQRCodes(document->qrcodes, document->qrcode_count);
    std::lock_guard<std::mutex> lock(host->mutex_);
    host->Mark("document " + copy.task_id);
    host->documents_.push_back(copy);
    host->kept_.insert(host->kept_.end(), kept.begin(), kept.end());
  }

  // A block with every callback of this host set and `user` the host.
  vell_config Config() {
    vell_config config;
    std::memset(&config, 0, sizeof(config));
    config.user = this;
    config.device_callback = &Host::OnDevices;
    config.layout_callback = &Host::OnLayout;
    config.capture_tasks_callback = &Host::OnCaptureTasks;
    config.document_callback = &Host::OnDocument;
    config.image_format = 2;
    return config;
  }

  // Polls `done` under the lock, processing the main thread's events, for at most 30 s (a hang
  // guard).
  bool WaitFor(const std::function<bool(Host&)>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done(*this))
          return true;
      }
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return done(*this);
  }

  // Runs `read` under the lock (for reads while callbacks may still come).
  void Read(const std::function<void(Host&)>& read) {
    std::lock_guard<std::mutex> lock(mutex_);
    read(*this);
  }

  // Read under WaitFor's or Read's lock, or after the callbacks are over.
  const std::vector<std::string>& order() const { return order_; }
  const std::vector<std::vector<vell_device_record>>& device_lists() const { return device_lists_; }
  const std::vector<std::vector<std::string>>& layouts() const { return layouts_; }
  const std::vector<CaptureTasksCopy>& capture_tasks() const { return capture_tasks_; }
  const std::vector<DocumentCopy>& documents() const { return documents_; }
  // Whether every callback ran on one thread that is not `other`, inside host code.
  bool OnOneCallbackThread(std::thread::id other) const {
    return all_in_host_code_ && !callback_threads_.empty() && callback_threads_.size() == 1 &&
           callback_threads_.front() != other;
  }

  // Images the host referenced; the caller releases them.
  std::vector<vell_image*> TakeKept() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<vell_image*> kept;
    kept.swap(kept_);
    return kept;
  }

 private:
  void Mark(const std::string& what) {
    order_.push_back(what);
    all_in_host_code_ = all_in_host_code_ && vell::VellUIThread::InHostCode();
    const std::thread::id self = std::this_thread::get_id();
    bool known = false;
    for (const auto& id : callback_threads_)
      known = known || id == self;
    if (!known)
      callback_threads_.push_back(self);
  }

  std::mutex mutex_;
  std::vector<std::string> order_;
  std::vector<std::thread::id> callback_threads_;
  bool all_in_host_code_ = true;
  std::vector<std::vector<vell_device_record>> device_lists_;
  std::vector<std::vector<std::string>> layouts_;
  std::vector<CaptureTasksCopy> capture_tasks_;
  std::vector<DocumentCopy> documents_;
  std::vector<vell_image*> kept_;
};

// The library's observer (which connects the model's four signals, creating the managers)
// and the block its handlers read, stored as vell_init would store it. Creates the app-base
// facade first when none exists (the seat layout connects to it when it is created), as the
// application object does before the observer is made.
class HostLink {
 public:
  HostLink()
      : owns_facade_(!vell_app::ZAppInterface::Instance() && vell_app::ZAppInterface::Create()),
        observer_(std::make_shared<vell::UIThreadObserver>()) {}
  ~HostLink() {
    Store(vell_config{});
    observer_.reset();
    if (owns_facade_)
      vell_app::ZAppInterface::Destroy();
  }

  void Store(const vell_config& config) {
    vell::VellUIThread::Instance()->SetConfigForTesting(config);
  }

 private:
  bool owns_facade_;
  std::shared_ptr<vell::UIThreadObserver> observer_;
};

// The bytes of a real JPEG file of `size` showing `label`.
inline std::string JpegBytes(const QSize& size, const QString& label) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, label);
    painter.drawLine(0, 0, size.width() - 1, size.height() - 1);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes.toStdString();
}

// A page of `size` as the intake builds it: decoded pixels, and the encoded bytes unless
// `bytes` is empty (a raw page).
inline std::shared_ptr<vell::DocumentData> MakePage(const std::string& document_id,
                                                    const QSize& size,
                                                    std::string bytes,
                                                    vell::QRCodeInfos codes = {}) {
  QImage pixels(size, QImage::Format_RGB32);
  pixels.fill(Qt::gray);
  auto image = std::make_shared<vell::DocumentImage>(pixels, size);
  if (!bytes.empty())
    image->SetData(std::make_shared<std::string>(std::move(bytes)));
  auto page =
      vell::DocumentData::Create("desk-01", document_id, "task", "capture", image, size, size);
  page->qrcodes = std::move(codes);
  return page;
}

// A code with `text` and `points` outline corners (x = 10 * i + 1, y = 10 * i + 2).
inline vell::QRCodeInfo MakeCode(const std::string& text, int points) {
  vell::QRCodeInfo code;
  code.text = text;
  for (int i = 0; i < points; ++i)
    code.polygon.push_back({10 * i + 1, 10 * i + 2});
  code.find_pattern = {{5, 5}, {6, 6}, {7, 7}};
  code.angle = 12.5;
  return code;
}

}  // namespace vell_test

#endif  // SDK_SRC_TESTS_HOST_EVENTS_TEST_UTIL_H_
