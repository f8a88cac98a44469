// The generated service client against crafted replies on memory buffers: the bytes of every
// call, the declared exception of every method, missing results, service exception
// messages, replies with a wrong name or message type, and the recursion limit in a reply.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>

#include "PilotServiceV2.h"
#include "wire_test_util.h"

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using pilot_v2::PilotServiceV2Client;
namespace pt = pilot_types_v2;
using namespace wire_test;
using apache::thrift::protocol::T_I32;
using apache::thrift::protocol::T_STRING;
using apache::thrift::protocol::T_STRUCT;

// These are the numeric message types of the Thrift binary protocol. A strict header carries the
// number in the last byte of its first four, so a reply begins 80 01 00 02.
constexpr int32_t kCall = 1;
constexpr int32_t kReply = 2;
constexpr int32_t kException = 3;
constexpr int32_t kOneway = 4;

// Each shift brings one byte into the low eight bits and the cast drops the rest, highest byte
// first. A name length of 17 becomes 00 00 00 11. The braces build a string of exactly four chars,
// so zero bytes are kept.
std::string BigEndian32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A strict call header with sequence id 0, written out by hand.
std::string CallHeader(const std::string& name) {
  // The length 4 has to be given because the literal holds a zero byte; without it the string
  // would end after 80 01. For "Ping" the result is 80 01 00 01, 00 00 00 04, the four letters and
  // four zero bytes.
  return std::string("\x80\x01\x00\x01", 4) + BigEndian32(static_cast<uint32_t>(name.size())) +
         name + std::string(4, '\0');
}

// The body is appended as it stands, so it must already end with the stop byte of the outermost
// structure. The defaults describe a normal answer to a call with sequence id 0; tests override
// them to craft other headers.
std::string Reply(const std::string& name,
                  const std::string& body,
                  int32_t type = kReply,
                  int32_t seqid = 0) {
  return WireWriter().MessageBegin(name, type, seqid).Raw(body).Bytes();
}

// Field 0 of the result holder carries the return value. The bytes passed in must be a complete
// structure with its own stop, while the holder's stop is left to the caller, so that further
// fields can be joined on before kStop.
std::string SuccessField(const std::string& result_bytes) {
  return WireWriter().Field(T_STRUCT, 0).Raw(result_bytes).Bytes();
}

// Field 1 of the result holder carries the declared exception. Taking the error as a number lets a
// test name the wire value, such as 2 for permission denied or 5 for expired authentication. Like
// SuccessField, it leaves the holder open.
std::string ExceptionField(int32_t error) {
  pt::Exception exception;
  exception.error = static_cast<pt::ExceptionError::type>(error);
  return WireWriter().Field(T_STRUCT, 1).Raw(Encode(exception)).Bytes();
}

// The count-and-char constructor is needed here: a string made from the literal "\0" would be
// empty. This single zero byte closes a structure.
const std::string kStop(1, '\0');

// The values are constant because the request is built separately for the call and for the
// expected bytes, and the two must encode alike.
pt::Request FixedRequest() {
  pt::Request request;
  request.timestamp = 17000000000000000;
  request.id = "0123456789abcdef0123456789abcdef";
  return request;
}

// Supplies the value for one argument of a table method. Method evaluates it once per call and
// once for the expected bytes, so it must return equal values each time. Types without a
// specialization get their default value.
template <typename T>
T Argument() {
  return T();
}
// This specialization has to stand before the first use that would instantiate Argument for
// Request, which happens through the Method rows further down.
template <>
pt::Request Argument<pt::Request>() {
  return FixedRequest();
}

// A client whose replies come from one memory buffer and whose calls go to another.
class ClientOnBuffers {
 public:
  // The initializer of client_ uses both buffers, so in_ and out_ must be declared before it:
  // members are initialized in declaration order, whatever the order written here. The reply is in
  // place before the call because client and peer share one thread.
  explicit ClientOnBuffers(const std::string& replies)
      : in_(BufferWith(replies)),
        out_(std::make_shared<TMemoryBuffer>()),
        client_(std::make_shared<TBinaryProtocol>(in_), std::make_shared<TBinaryProtocol>(out_)) {}

