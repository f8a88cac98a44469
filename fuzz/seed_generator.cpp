// Writes the seed corpora of the fuzz targets: a few well-formed inputs per target, each
// the smallest that reaches a distinct parse path.
//
//   build/fuzz/fuzz/fuzz_seed_generator fuzz/corpus
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <PilotServiceV2.h>
#include <pilot_types_v2_types.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstring>

#include "ipc/ipc_message_format.h"

namespace {

namespace wire = pilot_types_v2;
using Bytes = std::vector<uint8_t>;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

// Set once by main before the first seed is written. Write prefixes every path with it, so an
// empty value would put the target folders at the file system root.
std::string g_root;
// Raised by Write and Encoded and not lowered again. One failed seed does not stop the others;
// main turns the flag into the exit status at the end.
bool g_failed = false;

// Stores one seed as root/target/name. The names are fixed, so a second run replaces the files of
// the first instead of adding to them.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = g_root + "/" + target;
  std::error_code error;
  // This overload reports through `error` instead of throwing. The code is not examined because a
  // folder that could not be made also makes the open below fail, and an existing folder is no
  // error.
  std::filesystem::create_directories(dir, error);
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one test covers the open as well as
  // the write.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    g_failed = true;
  }
}

// Takes the left side by value so that it can be extended and returned. A chain of + therefore
// lists the parts of a seed in the order they have in the file.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Payload items as the device service writes them.
class Payload {
 public:
  // The offset is taken before the resize and the address after it, because growing the vector may
  // move its storage. A negative value is stored as its two's complement bits.
  Payload& Int(int32_t v) {
    const size_t at = bytes_.size();
    bytes_.resize(at + 4);
    pilot::StoreLe32(bytes_.data() + at, static_cast<uint32_t>(v));
    return *this;
  }
  Payload& Int64(int64_t v) {
    const size_t at = bytes_.size();
    bytes_.resize(at + 8);
    pilot::StoreLe64(bytes_.data() + at, static_cast<uint64_t>(v));
    return *this;
  }
  // The length counts the characters only, not the zero padding after them. The padding depends on
  // the size of the whole payload so far, not on the string alone: "desk-1" in an empty payload
  // gives 4 + 6 = 10 bytes, which PaddedItemSize then rounds.
  Payload& Str(const std::string& s) {
    Int(static_cast<int32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.resize(static_cast<size_t>(pilot::PaddedItemSize(bytes_.size())), 0);
    return *this;
  }
  // Puts the header in front of the collected items. It starts as zeros, so header bytes outside
  // the three stores stay zero, and the size field counts the payload without the header.
  Bytes Message(uint32_t tag) const {
    Bytes b(pilot::kIpcHeaderSize, 0);
    pilot::StoreLe32(b.data(), pilot::kIpcMagic);
    pilot::StoreLe32(b.data() + pilot::kIpcTagOffset, tag);
    pilot::StoreLe32(b.data() + pilot::kIpcPayloadSizeOffset, static_cast<uint32_t>(bytes_.size()));
    return b + bytes_;
  }

 private:
  Bytes bytes_;
};

// After the type comes the count, 2, then two records of the same six items: string, two integers,
// string, integer, string. The count has to be changed together with the records, or the message
// is no longer well formed.
Bytes DeviceList() {
  return Payload()
      .Int(pilot::MESSAGE_DEVICE_ENUM)
      .Int(2)
      .Str("10.0.0.11")
      .Int(1)
      .Int(2)
      .Str("desk-1")
      .Int(1)
      .Str("SN0001")
      .Str("10.0.0.12")
      .Int(2)
      .Int(2)
      .Str("desk-2")
      .Int(1)
      .Str("SN0002")
      .Message(pilot::kNotifyTag);
}

// One record for the first device of DeviceList, but with six integers instead of two between the
// address and the id.
Bytes DeviceStates() {
  return Payload()
      .Int(pilot::MESSAGE_DEVICE_NOTIFY)
      .Int(1)
      .Str("10.0.0.11")
      .Int(1)
      .Int(2)
      .Int(1)
      .Int(1)
      .Int(0)
      .Int(1)
      .Str("desk-1")
      .Int(1)
      .Str("SN0001")
      .Message(pilot::kNotifyTag);
}

// The short form of a device message: the type is followed directly by one string, with no count.
// Callers vary only the type.
Bytes DeviceNote(int32_t type) {
  return Payload().Int(type).Str("desk-1").Message(pilot::kNotifyTag);
}

// Builds a complete frame message with four bytes per pixel and no gap between rows. Passing
// another tag changes the header alone, so the payload stays that of a valid frame.
Bytes Frame(uint16_t width, uint16_t height, uint32_t tag = pilot::kFrameTag) {
  Bytes pixels(static_cast<size_t>(width) * height * 4);
  // The pattern wraps every 256 bytes, so 16 x 16 pixels (1024 bytes) hold the values 0 to 255
  // four times and each run yields the same file.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i);
  Payload payload;
  // The width fills only the low 16 bits and the upper half carries other bits: 16 is written as
  // 0xA5A50010. A reader has to mask the item to get the width back.
  payload.Int(width | 0xA5A50000).Int(height).Int64(123456789);
  // Going through Str gives the pixels a length and padding. A 2 x 2 frame has 4 + 4 + 8 + 4 + 16
  // = 36 payload bytes before padding.
  payload.Str(std::string(pixels.begin(), pixels.end()));
  return payload.Message(tag);
}

template <typename T>
Bytes Encode(const T& value) {
  // Serialises the bare structure, with no message envelope around it. The protocol shares
  // ownership of the buffer, and the text is copied out before both go away.
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol protocol(buffer);
  value.write(&protocol);
  const std::string s = buffer->getBufferAsString();
  return Bytes(s.begin(), s.end());
}

// A reply of `method` (index into the target's reply table, after 128) with `result` set.
template <typename R>
Bytes Reply(uint8_t index, const char* method, const R& result) {
  // Unlike Encode, this wraps the structure in a Thrift message: name, reply type and sequence id
  // 0 come first. The begin, write and end calls must keep this order for the envelope to enclose
  // the result.
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol protocol(buffer);
  protocol.writeMessageBegin(method, apache::thrift::protocol::T_REPLY, 0);
  result.write(&protocol);
  protocol.writeMessageEnd();
  const std::string s = buffer->getBufferAsString();
  // The sum has to fit one byte, so indices run from 0 to 127. Index 7, for example, becomes 135.
  return Bytes{static_cast<uint8_t>(128 + index)} + Bytes(s.begin(), s.end());
}

wire::Geometry Square() {
  wire::Geometry geometry;
  geometry.type = wire::GeometryType::GEOMETRY_TYPE_RECT;
  // Bit 0 of i picks x and bit 1 picks y, giving (0,0), (100,0), (0,100), (100,100). The corners
  // come row by row, not in order around the outline.
  for (int i = 0; i < 4; ++i) {
    wire::Point point;
    point.x = (i & 1) * 100;
    point.y = (i >> 1) * 100;
    geometry.points.push_back(point);
  }
  geometry.cx = geometry.cy = 50;
  geometry.width = geometry.height = 100;
  return geometry;
}

wire::LayoutResult Layout() {
  wire::LayoutResult layout;
  layout.result.message = "ok";
  layout.width = 1920;
  layout.height = 1080;
  wire::Item desk;
  desk.type = wire::ItemType::ITEM_TYPE_DESK;
  desk.id = "item-1";
  // JSON inside a string field. It is the same text as the first seed of the item JSON target in
  // main.
  desk.data = R"({"device":{"ip":"10.0.0.11","id":"desk-1"}})";
  desk.geometry = Square();
  desk.grid.row = 1;
  desk.grid.col = 2;
  // Copied before desk gets its child, so the document inherits data, geometry and grid cell but
  // has no nested items of its own. desk in turn joins the layout only when complete, because
  // push_back stores a copy.
  wire::Item document = desk;
  document.type = wire::ItemType::ITEM_TYPE_DOCUMENT;
  document.id = "item-1-doc";
  desk.items_on_item.push_back(document);
  layout.items.push_back(desk);
  return layout;
}

// One document with one page and one QR code, so a decoder has to enter each of these nested lists
// once. ResultSeeds uses it both as a bare structure and inside a whole reply.
wire::DocumentResult Documents() {
  wire::DocumentResult result;
  wire::Document document;
  document.item_id = "item-1";
  document.task_id = "task-1";
  document.capture_id = "capture-1";
  wire::DocumentData page;
  // Sixteen filler bytes rather than an encoded image; this structure exercises the decoding of
  // fields, not of pictures.
  page.image_data = std::string(16, '\x7f');
  page.width = 2;
  page.height = 2;
  wire::QRCode code;
  code.text = "page-1";
  code.polygon = Square().points;
  page.qrcodes.push_back(code);
  page.page_id = "page-1";
  document.document_datas.push_back(page);
  result.documents.push_back(document);
  return result;
}

// The leading byte of each seed selects the structure to decode and the rest is its encoding. The
// numbers are written by hand: if the target's table is reordered, the files still look valid but
// reach another decoder.
void ResultSeeds() {
  const std::string t = "result_decode_fuzzer";
  // Indices into the target's table of structures.
  wire::Result status;
  status.error = 0;
  status.message = "ok";
  Write(t, "result", Bytes{0} + Encode(status));
  wire::Exception exception;
  exception.error = wire::ExceptionError::EXCEPTION_ERROR_INVALID_AUTH;
  Write(t, "exception", Bytes{1} + Encode(exception));
  Write(t, "layout_result", Bytes{2} + Encode(Layout()));
  wire::LoginResult login;
  login.token = "token";
  login.device_mode = wire::DeviceMode::DEVICE_MODE_FOLDER;
  Write(t, "login_result", Bytes{7} + Encode(login));
  wire::CaptureStatusResult capture;
  wire::CaptureStatusData data;
  data.item_id = "item-1";
  data.status = wire::CaptureStatus::CAPTURE_STATUS_QUEUE;
  data.queue_index = 1;
  capture.item_capture_status.push_back(data);
  Write(t, "capture_status_result", Bytes{8} + Encode(capture));
  Write(t, "document_result", Bytes{9} + Encode(Documents()));
  wire::ViewFindNumCardResult cards;
  wire::NumCard card;
  card.type = wire::NumCardType::NUM_CARD_TYPE_VERSION_1;
  card.id = "card-1";
  card.geometry = Square();
  card.number_text = "17";
  cards.num_cards.push_back(card);
  Write(t, "num_card_result", Bytes{11} + Encode(cards));

  // Found by the target: nested item lists announcing 1,000,000 elements each (a few bytes
  // per level) made the decoder allocate a million items per level.
  Bytes nested = {2, 0x0f, 0, 2, 0x0c, 0x00, 0x0f, 0x42, 0x40};
  // The first bytes select the layout structure and open field 2 as a list of structures, with
  // 0x000F4240 = 1,000,000 as its size. Each round enters the first element and opens its field 5
  // in the same way. Six rounds of 8 bytes after the first 9 make 57 bytes in total.
  for (int level = 0; level < 6; ++level)
    nested = nested + Bytes{0x0f, 0, 5, 0x0c, 0x00, 0x0f, 0x42, 0x40};
  Write(t, "nested_lists_oom", nested);

  // Whole replies, indices into the target's table of methods.
  pilot_v2::PilotServiceV2_GetDeskLayout_result layout_reply;
  // Assigning the member directly does not mark it as set, and Thrift's generated writer emits
  // only marked members of a result. Without the next line the reply would carry an empty
  // structure.
  layout_reply.success = Layout();
  layout_reply.__isset.success = true;
  Write(t, "reply_get_desk_layout", Reply(7, "GetDeskLayout", layout_reply));
  pilot_v2::PilotServiceV2_Ping_result ping;
  // A declared exception travels as a field of the result, so the message type is still that of a
  // normal reply. Only `ex` is marked here, not a success value.
  ping.ex = exception;
  ping.__isset.ex = true;
  Write(t, "reply_ping_exception", Reply(1, "Ping", ping));
  pilot_v2::PilotServiceV2_GetCapturedDocument_result documents;
  documents.success = Documents();
  documents.__isset.success = true;
  Write(t, "reply_get_captured_document", Reply(18, "GetCapturedDocument", documents));
}

}  // namespace

