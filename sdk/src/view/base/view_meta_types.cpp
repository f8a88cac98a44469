#include "view/base/view_meta_types.h"

#include <QMetaType>

#include <mutex>

#include "base/meta_types.h"
#include "view/base/capture_tips_view.h"
#include "view/base/z_data_handle_csv.h"
#include "view/capture/captured_document_item_view.h"
#include "view/capture/document_item_view.h"
#include "view/capture/inner_view.h"
#include "view/preview/media_player.h"

namespace vell {

void RegisterViewMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The views' signals also carry the core's and the model's types.
    RegisterMetaTypes();
    // Each view adds its own queued and widget types below.
    qRegisterMetaType<vell::media::MediaPlayer::PlayerStatus>(
        "vell::media::MediaPlayer::PlayerStatus");
    qRegisterMetaType<ZDataHandleCSV*>();
    qRegisterMetaType<CaptureTipsView*>();
    qRegisterMetaType<DocumentItemView*>();
    qRegisterMetaType<CapturedDocumentItemView*>();
    qRegisterMetaType<InnerView*>();
  });
}

}  // namespace vell
