/*
 * Answers the pilot service's calls for one connection. Every call starts with Begin, which
 * journals it and lets the fault switches delay it or end it with an exception; the method then
 * asks the classroom, the capture engine or the connection registry, and Finish sets the status
 * unless a switch forces another. Where a method acts in relation to Finish matters: work done
 * before it stands even under a forced status, while work done after it can depend on the status
 * the client really gets. The objects in the context are reached through pointers, and the eco
 * mode is kept here.
 */
#include "pilot_handler.h"

#include <sstream>
#include <utility>
#include <vector>

#include "call_journal.h"
#include "capture_engine.h"
#include "classroom.h"
#include "connection_registry.h"
#include "fault_switches.h"
#include "platform/guid.h"
#include "vell/client_id.h"

namespace pilot_sim {
namespace {

namespace wire = pilot_types_v2;

// The masked text forms of the call's arguments, separated by ", ".
template <typename... Args>
std::string Text(const Args&... args) {
  // The fold writes the separator before each argument and sets it only after the first, so two
  // arguments give "a, b" and none gives an empty string.
  std::ostringstream out;
  const char* separator = "";
  ((out << separator << args, separator = ", "), ...);
  return out.str();
}

// The caller information the library sends: the compact JSON object of its name and client
// identifier, members in the order of their names.
std::string LibraryCallerInfo() {
  // Login compares this text byte for byte, without parsing it, so the member order and the
  // absence of spaces are part of what a client must send. The two values go in without JSON
  // escaping and must not contain quotes or backslashes.
  return std::string("{\"appName\":\"") + vell::kCallerAppName + "\",\"clientId\":\"" +
         vell::kClientId + "\"}";
}

}  // namespace

PilotHandler::PilotHandler(const SimContext& context, int connection)
    : context_(context), connection_(connection) {}

PilotHandler::~PilotHandler() = default;

// The call is journaled first, so one that is then delayed or ends in an exception still appears
// in the journal. `method` is also the key the fault switches look under, so it must be the same
// string here and in Finish.
void PilotHandler::Begin(const char* method, const std::string& request_text) {
  context_.journal->Record(connection_, method, request_text);
  context_.faults->WaitBeforeAnswer(method);
  int32_t error = 0;
  // The throw leaves the calling method before its own work, so a call failed this way changes
  // nothing in the classroom, the captures or the connection.
  if (context_.faults->ExceptionFor(method, &error)) {
    wire::Exception exception;
    exception.error = static_cast<wire::ExceptionError::type>(error);
    throw exception;
  }
}

// A forced status replaces success and refusal alike, so it can also turn a refusal into
// kStatusOk. Methods with work that depends on the outcome therefore test the result's error after
// this call, not the status they passed in.
void PilotHandler::Finish(const char* method, wire::Result* result, int32_t status) {
  int32_t forced = 0;
  result->error = context_.faults->StatusOverride(method, &forced) ? forced : status;
}

void PilotHandler::GetDeviceMetadata(wire::DeviceMetadataResult& reply) {
  Begin("GetDeviceMetadata", "");
  Finish("GetDeviceMetadata", &reply.result, kStatusOk);
}

void PilotHandler::Ping(wire::Result& reply) {
  Begin("Ping", "");
  Finish("Ping", &reply, kStatusOk);
}

void PilotHandler::Login(wire::LoginResult& reply, const wire::LoginRequest& login_request) {
  Begin("Login", Text(login_request));
  int32_t status = kStatusOk;
  // The refusal switch is consulted before the credentials, so a set refusal applies even to a
  // login with the right name and password.
  switch (context_.faults->login_refusal()) {
    case FaultSwitches::LoginRefusal::kCredentials:
      status = kStatusBadCredentials;
      break;
    case FaultSwitches::LoginRefusal::kVersion:
      status = kStatusVersionRefused;
      break;
    case FaultSwitches::LoginRefusal::kNone:
      // The caller information is compared only once the name and password match and only while
      // its check is on. Both failures give the same status, so a client cannot tell them apart by
      // it.
      if (login_request.user_name != kUserName ||
          static_cast<const std::string&>(login_request.password) != context_.password) {
        status = kStatusBadCredentials;
      } else if (context_.faults->client_id_check() &&
                 static_cast<const std::string&>(login_request.client_data) !=
                     LibraryCallerInfo()) {
        status = kStatusBadCredentials;
      }
      break;
  }
  Finish("Login", &reply.result, status);
  // The final status decides, not the one computed above. A forced failure gives no token and
  // leaves the connection's login state as it was, while a forced kStatusOk logs in whatever the
  // credentials were.
  if (reply.result.error == kStatusOk) {
    reply.token = vell::platform::NewGuidString();
    context_.connections->SetLoggedIn(connection_, true);
  }
  // These two fields are filled for a refused login as well.
  reply.gesture_enabled = context_.classroom->gesture_enabled();
  reply.device_mode = static_cast<wire::DeviceMode::type>(context_.classroom->device_mode());
}

void PilotHandler::Logout(wire::Result& reply, const wire::Request& request) {
  Begin("Logout", Text(request));
  // The connection is marked as logged out before the status is settled, so a forced error does
  // not keep it logged in.
  context_.connections->SetLoggedIn(connection_, false);
  Finish("Logout", &reply, kStatusOk);
}

void PilotHandler::GetDeviceData(wire::DeviceDataResult& reply,
                                 const wire::Request& request,
                                 const wire::GetDeviceDataRequest& get_device_data_request) {
  Begin("GetDeviceData", Text(request, get_device_data_request));
  Finish("GetDeviceData", &reply.result, kStatusOk);
}

void PilotHandler::SetDeviceMode(wire::Result& reply,
                                 const wire::Request& request,
                                 const wire::SetDeviceModeRequest& device_mode_request) {
  Begin("SetDeviceMode", Text(request, device_mode_request));
  // The mode is changed before Finish, so a forced error is reported over a change that has taken
  // place; a later GetDeviceMode returns the new mode.
  const bool done = context_.classroom->SetDeviceMode(device_mode_request.device_mode);
  Finish("SetDeviceMode", &reply, done ? kStatusOk : kStatusRefused);
}

void PilotHandler::GetDeviceMode(wire::DeviceModeResult& reply, const wire::Request& request) {
  Begin("GetDeviceMode", Text(request));
  reply.device_mode = static_cast<wire::DeviceMode::type>(context_.classroom->device_mode());
  Finish("GetDeviceMode", &reply.result, kStatusOk);
}

void PilotHandler::GetDeskLayout(wire::LayoutResult& reply,
                                 const wire::Request& request,
                                 const wire::GetDeskLayoutRequest& layout_request) {
  Begin("GetDeskLayout", Text(request, layout_request));
  // The assignment replaces the whole reply, its result included, so Finish has to come after it
  // or the status would be lost. GetFolderLayout and GetLayoutConfig follow the same order.
  reply = context_.classroom->DeskLayout(layout_request);
  Finish("GetDeskLayout", &reply.result, kStatusOk);
}

void PilotHandler::GetFolderLayout(wire::LayoutResult& reply,
                                   const wire::Request& request,
                                   const wire::GetFolderLayoutRequest& layout_request) {
  Begin("GetFolderLayout", Text(request, layout_request));
  reply = context_.classroom->FolderLayout(layout_request);
  Finish("GetFolderLayout", &reply.result, kStatusOk);
}

void PilotHandler::GetItemTrackingData(
    wire::ItemTrackingDataResult& reply,
    const wire::Request& request,
    const wire::GetItemTrackingDataRequest& get_item_tracking_data_request) {
  Begin("GetItemTrackingData", Text(request, get_item_tracking_data_request));
  Finish("GetItemTrackingData", &reply.result, kStatusOk);
}

void PilotHandler::SetMarkDocumentParameters(
    wire::Result& reply,
    const wire::Request& request,
    const wire::MarkDocumentParameters& mark_document_parameters_request) {
  Begin("SetMarkDocumentParameters", Text(request, mark_document_parameters_request));
  // The parameters reach the capture engine before the status is settled, so they stay in force
  // under a forced error. ClearMarkDocumentParameters works the same way.
  context_.captures->SetMarkParameters(mark_document_parameters_request);
  Finish("SetMarkDocumentParameters", &reply, kStatusOk);
}

void PilotHandler::ClearMarkDocumentParameters(wire::Result& reply, const wire::Request& request) {
  Begin("ClearMarkDocumentParameters", Text(request));
  context_.captures->ClearMarkParameters();
  Finish("ClearMarkDocumentParameters", &reply, kStatusOk);
}

void PilotHandler::CaptureDocuments(
    wire::Result& reply,
    const wire::Request& request,
    const wire::CaptureDocumentsRequest& capture_documents_request) {
  Begin("CaptureDocuments", Text(request, capture_documents_request));
  std::vector<CaptureEngine::Task> tasks;
  // One unknown item is enough to refuse the whole order, not just its own task. An order without
  // tasks counts as known.
  bool known = true;
  for (const wire::CaptureDocumentRequest& order : capture_documents_request.tasks) {
    CaptureEngine::Task task;
    task.item_id = order.item_id;
    task.task_id = order.task_id;
    task.capture_id = order.capture_id;
    // Once an item is unknown the short circuit skips SeatOf for the rest. With items A, X and B,
    // and X unknown, the seat of B is not looked up, and the status passed to Finish is
    // kStatusRefused.
    known = known && context_.classroom->SeatOf(order.item_id, &task.seat);
    tasks.push_back(std::move(task));
  }
  // Finish comes before the work here, because the capture may start only under the status the
  // client will see. If the engine then turns the order down, kStatusRefused is written over the
  // kStatusOk already set.
  Finish("CaptureDocuments", &reply, known ? kStatusOk : kStatusRefused);
  // An order the reply refuses (an override too) starts nothing.
  if (reply.error == kStatusOk && !context_.captures->Capture(tasks))
    reply.error = kStatusRefused;
}

void PilotHandler::StopCapture(wire::Result& reply,
                               const wire::Request& request,
                               const wire::StopCaptureRequest& stop_capture_request) {
  Begin("StopCapture", Text(request, stop_capture_request));
  Finish("StopCapture", &reply, kStatusOk);
}

void PilotHandler::StopCaptureAll(wire::Result& reply, const wire::Request& request) {
  Begin("StopCaptureAll", Text(request));
  // The stop goes out whatever status is reported afterwards.
  context_.captures->StopAll();
  Finish("StopCaptureAll", &reply, kStatusOk);
}

void PilotHandler::EnableCaptureDocumentByGesture(
    wire::Result& reply,
    const wire::Request& request,
    const wire::EnableCaptureDocumentByGestureRequest& enable_capture_document_by_gesture_request) {
  Begin("EnableCaptureDocumentByGesture",
        Text(request, enable_capture_document_by_gesture_request));
  Finish("EnableCaptureDocumentByGesture", &reply, kStatusOk);
  // The switch follows the reported status: with a forced error the gesture setting stays as it
  // was, so the client's view and the engine's agree. DisableCaptureDocumentByGesture mirrors
  // this.
  if (reply.error == kStatusOk)
    context_.captures->SetGestureEnabled(true);
}

void PilotHandler::DisableCaptureDocumentByGesture(wire::Result& reply,
                                                   const wire::Request& request) {
  Begin("DisableCaptureDocumentByGesture", Text(request));
  Finish("DisableCaptureDocumentByGesture", &reply, kStatusOk);
  if (reply.error == kStatusOk)
    context_.captures->SetGestureEnabled(false);
}

void PilotHandler::GetCaptureStatus(wire::CaptureStatusResult& reply,
                                    const wire::Request& request) {
  Begin("GetCaptureStatus", Text(request));
  reply.item_capture_status = context_.captures->Status();
  Finish("GetCaptureStatus", &reply.result, kStatusOk);
}

void PilotHandler::GetCapturedDocument(wire::DocumentResult& reply, const wire::Request& request) {
  Begin("GetCapturedDocument", Text(request));
  // A forced status hands nothing out, so no document is lost to it.
  int32_t forced = 0;
  // The override is looked up here rather than in Finish, which could only change the status after
  // the documents had been taken from the engine.
  if (context_.faults->StatusOverride("GetCapturedDocument", &forced)) {
    reply.result.error = forced;
    return;
  }
  reply.documents = context_.captures->TakeDocuments();
  // The status follows from the list itself, so kStatusOk comes with at least one document and a
  // client polling with nothing ready gets kStatusNothingReady.
  reply.result.error = reply.documents.empty() ? kStatusNothingReady : kStatusOk;
}

void PilotHandler::StartPatrolLive(wire::LiveResult& reply,
                                   const wire::Request& request,
                                   const wire::StartPatrolLiveRequest& patrol_live_request) {
  Begin("StartPatrolLive", Text(request, patrol_live_request));
  // The live starts before Finish, so a forced error reply still carries the URL and the classroom
  // has already handled the start.
  reply.url = context_.classroom->StartPatrolLive();
  Finish("StartPatrolLive", &reply.result, kStatusOk);
}

void PilotHandler::StopPatrolLive(wire::Result& reply, const wire::Request& request) {
  Begin("StopPatrolLive", Text(request));
  context_.classroom->StopPatrolLive();
  Finish("StopPatrolLive", &reply, kStatusOk);
}

void PilotHandler::StartItemLive(wire::LiveResult& reply,
                                 const wire::Request& request,
                                 const wire::StartItemLiveRequest& start_item_live_request) {
  Begin("StartItemLive", Text(request, start_item_live_request));
  // The classroom writes the URL straight into the reply and returns whether it accepts the item;
  // a false becomes kStatusRefused.
  const bool known = context_.classroom->StartItemLive(start_item_live_request.item_id, &reply.url);
  Finish("StartItemLive", &reply.result, known ? kStatusOk : kStatusRefused);
}

void PilotHandler::StopItemLive(wire::Result& reply,
                                const wire::Request& request,
                                const wire::StopItemLiveRequest& stop_item_live_request) {
  Begin("StopItemLive", Text(request, stop_item_live_request));
  const bool known = context_.classroom->StopItemLive(stop_item_live_request.item_id);
  Finish("StopItemLive", &reply, known ? kStatusOk : kStatusRefused);
}

void PilotHandler::SetItemLiveConfig(
    wire::Result& reply,
    const wire::Request& request,
    const wire::SetItemLiveConfigRequest& set_item_live_config_request) {
  Begin("SetItemLiveConfig", Text(request, set_item_live_config_request));
  bool done = context_.classroom->HasItem(set_item_live_config_request.item_id);
  // `types` is a set of bits saying which settings the request carries, and only the zoom bit is
  // acted on. A known item without that bit gets kStatusOk and keeps its zoom rate; an unknown
  // item is refused before the bits are looked at.
  if (done && (set_item_live_config_request.types &
               wire::ItemLiveConfigType::ITEM_LIVE_CONFIG_TYPE_ZOOM_RATE) != 0) {
    done = context_.classroom->SetItemZoomRate(set_item_live_config_request.item_id,
                                               set_item_live_config_request.zoom_rate);
  }
  Finish("SetItemLiveConfig", &reply, done ? kStatusOk : kStatusRefused);
}

void PilotHandler::GetItemLiveConfig(
    wire::ItemLiveConfigResult& reply,
    const wire::Request& request,
    const wire::GetItemLiveConfigRequest& get_item_live_config_request) {
  Begin("GetItemLiveConfig", Text(request, get_item_live_config_request));
  const bool known =
      context_.classroom->ItemZoomRate(get_item_live_config_request.item_id, &reply.zoom_rate);
  Finish("GetItemLiveConfig", &reply.result, known ? kStatusOk : kStatusRefused);
}

void PilotHandler::AdjustDeviceAimTargetPosition(
    wire::Result& reply,
    const wire::Request& request,
    const wire::AdjustDeviceAimTargetPositionRequest& device_aim_target_request) {
  Begin("AdjustDeviceAimTargetPosition", Text(request, device_aim_target_request));
  // Only the item is checked; the target position appears in the journal and changes nothing in
  // the classroom.
  const bool known = context_.classroom->HasItem(device_aim_target_request.item_id);
  Finish("AdjustDeviceAimTargetPosition", &reply, known ? kStatusOk : kStatusRefused);
}

void PilotHandler::GetCommand(wire::CommandResult& reply, const wire::Request& request) {
  Begin("GetCommand", Text(request));
  // The command is fetched before any override is consulted, unlike the documents in
  // GetCapturedDocument, so a reply with a forced status still carries it.
  reply.command = context_.classroom->TakeCommand();
  Finish("GetCommand", &reply.result, kStatusOk);
}

void PilotHandler::SendCommand(wire::Result& reply,
                               const wire::Request& request,
                               const wire::Command& command) {
  Begin("SendCommand", Text(request, command));
  Finish("SendCommand", &reply, kStatusOk);
}

void PilotHandler::StartViewFinderLive(
    wire::ViewFinderLiveResult& reply,
    const wire::Request& request,
    const wire::StartViewFinderLiveRequest& start_view_finder_live_request) {
  Begin("StartViewFinderLive", Text(request, start_view_finder_live_request));
  Finish("StartViewFinderLive", &reply.result, kStatusOk);
}

void PilotHandler::StopViewFinderLive(wire::Result& reply, const wire::Request& request) {
  Begin("StopViewFinderLive", Text(request));
  Finish("StopViewFinderLive", &reply, kStatusOk);
}

void PilotHandler::GetViewFinderImage(
    wire::ViewFinderImageResult& reply,
    const wire::Request& request,
    const wire::GetViewFinderImageRequest& get_view_finder_image_request) {
  Begin("GetViewFinderImage", Text(request, get_view_finder_image_request));
  Finish("GetViewFinderImage", &reply.result, kStatusOk);
}

void PilotHandler::SetLayoutConfig(wire::Result& reply,
                                   const wire::Request& request,
                                   const wire::SetLayoutConfigRequest& set_layout_config_request) {
  Begin("SetLayoutConfig", Text(request, set_layout_config_request));
  // The classroom applies the configuration first, so neither of the two overrides below undoes
  // it; they change only what the client is told.
  const bool done = context_.classroom->ApplyLayoutConfig(set_layout_config_request);
  Finish("SetLayoutConfig", &reply, done ? kStatusOk : kStatusRefused);
  // A status set for this config type alone holds over the method's.
  int32_t forced = 0;
  // The key adds the type's number to the method name, so type 3 is looked up as
  // "SetLayoutConfig.3". This lets one kind of configuration fail while the others succeed. Being
  // looked up after Finish, it replaces a status forced for the whole method too.
  const std::string typed =
      "SetLayoutConfig." + std::to_string(static_cast<int>(set_layout_config_request.type));
  if (context_.faults->StatusOverride(typed, &forced))
    reply.error = forced;
}

void PilotHandler::GetLayoutConfig(wire::LayoutConfigResult& reply, const wire::Request& request) {
  Begin("GetLayoutConfig", Text(request));
  reply = context_.classroom->LayoutConfig();
  Finish("GetLayoutConfig", &reply.result, kStatusOk);
}

void PilotHandler::SetEnableEcoMode(
    wire::Result& reply,
    const wire::Request& request,
    const wire::SetEnableEcoModeRequest& set_enable_eco_mode_request) {
  Begin("SetEnableEcoMode", Text(request, set_enable_eco_mode_request));
  Finish("SetEnableEcoMode", &reply, kStatusOk);
  // A refused switch (status override) leaves the connection as it was.
  if (reply.error == kStatusOk) {
    // The value is kept twice: in the handler for GetEnableEcoMode, and in the registry under this
    // connection's number. Both must change together, or the client would read back something
    // other than what the registry holds.
    eco_mode_ = set_enable_eco_mode_request.enable_eco_mode;
    context_.connections->SetEcoMode(connection_, eco_mode_);
  }
}

void PilotHandler::GetEnableEcoMode(wire::EnableEcoModeResult& reply,
                                    const wire::Request& request) {
  Begin("GetEnableEcoMode", Text(request));
  // This is the value last accepted on this same connection; what other connections have set plays
  // no part.
  reply.enable_eco_mode = eco_mode_;
  Finish("GetEnableEcoMode", &reply.result, kStatusOk);
}

void PilotHandler::ReadViewFindQRCode(
    wire::ViewFindQRCodeResult& reply,
    const wire::Request& request,
    const wire::ReadViewFindQRCodeRequest& read_view_find_qrcode_request) {
  Begin("ReadViewFindQRCode", Text(request, read_view_find_qrcode_request));
  // The two ids are copied from the request so that the client can match the reply to its order.
  // They are set before Finish and are therefore present under a forced status too.
  // ReadViewFindNumCards does the same.
  reply.capture_id = read_view_find_qrcode_request.capture_id;
  reply.task_id = read_view_find_qrcode_request.task_id;
  Finish("ReadViewFindQRCode", &reply.result, kStatusOk);
}

void PilotHandler::ReadViewFindNumCards(
    wire::ViewFindNumCardResult& reply,
    const wire::Request& request,
    const wire::ReadViewFindNumCardsRequest& read_view_find_num_cards_request) {
  Begin("ReadViewFindNumCards", Text(request, read_view_find_num_cards_request));
  reply.capture_id = read_view_find_num_cards_request.capture_id;
  reply.task_id = read_view_find_num_cards_request.task_id;
  Finish("ReadViewFindNumCards", &reply.result, kStatusOk);
}

}  // namespace pilot_sim
