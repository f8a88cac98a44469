// The media engine under the players: opens one stream address, demuxes and decodes it on a
// thread of its own, converts each picture to a QImage and hands the newest one to a
// WidgetRenderer. Callers see only this header; the FFmpeg source sits behind it
// (media_engine_ffmpeg.cpp).
//
//   vell::media::MediaEngine engine;            // Qt main thread
//   engine.SetPlayMode(vell::media::MediaEngine::kLivePlayMode);
//   engine.SetRenderer(renderer);
//   connect(&engine, &vell::media::MediaEngine::StateChanged, ...);
//   engine.Play("http://127.0.0.1:7750/item/desk-01");
//   engine.Stop();                              // joins the decode thread
//
// States: 0 stopped, 1 playing, 2 paused. Play starts the decode thread with the media status
// loading (2); once the stream is open and its decoder ready the status is loaded (3) until
// the main thread takes the start: then the state becomes playing (StateChanged(1), Started())
// and the media status none (0). A stream that ends or breaks after it started stops
// (StateChanged(0), Stopped()). One that never opens leaves the state alone and logs one
// WARNING naming the address. Pause keeps reading and decoding and drops the pictures, so a
// resume shows live pictures at once.
//
// Safety: only network protocols open (a protocol whitelist), so an address cannot make the
// engine read a local file or device. An interrupt callback breaks off a blocking open or read
// when Stop or the destructor asks, or when the stream stays silent past its time-out.
//
// Threads: the object, its settings and its signals belong to the Qt main thread. The decode
// thread shares with it only an abort flag, the pause flag, the media status (atomics), the
// one-slot frame mailbox and the event list (mutexes); it owns every FFmpeg object. The
// decoder itself runs single-threaded on the decode thread. The destructor stops and joins.
#ifndef SDK_SRC_VIEW_PREVIEW_MEDIA_ENGINE_H_
#define SDK_SRC_VIEW_PREVIEW_MEDIA_ENGINE_H_

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "view/preview/frame_mailbox.h"

namespace vell {
namespace media {

class WidgetRenderer;

class MediaEngine : public QObject {
  Q_OBJECT

 public:
  enum State { kStoppedState = 0, kPlayingState = 1, kPausedState = 2 };
  // Only these media statuses are produced.
  enum MediaStatus { kNoMediaStatus = 0, kLoadingMedia = 2, kLoadedMedia = 3 };

  // Play mode 0: a live stream (no demuxer buffering, low delay, small probing). Any other
  // value plays with FFmpeg's usual probing.
  static constexpr int kLivePlayMode = 0;
  static constexpr int kDefaultPlayMode = 1;
  // Buffer mode 2: the buffer is counted in packets.
  static constexpr int kBufferPackets = 2;

  // How long an open, and each read after it, may wait for the peer.
  static constexpr std::chrono::milliseconds kOpenTimeout{10000};
  static constexpr std::chrono::milliseconds kReadTimeout{10000};
  // The protocols an address may use.
  static const char kProtocolWhitelist[];

  explicit MediaEngine(QObject* parent = nullptr);
  ~MediaEngine() override;
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // Stops what plays, then opens `url` on a new decode thread. An empty address does nothing.
  void Play(const QString& url);
  // Breaks off an open or playback and joins the decode thread; from playing or paused it
  // emits StateChanged(0) and Stopped().
  void Stop();
  // From playing to paused (true) or back (false), with StateChanged; otherwise nothing.
  void Pause(bool pause);
  // Playing or paused.
  bool IsPlaying() const { return state_ != kStoppedState; }
  State state() const { return state_; }
  MediaStatus media_status() const;

  void SetPlayMode(int mode) { play_mode_ = mode; }
  int play_mode() const { return play_mode_; }
  // The decode thread holds one packet at a time: it decodes each one as it is read.
  void SetBufferMode(int mode) { buffer_mode_ = mode; }
  int buffer_mode() const { return buffer_mode_; }
  void SetBufferValue(int value) { buffer_value_ = value; }
  int buffer_value() const { return buffer_value_; }

  // The widget the frames go to; not owned (a guarded pointer). Null: frames are dropped.
  void SetRenderer(WidgetRenderer* renderer);
  WidgetRenderer* renderer() const;

  // Whether a decode thread exists that has not been joined yet.
  bool HasDecodeThread() const { return thread_.joinable(); }
  FrameMailbox::Counts frame_counts() const { return mailbox_.counts(); }

 signals:
  void StateChanged(int state);
  void Started();
  void Stopped();

 protected:
  // Runs Drain for the drain events the decode thread posts.
  bool event(QEvent* event) override;

 private:
  struct Run;
  enum class EventType { kStarted, kEnded, kFailed };
  struct Event {
    EventType type;
    int generation;
  };

  // The decode thread's body (FFmpeg source).
  void DecodeLoop(Run* run);
  // Decode thread: queue an event, or ask for a frame delivery, on the main thread.
  void PostEvent(EventType type, int generation);
  void RequestDrain();
  // Main thread: handle the queued events and deliver the waiting frame.
  void Drain();
  void JoinDecodeThread();
  void SetState(State state);

  State state_ = kStoppedState;
  int play_mode_ = kDefaultPlayMode;
  int buffer_mode_ = 0;
  int buffer_value_ = 0;
  int generation_ = 0;
  QPointer<WidgetRenderer> renderer_;

  std::unique_ptr<Run> run_;
  std::thread thread_;
  std::atomic<bool> paused_{false};
  std::atomic<int> media_status_{kNoMediaStatus};
  FrameMailbox mailbox_;

  std::mutex events_mutex_;
  std::vector<Event> events_;
  bool drain_posted_ = false;
};

}  // namespace media
}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_MEDIA_ENGINE_H_
