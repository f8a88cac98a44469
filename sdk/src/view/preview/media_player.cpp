#include "view/preview/media_player.h"

#include "view/base/view_meta_types.h"

namespace vell {
namespace media {

MediaPlayer::MediaPlayer() {
  RegisterViewMetaTypes();  // PlayerStatus among them
}

MediaPlayer::~MediaPlayer() = default;

}  // namespace media
}  // namespace vell