// Page images for the document targets: a small gradient, encoded as `format` ("JPG", "PNG").
Bytes Encoded(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  // Red follows x, green follows y and blue their sum. Since x stays below width, the scaled value
  // stays below 255: at width 40 the last column gets 39 * 255 / 40 = 248.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixelColor(x, y, QColor((x * 255) / width, (y * 255) / height, (x + y) % 256));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A failure does not stop the run: whatever bytes exist are still used for the seeds, and the
  // program then ends with status 1.
  if (!image.save(&buffer, format)) {
    std::fprintf(stderr, "cannot encode a %s seed\n", format);
    g_failed = true;
  }
  return Bytes(bytes.begin(), bytes.end());
}

Bytes Le32(int32_t v) {
  Bytes b(4);
  pilot::StoreLe32(b.data(), static_cast<uint32_t>(v));
  return b;
}

// Converted to unsigned first so that the shift works on plain bits: -1 gives ff ff and -0x8000
// gives 00 80.
Bytes Le16(int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  return Bytes{static_cast<uint8_t>(u & 0xff), static_cast<uint8_t>(u >> 8)};
}

// Copies the bit pattern unchanged, so a NaN survives. The bytes are in the machine's own order,
// unlike those of Le16.
Bytes Double(double v) {
  Bytes b(sizeof(v));
  std::memcpy(b.data(), &v, sizeof(v));
  return b;
}

