/*
 * Carries typed calls to the device service over a single Thrift socket, one call at a time.
 * Connect builds the socket, protocol and generated client and, when a loss callback was given,
 * starts a thread that pings about once a second. The wrappers hand a lambda to Invoke or Send,
 * which test the flags, and Exchange then runs it under call_mutex_. A transport or protocol error
 * sets broken_, after which nothing is sent until Disconnect and a new Connect. Shutdown and
 * Disconnect wake a blocked call through the descriptor under socket_mutex_, so they need not wait
 * for call_mutex_ to do it.
 */
#include "client/ZThriftClient.h"

#include <sys/socket.h>
#include <thrift/TApplicationException.h>
#include <thrift/TOutput.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "base/logging.h"
#include "bounded_protocol.h"

namespace pilot {

namespace {

using apache::thrift::TException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

// The error field is a status, not a zero-is-fine code: 1 is success, so 0 counts as a failure.
constexpr int32_t kStatusOk = 1;
// GetCapturedDocument: nothing is ready yet, which is no failure.
constexpr int32_t kStatusNotReady = 3;

bool IsSuccess(const pilot_types_v2::Result& result) {
  return result.error == kStatusOk;
}

// Takes replies that carry their status in a member named result. A plain Result fits both
// overloads, and the language then prefers the non-template one, so Result itself needs no such
// member.
template <typename Reply>
bool IsSuccess(const Reply& reply) {
  return IsSuccess(reply.result);
}

void DiscardThriftOutput(const char* /*message*/) {}

// Thrift reports every failed connect attempt on stderr; our callers report failures.
void SilenceThriftOutput() {
  // GlobalOutput is shared by the whole process, so the setting reaches every other Thrift user
  // too. The flag keeps clients constructed on several threads at once from writing it together.
  static std::once_flag once;
  std::call_once(once,
                 [] { apache::thrift::GlobalOutput.setOutputFunction(&DiscardThriftOutput); });
}

}  // namespace

ZThriftClient::ZThriftClient(bool is_control) : ZClient(is_control) {
  SilenceThriftOutput();
}

ZThriftClient::~ZThriftClient() {
  // The loss thread works on a raw this, so it has to be joined before the members go. The last
  // owner must not let go on that thread: joining itself would throw, and a throw from a
  // destructor ends the process.
  Disconnect();
}

// Retries until the service accepts or param.timeout_ms has passed; false as well when already
// connected. It holds call_mutex_ throughout, so no call can see a half-built stack and the loss
// thread's first Ping waits until Connect has returned.
bool ZThriftClient::Connect(const ConnectParam& param) {
  if (connected_)
    return false;
  std::lock_guard<std::mutex> lock(call_mutex_);
  // Another thread may have connected while this one waited for the mutex; without this second
  // look its stack would be overwritten while its loss thread is running.
  if (connected_)
    return false;

  std::shared_ptr<apache::thrift::transport::TSocket> socket =
      vell::protocol::MakeSocket(param.host, param.port);
  socket->setConnTimeout(kConnectAttemptMs);
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol =
      vell::protocol::MakeBoundedProtocol(socket);
  // Opening goes through the transport that the protocol reads from, while time-outs, descriptor
  // and close are handled on the socket beneath it.
  std::shared_ptr<apache::thrift::transport::TTransport> transport = protocol->getTransport();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(param.timeout_ms);
  for (;;) {
    const Clock::time_point attempt = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(attempt - start);
    // Tested before each attempt, so a time-out of 0 or less fails without trying at all. With
    // 3000, an attempt may still begin at 2999 ms and run past the limit, but none begins at 3000.
    if (elapsed.count() >= param.timeout_ms) {
      socket->close();
      return false;
    }
    try {
      transport->open();
      break;
    } catch (const TTransportException&) {
    }
    // A refused connect fails at once; pacing keeps a closed port from being hammered.
    std::this_thread::sleep_until(
        std::min(attempt + std::chrono::milliseconds(kConnectAttemptMs), deadline));
  }
  if (!transport->isOpen())
    return false;

  // Without time-outs a service that stops answering would hold the call mutex for good.
  socket->setRecvTimeout(kCallTimeoutMs);
  socket->setSendTimeout(kCallTimeoutMs);
  // Up to here only locals have changed, so a connect that timed out leaves the object as it was
  // and can simply be repeated.
  socket_ = socket;
  transport_ = transport;
  protocol_ = protocol;
  client_ = std::make_shared<ServiceClient>(protocol_);
  {
    std::lock_guard<std::mutex> socket_lock(socket_mutex_);
    // ShutdownSocket works from this copy, because it must act while another thread is inside a
    // call and holds call_mutex_, which guards socket_.
    socket_fd_ = socket->getSocketFD();
  }
  {
    std::lock_guard<std::mutex> param_lock(param_mutex_);
    // Made once and kept: Disconnect clears param_ but not id_, so a client that reconnects keeps
    // its id.
    if (id_.empty())
      id_ = MakeGuidString();
    param_ = param;
  }
  // Both flags must be right before the loss thread starts. DetectLossLoop returns at once when
  // connected_ is false, and a broken_ left over from the last Disconnect would fail the first
  // Ping and be reported as a loss.
  broken_ = false;
  connected_ = true;
  thread_failed_ = false;
  // Without a callback no thread is started, and a lost service shows only when a call fails.
  if (param.on_disconnected && !StartLossDetection()) {
    // Without its loss detection a lost service would never be noticed: no connection.
    thread_failed_ = true;
    connected_ = false;
    broken_ = true;
    {
      std::lock_guard<std::mutex> socket_lock(socket_mutex_);
      socket_fd_ = -1;
      socket_->close();
    }
    client_.reset();
    protocol_.reset();
    transport_.reset();
    socket_.reset();
    std::lock_guard<std::mutex> param_lock(param_mutex_);
    param_ = ConnectParam();
    return false;
  }
  if (!is_control_)
    Touch();
  // call_mutex_ is still held here, so an observer must not make a call on this client from
  // OnConnected; it would wait for a mutex its own thread owns.
  observers_.Notify(&Observer::OnConnected, static_cast<ZClient*>(this));
  return true;
}

// Ends the connection and keeps the object ready for another Connect. It must not run on the loss
// thread, which it joins, and that join may have to sit out the loop's one-second pause.
bool ZThriftClient::Disconnect() {
  if (!connected_)
    return false;
  // In this order: the loss detection must see the cleared flag when its Ping fails, and
  // the Ping (or any other call) must be woken before the join.
  running_ = false;
  // Set before the socket is shut down: a call that fails because of the shutdown then finds the
  // flag already set in Break and does not run the broken handler for a deliberate disconnect.
  broken_ = true;
  ShutdownSocket();
  if (loss_thread_) {
    if (loss_thread_->joinable())
      loss_thread_->join();
    loss_thread_.reset();
  }
  {
    std::lock_guard<std::mutex> param_lock(param_mutex_);
    // Cleared only after the join, since a loss thread that is already past its running_ test
    // still reads the address and the callback from param_.
    param_ = ConnectParam();
  }
  // Observers run without call_mutex_, and a wrapper they call returns false because broken_ is
  // set. At this moment IsConnected still says true, while host and port are already cleared.
  observers_.Notify(&Observer::OnDisconnected, static_cast<ZClient*>(this));
  {
    std::lock_guard<std::mutex> lock(call_mutex_);
    {
      // The socket, not the buffered transport: its close would flush a half-written call.
      std::lock_guard<std::mutex> socket_lock(socket_mutex_);
      // The number is forgotten in the same locked step that closes it. Otherwise ShutdownSocket
      // could hit a descriptor that the system has meanwhile given to another file or socket.
      socket_fd_ = -1;
      socket_->close();
    }
    client_.reset();
    protocol_.reset();
    transport_.reset();
    socket_.reset();
  }
  // Cleared last, so that Connect keeps refusing until the old stack is gone.
  connected_ = false;
  return true;
}

bool ZThriftClient::IsConnected() {
  return connected_;
}

// The getters use param_mutex_ rather than call_mutex_, so they do not wait behind a slow call.
std::string ZThriftClient::GetId() {
  std::lock_guard<std::mutex> lock(param_mutex_);
  return id_;
}

std::string ZThriftClient::GetHost() {
  std::lock_guard<std::mutex> lock(param_mutex_);
  return param_.host;
}

uint16_t ZThriftClient::GetPort() {
  std::lock_guard<std::mutex> lock(param_mutex_);
  return param_.port;
}

// Waits for a running call to end, so the new value applies from the next call on. It lasts until
// the next Connect, which makes a new socket with kCallTimeoutMs.
bool ZThriftClient::SetRecvTimeout(int32_t milliseconds) {
  std::lock_guard<std::mutex> lock(call_mutex_);
  if (!connected_ || !socket_)
    return false;
  socket_->setRecvTimeout(milliseconds);
  return true;
}

// Breaks the connection without running the broken handler. connected_ and the stack stay until
// Disconnect. If loss detection is running, its next Ping is refused because of broken_, and that
// reports the loss.
void ZThriftClient::Shutdown() {
  Break(false);
}

// An empty function switches the report off. Break runs a copy, so the former handler can still be
// running, or even start, after this returns; whatever it captured must live that long.
void ZThriftClient::SetBrokenHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(broken_handler_mutex_);
  broken_handler_ = std::move(handler);
}

