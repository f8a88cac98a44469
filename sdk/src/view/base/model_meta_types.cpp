#include "view/base/model_meta_types.h"

#include <QMetaType>

#include <mutex>

#include "view/base/document/document.h"
#include "view/base/document/document_cache.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/document_image.h"
#include "view/base/document/document_metadata.h"
#include "view/base/item.h"
#include "view/base/state_machine.h"
#include "view/device/device.h"
#include "view/device/device_state.h"

namespace vell {

void RegisterModelMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qRegisterMetaType<std::shared_ptr<vell::Document>>("std::shared_ptr<vell::Document>");
    qRegisterMetaType<std::shared_ptr<vell::DocumentCache>>(
        "std::shared_ptr<vell::DocumentCache>");
    qRegisterMetaType<std::shared_ptr<vell::DocumentMetadata>>(
        "std::shared_ptr<vell::DocumentMetadata>");
    qRegisterMetaType<vell::DocumentImage::Flag>("vell::DocumentImage::Flag");
    qRegisterMetaType<vell::DocumentImage::Flag>("DocumentImage::Flag");
    qRegisterMetaType<vell::StateMachine::StateKey>("vell::StateMachine::StateKey");
    qRegisterMetaType<vell::Item>("vell::Item");
    qRegisterMetaType<QList<vell::Item>>("QList<vell::Item>");
    qRegisterMetaType<QList<vell::Item>>("QList<Item>");
    qRegisterMetaType<vell::Device>("vell::Device");
    qRegisterMetaType<vell::Device>("Device");
    qRegisterMetaType<vell::DeviceState>("vell::DeviceState");
    qRegisterMetaType<vell::DeviceState>("DeviceState");
    qRegisterMetaType<std::vector<vell::Device>>("std::vector<vell::Device>");
    qRegisterMetaType<std::vector<vell::Device>>("std::vector<Device>");
    qRegisterMetaType<vell::DocumentCacheManager::Flag>("vell::DocumentCacheManager::Flag");
    qRegisterMetaType<vell::DocumentCacheManager::Flag>("DocumentCacheManager::Flag");
  });
}

}  // namespace vell
