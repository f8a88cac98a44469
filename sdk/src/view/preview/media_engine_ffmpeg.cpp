// The media engine on FFmpeg: libavformat demuxes, libavcodec decodes (one thread), libswscale
// converts to QImage's 32-bit RGB.
#include "view/preview/media_engine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QUrl>

#include <string>
#include <utility>

#include "base/logging.h"
#include "base/tsan_handoff.h"
#include "platform/thread_name.h"
#include "view/preview/picture_converter.h"
#include "view/preview/widget_renderer.h"

namespace vell {
namespace media {

const char MediaEngine::kProtocolWhitelist[] =
    "http,https,tcp,tls,udp,rtp,rtsp,rtsps,srtp,rtmp,rtmps";

namespace {

// Live streams: how many bytes the demuxer may read to find the stream's format.
constexpr char kLiveProbeSize[] = "32768";
constexpr char kLiveAnalyzeDurationUs[] = "100000";

QEvent::Type DrainEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(error, text, sizeof(text));
  return text;
}

// The address as it may appear in the log: without user name and password.
std::string LoggedAddress(const QString& url) {
  const QUrl parsed(url);
  if (!parsed.isValid() || parsed.userInfo().isEmpty())
    return url.toStdString();
  return parsed.toString(QUrl::RemoveUserInfo).toStdString();
}

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

}  // namespace

// What one Play hands to its decode thread. `abort` is written by the main thread; the rest
// is fixed before the thread starts, except `deadline`, which only the decode thread touches
// (the interrupt callback runs inside FFmpeg calls on that thread).
struct MediaEngine::Run {
  QString url;
  std::string address;  // UTF-8 form of url
  int generation = 0;
  bool live = false;
  std::atomic<bool> abort{false};
  std::chrono::steady_clock::time_point deadline;

  void ArmDeadline(std::chrono::milliseconds timeout) {
    deadline = std::chrono::steady_clock::now() + timeout;
  }
  bool aborted() const { return abort.load(std::memory_order_acquire); }

  static int Interrupt(void* opaque) {
    const Run* run = static_cast<const Run*>(opaque);
    return run->aborted() || std::chrono::steady_clock::now() > run->deadline;
  }
};

MediaEngine::MediaEngine(QObject* parent) : QObject(parent) {}

MediaEngine::~MediaEngine() {
  if (run_)
    run_->abort.store(true, std::memory_order_release);
  JoinDecodeThread();
}

void MediaEngine::Play(const QString& url) {
  if (url.isEmpty())
    return;
  Stop();
  run_ = std::make_unique<Run>();
  run_->url = url;
  run_->address = url.toStdString();
  run_->generation = ++generation_;
  run_->live = play_mode_ == kLivePlayMode;
  media_status_.store(kLoadingMedia);
  Run* run = run_.get();
  thread_ = std::thread([this, run] { DecodeLoop(run); });
  platform::SetThreadName(thread_, "media decode");
}

void MediaEngine::Stop() {
  if (run_)
    run_->abort.store(true, std::memory_order_release);
  JoinDecodeThread();
  ++generation_;  // events and frames of the old run are ignored from here on
  mailbox_.Clear();
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    events_.clear();
  }
  media_status_.store(kNoMediaStatus);
  paused_.store(false);
  if (state_ != kStoppedState) {
    SetState(kStoppedState);
    emit Stopped();
  }
}

void MediaEngine::Pause(bool pause) {
  if (pause && state_ == kPlayingState) {
    paused_.store(true);
    SetState(kPausedState);
  } else if (!pause && state_ == kPausedState) {
    paused_.store(false);
    SetState(kPlayingState);
  }
}

MediaEngine::MediaStatus MediaEngine::media_status() const {
  return static_cast<MediaStatus>(media_status_.load());
}

void MediaEngine::SetRenderer(WidgetRenderer* renderer) {
  renderer_ = renderer;
}

WidgetRenderer* MediaEngine::renderer() const {
  return renderer_;
}

void MediaEngine::SetState(State state) {
  state_ = state;
  emit StateChanged(state);
}

void MediaEngine::JoinDecodeThread() {
  if (thread_.joinable())
    thread_.join();
  run_.reset();
}

void MediaEngine::PostEvent(EventType type, int generation) {
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    events_.push_back(Event{type, generation});
  }
  RequestDrain();
}

void MediaEngine::RequestDrain() {
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    if (drain_posted_)
      return;
    drain_posted_ = true;
  }
  // The event is ours, so the hand-off through Qt's queue can be declared to TSan; Qt deletes
  // it on the main thread after event() has acquired it.
  QEvent* drain = new QEvent(DrainEventType());
  TsanRelease(drain);
  QCoreApplication::postEvent(this, drain);
}