// A quick test without a lock. The answer can be out of date at once, which is why Exchange looks
// again under call_mutex_.
bool ZThriftClient::Usable() const {
  return connected_ && !broken_;
}

// The exchange lets just one caller see false, so the handler runs at most once per connection. If
// Shutdown gets there first, a call that then fails finds true and stays silent.
void ZThriftClient::Break(bool report) {
  const bool was_broken = broken_.exchange(true);
  ShutdownSocket();
  if (!report || was_broken)
    return;
  std::function<void()> handler;
  {
    // Copied so that the handler runs unlocked and may itself call SetBrokenHandler. It runs on
    // the thread whose call failed; when that was a Ping it is the loss thread, where Disconnect
    // on this client must not be called.
    std::lock_guard<std::mutex> lock(broken_handler_mutex_);
    handler = broken_handler_;
  }
  if (handler)
    handler();
}

// shutdown wakes a thread blocked in a read or write but keeps the descriptor number taken.
// Closing here would free the number while that thread still uses it. A negative number means
// there is no socket.
void ZThriftClient::ShutdownSocket() {
  std::lock_guard<std::mutex> lock(socket_mutex_);
  if (socket_fd_ >= 0)
    ::shutdown(socket_fd_, SHUT_RDWR);
}

// Runs one call with call_mutex_ held, which keeps each reply paired with its request on the
// shared stream. kDone says only that the call returned, whatever status the reply holds; kNotSent
// means the lambda never ran.
template <typename Function>
ZThriftClient::Outcome ZThriftClient::Exchange(Function call) {
  std::string error;
  bool breaks = false;
  {
    std::lock_guard<std::mutex> lock(call_mutex_);
    // Disconnect may have dropped the stack while this call waited for the mutex.
    if (!client_ || broken_)
      return Outcome::kNotSent;
    try {
      call(*client_);
      return Outcome::kDone;
    } catch (const TTransportException& e) {
      // The transport and protocol exceptions derive from TException, so their handlers have to
      // stand before its own; below it, they would pass for whole replies and the connection would
      // be kept.
      error = e.what();
      breaks = true;
    } catch (const TProtocolException& e) {
      error = e.what();
      breaks = true;
    } catch (const TException& e) {
      // A service or application exception is a whole reply: the stream stays in step.
      error = e.what();
    } catch (const std::exception& e) {
      // For example std::bad_alloc while a large reply is being read: the rest of the reply is
      // still in the stream.
      error = e.what();
      breaks = true;
    }
  }
  // The lock ended with the block above. Break may run a handler, and one that called
  // SetRecvTimeout on this client with call_mutex_ still held would block on its own thread.
  LOG(ERROR) << error;
  // A half-read reply would be taken for the answer to the next call.
  if (breaks)
    Break(true);
  return Outcome::kThrew;
}

