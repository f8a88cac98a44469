/*
 * Brings up a simulated service, the facade and the chosen managers in one fixed order, and takes
 * them down in another. Start prepares the settings, starts the simulator unless the facade is to
 * launch the service, initialises the facade, starts the managers and then connects. Flags record
 * what was started, so StopManagers can run after a partial start, and again from the destructor.
 * Documents from the intake arrive through a Qt connection into a list that tests wait on by
 * polling and processing events.
 */
#include "support/classroom_fixture.h"

#include <QCoreApplication>
#include <QSize>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app_base/ZAppInterface.h"
#include "base/meta_types.h"
#include "base/version_manager.h"
#include "support/test_isolation.h"
#include "view/base/capture_document_manager.h"
#include "view/base/capture_task_id_manager.h"
#include "view/base/document/document_data_center.h"
#include "view/base/document/document_resource_manager.h"
#include "view/base/request_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"
#include "view/base/ui_model.h"
#include "view/base/z_ui_data_manager.h"
#include "view/device/device_manager.h"

namespace vell_test {
namespace {

constexpr char kHost[] = "127.0.0.1";
constexpr int32_t kConnectTimeoutMs = 1000;
// Stands in when the UI settings hold no positive idle time.
constexpr int64_t kDefaultEcoTicks = 27000000000;

}  // namespace

ClassroomFixture::ClassroomFixture() : ClassroomFixture(Options()) {}

ClassroomFixture::ClassroomFixture(Options options) : options_(std::move(options)) {
  // Capture requests depend on the document manager and the seat layout, so those options are
  // switched on here, before StartManagers reads them.
  if (options_.capture_requests) {
    options_.capture_documents = true;
    options_.item_layout = true;
  }
  PilotSimProcess::Options sim_options;
  // A service launched by the facade listens on the fixed port, so the simulator helper has to be
  // set to that port even though Start does not launch it.
  sim_options.fixed_port = options_.fixed_port || options_.facade_starts_service;
  sim_options.scenario_json = options_.scenario_json;
  sim_ = std::make_unique<PilotSimProcess>(sim_options);
}

ClassroomFixture::~ClassroomFixture() {
  // The facade and managers go first, while the simulator is still there to talk to.
  StopManagers();
  sim_->Stop();
}

// The view controller's start order, for the managers a test asked for.
bool ClassroomFixture::StartManagers(std::string* error) {
  if (options_.document_intake || options_.capture_documents) {
    vell::RequestManager::Instance()->Initialize();
    vell::DocumentResourceManager::Instance()->Initialize();
  }
  if (options_.capture_documents) {
    vell::CaptureDocumentManager::Instance()->Start();
    capture_documents_started_ = true;
  }
  if (options_.document_intake) {
    vell::DocumentDataCenter* intake = vell::DocumentDataCenter::Instance();
    intake->Start();
    intake_started_ = true;
    // With receiver_ as context, a document emitted on another thread is queued to the thread that
    // made the fixture. documents_ therefore needs no lock, but it grows only while that thread
    // processes events.
    QObject::connect(intake, &vell::DocumentDataCenter::ReceivedDocument, &receiver_,
                     [this](std::shared_ptr<vell::Document> document) {
                       documents_.push_back(std::move(document));
                     });
  }
  // No flag is kept for the layout thread; StopManagers asks whether the manager exists instead.
  if (options_.item_layout)
    vell::ItemLayoutManager::Instance()->StartLayoutThread();
  if (options_.state_machine) {
    // On failure the flag stays false, so Uninitialize is skipped later, while the managers
    // started above are still stopped through their own flags.
    if (!vell::StateMachine::Instance()->Initialize()) {
      if (error)
        *error = "the state machine's Initialize failed";
      return false;
    }
    state_machine_started_ = true;
  }
  if (options_.capture_documents)
    vell::CaptureTaskIDManager::Instance()->Initialize();
  if (options_.capture_requests) {
    vell::UIModel::Instance()->Initialize();
    vell::ZUIDataManager::Instance()->Start();
    capture_requests_started_ = true;
  }
  return true;
}

// Passes an empty capture id and returns the one in the result. Items "a" and "b" become tasks
// "T-a" and "T-b"; any error gives an empty string.
std::string ClassroomFixture::CaptureDesks(const std::vector<std::string>& items,
                                           uint32_t test_uid) {
  std::vector<pilot::CaptureDocumentTask> tasks;
  for (const std::string& item : items) {
    pilot::CaptureDocumentTask task;
    task.item_id = item;
    task.task_id = "T-" + item;
    tasks.push_back(task);
  }
  const pilot::CaptureDocumentsResult result =
      facade()->CaptureDocuments("", tasks, test_uid, [] {});
  return result.error == pilot::kErrorOk ? result.capture_id : std::string();
}

bool ClassroomFixture::WaitForDocuments(size_t count, int timeout_ms) {
  // Counts all documents since the start, not new ones: with 3 already received, waiting for 2
  // more means passing 5.
  return WaitFor([&] { return documents_.size() >= count; }, timeout_ms);
}

// A false return leaves what was already started in place; the destructor cleans it up. The order
// matters: the device mode is set before Connect reads it.
bool ClassroomFixture::Start(std::string* error) {
  vell::RegisterMetaTypes();
  vell::VersionManager::Instance()->Init();
  vell::UIConfig::Instance()->SetDeviceMode(options_.device_mode);
  if (options_.facade_starts_service) {
    // The service the facade starts reads its scenario from the environment.
    if (!options_.scenario_json.empty()) {
      const std::string path = IsolationRoot() + "/facade_scenario.json";
      std::ofstream(path) << options_.scenario_json;
      // Must be set before the facade's Initialize below, which launches the service; the variable
      // then stays set for the rest of the test process.
      setenv("PENDRAKEL_VELL_SIM_SCENARIO", path.c_str(), 1);
    }
  } else if (!sim_->Start(error)) {
    return false;
  }
  if (!vell_app::ZAppInterface::Create()) {
    if (error)
      *error = "the facade could not be created";
    return false;
  }
  facade_created_ = true;
  if (options_.start_device_manager)
    vell::StartDeviceManagerForStartUp();
  // Either the facade gets the path of the service to launch, or it gets an empty path and
  // attaches to the simulator started above.
  const int initialized = options_.facade_starts_service
                              ? facade()->Initialize(BinDir() + "/pilot", false, "")
                              : facade()->Initialize("", true, "");
  if (initialized != 0) {
    if (error)
      *error = "the facade's Initialize gave " + std::to_string(initialized);
    return false;
  }
  // The view controller starts the managers once the application object has initialised the
  // facade, and its connection thread connects after them.
  if (!StartManagers(error))
    return false;
  if (options_.connect) {
    const pilot::Error connected = Connect();
    if (connected != pilot::kErrorOk) {
      if (error)
        *error = "Connect gave " + std::to_string(connected);
      return false;
    }
  }
  return true;
}

pilot::Error ClassroomFixture::Connect(pilot::ServerInfo* info) {
  vell::UIConfig* settings = vell::UIConfig::Instance();
  const vell::VersionManager::Version version = vell::VersionManager::Instance()->GetVersion();
  const QSize minimum = settings->GetMinimumObjectSize();
  const int64_t eco_ticks =
      settings->GetEcoIdleTime() > 0 ? settings->GetEcoIdleTime() : kDefaultEcoTicks;
  pilot::ServerInfo answer;
  const pilot::Error result = facade()->Connect(
      settings->GetDeviceMode(), {version.major, version.minor, version.patch},
      vell::VersionManager::Instance()->GetCallerInfo(), minimum.width(), minimum.height(),
      kHost, static_cast<uint16_t>(port()), &answer, kConnectTimeoutMs, eco_ticks);
  // The service may answer with another mode than the one asked for; the settings adopt it only
  // after a successful connect.
  if (result == pilot::kErrorOk && answer.device_mode != settings->GetDeviceMode())
    settings->SetDeviceMode(answer.device_mode);
  // Written on failure too, so a failed reconnect clears an earlier true. The caller's info is
  // likewise filled whatever the result.
  vell::ZUIDataManager::Instance()->connected = result == pilot::kErrorOk;
  if (info)
    *info = answer;
  return result;
}

void ClassroomFixture::DestroyFacade() {
  if (facade_created_)
    vell_app::ZAppInterface::Destroy();
  facade_created_ = false;
}

// The view controller's shut-down order: the facade, the capture-document manager, the state
// machine, the intake, the layout thread; then the capture requests' stop hook.
void ClassroomFixture::StopManagers() {
  // Each flag is cleared after its stop, which makes a second call skip that manager. The facade
  // goes first, ahead of the managers it was started before.
  DestroyFacade();
  if (capture_documents_started_)
    vell::CaptureDocumentManager::Instance()->Stop();
  capture_documents_started_ = false;
  if (state_machine_started_)
    vell::StateMachine::Instance()->Uninitialize();
  state_machine_started_ = false;
  if (intake_started_)
    vell::DocumentDataCenter::Instance()->Stop();
  intake_started_ = false;
  // InstanceIfExists avoids creating the singleton just to stop it.
  if (vell::ItemLayoutManager* layout = vell::ItemLayoutManager::InstanceIfExists())
    layout->StopLayoutThread();
  if (capture_requests_started_)
    vell::ZUIDataManager::Instance()->Stop();
  capture_requests_started_ = false;
}

vell_app::ZAppInterface* ClassroomFixture::facade() const {
  return vell_app::ZAppInterface::Instance();
}

int ClassroomFixture::port() const {
  // When the facade launches the service, sim_ was not started by this fixture, so the port comes
  // from the constant.
  return options_.fixed_port || options_.facade_starts_service ? PilotSimProcess::kFixedPort
                                                               : sim_->port();
}

pid_t ClassroomFixture::ServicePid() {
  std::vector<std::string> lines;
  if (sim_->Command("info", &lines) != "ok" || lines.empty())
    return -1;
  const std::string& info = lines[0];
  const size_t at = info.find("\"pid\":");
  // The key with its quotes and colon is 6 characters long, so parsing starts right behind it and
  // atoi stops at the first non-digit: "pid":1234, gives 1234.
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::atoi(info.c_str() + at + 6));
}

bool ClassroomFixture::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the deadline, so it is checked at least once even with a
  // timeout of 0, and a result that arrives during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // Without an application object there are no events to process, and the loop just sleeps
    // between checks.
    if (QCoreApplication::instance())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vell_test
