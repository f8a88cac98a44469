// pilot::ZNotifyCenter, the process-wide event hub of the device service client. Every event
// of the client's worker threads passes through one method here, which calls the matching
// entry of the installed NotifyCallbacks table and then, for some events, the hub's own
// observers (the client state).
//
//   pilot::ZNotifyCenter::Instance()->SetCallbacks(callbacks);   // before any event source
//   pilot::ZNotifyCenter::Instance()->OnLayoutChanged(&layout);  // on the producing thread
//
// The hub exists from its first use until the process ends and is never destroyed, so a late
// worker thread never touches a freed one. Every method runs on the caller's thread. The
// table has no lock: install it only while no event source runs. Observer hooks run under the
// observer list's mutex and must not add or remove hub observers.
#ifndef SDK_PILOT_CLIENT_SRC_NOTIFY_CENTER_H_
#define SDK_PILOT_CLIENT_SRC_NOTIFY_CENTER_H_

#include <vector>

#include "observer_list.h"
#include "pilot_types.h"

namespace pilot {

class ZNotifyCenter {
 public:
  // The hub's events for the client's own components. Arguments live only during the call.
  class Observer {
   public:
    virtual void OnServiceStarted() {}
    virtual void OnServiceStopped() {}
    virtual void OnLayoutChanged(const Layout* /*layout*/) {}
    virtual void OnVideoFrame(const IpcFrame* /*frame*/) {}
    virtual void OnEcoModeChanged(const bool* /*entered*/) {}

   protected:
    ~Observer() = default;
  };

  static ZNotifyCenter* Instance();

  ZNotifyCenter(const ZNotifyCenter&) = delete;
  ZNotifyCenter& operator=(const ZNotifyCenter&) = delete;

  // Replaces all ten entries; a table of null entries uninstalls.
  void SetCallbacks(const NotifyCallbacks& callbacks);

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

  void OnDocuments(const std::vector<SDocumentInfo>* documents);
  void OnCaptureStatus(const std::vector<CaptureStatusData>* statuses);
  void OnCommandKey(const ECommandKey* key);
  // Observers get a copy of `layout`.
  void OnLayoutChanged(const Layout* layout);
  void OnDevices(const std::vector<Device>* devices);
  void OnDeviceState(const Device* device, const DeviceState* state);
  // Observers get `frame` itself.
  void OnVideoFrame(const IpcFrame* frame);
  // Observers get a copy of the flag.
  void OnEcoModeChanged(const bool* entered);
  // The host's answer; false when it installed no entry.
  bool CanEnterEcoMode();
  void OnServiceStarted();
  void OnServiceStopped();

 private:
  ZNotifyCenter() = default;

  NotifyCallbacks callbacks_;
  ObserverList<Observer> observers_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_NOTIFY_CENTER_H_