// document_page_fuzzer: format byte, width, height, item id length and id, page bytes.
Bytes Page(uint8_t format,
           int32_t width,
           int32_t height,
           const std::string& item_id,
           const Bytes& page) {
  // The id length is one byte, so an id may have at most 255 characters. The page has no length of
  // its own and runs to the end: with "seat-3" it starts at offset 1 + 4 + 4 + 1 + 6 = 16.
  return Bytes{format} + Le32(width) + Le32(height) + Bytes{static_cast<uint8_t>(item_id.size())} +
         Bytes(item_id.begin(), item_id.end()) + page;
}

// cached_image_fuzzer: width, height, angle, file content.
Bytes CachedFile(int16_t width, int16_t height, double angle, const Bytes& content) {
  // A fixed header of 2 + 2 + 8 = 12 bytes; everything after it is file content. The "empty" seed
  // is therefore exactly 12 bytes long.
  return Le16(width) + Le16(height) + Double(angle) + content;
}

void DocumentSeeds() {
  const Bytes jpeg = Encoded(40, 30, "JPG");
  const Bytes png = Encoded(24, 16, "PNG");
  const std::string d = "document_page_fuzzer";
  Write(d, "jpeg", Page(1, 40, 30, "Seat-1:Row(2)", jpeg));
  // The header announces 4000 x 3000 while the JPEG itself is 40 x 30, and the id is a parent
  // folder reference.
  Write(d, "jpeg_wrong_size", Page(1, 4000, 3000, "..", jpeg));
  Write(d, "png_on_jpeg_path", Page(1, 24, 16, "a/../b", png));
  Write(d, "jpeg_cut",
        Page(1, 40, 30, "seat-2", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)));
  Bytes rows(static_cast<size_t>(12) * 5, 0x7f);  // 4x5 RGB rows, 12 bytes each
  Write(d, "raw_rows", Page(0, 4, 5, "seat-3", rows));
  // Three RGB pixels take 9 bytes, so each 12-byte row ends in 3 bytes of padding. The total of 60
  // bytes equals that of raw_rows, where 4 pixels fill the row.
  Write(d, "raw_padded_rows", Page(0, 3, 5, "", Bytes(static_cast<size_t>(12) * 5, 0x20)));
  // 64 x 64 RGB pixels would need 12288 bytes, but only 100 follow.
  Write(d, "raw_short", Page(0, 64, 64, "/", Bytes(100, 1)));
  // At three bytes per pixel this width gives a row of 6442450941 bytes, which does not fit in 32
  // bits.
  Write(d, "raw_huge_width", Page(0, 0x7fffffff, 1, ".", Bytes(64, 2)));
  Write(d, "other_format", Page(0x85, 4, 5, "x", rows));
  // Found by the fuzzer: a NUL in the item id was kept in its folder name.
  Write(d, "item_id_nul", Page(0, 4, 5, std::string("Desk\0-2", 7), rows));

  const std::string c = "cached_image_fuzzer";
  // Asks for 20 x 15, exactly half of the 40 x 30 source. The seeds below vary size, angle and
  // content from there.
  Write(c, "jpeg_scaled", CachedFile(20, 15, 0, jpeg));
  Write(c, "jpeg_full_rotated", CachedFile(0, 0, 90, jpeg));
  Write(c, "png_scaled_rotated", CachedFile(48, 8, 33.5, png));
  Write(c, "png_nan_angle", CachedFile(12, 12, std::nan(""), png));
  Write(c, "jpeg_cut", CachedFile(20, 15, 0, Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)));
  Write(c, "empty", CachedFile(20, 15, 0, Bytes()));
  Write(c, "random", CachedFile(-1, 7, 180, Bytes{0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 6, 7}));
}

