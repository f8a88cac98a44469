// The shared start of the classroom model's tests: the simulator, the app-base facade
// attached to it and connected as the connection thread would connect it, and (as the model
// grows) the model managers a test asks for, started in the view controller's order and
// stopped in its shut-down order.
//
//   vell_test::ClassroomFixture classroom({.scenario_json = R"({"seats": 4})"});
//   ASSERT_TRUE(classroom.Start(&error)) << error;
//   classroom.sim().Do("layout swap");
//   ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor([&] { return seen == 4; }));
//
// Owns an AtExitManager, so every singleton the test makes dies with the fixture. One per
// test process; the test holds `pilot_service` (the simulator's port or its executable). Use it
// on the Qt main thread of the Qt test main; WaitFor processes that thread's events.
#ifndef TESTS_SUPPORT_CLASSROOM_FIXTURE_H_
#define TESTS_SUPPORT_CLASSROOM_FIXTURE_H_

#include <QObject>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/at_exit_manager.h"
#include "pilot_types.h"
#include "support/pilot_sim_helper.h"

namespace vell {
struct Document;
}
namespace vell_app {
class ZAppInterface;
}

namespace vell_test {

class ClassroomFixture {
 public:
  struct Options {
    std::string scenario_json;  // the classroom; empty: the simulator's 48 desks
    bool fixed_port = false;    // port 7749 (tests that run the connection thread)
    bool connect = true;        // connect the facade as the connection thread would
    // The device mode the UI settings hold before connecting (the mode asked for).
    pilot::DeviceMode device_mode = pilot::kDeviceModeDesk;
    // Start the application state machine (and its state-gated tasks).
    bool state_machine = false;
    // The seat layout (vell::ItemLayoutManager) with its layout thread, started before the
    // facade connects, so the connection's Connected already asks for a layout.
    bool item_layout = false;
    // Start the device manager as the application's start-up does (its delay, then Start),
    // after the facade is created and before it initialises.
    bool start_device_manager = false;
    // The document intake with what the view controller starts before it: the request
    // workers and the built-in document resources (and with them the memory cache).
    bool document_intake = false;
    // The capture-document manager (started before the intake, with the request workers in
    // front of it) and the capture task ids (initialised after the state machine). The
    // capture-document manager stops after the facade is destroyed.
    bool capture_documents = false;
    // The capture sheets' and requests' managers with what they need (the capture-document
    // manager, the capture task ids and the seat layout): the UI model (which follows the
    // capture sheets) and ZUIDataManager, started after the capture task ids.
    bool capture_requests = false;
    // The facade starts <bin>/pilot/pilot.exe itself on port 7749, with the scenario, and
    // its recovery restarts it after a crash (sim() then only talks to its control socket).
    bool facade_starts_service = false;
  };

  ClassroomFixture();
  explicit ClassroomFixture(Options options);
  ~ClassroomFixture();
  ClassroomFixture(const ClassroomFixture&) = delete;
  ClassroomFixture& operator=(const ClassroomFixture&) = delete;

  // Starts the simulator, creates and initialises the facade attached to it (standalone),
  // starting the device manager in between when asked, starts the other managers asked for and
  // connects unless told not to. False, with a reason, on any failure.
  bool Start(std::string* error = nullptr);

  // Connects the facade to the simulator as the connection thread does: the version and
  // caller information, the UI settings' device mode and minimum object size; a mode the
  // service answers with another one becomes the UI settings' mode. ZUIDataManager's
  // `connected` follows the result.
  pilot::Error Connect(pilot::ServerInfo* info = nullptr);

  // Destroys the facade (as the view controller's shut-down does); idempotent. The managers
  // stay until the fixture ends.
  void DestroyFacade();

  // Stops the managers the fixture started, in the view controller's shut-down order, after
  // destroying the facade; idempotent. The destructor calls it.
  void StopManagers();

  // Orders a capture of `items` through the facade, one task each ("T-<item>"), under
  // `test_uid`; returns the capture id used, or empty when the service refused.
  std::string CaptureDesks(const std::vector<std::string>& items, uint32_t test_uid = 1);

  // The documents the intake has delivered to a receiver on this (the main) thread, in order.
  const std::vector<std::shared_ptr<vell::Document>>& documents() const { return documents_; }
  // Waits (processing events, bounded) until at least `count` documents arrived.
  bool WaitForDocuments(size_t count, int timeout_ms = 60000);

  PilotSimProcess& sim() { return *sim_; }
  vell_app::ZAppInterface* facade() const;
  int port() const;
  // The process id of the running service, from its control socket; -1 when none answers.
  pid_t ServicePid();

  // Polls `done` every 10 ms, processing the calling thread's Qt events, for at most
  // `timeout_ms` (a hang guard, not a speed bound).
  static bool WaitFor(const std::function<bool()>& done, int timeout_ms = 30000);

 private:
  bool StartManagers(std::string* error);

  Options options_;
  vell::AtExitManager exit_manager_;
  std::unique_ptr<PilotSimProcess> sim_;
  bool facade_created_ = false;
  bool state_machine_started_ = false;
  bool intake_started_ = false;
  bool capture_documents_started_ = false;
  bool capture_requests_started_ = false;
  QObject receiver_;
  std::vector<std::shared_ptr<vell::Document>> documents_;
};

}  // namespace vell_test

#endif  // TESTS_SUPPORT_CLASSROOM_FIXTURE_H_
