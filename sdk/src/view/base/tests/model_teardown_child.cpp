// A program for the model's at-exit run: its at-exit manager is a static, so the model's
// singletons die during static teardown, after main has destroyed the application object, and
// while work is still under way: page loads queued on the memory cache's loaders, disk writes
// not waited for, state tasks whose state never comes, and device error timers running.
// Prints "main returns" and exits 0; the test reads its output for sanitizer reports.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QSize>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/at_exit_manager.h"
#include "base/meta_types.h"
#include "pilot_types.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/document_data.h"
#include "view/base/document/document_image.h"
#include "view/base/document/document_metadata_manager.h"
#include "view/base/document/document_resource_manager.h"
#include "view/base/document/document_storage_manager.h"
#include "view/base/request_manager.h"
#include "view/base/state_machine.h"
#include "view/base/state_task_manager.h"
#include "view/device/device_manager.h"

namespace {

vell::AtExitManager g_exit_manager;

constexpr int kPages = 12;

std::shared_ptr<vell::DocumentData> Page(int n, const std::string& prefix) {
  QImage picture(480, 640, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x)
      line[x] = qRgb((x * 7 + n) & 0xff, (y * 3) & 0xff, (x ^ y) & 0xff);
  }
  auto image = std::make_shared<vell::DocumentImage>(picture, picture.size());
  const std::string item = "desk-" + std::to_string(n);
  auto page = vell::DocumentData::Create(item, prefix + std::to_string(n), "T-" + item, "C1", image,
                                         picture.size(), picture.size());
  vell::DocumentMetadataManager::Instance()->Add(page->GetMetadata());
  return page;
}

pilot::Device Device(int n) {
  pilot::Device device;
  device.ip = "127.0.0." + std::to_string(n + 1);
  device.col = n;
  device.row = 0;
  device.id = "device-" + std::to_string(n);
  device.type = 1;
  device.serial = "SN" + std::to_string(n);
  return device;
}

pilot::DeviceState State(bool good) {
  pilot::DeviceState state;
  state.connected = true;
  state.wifi_is_valid = true;
  state.doc_cam_is_valid = good;
  state.vf_cam_is_valid = true;
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  vell::RegisterMetaTypes();
  vell::RequestManager::Instance()->Initialize();
  vell::DocumentResourceManager::Instance()->Initialize();

  // Pages on disk, then loads of each at several sizes, more than the four loaders take at once.
  vell::DocumentCacheManager* cache = vell::DocumentCacheManager::Instance();
  std::vector<std::shared_ptr<vell::DocumentData>> pages;
  for (int n = 0; n < kPages; ++n) {
    pages.push_back(Page(n, "saved-"));
    if (!cache->AddDocument(pages.back(), nullptr)) {
      std::fprintf(stderr, "a page was not saved\n");
      return 2;
    }
  }
  for (const auto& page : pages) {
    for (int scale = 1; scale <= 6; ++scale) {
      cache->GetDocumentCache(page->GetItemId(), page->GetDocumentId(),
                              QSize(60 * scale, 80 * scale),
                              vell::DocumentCacheManager::kDocumentView, 0);
    }
  }
  // Disk writes nobody waits for.
  for (int n = 0; n < kPages; ++n) {
    vell::DocumentStorageManager::Instance()->Save(Page(n, "pending-"), QSize(0, 0),
                                                   /*wait=*/false, nullptr);
  }
  // State tasks whose flags never come, on a worker and for the main thread.
  if (!vell::StateMachine::Instance()->Initialize()) {
    std::fprintf(stderr, "the state tasks did not start\n");
    return 2;
  }
  for (int n = 0; n < 4; ++n) {
    vell::StateTaskManager::Instance()->PostTask(
        vell::StateMachine::Layout, 0x40, [] {},
        /*run_on_main_thread=*/n % 2 == 0);
  }
  // Devices that fell from all good: their error timers run.
  vell::DeviceManager* devices = vell::DeviceManager::Instance();
  devices->SetErrorDetectionDelay(60000);
  devices->OnReceivedDevices({Device(1), Device(2), Device(3)});
  for (int n = 1; n <= 3; ++n) {
    devices->OnDeviceStateChanged(Device(n), State(true));
    devices->OnDeviceStateChanged(Device(n), State(false));
  }
  std::printf("main returns\n");
  std::fflush(stdout);
  return 0;
}
