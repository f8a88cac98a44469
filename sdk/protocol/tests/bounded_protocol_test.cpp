// The bounded protocol stack: its limits, its buffering and message header rules, and the
// generated client over it on a real loopback socket against a raw peer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include "PilotServiceV2.h"
#include "bounded_protocol.h"
#include "wire_test_util.h"

namespace {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TTransportException;
namespace pt = pilot_types_v2;
namespace vp = vell::protocol;
using namespace wire_test;
using apache::thrift::protocol::T_I32;
using apache::thrift::protocol::T_LIST;
using apache::thrift::protocol::T_STRING;
using apache::thrift::protocol::T_STRUCT;

TEST(BoundedProtocol, CarriesTheLimitsOnSocketAndTransport) {
  auto socket = vp::MakeSocket("127.0.0.1", 7749);
  EXPECT_EQ(socket->getConfiguration()->getMaxMessageSize(), vp::kMaxMessageSize);
  auto protocol = vp::MakeBoundedProtocol(socket);
  auto transport = std::dynamic_pointer_cast<TBufferedTransport>(protocol->getTransport());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->getUnderlyingTransport(), socket);
  EXPECT_EQ(transport->getConfiguration()->getMaxMessageSize(), vp::kMaxMessageSize);
  EXPECT_EQ(socket->getConfiguration()->getMaxMessageSize(), vp::kMaxMessageSize);
  EXPECT_EQ(protocol->getRecursionLimit(), 64u);

  // A transport built with Thrift's defaults gets the same configuration.
  auto plain = std::make_shared<TMemoryBuffer>();
  vp::MakeBoundedProtocol(plain);
  EXPECT_EQ(plain->getConfiguration()->getMaxMessageSize(), vp::kMaxMessageSize);
}

TEST(BoundedProtocol, BuffersWritesIn512ByteBlocks) {
  auto sink = std::make_shared<TMemoryBuffer>();
  auto protocol = vp::MakeBoundedProtocol(sink);
  const std::string block(511, 'x');
  protocol->getTransport()->write(reinterpret_cast<const uint8_t*>(block.data()), 511);
  EXPECT_EQ(sink->available_read(), 0u);
  protocol->getTransport()->write(reinterpret_cast<const uint8_t*>(block.data()), 89);
  EXPECT_EQ(sink->available_read(), 512u);
  protocol->getTransport()->flush();
  EXPECT_EQ(sink->available_read(), 600u);
}

TEST(BoundedProtocol, WritesStrictHeadersAndReadsOldOnes) {
  auto sink = std::make_shared<TMemoryBuffer>();
  auto protocol = vp::MakeBoundedProtocol(sink);
  protocol->writeMessageBegin("Ping", apache::thrift::protocol::T_CALL, 0);
  protocol->getTransport()->flush();
  EXPECT_EQ(Hex(sink->getBufferAsString()), "80 01 00 01 00 00 00 04 50 69 6E 67 00 00 00 00");

  // Unversioned header: name length, name, one type byte, seqid.
  const std::string old_style = std::string("\x00\x00\x00\x04Ping\x02\x00\x00\x00\x07", 13);
  auto source = BufferWith(old_style);
  auto reader = vp::MakeBoundedProtocol(source);
  std::string name;
  apache::thrift::protocol::TMessageType type;
  int32_t seqid = 0;
  reader->readMessageBegin(name, type, seqid);
  EXPECT_EQ(name, "Ping");
  EXPECT_EQ(type, apache::thrift::protocol::T_REPLY);
  EXPECT_EQ(seqid, 7);
}

TProtocolException::TProtocolExceptionType ReadFailure(const std::string& bytes,
                                                       apache::thrift::TBase& value) {
  auto protocol = vp::MakeBoundedProtocol(BufferWith(bytes));
  try {
    value.read(protocol.get());
  } catch (const TProtocolException& e) {
    return e.getType();
  } catch (const TTransportException&) {
    return TProtocolException::UNKNOWN;
  }
  return TProtocolException::UNKNOWN;
}