  PilotServiceV2Client& client() { return client_; }
  // Reading the bytes this way does not consume them, so a second call on the same client would be
  // appended to the first.
  std::string Sent() { return out_->getBufferAsString(); }
  // Zero after a call means that the client consumed the reply to its last byte, including the
  // stop of the result holder.
  uint32_t Unread() { return in_->available_read(); }

 private:
  // The buffers are shared with the protocols inside client_, and these pointers keep them
  // reachable for inspection after a call, including one that threw.
  std::shared_ptr<TMemoryBuffer> in_;
  std::shared_ptr<TMemoryBuffer> out_;
  PilotServiceV2Client client_;
};

// One method of the service as the protocol tables describe it.
struct MethodCase {
  std::string name;
  // Runs the method with its fixed arguments and drops the result. Exceptions pass through to the
  // test.
  std::function<void(PilotServiceV2Client&)> call;
  std::string arguments;  // the call body after the header
  std::string result;     // a default result, encoded
};

// The client returns its value through the first parameter. With no Args the type is a method
// taking just the result reference, which is the shape of Ping.
template <typename Result, typename... Args>
using ClientMethod = void (PilotServiceV2Client::*)(Result&, const Args&...);

// The result and argument types are given explicitly, so the generated signature must match
// the table exactly.
template <typename Result, typename... Args>
MethodCase Method(const char* name, std::common_type_t<ClientMethod<Result, Args...>> method) {
  // The common_type_t wrapper keeps the method parameter out of template deduction, so Args is
  // exactly the list written in the table. A client method with one argument more or less then
  // fails to compile instead of extending the pack.
  MethodCase c;
  c.name = name;
  // The member pointer is captured by value because the closure is stored in the table and runs
  // long after this function has returned.
  c.call = [method](PilotServiceV2Client& client) {
    Result result;
    // The tuple holds the arguments so that std::apply can spread them after the result. For a
    // method without arguments it is empty and the call receives the result alone.
    const std::tuple<Args...> args{Argument<Args>()...};
    std::apply([&](const Args&... a) { (client.*method)(result, a...); }, args);
  };
  // The expected body is one structure whose fields are the arguments, numbered from 1 in order.
  // The comma fold runs left to right, so id++ gives the first argument 1 and the second 2. An
  // empty pack writes no field, leaving the single stop byte.
  WireWriter body;
  int16_t id = 1;
  (body.Field(T_STRUCT, id++).Raw(Encode(Argument<Args>())), ...);
  c.arguments = body.Stop().Bytes();
  c.result = Encode(Result());
  return c;
}

using C = PilotServiceV2Client;

