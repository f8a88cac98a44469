#include "view/preview/media_player.h"

#include <QMetaType>

namespace vell {
namespace media {

MediaPlayer::MediaPlayer() {
  qRegisterMetaType<vell::media::MediaPlayer::PlayerStatus>(
      "vell::media::MediaPlayer::PlayerStatus");
}

MediaPlayer::~MediaPlayer() = default;

}  // namespace media
}  // namespace vell
