// Decoding and converting one 640 x 360 stream picture as the media engine's decode thread
// does it (libavcodec on one thread, then PictureConverter to a QImage), side by side with a
// plain libavcodec decode of the same JPEG. Prints the median time per picture of several
// runs for both and the median of the runs' ratios.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "view/preview/picture_converter.h"

namespace {

constexpr int kRuns = 15;
constexpr int kPicturesPerRun = 300;

// A desk-camera-like picture: a gradient with shapes and text, JPEG quality 80.
QByteArray StreamPicture() {
  QImage image(640, 360, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 640, 360);
  gradient.setColorAt(0, QColor(90, 110, 130));
  gradient.setColorAt(1, QColor(200, 190, 170));
  painter.fillRect(image.rect(), gradient);
  for (int i = 0; i < 12; ++i)
    painter.fillRect(30 + i * 48, 60 + (i % 3) * 70, 36, 120, QColor::fromHsv(i * 30, 160, 200));
  painter.setPen(Qt::black);
  painter.drawText(QRect(20, 300, 600, 40), Qt::AlignCenter, "desk-01 12:00:00.000");
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return bytes;
}

struct Decoder {
  Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, codec, nullptr);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
  }
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
  bool Decode(QByteArray& jpeg) {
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
};

// Microseconds per picture over one batch.
double BatchMicros(const std::function<void()>& one_picture) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPicturesPerRun; ++i)
    one_picture();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kPicturesPerRun;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QByteArray jpeg = StreamPicture();
  Decoder decoder;
  vell::media::PictureConverter converter;
  bool ok = true;

  const auto plain_picture = [&] {
    ok = decoder.Decode(jpeg) && ok;
    av_frame_unref(decoder.frame);
  };
  const auto converted_picture = [&] {
    ok = decoder.Decode(jpeg) && ok;
    const QImage image = converter.Convert(decoder.frame);
    ok = !image.isNull() && ok;
    av_frame_unref(decoder.frame);
  };
  // The two batches of a run follow each other, so a busy machine slows both alike; the
  // ratio is the median of the runs' ratios.
  std::vector<double> plain_runs, converted_runs, ratios;
  for (int run = 0; run < kRuns; ++run) {
    plain_runs.push_back(BatchMicros(plain_picture));
    converted_runs.push_back(BatchMicros(converted_picture));
    ratios.push_back(converted_runs.back() / plain_runs.back());
  }
  if (!ok) {
    std::fprintf(stderr, "decoding failed\n");
    return 1;
  }
  std::printf("jpeg_bytes %d\n", static_cast<int>(jpeg.size()));
  std::printf("runs %d of %d pictures\n", kRuns, kPicturesPerRun);
  std::printf("plain_decode_us %.1f\n", Median(plain_runs));
  std::printf("decode_and_convert_us %.1f\n", Median(converted_runs));
  std::printf("ratio %.2f\n", Median(ratios));
  return 0;
}