TEST(BoundedProtocol, AnnouncedSizesBeyondTheLimitsFailBeforeAllocating) {
  // A string announcing one byte more than the limit, with no data behind it.
  pt::Result result;
  const std::string long_string =
      WireWriter().Field(T_I32, 1).I32(1).Field(T_STRING, 2).I32(vp::kStringSizeLimit + 1).Bytes();
  EXPECT_EQ(ReadFailure(long_string, result), TProtocolException::SIZE_LIMIT);

  pt::GetDeskLayoutRequest desk;
  const std::string long_list =
      WireWriter().Field(T_LIST, 4).ListBegin(T_I32, vp::kContainerSizeLimit + 1).Bytes();
  EXPECT_EQ(ReadFailure(long_list, desk), TProtocolException::SIZE_LIMIT);

  const std::string negative = WireWriter().Field(T_LIST, 4).ListBegin(T_I32, 0x80000000u).Bytes();
  EXPECT_EQ(ReadFailure(negative, desk), TProtocolException::NEGATIVE_SIZE);

  // Within the limits, a list that announces more than arrives ends at the end of the data.
  const std::string short_list =
      WireWriter().Field(T_LIST, 4).ListBegin(T_I32, 1000).I32(1).Bytes();
  auto protocol = vp::MakeBoundedProtocol(BufferWith(short_list));
  EXPECT_THROW(desk.read(protocol.get()), TTransportException);
}

TEST(BoundedProtocol, NestedListsShareOneElementLimitPerMessage) {
  // One item whose sub-item list announces the whole limit: each list is within the limit,
  // together they are one element beyond it, and the second fails before allocating.
  pt::LayoutResult layout;
  const std::string nested = WireWriter()
                                 .Field(T_LIST, 2)
                                 .ListBegin(T_STRUCT, 1)
                                 .Field(T_LIST, 5)
                                 .ListBegin(T_STRUCT, vp::kContainerSizeLimit)
                                 .Bytes();
  EXPECT_EQ(ReadFailure(nested, layout), TProtocolException::SIZE_LIMIT);
}

// Every generated structure that is a container element fits the per-element bound.
static_assert(sizeof(pt::Item) <= vp::kStructElementBytes, "Item");
static_assert(sizeof(pt::ItemQRCode) <= vp::kStructElementBytes, "ItemQRCode");
static_assert(sizeof(pt::Document) <= vp::kStructElementBytes, "Document");
static_assert(sizeof(pt::DocumentData) <= vp::kStructElementBytes, "DocumentData");
static_assert(sizeof(pt::CaptureStatusData) <= vp::kStructElementBytes, "CaptureStatusData");
static_assert(sizeof(pt::CaptureDocumentRequest) <= vp::kStructElementBytes, "request");
static_assert(sizeof(pt::MarkDocumentParameter) <= vp::kStructElementBytes, "mark");
static_assert(sizeof(pt::NumCard) <= vp::kStructElementBytes, "NumCard");
static_assert(sizeof(pt::QRCode) <= vp::kStructElementBytes, "QRCode");
static_assert(sizeof(pt::Point) <= vp::kStructElementBytes, "Point");

TEST(BoundedProtocol, ContainersOfOneMessageShareAMemoryBound) {
  // Nine bytes announcing a million items, well within the element limit: without the bound
  // the generated code makes room for all of them (over 300 MB) before the data runs out.
  pt::LayoutResult layout;
  const std::string million_items =
      WireWriter().Field(T_LIST, 2).ListBegin(T_STRUCT, 1000000).Bytes();
  EXPECT_EQ(ReadFailure(million_items, layout), TProtocolException::SIZE_LIMIT);

  const uint32_t most_items =
      static_cast<uint32_t>(vp::kContainerBytesLimit / vp::kStructElementBytes);
  const std::string one_too_many =
      WireWriter().Field(T_LIST, 2).ListBegin(T_STRUCT, most_items + 1).Bytes();
  EXPECT_EQ(ReadFailure(one_too_many, layout), TProtocolException::SIZE_LIMIT);
  // At the bound itself the list is taken, and ends with the data.
  const std::string at_the_bound =
      WireWriter().Field(T_LIST, 2).ListBegin(T_STRUCT, most_items).Bytes();
  auto protocol = vp::MakeBoundedProtocol(BufferWith(at_the_bound));
  EXPECT_THROW(layout.read(protocol.get()), TTransportException);

  // Two lists together beyond it.
  pt::LayoutResult nested;
  const std::string two_lists = WireWriter()
                                    .Field(T_LIST, 2)
                                    .ListBegin(T_STRUCT, 1)
                                    .Field(T_LIST, 5)
                                    .ListBegin(T_STRUCT, most_items)
                                    .Bytes();
  EXPECT_EQ(ReadFailure(two_lists, nested), TProtocolException::SIZE_LIMIT);
}