// The table is built on the first call and shared by the tests that loop over it. The order of
// types in a row matters, since it sets the field ids of the expected body. A row added or removed
// also changes the count asserted in the first test.
const std::vector<MethodCase>& Methods() {
  static const std::vector<MethodCase> methods = {
      Method<pt::DeviceMetadataResult>("GetDeviceMetadata", &C::GetDeviceMetadata),
      Method<pt::Result>("Ping", &C::Ping),
      Method<pt::LoginResult, pt::LoginRequest>("Login", &C::Login),
      Method<pt::Result, pt::Request>("Logout", &C::Logout),
      Method<pt::DeviceDataResult, pt::Request, pt::GetDeviceDataRequest>("GetDeviceData",
                                                                          &C::GetDeviceData),
      Method<pt::Result, pt::Request, pt::SetDeviceModeRequest>("SetDeviceMode", &C::SetDeviceMode),
      Method<pt::DeviceModeResult, pt::Request>("GetDeviceMode", &C::GetDeviceMode),
      Method<pt::LayoutResult, pt::Request, pt::GetDeskLayoutRequest>("GetDeskLayout",
                                                                      &C::GetDeskLayout),
      Method<pt::LayoutResult, pt::Request, pt::GetFolderLayoutRequest>("GetFolderLayout",
                                                                        &C::GetFolderLayout),
      Method<pt::ItemTrackingDataResult, pt::Request, pt::GetItemTrackingDataRequest>(
          "GetItemTrackingData", &C::GetItemTrackingData),
      Method<pt::Result, pt::Request, pt::MarkDocumentParameters>("SetMarkDocumentParameters",
                                                                  &C::SetMarkDocumentParameters),
      Method<pt::Result, pt::Request>("ClearMarkDocumentParameters",
                                      &C::ClearMarkDocumentParameters),
      Method<pt::Result, pt::Request, pt::CaptureDocumentsRequest>("CaptureDocuments",
                                                                   &C::CaptureDocuments),
      Method<pt::Result, pt::Request, pt::StopCaptureRequest>("StopCapture", &C::StopCapture),
      Method<pt::Result, pt::Request>("StopCaptureAll", &C::StopCaptureAll),
      Method<pt::Result, pt::Request, pt::EnableCaptureDocumentByGestureRequest>(
          "EnableCaptureDocumentByGesture", &C::EnableCaptureDocumentByGesture),
      Method<pt::Result, pt::Request>("DisableCaptureDocumentByGesture",
                                      &C::DisableCaptureDocumentByGesture),
      Method<pt::CaptureStatusResult, pt::Request>("GetCaptureStatus", &C::GetCaptureStatus),
      Method<pt::DocumentResult, pt::Request>("GetCapturedDocument", &C::GetCapturedDocument),
      Method<pt::LiveResult, pt::Request, pt::StartPatrolLiveRequest>("StartPatrolLive",
                                                                      &C::StartPatrolLive),
      Method<pt::Result, pt::Request>("StopPatrolLive", &C::StopPatrolLive),
      Method<pt::LiveResult, pt::Request, pt::StartItemLiveRequest>("StartItemLive",
                                                                    &C::StartItemLive),
      Method<pt::Result, pt::Request, pt::StopItemLiveRequest>("StopItemLive", &C::StopItemLive),
      Method<pt::Result, pt::Request, pt::SetItemLiveConfigRequest>("SetItemLiveConfig",
                                                                    &C::SetItemLiveConfig),
      Method<pt::ItemLiveConfigResult, pt::Request, pt::GetItemLiveConfigRequest>(
          "GetItemLiveConfig", &C::GetItemLiveConfig),
      Method<pt::Result, pt::Request, pt::AdjustDeviceAimTargetPositionRequest>(
          "AdjustDeviceAimTargetPosition", &C::AdjustDeviceAimTargetPosition),
      Method<pt::CommandResult, pt::Request>("GetCommand", &C::GetCommand),
      Method<pt::Result, pt::Request, pt::Command>("SendCommand", &C::SendCommand),
      Method<pt::ViewFinderLiveResult, pt::Request, pt::StartViewFinderLiveRequest>(
          "StartViewFinderLive", &C::StartViewFinderLive),
      Method<pt::Result, pt::Request>("StopViewFinderLive", &C::StopViewFinderLive),
      Method<pt::ViewFinderImageResult, pt::Request, pt::GetViewFinderImageRequest>(
          "GetViewFinderImage", &C::GetViewFinderImage),
      Method<pt::Result, pt::Request, pt::SetLayoutConfigRequest>("SetLayoutConfig",
                                                                  &C::SetLayoutConfig),
      Method<pt::LayoutConfigResult, pt::Request>("GetLayoutConfig", &C::GetLayoutConfig),
      Method<pt::Result, pt::Request, pt::SetEnableEcoModeRequest>("SetEnableEcoMode",
                                                                   &C::SetEnableEcoMode),
      Method<pt::EnableEcoModeResult, pt::Request>("GetEnableEcoMode", &C::GetEnableEcoMode),
      Method<pt::ViewFindQRCodeResult, pt::Request, pt::ReadViewFindQRCodeRequest>(
          "ReadViewFindQRCode", &C::ReadViewFindQRCode),
      Method<pt::ViewFindNumCardResult, pt::Request, pt::ReadViewFindNumCardsRequest>(
          "ReadViewFindNumCards", &C::ReadViewFindNumCards),
  };
  return methods;
}

