#include "client/ZClientManager.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/logging.h"
#include "notify_center.h"
#include "platform/clock.h"
#include "state_machine.h"

namespace pilot {

namespace {

bool SwitchEcoMode(ZClient* client, bool enable) {
  pilot_types_v2::Result reply;
  pilot_types_v2::SetEnableEcoModeRequest request;
  request.enable_eco_mode = enable;
  return client->SetEnableEcoMode(reply, MakeRequest(""), request);
}

void ReportEcoMode(bool entered) {
  ZNotifyCenter::Instance()->OnEcoModeChanged(&entered);
}

}  // namespace

ZClientManager* ZClientManager::Instance() {
  // Never destroyed: a recovery or loss-detection thread may still reach it during exit.
  static ZClientManager* const instance = new ZClientManager();
  return instance;
}

ZClientManager::ZClientManager() {
  StartEcoMonitor();
}

ZClientManager::~ZClientManager() {
  StopEcoMonitor();
}

bool ZClientManager::AddClient(const std::shared_ptr<ZClient>& client) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(clients_.begin(), clients_.end(), client) != clients_.end())
      return false;
    SwitchEcoMode(client.get(), false);
    WatchForBreak(client);
    clients_.push_back(client);
    observers_.Notify(&Observer::OnClientAdded, client);
  }
  // Outside the registry mutex: StopEcoMonitor holds the monitor's mutex while it joins a
  // cycle that may be waiting for the registry mutex.
  StartEcoMonitor();
  return true;
}

void ZClientManager::WatchForBreak(const std::shared_ptr<ZClient>& client) {
  if (client->is_control())
    return;
  auto control = std::find_if(clients_.begin(), clients_.end(),
                              [](const std::shared_ptr<ZClient>& c) { return c->is_control(); });
  if (control == clients_.end())
    return;
  // A weak reference, so a connection of an earlier session never reaches a later control
  // connection and never keeps its own alive.
  std::weak_ptr<ZClient> weak_control = *control;
  client->SetBrokenHandler([weak_control] {
    if (std::shared_ptr<ZClient> control = weak_control.lock())
      control->Shutdown();
  });
}

bool ZClientManager::RemoveAll() {
  // First, and without the registry mutex: every monitor cycle takes it.
  StopEcoMonitor();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<ZClient>& client : clients_) {
    if (client->is_control()) {
      pilot_types_v2::Result reply;
      client->Logout(reply, MakeRequest(""));
    }
    client->Disconnect();
    observers_.Notify(&Observer::OnClientRemoved, client);
  }
  clients_.clear();
  return true;
}

std::shared_ptr<ZClient> ZClientManager::FindClient(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<ZClient>& client : clients_) {
    if (client->GetId() == id)
      return client;
  }
  return nullptr;
}

void ZClientManager::SetRecvTimeout(int32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<ZClient>& client : clients_)
    client->SetRecvTimeout(milliseconds);
}

bool ZClientManager::RestoreFromEcoMode() {
  if (restoring_.load() == 1) {
    LOG(WARNING) << "already in restore from eco mode";
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Outside eco mode no monitor report would ever clear the flag, and it would keep eco
  // mode from starting again.
  if (std::none_of(clients_.begin(), clients_.end(),
                   [](const std::shared_ptr<ZClient>& c) { return c->eco_enabled(); })) {
    return true;
  }
  restoring_.store(1);
  for (const std::shared_ptr<ZClient>& client : clients_) {
    if (!client->eco_enabled())
      continue;
    LOG(INFO) << "restore from eco mode for " << client->GetId();
    if (!SwitchEcoMode(client.get(), false)) {
      restoring_.store(0);
      return false;
    }
  }
  return true;
}

void ZClientManager::SetEcoIdleThreshold(int64_t ticks) {
  eco_idle_threshold_.store(ticks);
}

void ZClientManager::SetCanEnterEcoMode(std::function<bool()> query) {
  std::lock_guard<std::mutex> lock(mutex_);
  eco_mode_query_ = std::move(query);
}

void ZClientManager::StartEcoMonitor() {
  std::lock_guard<std::mutex> lock(eco_thread_mutex_);
  if (eco_thread_)
    return;
  eco_running_.store(true);
  try {
    eco_thread_ = std::make_unique<std::thread>(&ZClientManager::EcoLoop, this);
  } catch (const std::system_error& e) {
    // The session works without eco mode; the next added connection tries again.
    eco_running_.store(false);
    LOG(ERROR) << "failed to start the eco mode monitor: " << e.what();
  }
}

void ZClientManager::StopEcoMonitor() {
  std::lock_guard<std::mutex> lock(eco_thread_mutex_);
  if (!eco_thread_)
    return;
  if (eco_thread_->joinable()) {
    eco_running_.store(false);
    eco_thread_->join();
  }
  eco_thread_.reset();
}

void ZClientManager::AddObserver(Observer* observer) {
  observers_.AddObserver(observer);
}

void ZClientManager::RemoveObserver(Observer* observer) {
  observers_.RemoveObserver(observer);
}

bool ZClientManager::AllIdle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (clients_.empty())
    return false;
  const int64_t threshold = eco_idle_threshold_.load();
  for (const std::shared_ptr<ZClient>& client : clients_) {
    if (restoring_.load() != 0 || !client->IsConnected())
      return false;
    if (client->eco_enabled())
      continue;
    const int64_t last_activity = client->last_activity();
    if (last_activity == 0 || threshold <= 0 ||
        vell::platform::SystemTimeIn100ns() - last_activity <= threshold) {
      return false;
    }
  }
  return true;
}

void ZClientManager::EnterEcoMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<ZClient>& client : clients_) {
    if (client->eco_enabled())
      continue;
    LOG(INFO) << "set enable eco mode for " << client->GetId();
    if (!SwitchEcoMode(client.get(), true)) {
      LOG(ERROR) << "Failed to set enable eco mode for client " << client->GetHost() << ":"
                 << static_cast<unsigned>(client->GetPort());
    }
  }
  StateMachine::Instance()->SetStage(STAGE_ECO, 1);
}

void ZClientManager::EcoLoop() {
  StateMachine* state = StateMachine::Instance();
  bool was_idle = false;
  while (eco_running_.load()) {
    const bool all_idle = AllIdle();
    if (all_idle && !was_idle) {
      std::function<bool()> query;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        query = eco_mode_query_;
      }
      if (query && !query()) {
        // Touched connections are busy again: the host is asked only after another full
        // idle time.
        {
          std::lock_guard<std::mutex> lock(mutex_);
          for (const std::shared_ptr<ZClient>& client : clients_)
            client->Touch();
        }
        continue;
      }
      EnterEcoMode();
      state->ResetStages({STAGE_LAYOUT, STAGE_FRAME});
      was_idle = true;
      ReportEcoMode(true);
    } else if (!all_idle && was_idle) {
      state->SetStage(STAGE_ECO, 2);
      if (state->GetStage(STAGE_SERVICE) != 0 && state->GetStage(STAGE_LAYOUT) != 0 &&
          state->GetStage(STAGE_FRAME) != 0) {
        was_idle = false;
        restoring_.store(0);
        ReportEcoMode(false);
      }
    }
    std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(kEcoMonitorIntervalMs));
  }
  // A monitor that stops in eco mode or while leaving it ends eco mode itself, so the host
  // and the flag never stay behind in a state that no later monitor knows about.
  if (was_idle) {
    restoring_.store(0);
    state->SetStage(STAGE_ECO, 2);
    ReportEcoMode(false);
  }
}

}  // namespace pilot