TEST(BoundedProtocol, AHundredThousandItemLayoutStillDecodes) {
  pt::LayoutResult sent;
  sent.width = 1920;
  for (int i = 0; i < 100000; ++i) {
    pt::Item item;
    item.id = "desk-" + std::to_string(i);
    sent.items.push_back(item);
  }
  auto buffer = std::make_shared<TMemoryBuffer>();
  auto writer = vp::MakeBoundedProtocol(buffer);
  sent.write(writer.get());
  writer->getTransport()->flush();
  pt::LayoutResult received;
  auto reader = vp::MakeBoundedProtocol(buffer);
  ASSERT_NO_THROW(received.read(reader.get()));
  ASSERT_EQ(received.items.size(), sent.items.size());
  EXPECT_EQ(received.items.back().id, "desk-99999");
}

// A raw TCP peer on 127.0.0.1 that answers each call with prepared bytes.
class LoopbackPeer {
 public:
  struct Exchange {
    size_t call_size;   // bytes of the call to read before answering
    std::string reply;  // bytes written back
  };

  explicit LoopbackPeer(std::vector<Exchange> exchanges) : exchanges_(std::move(exchanges)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackPeer() {
    if (thread_.joinable()) {
      thread_.join();
    }
    ::close(listener_);
  }

  int port() const { return port_; }

  // Everything the client sent; call after the client is done.
  std::vector<std::string> Calls() {
    thread_.join();
    return calls_;
  }

 private:
  void Serve() {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      return;
    }
    // Hang guard: a client that sends less than expected ends the peer after 10 s.
    timeval timeout{10, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    for (const Exchange& exchange : exchanges_) {
      std::string call;
      char chunk[4096];
      while (call.size() < exchange.call_size) {
        const ssize_t got =
            ::recv(connection, chunk, std::min(sizeof(chunk), exchange.call_size - call.size()), 0);
        if (got <= 0) {
          break;
        }
        call.append(chunk, static_cast<size_t>(got));
      }
      calls_.push_back(call);
      ::send(connection, exchange.reply.data(), exchange.reply.size(), MSG_NOSIGNAL);
    }
    ::close(connection);
  }

  std::vector<Exchange> exchanges_;
  std::vector<std::string> calls_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string Reply(const std::string& name, const std::string& result_bytes) {
  return WireWriter()
      .MessageBegin(name, apache::thrift::protocol::T_REPLY, 0)
      .Field(T_STRUCT, 0)
      .Raw(result_bytes)
      .Stop()
      .Bytes();
}

// A source that hands out its bytes at most `piece` at a time, as a socket does, and counts
// the reads that reach it.
class TrickleSource : public apache::thrift::transport::TVirtualTransport<TrickleSource> {
 public:
  TrickleSource(std::string bytes, uint32_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  bool isOpen() const override { return true; }
  uint32_t read(uint8_t* buf, uint32_t len) {
    ++reads_;
    const size_t give = std::min<size_t>({len, piece_, bytes_.size() - at_});
    std::memcpy(buf, bytes_.data() + at_, give);
    at_ += give;
    return static_cast<uint32_t>(give);
  }
  void write(const uint8_t* /*buf*/, uint32_t /*len*/) {}
  size_t reads() const { return reads_; }

 private:
  std::string bytes_;
  uint32_t piece_;
  size_t at_ = 0;
  size_t reads_ = 0;
};

// Binaries below, at and above the read buffer's size, arriving in pieces that fall across
// the buffer's edges: every byte in its place, the fields after them intact, and a large
// binary taken from the source in pieces as large as it gives, not buffer by buffer.
TEST(BoundedProtocol, LargeBinariesArriveWholeAcrossTheReadBuffersEdges) {
  const size_t buffer = vp::kReadBufferSize;
  struct Case {
    size_t bytes;
    uint32_t piece;
  };
  const Case cases[] = {
      {buffer - 1, 7001},   {buffer, 7001},  {buffer + 1, 7001}, {buffer - 30, 1},
      {buffer + 30, 65521}, {3000000, 7001}, {3000000, 1 << 20}, {100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes in pieces of " + std::to_string(c.piece));
    pt::DocumentData page;
    page.image_data.resize(c.bytes);
    uint32_t filler = 12345;
    for (char& byte : page.image_data) {
      filler = filler * 1664525u + 1013904223u;
      byte = static_cast<char>(filler >> 24);
    }
    page.width = 840;
    page.height = 1188;
    page.page_id = "t1-page-1";
    pt::Result after;
    after.error = 1;
    after.message = "after the page";
    auto source = std::make_shared<TrickleSource>(Encode(page) + Encode(after), c.piece);
    auto protocol = vp::MakeBoundedProtocol(source);

    pt::DocumentData read_page;
    read_page.read(protocol.get());
    pt::Result read_after;
    read_after.read(protocol.get());
    EXPECT_TRUE(read_page.image_data == page.image_data);
    EXPECT_EQ(read_page.page_id, page.page_id);
    EXPECT_EQ(read_page.height, 1188);
    EXPECT_EQ(read_after, after);
    if (c.bytes >= 1000000) {
      EXPECT_LE(source->reads(), c.bytes / c.piece + 8);
    }
  }
}

TEST(BoundedProtocol, GeneratedClientTalksToARawPeerOverLoopback) {
  pt::LoginRequest login;
  login.user_name = "pendrakel";
  login.password = "61730482";
  login.group_id = "4312";
  const std::string login_call = WireWriter()
                                     .MessageBegin("Login", apache::thrift::protocol::T_CALL, 0)
                                     .Field(T_STRUCT, 1)
                                     .Struct(login)
                                     .Stop()
                                     .Bytes();
  const std::string ping_call = std::string("\x80\x01\x00\x01\x00\x00\x00\x04Ping", 12) +
                                std::string(4, '\0') + std::string(1, '\0');
  pt::LoginResult logged_in;
  logged_in.result.error = 1;
  logged_in.token = "token";
  logged_in.gesture_enabled = true;
  pt::Result pong;
  pong.error = 1;
  pong.message = "pong";
  // A reply larger than the transport's read buffer.
  pong.message.append(vp::kReadBufferSize + 3000, '.');

  LoopbackPeer peer({{login_call.size(), Reply("Login", Encode(logged_in))},
                     {ping_call.size(), Reply("Ping", Encode(pong))}});

  auto socket = vp::MakeSocket("127.0.0.1", peer.port());
  socket->setRecvTimeout(10000);
  socket->setSendTimeout(10000);
  auto protocol = vp::MakeBoundedProtocol(socket);
  pilot_v2::PilotServiceV2Client client(protocol);
  protocol->getTransport()->open();

  pt::LoginResult login_result;
  client.Login(login_result, login);
  EXPECT_EQ(login_result, logged_in);
  pt::Result ping_result;
  client.Ping(ping_result);
  EXPECT_EQ(ping_result, pong);
  protocol->getTransport()->close();

  const std::vector<std::string> calls = peer.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(Hex(calls[0]), Hex(login_call));
  EXPECT_EQ(Hex(calls[1]), Hex(ping_call));
}

TEST(BoundedProtocol, PeerClosingMidReplyFailsTheCallWithATransportError) {
  const std::string ping_call =
      std::string("\x80\x01\x00\x01\x00\x00\x00\x04Ping", 12) + std::string(5, '\0');
  pt::Result pong;
  const std::string reply = Reply("Ping", Encode(pong));
  LoopbackPeer peer({{ping_call.size(), reply.substr(0, reply.size() - 3)}});

  auto socket = vp::MakeSocket("127.0.0.1", peer.port());
  socket->setRecvTimeout(10000);
  auto protocol = vp::MakeBoundedProtocol(socket);
  pilot_v2::PilotServiceV2Client client(protocol);
  protocol->getTransport()->open();
  pt::Result result;
  EXPECT_THROW(client.Ping(result), TTransportException);
  EXPECT_EQ(peer.Calls().size(), 1u);
}

}  // namespace