TEST(ServiceClient, EveryMethodSendsItsNameSeqidZeroAndItsArguments) {
  // The loops would pass silently with fewer methods if a row went missing, so the number of rows
  // is pinned here.
  ASSERT_EQ(Methods().size(), 37u);
  for (const MethodCase& method : Methods()) {
    SCOPED_TRACE(method.name);
    // Each method gets a new client, so both buffers hold exactly one exchange and a failure
    // cannot shift the bytes of the next method.
    ClientOnBuffers peer(Reply(method.name, SuccessField(method.result) + kStop));
    EXPECT_NO_THROW(method.call(peer.client()));
    // The header side is spelled out by hand and does not rely on the library's message writer.
    // Comparing in hex makes a mismatch readable, as the raw strings hold zero bytes.
    EXPECT_EQ(Hex(peer.Sent()), Hex(CallHeader(method.name) + method.arguments));
    EXPECT_EQ(peer.Unread(), 0u);
  }
}

TEST(ServiceClient, EveryMethodThrowsTheDeclaredServiceException) {
  for (const MethodCase& method : Methods()) {
    SCOPED_TRACE(method.name);
    // The holder has field 1 and no field 0, so the client has nothing to return and must throw
    // what it decoded.
    ClientOnBuffers peer(Reply(method.name, ExceptionField(2) + kStop));
    try {
      method.call(peer.client());
      // ADD_FAILURE records the failure and lets the loop go on to the next method, where FAIL
      // would leave the test.
      ADD_FAILURE() << "no exception";
    } catch (const pt::Exception& e) {
      EXPECT_EQ(e.error, pt::ExceptionError::EXCEPTION_ERROR_PERMISSION_DENIED);
      EXPECT_STREQ(e.what(),
                   "TException - service has thrown: "
                   "Exception(error=EXCEPTION_ERROR_PERMISSION_DENIED)");
    }
  }
}

TEST(ServiceClient, EveryMethodReportsAMissingResult) {
  for (const MethodCase& method : Methods()) {
    SCOPED_TRACE(method.name);
    // The body is an empty result holder: neither a return value nor an exception arrived.
    ClientOnBuffers peer(Reply(method.name, kStop));
    try {
      method.call(peer.client());
      ADD_FAILURE() << "no exception";
    } catch (const TApplicationException& e) {
      EXPECT_EQ(e.getType(), TApplicationException::MISSING_RESULT);
      // The text is built from the method name, for example "Ping failed: unknown result", so a
      // client method that reports under another name is caught.
      EXPECT_EQ(std::string(e.what()), method.name + " failed: unknown result");
    }
  }
}

TEST(ServiceClient, PingAndMetadataHaveAnEmptyBodyAndLoginCarriesOnlyItsRequest) {
  {
    ClientOnBuffers peer(Reply("Ping", SuccessField(Encode(pt::Result())) + kStop));
    pt::Result result;
    peer.client().Ping(result);
    // All 17 bytes are literal here, which also checks the helper CallHeader: 16 bytes of header
    // for a four-letter name, then the stop of the empty argument structure.
    EXPECT_EQ(Hex(peer.Sent()), "80 01 00 01 00 00 00 04 50 69 6E 67 00 00 00 00 00");
  }
  {
    ClientOnBuffers peer(
        Reply("GetDeviceMetadata", SuccessField(Encode(pt::DeviceMetadataResult())) + kStop));
    pt::DeviceMetadataResult result;
    peer.client().GetDeviceMetadata(result);
    EXPECT_EQ(peer.Sent(), CallHeader("GetDeviceMetadata") + kStop);
  }
  {
    // Several members are filled in so that the final comparison depends on what was decoded, not
    // on two default objects being equal.
    pt::LoginResult reply;
    reply.result.error = 1;
    reply.token = "t";
    reply.gesture_enabled = true;
    reply.device_mode = pt::DeviceMode::DEVICE_MODE_FOLDER;
    ClientOnBuffers peer(Reply("Login", SuccessField(Encode(reply)) + kStop));
    pt::LoginRequest login;
    login.user_name = "pendrakel";
    login.password = "61730482";
    login.num_of_client = 0;
    pt::LoginResult result;
    peer.client().Login(result, login);
    // 0C is the structure type and 00 01 the field id. The explicit length 3 keeps the zero byte
    // in the middle from ending the string.
    const std::string body = std::string("\x0C\x00\x01", 3) + Encode(login) + kStop;
    EXPECT_EQ(Hex(peer.Sent()), Hex(CallHeader("Login") + body));
    EXPECT_EQ(result, reply);
  }
}