bool MediaEngine::event(QEvent* event) {
  TsanAcquire(event);  // before the first look at it (a no-op for Qt's own events)
  if (event->type() != DrainEventType())
    return QObject::event(event);
  Drain();
  return true;
}

void MediaEngine::Drain() {
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    events.swap(events_);
    drain_posted_ = false;
  }
  for (const Event& event : events) {
    if (event.generation != generation_)
      continue;
    switch (event.type) {
      case EventType::kStarted:
        media_status_.store(kNoMediaStatus);
        if (state_ == kStoppedState) {
          SetState(kPlayingState);
          emit Started();
        }
        break;
      case EventType::kEnded:
        JoinDecodeThread();
        media_status_.store(kNoMediaStatus);
        paused_.store(false);
        if (state_ != kStoppedState) {
          SetState(kStoppedState);
          emit Stopped();
        }
        break;
      case EventType::kFailed:
        JoinDecodeThread();
        media_status_.store(kNoMediaStatus);
        break;
    }
  }
  QImage frame = mailbox_.Take();
  if (!frame.isNull() && renderer_ && state_ == kPlayingState)
    renderer_->ReceiveFrame(frame);
}

void MediaEngine::DecodeLoop(Run* run) {
  const auto fail = [this, run](const std::string& reason) {
    if (run->aborted())
      return;  // Stop broke off the open: nothing to report
    LOG(WARNING) << "Failed to open media stream " << LoggedAddress(run->url) << ": " << reason;
    media_status_.store(kNoMediaStatus);
    PostEvent(EventType::kFailed, run->generation);
  };

  AVFormatContext* opening = avformat_alloc_context();
  if (!opening) {
    fail("out of memory");
    return;
  }
  opening->interrupt_callback.callback = &Run::Interrupt;
  opening->interrupt_callback.opaque = run;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
  if (run->live) {
    av_dict_set(&options, "fflags", "nobuffer", 0);
    av_dict_set(&options, "probesize", kLiveProbeSize, 0);
    av_dict_set(&options, "analyzeduration", kLiveAnalyzeDurationUs, 0);
  }
  run->ArmDeadline(kOpenTimeout);
  // On failure avformat_open_input frees the context itself.
  int error = avformat_open_input(&opening, run->address.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (error < 0) {
    fail(ErrorText(error));
    return;
  }
  std::unique_ptr<AVFormatContext, FormatCloser> format(opening);

  run->ArmDeadline(kOpenTimeout);
  error = avformat_find_stream_info(format.get(), nullptr);
  if (error < 0) {
    fail(ErrorText(error));
    return;
  }
  const AVCodec* codec = nullptr;
  const int stream_index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream_index < 0 || !codec) {
    fail("no video stream");
    return;
  }
  std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
  if (!decoder) {
    fail("out of memory");
    return;
  }
  error = avcodec_parameters_to_context(decoder.get(), format->streams[stream_index]->codecpar);
  if (error < 0) {
    fail(ErrorText(error));
    return;
  }
  decoder->thread_count = 1;  // every hand-off between threads stays ours
  if (run->live)
    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
  error = avcodec_open2(decoder.get(), codec, nullptr);
  if (error < 0) {
    fail(ErrorText(error));
    return;
  }
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> picture(av_frame_alloc());
  if (!packet || !picture) {
    fail("out of memory");
    return;
  }

  media_status_.store(kLoadedMedia);
  PostEvent(EventType::kStarted, run->generation);

  PictureConverter converter;
  std::string end_reason = "end of stream";
  for (;;) {
    run->ArmDeadline(kReadTimeout);
    error = av_read_frame(format.get(), packet.get());
    if (error < 0) {
      if (error != AVERROR_EOF)
        end_reason = ErrorText(error);
      break;
    }
    if (packet->stream_index != stream_index) {
      av_packet_unref(packet.get());
      continue;
    }
    error = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (error < 0)
      continue;  // a damaged packet: skip it
    while (avcodec_receive_frame(decoder.get(), picture.get()) == 0) {
      // Paused: decode on (later pictures may need this one) but show nothing.
      if (!paused_.load()) {
        QImage image = converter.Convert(picture.get());
        if (!image.isNull() && mailbox_.Put(std::move(image)))
          RequestDrain();
      }
      av_frame_unref(picture.get());
    }
  }
  if (run->aborted())
    return;
  LOG(INFO) << "Media stream " << LoggedAddress(run->url) << " ended: " << end_reason;
  PostEvent(EventType::kEnded, run->generation);
}

}  // namespace media
}  // namespace vell

// The engine's header has no source of its own name beside it: its meta-object goes here.
#include "moc_media_engine.cpp"
