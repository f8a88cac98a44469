// Decoding of what the device service answers, from arbitrary bytes, on the protocol stack
// the client uses (vell::protocol::MakeBoundedProtocol with its limits, over a memory buffer
// carrying the client's configuration). Byte 0 picks what is decoded: below 128 one of the
// result structures (every *Result, Result itself and Exception), from 128 a whole reply
// through the generated client's recv_ step of one method. The rest of the input is the
// encoded data. A Thrift exception is the expected outcome of bad bytes; a decoded value is
// then converted as the client converts it.
#include <thrift/TConfiguration.h>
#include <thrift/Thrift.h>
#include <thrift/transport/TBufferTransports.h>

#include <PilotServiceV2.h>
#include <pilot_types_v2_types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bounded_protocol.h"
#include "pilot_types.h"
#include "util/thrift_utils.h"

namespace {

namespace wire = pilot_types_v2;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TMemoryBuffer;
using Client = pilot_v2::PilotServiceV2Client;

// The protocol reads straight from the fuzzer's input, so `data` must outlive it. Both callers use
// the protocol up within their own call.
std::shared_ptr<TProtocol> ProtocolOver(const uint8_t* data, size_t size) {
  // OBSERVE makes the buffer a read-only view that neither copies nor frees the bytes. That is why
  // the const_cast, needed only for the constructor's pointer type, leads to no write into the
  // input.
  auto buffer =
      std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size),
                                      TMemoryBuffer::OBSERVE, vell::protocol::MakeConfiguration());
  return vell::protocol::MakeBoundedProtocol(buffer);
}

// The client's conversions of each decoded result; most results carry only the status.
template <typename T>
void Convert(const T& value) {
  // A result type without its own specialization below ends up here and has only its status
  // converted. A new result with more to convert still compiles, so its specialization has to be
  // added by hand, above the tables that instantiate the decoders.
  pilot::ToError(value.result.error);
}

// Result is itself the status, so its error sits one level higher than in the types that wrap it.
template <>
void Convert(const wire::Result& value) {
  pilot::ToError(value.error);
}

// Exception is also decoded as a plain structure through kStructs, so DecodeStruct needs an
// overload to call; there is nothing to convert.
template <>
void Convert(const wire::Exception&) {}

template <>
void Convert(const wire::LayoutResult& value) {
  pilot::ToError(value.result.error);
  // The kind comes from the caller and not from the decoded value, so the same layout goes through
  // the conversion once for each kind.
  pilot::ToLayout(value, pilot::kLayoutKindDesk);
  pilot::ToLayout(value, pilot::kLayoutKindFolder);
}

template <>
void Convert(const wire::DeviceModeResult& value) {
  pilot::ToError(value.result.error);
  pilot::ToDeviceMode(value.device_mode);
}

template <>
void Convert(const wire::LoginResult& value) {
  pilot::ToError(value.result.error);
  pilot::ToDeviceMode(value.device_mode);
}

template <>
void Convert(const wire::CaptureStatusResult& value) {
  pilot::ToError(value.result.error);
  for (const wire::CaptureStatusData& data : value.item_capture_status)
    pilot::ToCaptureStatus(data.status);
}

template <>
void Convert(const wire::DocumentResult& value) {
  pilot::ToError(value.result.error);
  // QR codes arrive in two places, on each page and beside the pages of a document, and both lists
  // go through the same conversion.
  for (const wire::Document& document : value.documents) {
    for (const wire::DocumentData& page : document.document_datas) {
      for (const wire::QRCode& code : page.qrcodes)
        pilot::ToQRCode(code);
    }
    for (const wire::QRCode& code : document.outside_document_qrcodes)
      pilot::ToQRCode(code);
  }
}

template <>
void Convert(const wire::ViewFindQRCodeResult& value) {
  pilot::ToError(value.result.error);
  for (const wire::ItemQRCode& code : value.item_qrcodes) {
    pilot::ToLayoutItem(code.item);
    pilot::ToQRCode(code.qrcode);
    pilot::ToRect(code.bounding_rect_in_item);
  }
}

template <>
void Convert(const wire::ViewFindNumCardResult& value) {
  pilot::ToError(value.result.error);
  for (const wire::NumCard& card : value.num_cards)
    pilot::ToNumCard(card);
}

template <typename T>
void DecodeStruct(const uint8_t* data, size_t size) {
  const std::shared_ptr<TProtocol> protocol = ProtocolOver(data, size);
  T value;
  try {
    value.read(protocol.get());
  } catch (const apache::thrift::TException&) {
    // The read may have stopped halfway, so the partly filled value is dropped unconverted. Only
    // Thrift's exceptions are expected; one of another type leaves the function and ends the run.
    return;
  }
  Convert(value);
}