TEST(ServiceClient, ApplicationExceptionReplyLeavesTheResultUntouched) {
  // This is the standard layout of an application exception: field 1 is the message, field 2 the
  // numeric type. It takes the place of the result holder in the body.
  const std::string body = WireWriter()
                               .Field(T_STRING, 1)
                               .String("handler blew up")
                               .Field(T_I32, 2)
                               .I32(TApplicationException::INTERNAL_ERROR)
                               .Stop()
                               .Bytes();
  ClientOnBuffers peer(Reply("GetCommand", body, kException));
  pt::CommandResult result;
  // Marker values that decoding a result would overwrite. They still stand at the end because the
  // client throws on the message type before it touches the result.
  result.result.error = 77;
  result.command.data = "kept";
  try {
    peer.client().GetCommand(result, FixedRequest());
    FAIL() << "no exception";
  } catch (const TApplicationException& e) {
    EXPECT_EQ(e.getType(), TApplicationException::INTERNAL_ERROR);
    EXPECT_STREQ(e.what(), "handler blew up");
  }
  EXPECT_EQ(result.result.error, 77);
  EXPECT_EQ(result.command.data, "kept");
  EXPECT_EQ(peer.Unread(), 0u);
}

TEST(ServiceClient, ReplyFieldsDecideBetweenResultExceptionAndMissingResult) {
  pt::Result ok;
  ok.error = 1;
  ok.message = "ok";
  // The id belongs to the return value but the type is not a structure, so the client skips the
  // four value bytes and treats the result as absent.
  const std::string wrong_type_field0 = WireWriter().Field(T_I32, 0).I32(1).Bytes();
  const std::string unknown_fields =
      WireWriter().Field(T_STRUCT, 5).Struct(ok).Field(T_STRING, 2).String("x").Bytes();

  struct Case {
    const char* what;
    std::string body;
    int outcome;  // 0 result, 1 service exception, 2 missing result
  };
  // The return value wins over the exception in either order, since the client decides after
  // reading the whole holder. Error 4 is therefore never thrown in the first two cases, while the
  // fifth has no usable result and throws error 5, the one checked in the handler below.
  const std::vector<Case> cases = {
      {"result and exception", SuccessField(Encode(ok)) + ExceptionField(4) + kStop, 0},
      {"exception and result", ExceptionField(4) + SuccessField(Encode(ok)) + kStop, 0},
      {"other ids around the result", unknown_fields + SuccessField(Encode(ok)) + kStop, 0},
      {"field 0 of another type", wrong_type_field0 + kStop, 2},
      {"field 0 of another type and exception", wrong_type_field0 + ExceptionField(5) + kStop, 1},
      {"other ids only", unknown_fields + kStop, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClientOnBuffers peer(Reply("Ping", c.body));
    pt::Result result;
    // No case expects -1. The value 0 is set after Ping returns, so a throw cannot be mistaken for
    // a result.
    int outcome = -1;
    try {
      peer.client().Ping(result);
      outcome = 0;
      EXPECT_EQ(result, ok);
    } catch (const pt::Exception& e) {
      outcome = 1;
      EXPECT_EQ(e.error, pt::ExceptionError::EXCEPTION_ERROR_AUTH_EXPIRED);
    } catch (const TApplicationException& e) {
      outcome = 2;
      EXPECT_STREQ(e.what(), "Ping failed: unknown result");
    }
    EXPECT_EQ(outcome, c.outcome);
    // This holds for the throwing cases too: the holder is read through its stop before the client
    // chooses what to report.
    EXPECT_EQ(peer.Unread(), 0u);
  }
}

// A reply with a wrong name or message type has one structure skipped per failed check;
// the result holder is then read from the bytes that follow.
TEST(ServiceClient, WrongNameOrMessageTypeSkipsAStructure) {
  // The two error values tell the structures apart: 9 in the result would mean that the one to be
  // skipped was read, 1 that reading went on to the bytes behind it.
  pt::Result skipped;
  skipped.error = 9;
  pt::Result kept;
  kept.error = 1;
  const std::string skipped_body = SuccessField(Encode(skipped)) + kStop;
  const std::string kept_body = SuccessField(Encode(kept)) + kStop;

  struct Case {
    const char* what;
    std::string reply;
  };
  // With "both wrong" the type check and the name check each skip a structure, so two stand before
  // the one that is kept. The last case has nothing to skip: sequence id 12345 differs from the 0
  // that was sent and is accepted.
  const std::vector<Case> cases = {
      {"name differs in case", Reply("ping", skipped_body) + kept_body},
      {"another name", Reply("Pong", skipped_body) + kept_body},
      {"message type call", Reply("Ping", skipped_body, kCall) + kept_body},
      {"message type oneway", Reply("Ping", skipped_body, kOneway) + kept_body},
      {"both wrong", Reply("PING", skipped_body, kCall) + skipped_body + kept_body},
      {"any seqid", Reply("Ping", kept_body, kReply, 12345)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClientOnBuffers peer(c.reply);
    pt::Result result;
    EXPECT_NO_THROW(peer.client().Ping(result));
    EXPECT_EQ(result.error, 1);
    EXPECT_EQ(peer.Unread(), 0u);
  }
}

// Builds the chain from the innermost Item outwards. The loop starts at 1 because the first Item
// already counts, so items = 1 gives a single Item without children. The moved-from item is
// assigned again before it is next used.
pt::LayoutResult LayoutNested(int items) {
  pt::Item item;
  for (int i = 1; i < items; ++i) {
    pt::Item parent;
    parent.items_on_item.push_back(std::move(item));
    item = std::move(parent);
  }
  pt::LayoutResult layout;
  layout.items.push_back(std::move(item));
  return layout;
}

// Reply levels: result holder 1, LayoutResult 2, top-level Item 3, each nested Item one
// more, and the deepest Item's geometry one below it.
TEST(ServiceClient, ReplyDeeperThanTheRecursionLimitFails) {
  // The limit of 200 applies to encoding alone. With the default, a chain that is too deep would
  // already fail while the reply is being built and never reach the client.
  const auto reply = [](int items) {
    return Reply("GetDeskLayout", SuccessField(Encode(LayoutNested(items), 200)) + kStop);
  };
  {
    // With 61 Items the deepest one is at level 63 and its geometry at 64, exactly the default
    // limit.
    ClientOnBuffers peer(reply(61));
    pt::LayoutResult result;
    EXPECT_NO_THROW(peer.client().GetDeskLayout(result, FixedRequest(), {}));
    EXPECT_EQ(result, LayoutNested(61));
  }
  {
    // One Item more puts the deepest geometry at level 65, so the read fails.
    ClientOnBuffers peer(reply(62));
    pt::LayoutResult result;
    try {
      peer.client().GetDeskLayout(result, FixedRequest(), {});
      FAIL() << "no exception";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(e.getType(), TProtocolException::DEPTH_LIMIT);
    }
  }
}

TEST(ServiceClient, TruncatedReplyFailsWithATransportError) {
  const std::string full = Reply("GetCommand", SuccessField(Encode(pt::CommandResult())) + kStop);
  // The cut removes the holder's stop and the end of the result but leaves the message header
  // whole. The client therefore accepts the message and runs out of bytes inside the result, which
  // the transport reports, not the protocol.
  ClientOnBuffers peer(full.substr(0, full.size() - 4));
  pt::CommandResult result;
  EXPECT_THROW(peer.client().GetCommand(result, FixedRequest()),
               apache::thrift::transport::TTransportException);
}

}  // namespace
