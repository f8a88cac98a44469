/*
 * Switches the engine to live mode on construction, since MediaEngine::Play copies the play mode
 * into each run; a later change would reach only the next Play.
 */
#include "view/preview/live_stream_player.h"

#include "view/preview/media_engine.h"

namespace vell {
namespace media {

namespace {
constexpr int kOnePacket = 1;
}

LiveStreamPlayer::LiveStreamPlayer() {
  engine()->SetPlayMode(MediaEngine::kLivePlayMode);
  engine()->SetBufferMode(MediaEngine::kBufferPackets);
  engine()->SetBufferValue(kOnePacket);
}

LiveStreamPlayer::~LiveStreamPlayer() = default;

void LiveStreamPlayer::SetRenderer(WidgetRenderer* renderer) {
  engine()->SetRenderer(renderer);
}

}  // namespace media
}  // namespace vell
