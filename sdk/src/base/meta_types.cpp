#include "base/meta_types.h"

#include <QMetaType>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_base/DocumentData.h"
#include "pilot_types.h"

namespace vell {
namespace {

// Immortal: a part may add its registrar from a static initialiser or during exit.
// Recursive, so that a registrar may add further registrars; held while registrars run, so
// every caller of RegisterMetaTypes returns with all of them done.
struct Registrars {
  std::recursive_mutex mutex;
  bool core_registered = false;
  std::vector<MetaTypeRegistrar> added;  // every registrar, in the order added
  size_t run = 0;                        // how many of `added` have run
};

Registrars& TheRegistrars() {
  static Registrars* const registrars = new Registrars;
  return *registrars;
}

void RegisterCoreMetaTypes() {
  // The device service client's records, as the facade's signals and the model name them.
  qRegisterMetaType<pilot::Error>("pilot::Error");
  qRegisterMetaType<pilot::DeviceMode>("pilot::DeviceMode");
  qRegisterMetaType<pilot::ECommandKey>("pilot::ECommandKey");
  qRegisterMetaType<pilot::Device>("pilot::Device");
  qRegisterMetaType<pilot::DeviceState>("pilot::DeviceState");
  qRegisterMetaType<std::vector<pilot::Device>>("std::vector<pilot::Device>");
  qRegisterMetaType<pilot::CaptureStatusData>("pilot::CaptureStatusData");
  qRegisterMetaType<std::vector<pilot::CaptureStatusData>>("std::vector<pilot::CaptureStatusData>");
  qRegisterMetaType<std::vector<pilot::SDocumentInfo>>("std::vector<pilot::SDocumentInfo>");
  qRegisterMetaType<std::vector<pilot::CaptureDocumentTask>>(
      "std::vector<pilot::CaptureDocumentTask>");
  qRegisterMetaType<pilot::LayoutParam>("pilot::LayoutParam");
  qRegisterMetaType<pilot::Layout>("pilot::Layout");
  qRegisterMetaType<pilot::ServerInfo>("pilot::ServerInfo");
  // Item-id lists (the views' capture and live requests).
  qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
  // The facade's documents, under the typedef names as well.
  qRegisterMetaType<std::shared_ptr<vell_app::DocumentData>>(
      "std::shared_ptr<vell_app::DocumentData>");
  qRegisterMetaType<vell_app::Documents>("vell_app::Documents");
  qRegisterMetaType<vell_app::Documents>("Documents");
}

// Runs the registrars that have not run yet, with the registrars' mutex held.
void RunPendingRegistrars() {
  Registrars& registrars = TheRegistrars();
  while (registrars.run < registrars.added.size())
    registrars.added[registrars.run++]();
}

}  // namespace

void RegisterMetaTypes() {
  static std::once_flag core_once;
  std::call_once(core_once, RegisterCoreMetaTypes);
  Registrars& registrars = TheRegistrars();
  std::lock_guard<std::recursive_mutex> lock(registrars.mutex);
  registrars.core_registered = true;
  RunPendingRegistrars();
}

void AddMetaTypeRegistrar(MetaTypeRegistrar registrar) {
  if (!registrar)
    return;
  Registrars& registrars = TheRegistrars();
  std::lock_guard<std::recursive_mutex> lock(registrars.mutex);
  if (std::find(registrars.added.begin(), registrars.added.end(), registrar) !=
      registrars.added.end()) {
    return;
  }
  registrars.added.push_back(registrar);
  if (registrars.core_registered)
    RunPendingRegistrars();
}

}  // namespace vell
