/*
 * Gives Qt a name for each value type the model's signals carry, so that a queued signal can copy
 * its arguments into an event and deliver them on the receiver's thread. Qt finds such an argument
 * by the type name as the signal's signature spells it, which is why one C++ type can appear here
 * under several strings. The whole list runs once per process, whichever caller comes first.
 */
#include "view/base/model_meta_types.h"

#include <QMetaType>

#include <mutex>

#include "view/base/capture_document_manager.h"
#include "view/base/capture_type.h"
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
  // When several threads arrive together, one runs the list and the others block until it has
  // finished, so no caller returns while a name is still unregistered.
  std::call_once(once, [] {
    // A queued signal copies the shared_ptr and not the object, so sender and receiver then share
    // one Document across their threads.
    qRegisterMetaType<std::shared_ptr<vell::Document>>("std::shared_ptr<vell::Document>");
    qRegisterMetaType<std::shared_ptr<vell::DocumentCache>>("std::shared_ptr<vell::DocumentCache>");
    qRegisterMetaType<std::shared_ptr<vell::DocumentMetadata>>(
        "std::shared_ptr<vell::DocumentMetadata>");
    qRegisterMetaType<vell::DocumentImage::Flag>("vell::DocumentImage::Flag");
    qRegisterMetaType<vell::DocumentImage::Flag>("DocumentImage::Flag");
    qRegisterMetaType<vell::StateMachine::StateKey>("vell::StateMachine::StateKey");
    qRegisterMetaType<vell::Item>("vell::Item");
    qRegisterMetaType<QList<vell::Item>>("QList<vell::Item>");
    // The C++ type is that of the line before; only the string differs, for a signature that
    // writes Item unqualified.
    qRegisterMetaType<QList<vell::Item>>("QList<Item>");
    qRegisterMetaType<vell::Device>("vell::Device");
    qRegisterMetaType<vell::Device>("Device");
    qRegisterMetaType<vell::DeviceState>("vell::DeviceState");
    qRegisterMetaType<vell::DeviceState>("DeviceState");
    qRegisterMetaType<std::vector<vell::Device>>("std::vector<vell::Device>");
    qRegisterMetaType<std::vector<vell::Device>>("std::vector<Device>");
    qRegisterMetaType<vell::DocumentCacheManager::Flag>("vell::DocumentCacheManager::Flag");
    qRegisterMetaType<vell::DocumentCacheManager::Flag>("DocumentCacheManager::Flag");
    qRegisterMetaType<std::string>("std::string");
    // uint32_t is a typedef, so this adds a second name for a built-in unsigned type.
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<vell::CaptureType>("vell::CaptureType");
    qRegisterMetaType<vell::CaptureType>("CaptureType");
    using CDM = vell::CaptureDocumentManager;
    qRegisterMetaType<CDM::CaptureDocumentTask>(
        "vell::CaptureDocumentManager::CaptureDocumentTask");
    qRegisterMetaType<CDM::CaptureDocumentTask>("CaptureDocumentTask");
    qRegisterMetaType<std::vector<CDM::CaptureDocumentTask>>(
        "std::vector<vell::CaptureDocumentManager::CaptureDocumentTask>");
    qRegisterMetaType<std::vector<CDM::CaptureDocumentTask>>("std::vector<CaptureDocumentTask>");
    qRegisterMetaType<std::vector<CDM::CaptureDocumentTask>>("CaptureDocumentTasks");
    qRegisterMetaType<std::shared_ptr<CDM::CaptureStatus>>(
        "std::shared_ptr<vell::CaptureDocumentManager::CaptureStatus>");
    qRegisterMetaType<std::shared_ptr<CDM::CaptureStatus>>("std::shared_ptr<CaptureStatus>");
    // The short name leaves out the pointer: CaptureStatus in a signature resolves to the
    // shared_ptr, not to the type it points to. CaptureStatusData below does the same.
    qRegisterMetaType<std::shared_ptr<CDM::CaptureStatus>>("CaptureStatus");
    qRegisterMetaType<std::shared_ptr<CDM::CaptureStatusData>>(
        "std::shared_ptr<vell::CaptureDocumentManager::CaptureStatusData>");
    qRegisterMetaType<std::shared_ptr<CDM::CaptureStatusData>>("CaptureStatusData");
    qRegisterMetaType<std::vector<std::shared_ptr<CDM::CaptureStatusData>>>(
        "std::vector<std::shared_ptr<vell::CaptureDocumentManager::CaptureStatusData>>");
    qRegisterMetaType<std::vector<std::shared_ptr<CDM::CaptureStatusData>>>(
        "std::vector<CaptureStatusData>");
  });
}

}  // namespace vell