// Touch is reached only on a usable connection and before the exchange, so a call that later
// throws has touched as well, while one refused here has not.
template <typename Function>
ZThriftClient::Outcome ZThriftClient::Send(bool touch, Function call) {
  if (!Usable())
    return Outcome::kNotSent;
  if (touch)
    Touch();
  return Exchange(call);
}

// Turns the outcome and the reply's status into one bool. A returned call is true only with status
// 1. After an exception that left the connection intact, kFail gives false and kReplyStatus goes
// by whatever status the reply then holds.
template <typename Reply, typename Function>
bool ZThriftClient::Invoke(bool touch,
                           AfterException after_exception,
                           Reply& reply,
                           Function call) {
  switch (Send(touch, call)) {
    case Outcome::kDone:
      return IsSuccess(reply);
    case Outcome::kThrew:
      if (broken_) {
        // A broken exchange may have filled only some fields, so the reply is reset before a
        // caller can take them for an answer.
        reply = Reply();
        return false;
      }
      return after_exception == AfterException::kReplyStatus && IsSuccess(reply);
    // The reply keeps what the caller had in it, so only the return value shows that nothing was
    // sent.
    case Outcome::kNotSent:
      break;
  }
  return false;
}

// An existing thread object counts as started even if its loop has ended; Disconnect is what
// clears it. running_ is set before the thread is created because the loop tests it first and
// would otherwise stop at once.
bool ZThriftClient::StartLossDetection() {
  if (loss_thread_)
    return true;
  running_ = true;
  try {
    loss_thread_ = std::make_unique<std::thread>(&ZThriftClient::DetectLossLoop, this);
  } catch (const std::system_error& e) {
    running_ = false;
    LOG(ERROR) << "failed to start the loss detection thread: " << e.what();
    return false;
  }
  return true;
}

