// The player of one live desk stream: an FFmpegMediaPlayer whose engine runs in live mode
// (play mode 0: no demuxer buffering, low delay, small probing) with a buffer of one packet,
// drawing into the renderer it is given.
//
//   auto* player = new vell::media::LiveStreamPlayer();    // owned by the stream view
//   player->SetRenderer(renderer);                          // once, right after creation
//   player->Play(url);
//
// Qt main thread only.
#ifndef SDK_SRC_VIEW_PREVIEW_LIVE_STREAM_PLAYER_H_
#define SDK_SRC_VIEW_PREVIEW_LIVE_STREAM_PLAYER_H_

#include "view/preview/ffmpeg_media_player.h"

namespace vell {
namespace media {

class WidgetRenderer;

class LiveStreamPlayer : public FFmpegMediaPlayer {
  Q_OBJECT

 public:
  LiveStreamPlayer();
  ~LiveStreamPlayer() override;

  // The widget the frames are drawn into; not owned.
  void SetRenderer(WidgetRenderer* renderer);
};

}  // namespace media
}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_LIVE_STREAM_PLAYER_H_