// seat_layout_fuzzer: one seat: id, geometry type, grid row and column, width, height,
// angle, then its outline points.
struct SeatSeed {
  uint8_t id;
  // Signed so that a seed can hold -1 for an unknown geometry; Seat writes that as the byte 0xff.
  int8_t type;
  int16_t row;
  int16_t col;
  float width;
  float height;
  float angle;
  // Seat writes the number of points as one byte, so a seat can have at most 255 of them.
  std::vector<std::pair<int32_t, int32_t>> points;
};

Bytes Float(float v) {
  Bytes b(sizeof(v));
  std::memcpy(b.data(), &v, sizeof(v));
  return b;
}

Bytes Seat(const SeatSeed& seat) {
  // The fixed part takes 2 + 2 + 2 + 12 + 1 = 19 bytes and each point 8 more, so a seat with four
  // corners is 51 bytes long. The count must precede the points because nothing marks their end.
  Bytes b = Bytes{seat.id, static_cast<uint8_t>(seat.type)} + Le16(seat.row) + Le16(seat.col) +
            Float(seat.width) + Float(seat.height) + Float(seat.angle) +
            Bytes{static_cast<uint8_t>(seat.points.size())};
  for (const auto& point : seat.points)
    b = b + Le32(point.first) + Le32(point.second);
  return b;
}

