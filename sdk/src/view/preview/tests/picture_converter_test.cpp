#include "view/preview/picture_converter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdlib>
#include <memory>

namespace vell {
namespace media {
namespace {

// Decodes one JPEG with libavcodec as the engine's decoder does (one thread).
struct JpegDecoder {
  JpegDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    ok = avcodec_open2(context, codec, nullptr) == 0;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
  }
  ~JpegDecoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
  bool Decode(QByteArray jpeg) {
    packet->data = reinterpret_cast<uint8_t*>(jpeg.data());
    packet->size = static_cast<int>(jpeg.size());
    const bool sent = avcodec_send_packet(context, packet) == 0;
    packet->data = nullptr;
    packet->size = 0;
    return sent && avcodec_receive_frame(context, frame) == 0;
  }

  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  bool ok = false;
};

QByteArray Jpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 95);
  return bytes;
}

// A JPEG's samples are full range: a mid-tone colour must come back as it went in, not
// stretched as if it were video range.
TEST(PictureConverterTest, FullRangeJpegKeepsItsColoursAndSize) {
  const QColor colour(200, 100, 50);
  QImage source(64, 48, QImage::Format_RGB32);
  source.fill(colour);
  JpegDecoder decoder;
  ASSERT_TRUE(decoder.ok);
  ASSERT_TRUE(decoder.Decode(Jpeg(source)));

  PictureConverter converter;
  const QImage image = converter.Convert(decoder.frame);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(64, 48));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  const QColor got(image.pixel(32, 24));
  EXPECT_LE(std::abs(got.red() - colour.red()), 6) << got.red();
  EXPECT_LE(std::abs(got.green() - colour.green()), 6) << got.green();
  EXPECT_LE(std::abs(got.blue() - colour.blue()), 6) << got.blue();

  // A picture of another size gets a new scaler.
  QImage wide(96, 16, QImage::Format_RGB32);
  wide.fill(Qt::white);
  ASSERT_TRUE(decoder.Decode(Jpeg(wide)));
  EXPECT_EQ(converter.Convert(decoder.frame).size(), QSize(96, 16));
}

TEST(PictureConverterTest, RefusesPicturesWithoutAUsableSize) {
  PictureConverter converter;
  EXPECT_TRUE(converter.Convert(nullptr).isNull());
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                     [](AVFrame* f) { av_frame_free(&f); });
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 0;
  frame->height = 10;
  EXPECT_TRUE(converter.Convert(frame.get()).isNull());
  frame->width = PictureConverter::kMaxPictureSide + 1;
  EXPECT_TRUE(converter.Convert(frame.get()).isNull());
}

}  // namespace
}  // namespace media
}  // namespace vell
