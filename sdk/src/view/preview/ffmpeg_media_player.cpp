/*
 * Passes play, pause and stop on to the engine and folds its signals into one stored status.
 * StateChanged, Started and Stopped all end in StoreStatus, the single place that emits
 * PlayerStatusChanged.
 */
#include "view/preview/ffmpeg_media_player.h"

#include "view/preview/media_engine.h"

namespace vell {
namespace media {

FFmpegMediaPlayer::FFmpegMediaPlayer() : player_(new MediaEngine()) {
  connect(player_, &MediaEngine::StateChanged, this, &FFmpegMediaPlayer::OnStateChanged);
  connect(player_, &MediaEngine::Started, this, &FFmpegMediaPlayer::OnStarted);
  connect(player_, &MediaEngine::Stopped, this, &FFmpegMediaPlayer::OnStopped);
}

FFmpegMediaPlayer::~FFmpegMediaPlayer() {
  // Comes before Stop, so that the engine's signals cannot reach this object during its
  // destruction.
  disconnect(player_, nullptr, this, nullptr);
  if (player_->IsPlaying())
    player_->Stop();
  delete player_;
}

// The engine's loading and loaded phases take precedence over the stored status, which has no
// entry for them.
MediaPlayer::PlayerStatus FFmpegMediaPlayer::Status() {
  switch (player_->media_status()) {
    case MediaEngine::kLoadingMedia:
      return kLoading;
    case MediaEngine::kLoadedMedia:
      return kLoaded;
    default:
      return static_cast<PlayerStatus>(status_);
  }
}

bool FFmpegMediaPlayer::Play(const QString& url) {
  if (url.isEmpty())
    return false;
  player_->Play(url);
  // True means only that the address went to the engine; the outcome arrives through its signals.
  return true;
}

bool FFmpegMediaPlayer::Pause(bool pause) {
  player_->Pause(pause);
  return true;
}

void FFmpegMediaPlayer::Stop() {
  player_->Stop();
}

void FFmpegMediaPlayer::OnStateChanged(int state) {
  switch (state) {
    case MediaEngine::kStoppedState:
      StoreStatus(kStopped);
      break;
    case MediaEngine::kPlayingState:
      StoreStatus(kPlaying);
      break;
    case MediaEngine::kPausedState:
      StoreStatus(kPaused);
      break;
    default:
      StoreStatus(kNoStatus);
      break;
  }
}

void FFmpegMediaPlayer::OnStarted() {
  StoreStatus(kPlaying);
}

void FFmpegMediaPlayer::OnStopped() {
  StoreStatus(kStopped);
}

void FFmpegMediaPlayer::StoreStatus(PlayerStatus status) {
  // A stop reported by both StateChanged and Stopped is thus emitted once.
  if (status == status_)
    return;
  status_ = status;
  emit PlayerStatusChanged(status);
}

}  // namespace media
}  // namespace vell