// Pings until running_ is cleared or one Ping fails, so it reports at most one loss per
// connection. A Ping answered with a status other than 1 counts as a loss too. Ping waits its turn
// for call_mutex_, so a long call delays the discovery.
void ZThriftClient::DetectLossLoop() {
  LOG(INFO) << "start detect loss connection loop";
  if (!connected_)
    return;
  while (running_) {
    pilot_types_v2::Result reply;
    if (!Ping(reply)) {
      // Disconnect woke this Ping: not a loss.
      if (!running_)
        break;
      ConnectParam param;
      {
        std::lock_guard<std::mutex> lock(param_mutex_);
        param = param_;
      }
      LOG(WARNING) << "client " << param.host << ":" << param.port
                   << " is disconnected with server";
      // The callback's recovery disconnects this client, which joins this thread.
      if (param.on_disconnected) {
        try {
          // std::thread takes its own copies of the callback and user_data, so the detached thread
          // depends neither on param nor on this client staying alive.
          std::thread(param.on_disconnected, param.user_data).detach();
        } catch (const std::system_error& e) {
          LOG(ERROR) << "failed to start the thread that reports the lost connection: " << e.what();
        }
      }
      break;
    }
    // The pause begins after the reply, so Pings lie a second plus their own duration apart.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  LOG(INFO) << "detect loss connection loop stopped";
}

// The wrappers.

bool ZThriftClient::GetDeviceMetadata(pilot_types_v2::DeviceMetadataResult& reply) {
  // The pattern of the wrappers: the first argument says whether the call touches the connection,
  // the second how an exception is judged. Capturing by reference works because Invoke runs the
  // lambda before it returns.
  return Invoke(true, AfterException::kReplyStatus, reply,
                [&](ServiceClient& client) { client.GetDeviceMetadata(reply); });
}

bool ZThriftClient::Ping(pilot_types_v2::Result& reply) {
  // Not touched: the loss thread sends this about every second, and that traffic must not pass for
  // use of the connection.
  return Invoke(false, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.Ping(reply); });
}

