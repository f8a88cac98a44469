// A seat layout with arbitrary geometry, applied as the seat layout applies the service's
// answer, then every seat cut from small desk and folder frames and sized: the per-seat crops
// (ItemVideoFrameManager::ExtractItemImage, GetItemSize, the seat's borrowed picture) and the
// desk pictures cut from a patrol frame (DeskVideoFrameManager::GetDeskFrame, GetDeskSize).
//
// Input: byte 0 the two frames' pixel formats (bits 0-1 the desk frame's, bits 2-3 the folder
// frame's), bytes 1-4 their sizes (desk width and height, folder width and height, each 1-64),
// then up to 48 seats of 22 bytes plus their outline points:
//   id (1 byte: one of eight ids, so that ids repeat; 0xff an empty id), geometry type (int8),
//   grid row and column (int16 each; 0x7fff and -0x8000 stand for the int32 extremes),
//   width, height, angle (float each: NaN and infinities included), point count (0-15),
//   then the points, two int32 each (extremes included).
//
// Checks (beside the sanitizers' own, which catch any read or write outside a frame or a
// buffer): a borrowed seat picture fits its frame and its buffer; a desk picture lies inside
// the bytes of the frame it was cut from; sizes are never negative.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/at_exit_manager.h"
#include "fuzz_check.h"
#include "pilot_types.h"
#include "support/item_layout_manager_peer.h"
#include "view/base/desk_video_frame_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"

