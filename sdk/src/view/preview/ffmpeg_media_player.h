// A MediaPlayer on the FFmpeg media engine (media_engine.h): it owns the engine and turns the
// engine's state signals into the player's status codes.
//
//   vell::media::FFmpegMediaPlayer player;    // Qt main thread
//   player.Play(url);
//   player.Status();                          // 1 while opening, 3 opened, then the stored code
//
// The engine is created with the player, without parent, and deleted by the destructor, which
// first disconnects from it and stops it when it plays. Qt main thread only.
#ifndef SDK_SRC_VIEW_PREVIEW_FFMPEG_MEDIA_PLAYER_H_
#define SDK_SRC_VIEW_PREVIEW_FFMPEG_MEDIA_PLAYER_H_

#include "view/preview/media_player.h"

namespace vell {
namespace media {

class MediaEngine;

class FFmpegMediaPlayer : public MediaPlayer {
  Q_OBJECT

 public:
  FFmpegMediaPlayer();
  ~FFmpegMediaPlayer() override;

  PlayerStatus Status() override;
  bool Play(const QString& url) override;
  bool Pause(bool pause) override;
  void Stop() override;

 protected:
  MediaEngine* engine() const { return player_; }

 private:
  void OnStateChanged(int state);
  void OnStarted();
  void OnStopped();
  void StoreStatus(PlayerStatus status);

  MediaEngine* player_;
};

}  // namespace media
}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_FFMPEG_MEDIA_PLAYER_H_