bool ZThriftClient::Login(pilot_types_v2::LoginResult& reply,
                          const pilot_types_v2::LoginRequest& login_request) {
  return Invoke(true, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.Login(reply, login_request); });
}

bool ZThriftClient::Logout(pilot_types_v2::Result& reply, const pilot_types_v2::Request& request) {
  return Invoke(false, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.Logout(reply, request); });
}

bool ZThriftClient::GetDeviceData(
    pilot_types_v2::DeviceDataResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::GetDeviceDataRequest& get_device_data_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.GetDeviceData(reply, request, get_device_data_request);
  });
}

bool ZThriftClient::SetDeviceMode(pilot_types_v2::Result& reply,
                                  const pilot_types_v2::Request& request,
                                  const pilot_types_v2::SetDeviceModeRequest& device_mode_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.SetDeviceMode(reply, request, device_mode_request);
  });
}

bool ZThriftClient::GetDeviceMode(pilot_types_v2::DeviceModeResult& reply,
                                  const pilot_types_v2::Request& request) {
  return Invoke(true, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.GetDeviceMode(reply, request); });
}

bool ZThriftClient::GetDeskLayout(pilot_types_v2::LayoutResult& reply,
                                  const pilot_types_v2::Request& request,
                                  const pilot_types_v2::GetDeskLayoutRequest& layout_request) {
  if (!Invoke(false, AfterException::kFail, reply, [&](ServiceClient& client) {
        client.GetDeskLayout(reply, request, layout_request);
      })) {
    return false;
  }
  // Reached only with status 1. Exchange has released call_mutex_ by now, so it is not held while
  // the observers run.
  const pilot_types_v2::LayoutResult result_copy = reply;
  const pilot_types_v2::GetDeskLayoutRequest request_copy = layout_request;
  observers_.Notify(&Observer::OnGetDeskLayout, result_copy, request_copy);
  return true;
}

bool ZThriftClient::GetFolderLayout(pilot_types_v2::LayoutResult& reply,
                                    const pilot_types_v2::Request& request,
                                    const pilot_types_v2::GetFolderLayoutRequest& layout_request) {
  if (!Invoke(false, AfterException::kFail, reply, [&](ServiceClient& client) {
        client.GetFolderLayout(reply, request, layout_request);
      })) {
    return false;
  }
  const pilot_types_v2::LayoutResult result_copy = reply;
  const pilot_types_v2::GetFolderLayoutRequest request_copy = layout_request;
  observers_.Notify(&Observer::OnGetFolderLayout, result_copy, request_copy);
  return true;
}

bool ZThriftClient::GetItemTrackingData(
    pilot_types_v2::ItemTrackingDataResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::GetItemTrackingDataRequest& get_item_tracking_data_request) {
  return Invoke(false, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.GetItemTrackingData(reply, request, get_item_tracking_data_request);
  });
}

bool ZThriftClient::SetMarkDocumentParameters(
    pilot_types_v2::Result& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::MarkDocumentParameters& mark_document_parameters_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.SetMarkDocumentParameters(reply, request, mark_document_parameters_request);
  });
}

bool ZThriftClient::ClearMarkDocumentParameters(pilot_types_v2::Result& reply,
                                                const pilot_types_v2::Request& request) {
  return Invoke(true, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.ClearMarkDocumentParameters(reply, request); });
}

bool ZThriftClient::CaptureDocuments(
    pilot_types_v2::Result& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::CaptureDocumentsRequest& capture_documents_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    {
      // Observers learn of the capture before the service can report on it.
      const pilot_types_v2::CaptureDocumentsRequest request_copy = capture_documents_request;
      // Unlike the other notifications, this one runs inside the call, with call_mutex_ held, so
      // an observer must not call this client. Observers hear of the capture even if the request
      // then fails, but not when the connection was already unusable.
      observers_.Notify(&Observer::OnCaptureDocuments, request_copy);
    }
    client.CaptureDocuments(reply, request, capture_documents_request);
  });
}