// Frame formats, desk frame size, folder frame size, then the seats.
Bytes SeatLayout(uint8_t formats,
                 uint8_t desk_width,
                 uint8_t desk_height,
                 const std::vector<SeatSeed>& seats) {
  // The folder frame is derived from the desk frame with a different offset per side: 39 and 29
  // give 39 / 2 + 3 = 22 and 29 / 2 + 5 = 19. No seat count is written; the seats simply run to
  // the end of the input.
  Bytes b{formats, desk_width, desk_height, static_cast<uint8_t>(desk_width / 2 + 3),
          static_cast<uint8_t>(desk_height / 2 + 5)};
  for (const SeatSeed& seat : seats)
    b = b + Seat(seat);
  return b;
}

// Each inner brace follows the field order of SeatSeed: id, type, row, column, width, height,
// angle, points. Changing that order means changing every seed here as well.
void SeatLayoutSeeds() {
  const std::string s = "seat_layout_fuzzer";
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  const int32_t max = std::numeric_limits<int32_t>::max();
  const int32_t min = std::numeric_limits<int32_t>::min();
  // Two rectangles and a polygon in a 2 x 2 grid, inside a 40 x 30 frame.
  Write(s, "grid",
        SeatLayout(0, 39, 29,
                   {{0, 2, 0, 0, 10, 8, 0, {{1, 1}, {11, 1}, {11, 9}, {1, 9}}},
                    {1, 2, 0, 1, 10, 8, 0, {{20, 1}, {30, 1}, {30, 9}, {20, 9}}},
                    {2, 5, 1, 0, 12, 12, 0, {{2, 15}, {14, 18}, {8, 27}}}}));
  // Outlines across the frame's edges and at the int32 extremes, in every frame format. Found
  // by the fuzzer: a desk corner at the lowest int overflowed QRect's own tests.
  Write(s, "extreme_points",
        SeatLayout(0x0d, 15, 11,
                   {{0, 2, 0, 0, 1e30f, -1e30f, 0, {{min, min}, {max, max}}},
                    {1, 5, 0, 1, 4, 4, 0, {{-5, -5}, {30, 2}, {4, 40}}},
                    {2, 2, 1, 1, 3, 3, 0, {{max - 1, 3}, {max, 5}}}}));
  // NaN and infinite sizes and angles, a seat of unknown geometry, no points, one point.
  Write(s, "nan_geometry",
        SeatLayout(0x06, 20, 20,
                   {{0, 2, 0, 0, nan, inf, nan, {{0, 0}, {5, 5}}},
                    {1, -1, 0, 1, 4, 4, 0, {{0, 0}, {4, 4}}},
                    {2, 5, 1, 0, -inf, 2, inf, {}},
                    {3, 0, 1, 1, 1, 1, 0, {{3, 3}}}}));
  // One id three times, an empty id, and grid cells at the int32 extremes.
  Write(s, "repeated_ids",
        SeatLayout(0x01, 31, 31,
                   {{4, 2, 0, 0, 6, 6, 0, {{0, 0}, {6, 0}, {6, 6}, {0, 6}}},
                    {4, 2, 0x7fff, -0x8000, 6, 6, 0, {{10, 10}, {16, 16}}},
                    {4, 5, 2, 2, 6, 6, 0, {{1, 20}, {9, 25}, {2, 30}}},
                    {0xff, 2, 1, 1, 2, 2, 0, {{1, 1}, {3, 3}}}}));
}