namespace {

constexpr size_t kHeaderBytes = 5;
constexpr size_t kSeatBytes = 22;
constexpr size_t kMaxSeats = 48;
constexpr int kMaxFrameSide = 64;

vell::AtExitManager* g_exit_manager = nullptr;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Has(size_t bytes) const { return size_ - at_ >= bytes; }
  uint8_t Byte() { return data_[at_++]; }
  int32_t Int16Extreme() {
    const auto value =
        static_cast<int16_t>(static_cast<uint16_t>(data_[at_] | data_[at_ + 1] << 8));
    at_ += 2;
    if (value == INT16_MAX)
      return INT32_MAX;
    if (value == INT16_MIN)
      return INT32_MIN;
    return value;
  }
  int32_t Int32() {
    uint32_t value = 0;
    std::memcpy(&value, data_ + at_, sizeof(value));
    at_ += sizeof(value);
    return static_cast<int32_t>(value);
  }
  float Float() {
    float value = 0;
    std::memcpy(&value, data_ + at_, sizeof(value));
    at_ += sizeof(value);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

QImage::Format FormatOf(int selector) {
  switch (selector & 3) {
    case 0:
      return QImage::Format_RGB32;
    case 1:
      return QImage::Format_ARGB32_Premultiplied;
    case 2:
      return QImage::Format_RGB888;
    default:
      return QImage::Format_Grayscale8;
  }
}

QImage MakeFrame(QImage::Format format, int width, int height) {
  QImage frame(width, height, format);
  frame.fill(0xff204060u);
  return frame;
}

// The seat's picture, borrowed as a view borrows it: it fits the largest frame any input can
// make (a cut that fails leaves an earlier input's picture) and its buffer.
void CheckSeatPicture(vell::ItemVideoFrameManager* crops, const std::string& id) {
  const QSize frames(kMaxFrameSide, kMaxFrameSide);
  std::shared_ptr<vell::ItemVideoFrameManager::ItemImage> seat = crops->GetItemImage(id);
  if (!seat)
    return;
  const QImage picture = seat->Acquire();
  if (!picture.isNull()) {
    FUZZ_CHECK(picture.width() <= frames.width() && picture.height() <= frames.height());
    const uint64_t bytes =
        static_cast<uint64_t>(picture.bytesPerLine()) * static_cast<uint64_t>(picture.height());
    FUZZ_CHECK(bytes <= seat->Capacity(0) || bytes <= seat->Capacity(1));
    // Every pixel is read, so a picture over too small a buffer shows.
    volatile uint32_t sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
      const uchar* line = picture.constScanLine(y);
      for (qsizetype x = 0; x < picture.bytesPerLine(); ++x)
        sum = sum + line[x];
    }
  }
  seat->Release();
}

// A desk picture shares the frame's pixels: its first and last byte lie inside them.
void CheckDeskPicture(vell::DeskVideoFrameManager* desks, int row, int col) {
  const QSize size = desks->GetDeskSize(row, col);
  FUZZ_CHECK(!size.isValid() || (size.width() >= 0 && size.height() >= 0));
  std::shared_ptr<vell::DeskVideoFrame> record = desks->GetDeskFrame(row, col);
  if (!record)
    return;
  const QImage& frame = record->frame;
  const QImage& desk = record->desk;
  FUZZ_CHECK(!desk.isNull() && desk.width() > 0 && desk.height() > 0);
  const uchar* begin = frame.constBits();
  const uchar* end = begin + frame.sizeInBytes();
  const uchar* first = desk.constBits();
  const int bits = desk.depth();
  const uchar* last_end = first + static_cast<qsizetype>(desk.height() - 1) * desk.bytesPerLine() +
                          (static_cast<qsizetype>(desk.width()) * bits + 7) / 8;
  FUZZ_CHECK(first >= begin && last_end <= end);
  volatile uint32_t sum = 0;
  for (int y = 0; y < desk.height(); ++y) {
    const uchar* line = desk.constScanLine(y);
    for (qsizetype x = 0; x < (static_cast<qsizetype>(desk.width()) * bits + 7) / 8; ++x)
      sum = sum + line[x];
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  g_exit_manager = new vell::AtExitManager();
  // The crops' extraction thread starts with the manager; this target cuts on its own thread
  // and hands the thread no frame.
  vell::ItemVideoFrameManager::Instance();
  vell::DeskVideoFrameManager::Instance();
  vell::ItemLayoutManager::Instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes)
    return 0;
  Reader in(data, size);
  const uint8_t formats = in.Byte();
  const int desk_width = in.Byte() % kMaxFrameSide + 1;
  const int desk_height = in.Byte() % kMaxFrameSide + 1;
  const int folder_width = in.Byte() % kMaxFrameSide + 1;
  const int folder_height = in.Byte() % kMaxFrameSide + 1;

  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindNone;
  while (layout.items.size() < kMaxSeats && in.Has(kSeatBytes)) {
    pilot::LayoutItem item;
    const uint8_t id = in.Byte();
    item.id = id == 0xff ? std::string() : "seat-" + std::to_string(id % 8);
    item.geometry.type = static_cast<int8_t>(in.Byte());
    item.grid_row = in.Int16Extreme();
    item.grid_col = in.Int16Extreme();
    item.geometry.width = in.Float();
    item.geometry.height = in.Float();
    item.geometry.angle = in.Float();
    item.geometry.cx = item.geometry.width / 2;
    item.geometry.cy = item.geometry.height / 2;
    const int points = in.Byte() % 16;
    for (int i = 0; i < points && in.Has(8); ++i) {
      pilot::Point point;
      point.x = in.Int32();
      point.y = in.Int32();
      item.geometry.points.push_back(point);
    }
    item.valid = true;
    layout.items.push_back(std::move(item));
  }
  layout.width = desk_width;
  layout.height = desk_height;
  vell_test::ItemLayoutManagerPeer::ApplyLayout(layout);

  vell::ItemLayoutManager* seats = vell::ItemLayoutManager::Instance();
  const QSize largest = seats->GetMaxItemSize();
  FUZZ_CHECK(largest.width() >= 0 && largest.height() >= 0);
  seats->GetGridSize();
  seats->GetLayoutSize();

  const QImage desk_frame = MakeFrame(FormatOf(formats), desk_width, desk_height);
  const QImage folder_frame = MakeFrame(FormatOf(formats >> 2), folder_width, folder_height);
  vell::ItemVideoFrameManager* crops = vell::ItemVideoFrameManager::Instance();
  vell::DeskVideoFrameManager* desks = vell::DeskVideoFrameManager::Instance();
  desks->OnVideoImage(desk_frame);
  for (const pilot::LayoutItem& item : layout.items) {
    const QSize seat_size = crops->GetItemSize(item.id);
    FUZZ_CHECK(!seat_size.isValid() || (seat_size.width() >= 0 && seat_size.height() >= 0));
    for (const QImage* frame : {&desk_frame, &folder_frame}) {
      crops->ExtractItemImage(*frame, item.id, QColor(0, 0, 0, 229));
      CheckSeatPicture(crops, item.id);
    }
    CheckDeskPicture(desks, item.grid_row, item.grid_col);
  }
  return 0;
}