bool ZThriftClient::StopCapture(
    pilot_types_v2::Result& /*reply*/,
    const pilot_types_v2::Request& /*request*/,
    const pilot_types_v2::StopCaptureRequest& /*stop_capture_request*/) {
  return false;
}

bool ZThriftClient::StopCaptureAll(pilot_types_v2::Result& reply,
                                   const pilot_types_v2::Request& request) {
  return Invoke(true, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.StopCaptureAll(reply, request); });
}

bool ZThriftClient::EnableCaptureDocumentByGesture(
    pilot_types_v2::Result& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::EnableCaptureDocumentByGestureRequest&
        enable_capture_document_by_gesture_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.EnableCaptureDocumentByGesture(reply, request,
                                          enable_capture_document_by_gesture_request);
  });
}

bool ZThriftClient::DisableCaptureDocumentByGesture(pilot_types_v2::Result& reply,
                                                    const pilot_types_v2::Request& request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.DisableCaptureDocumentByGesture(reply, request);
  });
}

bool ZThriftClient::GetCaptureStatus(pilot_types_v2::CaptureStatusResult& reply,
                                     const pilot_types_v2::Request& request) {
  if (!Invoke(true, AfterException::kFail, reply,
              [&](ServiceClient& client) { client.GetCaptureStatus(reply, request); })) {
    return false;
  }
  const pilot_types_v2::CaptureStatusResult result_copy = reply;
  observers_.Notify(&Observer::OnGetCaptureStatus, result_copy);
  return true;
}

bool ZThriftClient::GetCapturedDocument(pilot_types_v2::DocumentResult& reply,
                                        const pilot_types_v2::Request& request) {
  // Uses Send directly because Invoke would turn status 3 into a failure. Status 1 returns true
  // and notifies, 3 returns true without notifying, and others return false, so the caller must
  // read the status to know whether a document came. Invoke's reset of the reply after a break
  // does not happen here.
  if (Send(true, [&](ServiceClient& client) { client.GetCapturedDocument(reply, request); }) !=
      Outcome::kDone) {
    return false;
  }
  if (reply.result.error == kStatusNotReady)
    return true;
  if (!IsSuccess(reply))
    return false;
  // The reply itself, not a copy: it can carry pages of several megabytes, and nothing
  // changes it while the observers run one after another.
  observers_.Notify(&Observer::OnGetCapturedDocument, std::as_const(reply));
  return true;
}

bool ZThriftClient::StartPatrolLive(
    pilot_types_v2::LiveResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::StartPatrolLiveRequest& patrol_live_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.StartPatrolLive(reply, request, patrol_live_request);
  });
}

bool ZThriftClient::StopPatrolLive(pilot_types_v2::Result& reply,
                                   const pilot_types_v2::Request& request) {
  return Invoke(true, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.StopPatrolLive(reply, request); });
}

bool ZThriftClient::StartItemLive(
    pilot_types_v2::LiveResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::StartItemLiveRequest& start_item_live_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.StartItemLive(reply, request, start_item_live_request);
  });
}

bool ZThriftClient::StopItemLive(
    pilot_types_v2::Result& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::StopItemLiveRequest& stop_item_live_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.StopItemLive(reply, request, stop_item_live_request);
  });
}

bool ZThriftClient::SetItemLiveConfig(
    pilot_types_v2::Result& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::SetItemLiveConfigRequest& set_item_live_config_request) {
  // With kReplyStatus the caller should set the reply's status beforehand: if a service exception
  // leaves the reply unfilled, a 1 already in it gives true and a 0 gives false.
  return Invoke(true, AfterException::kReplyStatus, reply, [&](ServiceClient& client) {
    client.SetItemLiveConfig(reply, request, set_item_live_config_request);
  });
}

bool ZThriftClient::GetItemLiveConfig(
    pilot_types_v2::ItemLiveConfigResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::GetItemLiveConfigRequest& get_item_live_config_request) {
  return Invoke(true, AfterException::kReplyStatus, reply, [&](ServiceClient& client) {
    client.GetItemLiveConfig(reply, request, get_item_live_config_request);
  });
}