// Returns 2 for wrong usage, 1 when a seed could not be encoded or written, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];

  // ipc_message_fuzzer: a read script, then a stream.
  const std::string m = "ipc_message_fuzzer";
  // The script bytes and the stream are joined without a separator, so where the script ends is
  // for the target to know.
  Write(m, "device_list", Bytes{8, 0, 0, 3, 0, 0, 1, 0, 3} + DeviceList());
  Write(m, "two_messages",
        Bytes{4, 0, 3, 4, 0} + DeviceNote(pilot::MESSAGE_CONNECTED) + DeviceStates());
  Write(m, "frame", Bytes{4, 2, 2, 1, 4} + Frame(2, 2));
  // The payload alone has at least 98 bytes, so the cut at 30 lies inside the message and the
  // header announces more than follows.
  const Bytes truncated = DeviceList();
  Write(m, "truncated", Bytes{2, 0, 3} + Bytes(truncated.begin(), truncated.begin() + 30));

  const std::string n = "notify_channel_fuzzer";
  Write(n, "device_list", DeviceList());
  Write(n, "device_states", DeviceStates());
  Write(n, "connected", DeviceNote(pilot::MESSAGE_CONNECTED));
  // Two complete messages back to back: the reader has to use the size of the first to find the
  // header of the second.
  Write(n, "disconnected_then_list", DeviceNote(pilot::MESSAGE_DISCONNECTED) + DeviceList());

  const std::string f = "frame_channel_fuzzer";
  Write(f, "frame_16x16", Frame(16, 16));
  // One more row raises the pixel bytes from 1024 to 1088, so the frame size changes within one
  // stream.
  Write(f, "two_frames", Frame(16, 16) + Frame(16, 17));
  Write(f, "short_then_frame", Frame(2, 2) + Frame(16, 16));
  // The first message is a full frame apart from its tag. A reader that ignores it still has to
  // step over its whole payload to reach the second.
  Write(f, "other_tag_then_frame", Frame(16, 16, 0x11223344) + Frame(16, 16));

  ResultSeeds();
  DocumentSeeds();
  SeatLayoutSeeds();

  // proxy_reply_fuzzer: a step byte, then what a proxy sends.
  const std::string p = "proxy_reply_fuzzer";
  // The four letters after the blank line lie beyond the reply header, as the first bytes of the
  // tunnelled stream would.
  const std::string established = "HTTP/1.1 200 Connection established\r\n\r\nDATA";
  Write(p, "established", Bytes{7} + Bytes(established.begin(), established.end()));
  const std::string refused = "HTTP/1.1 407 Proxy Authentication Required\r\nVia: x\r\n\r\n";
  Write(p, "refused", Bytes{1} + Bytes(refused.begin(), refused.end()));
  const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
  Write(p, "ok", Bytes{63} + Bytes(ok.begin(), ok.end()));

  const std::string j = "layout_item_json_fuzzer";
  const char* texts[] = {
      R"({"device":{"ip":"10.0.0.11","id":"desk-1"}})",
      R"({"device":{"ip":1011,"id":true,"extra":[1,2,{"a":null}]}})",
      R"({"device":{"ip":{"nested":"x"},"id":["a"]}})",
      R"([{"device":{}}, "text", 1.5e300, -0])",
      R"({"device":{"ip":"\u0031\u0030\ud83d\ude00","id":"x"}})",
  };
  int i = 0;
  // Files are numbered by position, so a text inserted in the middle shifts the names after it. If
  // texts are removed, the files of an earlier run stay behind, as nothing here deletes them.
  for (const char* text : texts) {
    const std::string s(text);
    Write(j, "item_" + std::to_string(i++), Bytes(s.begin(), s.end()));
  }
  return g_failed ? 1 : 0;
}