// T is deduced from the recv_ method's parameter, which also selects the matching Convert. Nothing
// is sent first: the step just reads a reply from the buffer. The generated wire::Exception
// derives from TException, so its handler has to stand before the general one.
template <typename T>
void DecodeReply(void (Client::*recv)(T&), const uint8_t* data, size_t size) {
  Client client(ProtocolOver(data, size));
  T value;
  try {
    (client.*recv)(value);
  } catch (const wire::Exception&) {
    return;  // the service's own exception, decoded
  } catch (const apache::thrift::TException&) {
    return;
  }
  Convert(value);
}

using Decoder = void (*)(const uint8_t*, size_t);

// The position in the table decides which byte picks an entry: with 19 entries, byte 20 gives 20 %
// 19 = 1, Exception. Inserting or reordering entries changes what saved inputs decode.
constexpr Decoder kStructs[] = {
    &DecodeStruct<wire::Result>,
    &DecodeStruct<wire::Exception>,
    &DecodeStruct<wire::LayoutResult>,
    &DecodeStruct<wire::LayoutConfigResult>,
    &DecodeStruct<wire::DeviceModeResult>,
    &DecodeStruct<wire::LiveResult>,
    &DecodeStruct<wire::ItemLiveConfigResult>,
    &DecodeStruct<wire::LoginResult>,
    &DecodeStruct<wire::CaptureStatusResult>,
    &DecodeStruct<wire::DocumentResult>,
    &DecodeStruct<wire::ViewFindQRCodeResult>,
    &DecodeStruct<wire::ViewFindNumCardResult>,
    &DecodeStruct<wire::CommandResult>,
    &DecodeStruct<wire::DeviceMetadataResult>,
    &DecodeStruct<wire::DeviceDataResult>,
    &DecodeStruct<wire::ItemTrackingDataResult>,
    &DecodeStruct<wire::ViewFinderLiveResult>,
    &DecodeStruct<wire::ViewFinderImageResult>,
    &DecodeStruct<wire::EnableEcoModeResult>,
};

// A Decoder has no room for a member pointer, so each method gets its own lambda. It captures
// nothing and therefore converts to a plain function pointer.
#define VELL_REPLY(method) \
  [](const uint8_t* data, size_t size) { DecodeReply(&Client::recv_##method, data, size); }

// With 37 entries, byte 200 gives (200 - 128) % 37 = 35, ReadViewFindQRCode.
const Decoder kReplies[] = {
    VELL_REPLY(GetDeviceMetadata),
    VELL_REPLY(Ping),
    VELL_REPLY(Login),
    VELL_REPLY(Logout),
    VELL_REPLY(GetDeviceData),
    VELL_REPLY(SetDeviceMode),
    VELL_REPLY(GetDeviceMode),
    VELL_REPLY(GetDeskLayout),
    VELL_REPLY(GetFolderLayout),
    VELL_REPLY(GetItemTrackingData),
    VELL_REPLY(SetMarkDocumentParameters),
    VELL_REPLY(ClearMarkDocumentParameters),
    VELL_REPLY(CaptureDocuments),
    VELL_REPLY(StopCapture),
    VELL_REPLY(StopCaptureAll),
    VELL_REPLY(EnableCaptureDocumentByGesture),
    VELL_REPLY(DisableCaptureDocumentByGesture),
    VELL_REPLY(GetCaptureStatus),
    VELL_REPLY(GetCapturedDocument),
    VELL_REPLY(StartPatrolLive),
    VELL_REPLY(StopPatrolLive),
    VELL_REPLY(StartItemLive),
    VELL_REPLY(StopItemLive),
    VELL_REPLY(SetItemLiveConfig),
    VELL_REPLY(GetItemLiveConfig),
    VELL_REPLY(AdjustDeviceAimTargetPosition),
    VELL_REPLY(GetCommand),
    VELL_REPLY(SendCommand),
    VELL_REPLY(StartViewFinderLive),
    VELL_REPLY(StopViewFinderLive),
    VELL_REPLY(GetViewFinderImage),
    VELL_REPLY(SetLayoutConfig),
    VELL_REPLY(GetLayoutConfig),
    VELL_REPLY(SetEnableEcoMode),
    VELL_REPLY(GetEnableEcoMode),
    VELL_REPLY(ReadViewFindQRCode),
    VELL_REPLY(ReadViewFindNumCards),
};

#undef VELL_REPLY

// Each table is reached by 128 values of the first byte, so entries past the 128th would never be
// picked.
constexpr size_t kStructCount = sizeof(kStructs) / sizeof(kStructs[0]);
constexpr size_t kReplyCount = sizeof(kReplies) / sizeof(kReplies[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is nothing to pick by, and size - 1 would wrap around. A one-byte
  // input does go on, with an empty buffer to decode.
  if (size == 0)
    return 0;
  const uint8_t pick = data[0];
  if (pick < 128)
    kStructs[pick % kStructCount](data + 1, size - 1);
  else
    kReplies[(pick - 128) % kReplyCount](data + 1, size - 1);
  return 0;
}