bool ZThriftClient::AdjustDeviceAimTargetPosition(
    pilot_types_v2::Result& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::AdjustDeviceAimTargetPositionRequest& device_aim_target_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.AdjustDeviceAimTargetPosition(reply, request, device_aim_target_request);
  });
}

bool ZThriftClient::GetCommand(pilot_types_v2::CommandResult& reply,
                               const pilot_types_v2::Request& request) {
  // Neither GetCommand nor SendCommand touches, so command traffic alone does not count as use.
  return Invoke(false, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.GetCommand(reply, request); });
}

bool ZThriftClient::SendCommand(pilot_types_v2::Result& reply,
                                const pilot_types_v2::Request& request,
                                const pilot_types_v2::Command& command) {
  return Invoke(false, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.SendCommand(reply, request, command); });
}

bool ZThriftClient::StartViewFinderLive(
    pilot_types_v2::ViewFinderLiveResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::StartViewFinderLiveRequest& start_view_finder_live_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.StartViewFinderLive(reply, request, start_view_finder_live_request);
  });
}

bool ZThriftClient::StopViewFinderLive(pilot_types_v2::Result& reply,
                                       const pilot_types_v2::Request& request) {
  return Invoke(true, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.StopViewFinderLive(reply, request); });
}

bool ZThriftClient::GetViewFinderImage(
    pilot_types_v2::ViewFinderImageResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::GetViewFinderImageRequest& get_view_finder_image_request) {
  // Touches on each fetch, so a host that keeps asking for images keeps marking the connection as
  // used.
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.GetViewFinderImage(reply, request, get_view_finder_image_request);
  });
}

bool ZThriftClient::SetLayoutConfig(
    pilot_types_v2::Result& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::SetLayoutConfigRequest& set_layout_config_request) {
  return Invoke(false, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.SetLayoutConfig(reply, request, set_layout_config_request);
  });
}

bool ZThriftClient::GetLayoutConfig(pilot_types_v2::LayoutConfigResult& reply,
                                    const pilot_types_v2::Request& request) {
  return Invoke(false, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.GetLayoutConfig(reply, request); });
}

bool ZThriftClient::SetEnableEcoMode(
    pilot_types_v2::Result& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::SetEnableEcoModeRequest& set_enable_eco_mode_request) {
  if (!Invoke(false, AfterException::kFail, reply, [&](ServiceClient& client) {
        client.SetEnableEcoMode(reply, request, set_enable_eco_mode_request);
      })) {
    return false;
  }
  // Only a switch the service accepted gets this far. After a failed one eco_enabled_ still shows
  // the old mode. The touch happens in both directions, on entering and on leaving eco mode.
  Touch();
  eco_enabled_ = set_enable_eco_mode_request.enable_eco_mode;
  return true;
}

bool ZThriftClient::GetEnableEcoMode(pilot_types_v2::EnableEcoModeResult& reply,
                                     const pilot_types_v2::Request& request) {
  // Only asks the service: the answer goes to the caller, and eco_enabled_ is not brought into
  // line with it.
  return Invoke(false, AfterException::kFail, reply,
                [&](ServiceClient& client) { client.GetEnableEcoMode(reply, request); });
}

bool ZThriftClient::ReadViewFindQRCode(
    pilot_types_v2::ViewFindQRCodeResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::ReadViewFindQRCodeRequest& read_view_find_qrcode_request) {
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.ReadViewFindQRCode(reply, request, read_view_find_qrcode_request);
  });
}

bool ZThriftClient::ReadViewFindNumCards(
    pilot_types_v2::ViewFindNumCardResult& reply,
    const pilot_types_v2::Request& request,
    const pilot_types_v2::ReadViewFindNumCardsRequest& read_view_find_num_cards_request) {
  // Status 3 has no special role here: it returns false like any status but 1, and the reply is
  // left for the caller to read.
  return Invoke(true, AfterException::kFail, reply, [&](ServiceClient& client) {
    client.ReadViewFindNumCards(reply, request, read_view_find_num_cards_request);
  });
}

}  // namespace pilot
