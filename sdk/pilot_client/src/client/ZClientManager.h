// pilot::ZClientManager, the process-wide registry of the open connections to the device
// service, and the owner of eco mode: a monitor thread that looks at the connections every
// 100 ms, asks the host whether eco mode may start once every connection has been idle for
// longer than the idle threshold, switches every connection into eco mode, and reports the
// start and, once the service, a layout and a video frame are back, the end of eco mode
// through the event hub.
//
//   pilot::ZClientManager* registry = pilot::ZClientManager::Instance();
//   registry->SetEcoIdleThreshold(idle_ticks);
//   registry->SetCanEnterEcoMode(can_enter);  // e.g. the event hub's CanEnterEcoMode
//   registry->AddClient(control);
//   std::shared_ptr<pilot::ZClient> found = registry->FindClient(session_id);
//   registry->RemoveAll();  // logs out, disconnects, stops the monitor
//
// The registry shares ownership of its connections and lives until process exit. Any thread
// may call any method, except that the monitor's own callbacks (the host's question and the
// eco reports, which run on the monitor thread without the registry mutex) must not call
// RemoveAll or StopEcoMonitor. Lock order: the facade mutex, then the registry mutex, then a
// connection's call mutex, the observer list's mutex and the client state's mutexes. Starting
// and stopping the monitor take a mutex of their own, never with the registry mutex held.
#ifndef SDK_PILOT_CLIENT_SRC_CLIENT_ZCLIENTMANAGER_H_
#define SDK_PILOT_CLIENT_SRC_CLIENT_ZCLIENTMANAGER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/ZClient.h"
#include "observer_list.h"

namespace pilot {

class ZClientManager {
 public:
  // Told about every registered and removed connection, with the registry mutex held.
  class Observer {
   public:
    virtual void OnClientAdded(std::shared_ptr<ZClient> /*client*/) {}
    virtual void OnClientRemoved(std::shared_ptr<ZClient> /*client*/) {}

   protected:
    ~Observer() = default;
  };

  // 45 minutes in 100-ns units.
  static constexpr int64_t kDefaultEcoIdleThreshold = 27000000000;
  static constexpr int kEcoMonitorIntervalMs = 100;

  // The registry; the first call starts the eco monitor.
  static ZClientManager* Instance();

  ZClientManager(const ZClientManager&) = delete;
  ZClientManager& operator=(const ZClientManager&) = delete;

  // Switches the connection out of eco mode and registers it; false, sending nothing, when
  // that very object is already registered. Starts the monitor when it is stopped.
  bool AddClient(const std::shared_ptr<ZClient>& client);
  // Stops the monitor, logs out through the control connection, disconnects every
  // connection and empties the registry. Always true.
  bool RemoveAll();
  // The first registered connection with that id, or an empty pointer.
  std::shared_ptr<ZClient> FindClient(const std::string& id);
  // Sets the receive time-out of every registered connection.
  void SetRecvTimeout(int32_t milliseconds);
  // Switches the connections that are in eco mode back. True when nothing was in eco mode,
  // when a restore is already under way, or when every switch succeeded; false at the first
  // switch that failed.
  bool RestoreFromEcoMode();

  // In 100-ns units; 0 or less means never idle.
  void SetEcoIdleThreshold(int64_t ticks);
  // Whether eco mode may start; empty means yes.
  void SetCanEnterEcoMode(std::function<bool()> query);

  // A monitor thread that cannot be created is logged (ERROR) and left off until the next call.
  void StartEcoMonitor();
  // Joins the monitor; not on the monitor thread.
  void StopEcoMonitor();

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

 private:
  // Reads the idle threshold a connection left behind.
  friend class PilotTestPeer;

  ZClientManager();
  ~ZClientManager();

  void EcoLoop();
  // The monitor's idle test, under the registry mutex.
  bool AllIdle();
  // Switches every connection that is not yet in eco mode, under the registry mutex.
  void EnterEcoMode();
  // When a document or command connection breaks, the control connection of the same
  // session is shut down too, so its loss detection starts the recovery.
  void WatchForBreak(const std::shared_ptr<ZClient>& client);

  std::vector<std::shared_ptr<ZClient>> clients_;
  // Guards clients_ and eco_mode_query_.
  std::mutex mutex_;
  std::atomic<bool> eco_running_{false};
  std::unique_ptr<std::thread> eco_thread_;
  // Guards eco_thread_; held across the join, so never taken with mutex_ held.
  std::mutex eco_thread_mutex_;
  ObserverList<Observer> observers_;
  // 1 from the start of a restore until the monitor has seen eco mode end.
  std::atomic<int> restoring_{0};
  std::atomic<int64_t> eco_idle_threshold_{kDefaultEcoIdleThreshold};
  std::function<bool()> eco_mode_query_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_CLIENT_ZCLIENTMANAGER_H_
