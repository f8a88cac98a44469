// The small player abstraction of the views: a player of one stream address with a status
// code. FFmpegMediaPlayer implements it on the media engine; LiveStreamPlayer tunes that for
// live desk streams.
//
//   std::unique_ptr<vell::media::MediaPlayer> player(new vell::media::LiveStreamPlayer);
//   player->Play(url);                                  // false only for an empty address
//   if (player->Status() == vell::media::MediaPlayer::kPlaying) ...
//
// Status codes (32-bit): 0 none, 1 loading and 3 loaded (reported by Status() while the stream
// opens, never stored), 4 playing, 5 paused, 7 stopped. PlayerStatusChanged follows every
// change of the stored code; DurationChanged is declared for callers and never emitted.
// Created without parent; a QObject of the Qt main thread.
#ifndef SDK_SRC_VIEW_PREVIEW_MEDIA_PLAYER_H_
#define SDK_SRC_VIEW_PREVIEW_MEDIA_PLAYER_H_

#include <QObject>
#include <QString>

#include <cstdint>

namespace vell {
namespace media {

class MediaPlayer : public QObject {
  Q_OBJECT

 public:
  enum PlayerStatus : int32_t {
    kNoStatus = 0,
    kLoading = 1,
    kLoaded = 3,
    kPlaying = 4,
    kPaused = 5,
    kStopped = 7,
  };
  Q_ENUM(PlayerStatus)

  MediaPlayer();
  ~MediaPlayer() override;

  virtual PlayerStatus Status() = 0;
  // True when the address was handed on; the stream may still fail later.
  virtual bool Play(const QString& url) = 0;
  virtual bool Pause(bool pause) = 0;
  virtual void Stop() = 0;

 signals:
  void PlayerStatusChanged(vell::media::MediaPlayer::PlayerStatus status);
  void DurationChanged(double duration);

 protected:
  int status_ = kNoStatus;
};

}  // namespace media
}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_MEDIA_PLAYER_H_
