/*
 * Exercises NotifyChannel against a local socket server that plays the device service, with
 * messages built byte by byte. A test starts the server, runs Create on another thread, reads the
 * hello and answers it; from then on it reads the reader's requests and writes replies. Deliveries
 * pass through the hub's callbacks into a global record guarded by a mutex, and log lines are
 * captured for the outcomes that deliver nothing. A request that arrives after a reply also serves
 * as the signal that the reply was handled. Create must be answered before it returns, and Stop
 * must come before the channel is opened again.
 */
#include "ipc/notify_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/ipc_message_format.h"
#include "notify_center.h"
#include "pilot_types.h"
#include "support/local_socket_server.h"
#include "support/log_capture.h"
#include "support/test_isolation.h"

namespace pilot {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using vell_test::MessageOf;
using vell_test::ScopedLogCapture;

// An upper bound for waits that should end much sooner; it is no timing the channel promises.
constexpr auto kHangGuard = seconds(10);

// ---- Messages as the device service writes them.

class Payload {
 public:
  // The offset is taken before the resize and the address after it, because growing the vector may
  // move its storage.
  Payload& Int(int32_t v) {
    const size_t at = bytes_.size();
    bytes_.resize(at + 4);
    StoreLe32(bytes_.data() + at, static_cast<uint32_t>(v));
    return *this;
  }
  // The prefix holds the unpadded length; zeros follow up to the padded size. "x" after a type
  // takes 4 + 4 + 1 bytes, padded from 9 to 12.
  Payload& Str(const std::string& s) {
    Int(static_cast<int32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    // Pads the whole payload rather than the single string. The result is the same, because what
    // stands before the string is already aligned.
    bytes_.resize(static_cast<size_t>(PaddedItemSize(bytes_.size())), 0);
    return *this;
  }
  // Both parts end on a padded boundary, so joining them needs no further padding.
  Payload& Append(const Payload& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
  }
  // Header (tag 0, a value the client must ignore) and payload.
  Bytes Message() const {
    Bytes b(kIpcHeaderSize, 0);
    StoreLe32(b.data(), kIpcMagic);
    StoreLe32(b.data() + kIpcTagOffset, kNotifyTag);
    StoreLe32(b.data() + kIpcValueOffset, 0xA5A5A5A5);
    // Counts the payload alone, without the header.
    StoreLe32(b.data() + kIpcPayloadSizeOffset, static_cast<uint32_t>(bytes_.size()));
    b.insert(b.end(), bytes_.begin(), bytes_.end());
    return b;
  }

 private:
  Bytes bytes_;
};

struct DeviceFields {
  std::string ip;
  int32_t col;
  int32_t row;
  std::string id;
  int32_t type;
  std::string serial;
};

// The order of these calls is the order on the wire for a record in a device list.
Payload DeviceRecord(const DeviceFields& d) {
  return Payload().Str(d.ip).Int(d.col).Int(d.row).Str(d.id).Int(d.type).Str(d.serial);
}

// The flags are integers rather than booleans, so a test can send values other than 0 and 1.
struct StateFields {
  DeviceFields device;
  int32_t wifi;
  int32_t doc_cam;
  int32_t vf_cam;
  int32_t connected;
};

// The order differs from a list record: the four flags stand between the row and the id, so the
// two builders cannot share their tail.
Payload StateRecord(const StateFields& s) {
  return Payload()
      .Str(s.device.ip)
      .Int(s.device.col)
      .Int(s.device.row)
      .Int(s.wifi)
      .Int(s.doc_cam)
      .Int(s.vf_cam)
      .Int(s.connected)
      .Str(s.device.id)
      .Int(s.device.type)
      .Str(s.device.serial);
}

// Type, count, then the records. With no devices the payload is just the two integers, 8 bytes.
Bytes DeviceList(const std::vector<DeviceFields>& devices) {
  Payload p;
  p.Int(MESSAGE_DEVICE_ENUM).Int(static_cast<int32_t>(devices.size()));
  for (const auto& d : devices)
    p.Append(DeviceRecord(d));
  return p.Message();
}

Bytes DeviceStates(const std::vector<StateFields>& states) {
  Payload p;
  p.Int(MESSAGE_DEVICE_NOTIFY).Int(static_cast<int32_t>(states.size()));
  for (const auto& s : states)
    p.Append(StateRecord(s));
  return p.Message();
}

// Builds a complete record from the ip alone, with an id and serial derived from it. A test can
// then recognise a state by its ip.
StateFields State(const std::string& ip, int32_t connected = 1) {
  return {{ip, 1, 2, "id-" + ip, 3, "sn-" + ip}, 1, 1, 1, connected};
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes are written out rather than built from the client's constants, so a change in those
// constants shows as a mismatch. Only the last four, from offset 20, depend on the argument.
Bytes HelloBytes(uint32_t hello) {
  Bytes b = {0x6C, 0x6C, 0x65, 0x76, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  StoreLe32(b.data() + 20, hello);
  return b;
}

// The complete 20-byte request, compared whole by ExpectRequest.
const Bytes kRequestBytes = {0x6C, 0x6C, 0x65, 0x76, 0, 0, 0, 0, 0, 0,
                             0,    0,    4,    0,    0, 0, 5, 0, 0, 0};

// ---- What the hub delivered (its entries are plain functions, so the record is global).

struct Delivered {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<Device>> lists;
  // Has one entry per list at the same index, naming the thread that delivered it.
  std::vector<std::thread::id> list_threads;
  std::vector<std::pair<Device, DeviceState>> states;
};

// Created on first use and never deleted, so a reader thread that delivers late still finds it.
Delivered& Record() {
  static Delivered* record = new Delivered();
  return *record;
}

// Runs on whichever thread the channel delivers from. The list is copied, so the record does not
// depend on how long the channel keeps its own.
void OnDevices(const std::vector<Device>* devices) {
  Delivered& r = Record();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.lists.push_back(*devices);
    r.list_threads.push_back(std::this_thread::get_id());
  }
  // Notified after the lock is released, so the woken thread does not have to wait for it at once.
  r.changed.notify_all();
}

void OnDeviceState(const Device* device, const DeviceState* state) {
  Delivered& r = Record();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.states.emplace_back(*device, *state);
  }
  r.changed.notify_all();
}

// Takes the record's mutex, which is not recursive: a test that already holds it must read the
// list size directly.
size_t ListCount() {
  std::lock_guard<std::mutex> lock(Record().mutex);
  return Record().lists.size();
}

size_t StateCount() {
  std::lock_guard<std::mutex> lock(Record().mutex);
  return Record().states.size();
}

// Waits, with a hang guard, until `done` holds under the record's lock.
bool WaitForDeliveries(const std::function<bool(const Delivered&)>& done) {
  // The predicate runs with the mutex held, so it must use its argument and not ListCount or
  // StateCount. The result is false only if the condition still fails when the time is up.
  Delivered& r = Record();
  std::unique_lock<std::mutex> lock(r.mutex);
  return r.changed.wait_for(lock, kHangGuard, [&] { return done(r); });
}

void ExpectDevice(const DeviceFields& expected, const Device& device) {
  EXPECT_EQ(expected.ip, device.ip);
  EXPECT_EQ(expected.col, device.col);
  EXPECT_EQ(expected.row, device.row);
  EXPECT_EQ(expected.id, device.id);
  EXPECT_EQ(expected.type, device.type);
  EXPECT_EQ(expected.serial, device.serial);
}

// Lines whose whole message is `text` at `severity`.
size_t CountExact(const ScopedLogCapture& capture, const std::string& text, int severity) {
  // Unlike Count on the capture, which also finds a text inside a longer line, this needs the
  // whole message and the severity to match.
  size_t n = 0;
  for (const auto& line : capture.Lines()) {
    if (MessageOf(line.text) == text && line.severity == severity)
      ++n;
  }
  return n;
}

// Waits, with a hang guard, until a line containing `needle` was logged.
bool WaitForLine(const ScopedLogCapture& capture, const std::string& needle) {
  const auto deadline = Clock::now() + kHangGuard;
  // Log lines raise no signal the test could wait on, so this polls every 10 ms.
  while (capture.Count(needle) == 0) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// ---- The device service's end of the notify pipe, and the channel under test.

// Create running on another thread. When the test ends before Create returned (a failed
// assertion), Create is cancelled, so the test fails instead of hanging.
class PendingCreate {
 public:
  explicit PendingCreate(std::future<bool> result) : result_(std::move(result)) {}
  // A moved-from object holds no valid future, so its destructor does not cancel the Create that
  // now belongs to the new one.
  PendingCreate(PendingCreate&&) = default;
  // A future from std::async waits for its task when destroyed, so a Create still running has to
  // be cancelled before the member goes.
  ~PendingCreate() {
    if (result_.valid() && result_.wait_for(milliseconds(0)) != std::future_status::ready)
      NotifyChannel::Instance()->Cancel();
  }

  std::future_status wait_for(milliseconds timeout) { return result_.wait_for(timeout); }
  // The result, cancelling a Create that hangs.
  bool get() {
    // After a hang the Cancel makes Create return, so the get below ends and the failure is
    // reported. The get also empties the future, which turns the destructor's check off.
    if (result_.wait_for(kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << "Create hangs";
      NotifyChannel::Instance()->Cancel();
    }
    return result_.get();
  }

 private:
  std::future<bool> result_;
};

// Shares the singleton channel among the tests, so both the channel and the callbacks are put back
// after each of them.
class NotifyChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    // A value left in the environment would replace the default hello that AcceptAndAnswer
    // expects.
    unsetenv(kNotifyHelloEnvironmentVariable);
    NotifyCallbacks callbacks;
    callbacks.on_devices = &OnDevices;
    callbacks.on_device_state = &OnDeviceState;
    ZNotifyCenter::Instance()->SetCallbacks(callbacks);
  }

  void TearDown() override {
    // Cancel comes first so that a Create still waiting ends; Stop then ends a reader and also
    // clears the cancellation for the next Create.
    channel_->Cancel();
    channel_->Stop();
    ZNotifyCenter::Instance()->SetCallbacks(NotifyCallbacks());
  }

  void StartServer() {
    // The old server removes its socket file when it goes, so it must go first.
    server_.reset();
    server_ = std::make_unique<vell_test::LocalSocketServer>(vell_test::IpcDir() + "/vell.notify");
    ASSERT_TRUE(server_->ok());
  }

  // The default is an empty function, meaning that Create has no give-up test. The task uses this
  // fixture, so the result must not outlive it.
  PendingCreate CreateAsync(NotifyChannel::GiveUpTest give_up = NotifyChannel::GiveUpTest()) {
    return PendingCreate(std::async(std::launch::async, [this, give_up = std::move(give_up)] {
      return channel_->Create(give_up);
    }));
  }

  // Only waits and does not take the result, so get can still be called afterwards.
  static bool Finished(PendingCreate& created) {
    return created.wait_for(kHangGuard) == std::future_status::ready;
  }

  // Accepts the client, checks its hello and answers with `first_answer`; the server's end.
  int AcceptAndAnswer(PendingCreate& created, const Bytes& first_answer) {
    // The order is fixed by the protocol: Create connects, sends its hello, and returns only after
    // the first answer. Waiting for it any earlier would run into the guard.
    const int peer = server_->Accept();
    EXPECT_GE(peer, 0);
    EXPECT_EQ(HelloBytes(kDefaultNotifyHello), vell_test::ReadExactly(peer, 24));
    EXPECT_TRUE(vell_test::WriteAll(peer, first_answer.data(), first_answer.size()));
    EXPECT_TRUE(Finished(created));
    return peer;
  }

  // A started channel whose first answer was a list of one device.
  int Open() {
    // Create delivers this one list, so tests built on Open start with one list in the record and
    // count from there.
    auto created = CreateAsync();
    const int peer = AcceptAndAnswer(created, DeviceList({{"10.0.0.1", 0, 0, "d", 1, "s"}}));
    EXPECT_TRUE(created.get());
    return peer;
  }

  // Blocks until the reader asks. As the reader asks only after handling what it has received,
  // this also marks the end of the earlier work.
  static void ExpectRequest(int peer) {
    EXPECT_EQ(kRequestBytes, vell_test::ReadExactly(peer, kRequestBytes.size()));
  }

  NotifyChannel* channel_ = NotifyChannel::Instance();
  std::unique_ptr<vell_test::LocalSocketServer> server_;
};

TEST_F(NotifyChannelTest, CreateWaitsForThePipeThenSendsTheHelloAndDeliversOnItsOwnThread) {
  ScopedLogCapture capture;
  // Carries the id of the thread that runs Create, so it can be compared with the one that
  // delivered the list.
  std::promise<std::thread::id> creating_thread;
  const auto started = Clock::now();
  PendingCreate created(std::async(std::launch::async, [&] {
    creating_thread.set_value(std::this_thread::get_id());
    return channel_->Create();
  }));
  // No server exists during this second, so Create must still be waiting and must not have failed.
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(std::future_status::timeout, created.wait_for(milliseconds(0)));
  StartServer();
  const int peer = server_->Accept();
  ASSERT_GE(peer, 0);
  EXPECT_GE(Clock::now() - started, seconds(1));
  // The default hello is spelled as a number here, so a change of the constant itself is noticed.
  EXPECT_EQ(HelloBytes(0x4E544659), vell_test::ReadExactly(peer, 24));

  // The second device has an empty id and a negative type: an empty string must be read as
  // present, and integers keep their sign.
  const std::vector<DeviceFields> devices = {{"192.168.1.20", 3, 4, "cam-a", 7, "SN-A"},
                                             {"192.168.1.21", 5, 6, "", -9, "SN-B"}};
  const Bytes answer = DeviceList(devices);
  ASSERT_TRUE(vell_test::WriteAll(peer, answer.data(), answer.size()));
  ASSERT_TRUE(Finished(created));
  EXPECT_TRUE(created.get());

  std::lock_guard<std::mutex> lock(Record().mutex);
  ASSERT_EQ(1u, Record().lists.size());
  ASSERT_EQ(2u, Record().lists[0].size());
  ExpectDevice(devices[0], Record().lists[0][0]);
  ExpectDevice(devices[1], Record().lists[0][1]);
  // The first list is delivered inside Create, on the caller's thread, before the reader thread
  // takes over.
  EXPECT_EQ(creating_thread.get_future().get(), Record().list_threads[0]);
  // Matched by its beginning only, because the handle at the end of the line varies.
  EXPECT_EQ(1u, capture.Count("created pipe name \\\\.\\pipe\\vell.notify with handle "));
  EXPECT_EQ(1u, CountExact(capture, "hello message sent to pilot", vell::LOG_INFO));
  EXPECT_EQ(1u, CountExact(capture,
                           "received message: MESSAGE_DEVICE_ENUM with payload size " +
                               std::to_string(answer.size() - kIpcHeaderSize),
                           vell::LOG_INFO));
  // The reader thread logs its start on its own; Create does not wait for that line.
  EXPECT_TRUE(WaitForLine(capture, "handle notify message thread started"));
  EXPECT_EQ(1u, CountExact(capture, "handle notify message thread started", vell::LOG_INFO));
}

TEST_F(NotifyChannelTest, TheHelloCarriesTheConfiguredValue) {
  StartServer();
  // Hexadecimal and decimal are both accepted; 305419896 is 0x12345678. A value wider than 32 bits
  // or with trailing letters falls back to the default as a whole instead of being cut.
  const struct {
    const char* setting;  // null: unset
    uint32_t hello;
  } cases[] = {{nullptr, kDefaultNotifyHello},
               {"0x1234ABCD", 0x1234ABCD},
               {"305419896", 305419896},
               {"0x123456789", kDefaultNotifyHello},
               {"12ab", kDefaultNotifyHello}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    if (c.setting)
      setenv(kNotifyHelloEnvironmentVariable, c.setting, 1);
    else
      unsetenv(kNotifyHelloEnvironmentVariable);
    // The variable is set before Create starts, because the hello goes out during Create.
    auto created = CreateAsync();
    const int peer = server_->Accept();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(HelloBytes(c.hello), vell_test::ReadExactly(peer, 24));
    const Bytes answer = DeviceList({});
    ASSERT_TRUE(vell_test::WriteAll(peer, answer.data(), answer.size()));
    ASSERT_TRUE(Finished(created));
    EXPECT_TRUE(created.get());
    // The reader must end before the next round can open the same channel again.
    channel_->Stop();
    server_->ClosePeer(peer);
  }
  // Empty lists are never delivered.
  EXPECT_EQ(0u, ListCount());
}

TEST_F(NotifyChannelTest, RequestsAreExactAndAtLeast500MsApart) {
  StartServer();
  const int peer = Open();
  Clock::time_point last;
  for (int i = 0; i < 4; ++i) {
    ExpectRequest(peer);
    const auto now = Clock::now();
    // The first request has no predecessor to measure from. The limit is 450 and not 500 because
    // the gap is taken on the receiving side, where scheduling can shorten it a little.
    if (i > 0) {
      EXPECT_GE(now - last, milliseconds(450)) << "request " << i;
    }
    last = now;
    // The reader asks again only after an answer, so every round has to send one.
    const Bytes answer = DeviceStates({State("10.0.0." + std::to_string(i))});
    ASSERT_TRUE(vell_test::WriteAll(peer, answer.data(), answer.size()));
  }
  EXPECT_TRUE(WaitForDeliveries([](const Delivered& r) { return r.states.size() == 4; }));
}

TEST_F(NotifyChannelTest, CoalescedMessagesAreProcessedBeforeTheNextRequest) {
  StartServer();
  const int peer = Open();
  ExpectRequest(peer);
  const DeviceFields device = {"10.0.0.9", 2, 2, "cam-9", 1, "SN-9"};
  // Three messages leave in one write, with the list in the middle, so the reader must split the
  // stream itself and keep the order.
  const Bytes burst = Cat(Cat(DeviceStates({State("10.0.0.7")}), DeviceList({device})),
                          DeviceStates({State("10.0.0.8"), State("10.0.0.9")}));
  ASSERT_TRUE(vell_test::WriteAll(peer, burst.data(), burst.size()));
  // This second request is the proof of completion; the checks after it need no further wait.
  ExpectRequest(peer);
  // Everything of the burst was handled before the client asked again.
  std::lock_guard<std::mutex> lock(Record().mutex);
  ASSERT_EQ(3u, Record().states.size());
  EXPECT_EQ("10.0.0.7", Record().states[0].first.ip);
  EXPECT_EQ("10.0.0.8", Record().states[1].first.ip);
  EXPECT_EQ("10.0.0.9", Record().states[2].first.ip);
  // The first of the two lists is the one from Open.
  ASSERT_EQ(2u, Record().lists.size());
  ASSERT_EQ(1u, Record().lists[1].size());
  ExpectDevice(device, Record().lists[1][0]);
  // The first list came from Create's thread, the second from the reader.
  EXPECT_NE(Record().list_threads[0], Record().list_threads[1]);
}

TEST_F(NotifyChannelTest, ASplitMessageIsProcessedOnceWhenComplete) {
  StartServer();
  const int peer = Open();
  ExpectRequest(peer);
  std::vector<StateFields> states;
  // Forty records make the message long enough for the last cut, at 2100 bytes.
  for (int i = 0; i < 40; ++i)
    states.push_back(State("10.1.0." + std::to_string(i)));
  const Bytes message = DeviceStates(states);
  ASSERT_GT(message.size(), 2048u);  // more than two reads of the pipe
  // The header is 16 bytes, so the cuts fall inside the header, exactly at its end, and twice
  // within the records.
  const size_t cuts[] = {0, 7, 16, 1030, 2100, message.size()};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
    ASSERT_TRUE(vell_test::WriteAll(peer, message.data() + cuts[i], cuts[i + 1] - cuts[i]));
    if (cuts[i + 1] != message.size()) {
      // The pause lets the reader take this piece by itself; without it the pieces could merge
      // into one read.
      std::this_thread::sleep_for(milliseconds(100));
      EXPECT_EQ(0u, StateCount()) << "after " << cuts[i + 1] << " bytes";
    }
  }
  ASSERT_TRUE(WaitForDeliveries([](const Delivered& r) { return r.states.size() == 40; }));
  // A request shows that the reader found the message complete and went on.
  ExpectRequest(peer);
  const Bytes next = DeviceStates({State("10.2.0.1")});
  ASSERT_TRUE(vell_test::WriteAll(peer, next.data(), next.size()));
  // Waits for at least 41 and checks for exactly 41 afterwards, so a message handled twice fails
  // the count rather than the wait.
  ASSERT_TRUE(WaitForDeliveries([](const Delivered& r) { return r.states.size() >= 41; }));
  std::lock_guard<std::mutex> lock(Record().mutex);
  ASSERT_EQ(41u, Record().states.size());
  for (size_t i = 0; i < states.size(); ++i)
    ExpectDevice(states[i].device, Record().states[i].first);
  EXPECT_EQ("10.2.0.1", Record().states[40].first.ip);
}

struct Line {
  std::string text;
  int severity;
};

// One foreign or broken message and what must remain of it: deliveries, log lines, and whether it
// counts as processed.
struct MalformedCase {
  std::string name;
  Bytes message;
  std::vector<std::vector<DeviceFields>> lists;  // delivered lists
  std::vector<DeviceFields> states;              // devices of the delivered states
  std::vector<Line> lines;                       // logged exactly once each
  bool processed;                                // false: the "failed to process" warning
};

std::vector<MalformedCase> MalformedCases() {
  // Both devices are complete, so whatever goes wrong in a case comes from the part built after
  // them.
  const DeviceFields a = {"10.3.0.1", 1, 1, "cam-1", 4, "SN-1"};
  const DeviceFields b = {"10.3.0.2", 2, 1, "cam-2", 5, "SN-2"};
  const StateFields sa = {a, 1, 1, 1, 1};
  std::vector<MalformedCase> cases;
  // An empty payload: the message ends before even its type can be read.
  cases.push_back({"no type",
                   Payload().Message(),
                   {},
                   {},
                   {{"Failed to read message type", vell::LOG_ERROR}},
                   false});
  // A type the client knows but sends itself. The name is logged, and the message still counts as
  // not processed.
  cases.push_back({"hello from the service",
                   Payload().Int(MESSAGE_HELLO).Int(1).Message(),
                   {},
                   {},
                   {{"received message: MESSAGE_HELLO with payload size 8", vell::LOG_INFO}},
                   false});
  cases.push_back(
      {"request from the service",
       Payload().Int(MESSAGE_REQUEST_DEVICE_NOTIFY).Message(),
       {},
       {},
       {{"received message: MESSAGE_REQUEST_DEVICE_NOTIFY with payload size 4", vell::LOG_INFO}},
       false});
  // The size of 12 is 4 for the type, 4 for the string length and 1 padded to 4.
  cases.push_back({"type 9",
                   Payload().Int(9).Str("x").Message(),
                   {},
                   {},
                   {{"received message: UNKNOWN_MESSAGE with payload size 12", vell::LOG_INFO}},
                   false});
  cases.push_back({"connected",
                   Payload().Int(MESSAGE_CONNECTED).Str("cam-7").Message(),
                   {},
                   {},
                   {{"Detect device cam-7 is connected", vell::LOG_INFO}},
                   true});
  cases.push_back({"disconnected",
                   Payload().Int(MESSAGE_DISCONNECTED).Str("cam-7").Message(),
                   {},
                   {},
                   {{"Detect devicecam-7 is disconnected", vell::LOG_INFO}},
                   true});
  cases.push_back(
      {"connected without id", Payload().Int(MESSAGE_CONNECTED).Message(), {}, {}, {}, false});
  cases.push_back({"list without count",
                   Payload().Int(MESSAGE_DEVICE_ENUM).Message(),
                   {},
                   {},
                   {{"read device size failed", vell::LOG_ERROR}},
                   false});
  // No device is delivered, yet the message is valid, so no warning may follow.
  cases.push_back({"empty list", DeviceList({}), {}, {}, {}, true});
  // A list is delivered whole or not at all: the two complete records before the broken one are
  // dropped with it. States behave differently, as the cases further down show.
  cases.push_back({"list whose third record lacks its col",
                   Payload()
                       .Int(MESSAGE_DEVICE_ENUM)
                       .Int(3)
                       .Append(DeviceRecord(a))
                       .Append(DeviceRecord(b))
                       .Str("10.3.0.3")
                       .Message(),
                   {},
                   {},
                   {{"read col failed", vell::LOG_ERROR}},
                   false});
  cases.push_back({"list whose record lacks its ip",
                   Payload().Int(MESSAGE_DEVICE_ENUM).Int(1).Message(),
                   {},
                   {},
                   {{"read device ip failed", vell::LOG_ERROR}},
                   false});
  cases.push_back({"list whose record lacks its row",
                   Payload().Int(MESSAGE_DEVICE_ENUM).Int(1).Str("10.3.0.3").Int(1).Message(),
                   {},
                   {},
                   {{"read row failed", vell::LOG_ERROR}},
                   false});
  // The ip, col and row are required, but the id, type and serial are not. Each one missing at the
  // end costs a warning and stays empty or 0, and the list is still delivered.
  cases.push_back({"list whose last record ends after its row",
                   Payload()
                       .Int(MESSAGE_DEVICE_ENUM)
                       .Int(2)
                       .Append(DeviceRecord(a))
                       .Str("10.3.0.3")
                       .Int(7)
                       .Int(8)
                       .Message(),
                   {{a, {"10.3.0.3", 7, 8, "", 0, ""}}},
                   {},
                   {{"read device id failed", vell::LOG_WARNING},
                    {"read device type failed", vell::LOG_WARNING},
                    {"read device serial failed", vell::LOG_WARNING}},
                   true});
  // Only the serial is missing, so the id and type read before it must be kept and a single
  // warning appears.
  cases.push_back({"list whose last record lacks its serial",
                   Payload()
                       .Int(MESSAGE_DEVICE_ENUM)
                       .Int(1)
                       .Str("10.3.0.3")
                       .Int(7)
                       .Int(8)
                       .Str("cam-3")
                       .Int(6)
                       .Message(),
                   {{{"10.3.0.3", 7, 8, "cam-3", 6, ""}}},
                   {},
                   {{"read device serial failed", vell::LOG_WARNING}},
                   true});
  cases.push_back({"states without count",
                   Payload().Int(MESSAGE_DEVICE_NOTIFY).Message(),
                   {},
                   {},
                   {{"failed to read device states size", vell::LOG_ERROR}},
                   false});
  // A second record cut after each of its required items in turn.
  const char* const required[] = {
      "ip", "col", "row", "wifi_is_valid", "doc_cam_is_valid", "vf_cam_is_valid", "connected"};
  // kept is the number of required items the second record still has, so required[kept] is the
  // first one missing. With kept 3, the ip, col and row are written and the read fails at
  // wifi_is_valid.
  for (int kept = 0; kept < 7; ++kept) {
    Payload p;
    p.Int(MESSAGE_DEVICE_NOTIFY).Int(2).Append(StateRecord(sa));
    if (kept > 0)
      p.Str("10.3.0.2");
    // Starts at 1 because the ip, item 0, is a string and was written above.
    for (int i = 1; i < kept; ++i)
      p.Int(1);
    // The first state is delivered although the message fails later, because states go out one by
    // one as they are read.
    cases.push_back({std::string("states whose second record lacks its ") + required[kept],
                     p.Message(),
                     {},
                     {a},
                     {{std::string("failed to read device ") + required[kept], vell::LOG_ERROR}},
                     false});
  }
  // The required items are all there, so the second state is delivered too, with an empty id, type
  // 0 and an empty serial.
  cases.push_back({"states whose last record ends after its flags",
                   Payload()
                       .Int(MESSAGE_DEVICE_NOTIFY)
                       .Int(2)
                       .Append(StateRecord(sa))
                       .Str("10.3.0.2")
                       .Int(7)
                       .Int(8)
                       .Int(1)
                       .Int(1)
                       .Int(1)
                       .Int(1)
                       .Message(),
                   {},
                   {a, {"10.3.0.2", 7, 8, "", 0, ""}},
                   {{"failed to read device id", vell::LOG_WARNING},
                    {"failed to read device type", vell::LOG_WARNING},
                    {"failed to read device serial", vell::LOG_WARNING}},
                   true});
  return cases;
}

TEST_F(NotifyChannelTest, MalformedAndForeignMessagesAreLoggedAndSkipped) {
  StartServer();
  const int peer = Open();
  int round = 0;
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    // Counts are taken before the case is sent, because the record keeps growing over the rounds.
    const size_t lists_before = ListCount();
    const size_t states_before = StateCount();
    ScopedLogCapture capture;
    // Waiting for the request first ensures that the reader has finished the previous round.
    ExpectRequest(peer);
    // A marker state after the case shows that the channel went on with the next message.
    const std::string marker = "marker-" + std::to_string(++round);
    // Sent in one write with the case, so a wrong message length would also spoil the marker.
    const Bytes stream = Cat(c.message, DeviceStates({State(marker)}));
    ASSERT_TRUE(vell_test::WriteAll(peer, stream.data(), stream.size()));
    ASSERT_TRUE(WaitForDeliveries([&](const Delivered& r) {
      // Messages are handled in order, so once the marker is the last state, the case before it is
      // done and its log lines are written.
      return !r.states.empty() && r.states.back().first.ip == marker;
    }));

    std::lock_guard<std::mutex> lock(Record().mutex);
    ASSERT_EQ(lists_before + c.lists.size(), Record().lists.size());
    for (size_t i = 0; i < c.lists.size(); ++i) {
      const std::vector<Device>& got = Record().lists[lists_before + i];
      ASSERT_EQ(c.lists[i].size(), got.size());
      for (size_t j = 0; j < got.size(); ++j)
        ExpectDevice(c.lists[i][j], got[j]);
    }
    // The extra one is the marker.
    ASSERT_EQ(states_before + c.states.size() + 1, Record().states.size());
    for (size_t i = 0; i < c.states.size(); ++i)
      ExpectDevice(c.states[i], Record().states[states_before + i].first);
    for (const Line& line : c.lines)
      EXPECT_EQ(1u, CountExact(capture, line.text, line.severity)) << line.text;
    // The number after the colon is the full message length, header included: the case without a
    // type gives 16.
    const std::string warning = "failed to process message 0:" + std::to_string(c.message.size());
    EXPECT_EQ(c.processed ? 0u : 1u, CountExact(capture, warning, vell::LOG_WARNING));
    // Counted again by its beginning alone, so a warning with other numbers would not slip past
    // the exact match.
    EXPECT_EQ(c.processed ? 0u : 1u, capture.Count("failed to process message "));
  }
}

TEST_F(NotifyChannelTest, OnlyOneMakesAStateFlagTrue) {
  StartServer();
  const int peer = Open();
  ExpectRequest(peer);
  const int32_t values[] = {0, 1, 2, -1};
  std::vector<StateFields> states;
  // Rotating the values lets each of the four flags see each value once: record 0 carries 0, 1, 2,
  // -1 and record 1 carries 1, 2, -1, 0. Swapped flags would therefore be noticed.
  for (int i = 0; i < 4; ++i) {
    states.push_back({{"10.4.0." + std::to_string(i), i, i, "cam", 42, "SN"},
                      values[i],
                      values[(i + 1) % 4],
                      values[(i + 2) % 4],
                      values[(i + 3) % 4]});
  }
  const Bytes message = DeviceStates(states);
  ASSERT_TRUE(vell_test::WriteAll(peer, message.data(), message.size()));
  ASSERT_TRUE(WaitForDeliveries([](const Delivered& r) { return r.states.size() == 4; }));
  std::lock_guard<std::mutex> lock(Record().mutex);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const DeviceState& got = Record().states[static_cast<size_t>(i)].second;
    // Only exactly 1 means true; 2 and -1 must be read as false, unlike a plain conversion to
    // bool.
    EXPECT_EQ(states[i].wifi == 1, got.wifi_is_valid);
    EXPECT_EQ(states[i].doc_cam == 1, got.doc_cam_is_valid);
    EXPECT_EQ(states[i].vf_cam == 1, got.vf_cam_is_valid);
    EXPECT_EQ(states[i].connected == 1, got.connected);
    ExpectDevice(states[i].device, Record().states[static_cast<size_t>(i)].first);
  }
}

TEST_F(NotifyChannelTest, TheReceivedLineIsLoggedOncePerRunOfOneType) {
  StartServer();
  // Opened before the channel, so that the line for Create's first list is counted too.
  ScopedLogCapture capture;
  const int peer = Open();
  ExpectRequest(peer);
  Bytes burst;
  for (int i = 0; i < 10; ++i)
    burst = Cat(burst, DeviceStates({State("10.5.0." + std::to_string(i))}));
  burst = Cat(burst, DeviceList({{"10.5.1.1", 0, 0, "d", 1, "s"}}));
  burst = Cat(burst, DeviceStates({State("10.5.2.1")}));
  ASSERT_TRUE(vell_test::WriteAll(peer, burst.data(), burst.size()));
  ASSERT_TRUE(WaitForDeliveries([](const Delivered& r) { return r.states.size() == 11; }));
  // The order is one list from Open, ten states, one list, one state. That makes four runs, two of
  // each type, and so four lines for thirteen messages.
  EXPECT_EQ(2u, capture.Count("received message: MESSAGE_DEVICE_NOTIFY with payload size "));
  EXPECT_EQ(2u, capture.Count("received message: MESSAGE_DEVICE_ENUM with payload size "));
  EXPECT_EQ(4u, capture.Count("received message: "));
}

TEST_F(NotifyChannelTest, AMessageAtTheSizeLimitIsReadAndALargerOneEndsTheReader) {
  StartServer();
  const int peer = Open();
  ScopedLogCapture capture;
  ExpectRequest(peer);
  // An unknown type filled up with zeros to exactly the limit. It must be read in full and then
  // rejected only for its type.
  Bytes at_limit = Payload().Int(9).Message();
  at_limit.resize(kMaxNotifyMessageSize, 0);
  StoreLe32(at_limit.data() + kIpcPayloadSizeOffset,
            static_cast<uint32_t>(kMaxNotifyMessageSize - kIpcHeaderSize));
  // Written from another thread, because a message this large may not fit the socket's buffer and
  // the write would then wait for the reader.
  auto written = std::async(std::launch::async, [&] {
    return vell_test::WriteAll(peer, at_limit.data(), at_limit.size());
  });
  // The next request shows that the whole message was taken in and handled.
  ExpectRequest(peer);
  ASSERT_TRUE(written.get());
  EXPECT_EQ(1u, CountExact(capture, "failed to process message 0:1048576", vell::LOG_WARNING));

  // Only the announced size is too large; the bytes sent are few. The reader must end on the
  // header alone and not wait for a body that never comes.
  Bytes over = Payload().Int(MESSAGE_DEVICE_NOTIFY).Int(0).Message();
  StoreLe32(over.data() + kIpcPayloadSizeOffset,
            static_cast<uint32_t>(kMaxNotifyMessageSize - kIpcHeaderSize + 1));
  ASSERT_TRUE(vell_test::WriteAll(peer, over.data(), over.size()));
  // Unlike a message that fails to process, one over the limit is not skipped: the reader ends.
  ASSERT_TRUE(WaitForLine(capture, "handle notify message thread stopped"));
  EXPECT_EQ(
      1u, CountExact(capture, "notify message of 1048577 bytes exceeds the limit of 1048576 bytes",
                     vell::LOG_ERROR));
  EXPECT_EQ(1u, CountExact(capture, "failed to read message", vell::LOG_ERROR));
  // No further request: the reader has ended.
  EXPECT_FALSE(vell_test::Readable(peer, 700));
}

TEST_F(NotifyChannelTest, AnOversizedOrMissingFirstAnswerFailsCreate) {
  StartServer();
  // 0xFFFFFFF0 plus the 16-byte header is 2 to the power of 32, which becomes 0 in 32 bits and
  // would pass a limit check made there.
  const struct {
    const char* name;
    uint32_t payload_size;  // 0: the service closes the pipe instead of answering
  } cases[] = {{"wraps a 32-bit total", 0xFFFFFFF0u},
               {"one byte over the limit",
                static_cast<uint32_t>(kMaxNotifyMessageSize - kIpcHeaderSize + 1)},
               {"closed", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture;
    auto created = CreateAsync();
    const int peer = server_->Accept();
    ASSERT_GE(peer, 0);
    // The hello must arrive before the answer is spoiled, so the failure is one of reading and not
    // of connecting.
    ASSERT_EQ(24u, vell_test::ReadExactly(peer, 24).size());
    if (c.payload_size == 0) {
      server_->ClosePeer(peer);
    } else {
      Bytes answer = DeviceList({});
      StoreLe32(answer.data() + kIpcPayloadSizeOffset, c.payload_size);
      ASSERT_TRUE(vell_test::WriteAll(peer, answer.data(), answer.size()));
    }
    ASSERT_TRUE(Finished(created));
    EXPECT_FALSE(created.get());
    EXPECT_EQ(1u, CountExact(capture, "failed to read device enum message", vell::LOG_ERROR));
    // Create fails before the reader thread is started.
    EXPECT_EQ(0u, capture.Count("handle notify message thread started"));
    // Called even after a failed Create, so that the next round starts from a closed channel.
    channel_->Stop();
  }
}

TEST_F(NotifyChannelTest, AFirstAnswerThatDoesNotProcessIsLoggedAndWhatFollowsIsKept) {
  StartServer();
  ScopedLogCapture capture;
  auto created = CreateAsync();
  // A first answer of an unknown type does not fail Create: it is well formed, so it is logged and
  // the channel opens.
  const Bytes foreign = Payload().Int(9).Message();
  // Both messages arrive together, so Create may read bytes beyond its own answer. Those must be
  // left for the reader, or the state would be lost.
  const int peer = AcceptAndAnswer(created, Cat(foreign, DeviceStates({State("10.6.0.1")})));
  EXPECT_TRUE(created.get());
  // Create words its warning differently from the reader and gives the payload size, 4, without
  // the header.
  EXPECT_EQ(1u, CountExact(capture, "failed to process message 0 which payload size 4",
                           vell::LOG_WARNING));
  ExpectRequest(peer);
  ASSERT_TRUE(WaitForDeliveries([](const Delivered& r) { return r.states.size() == 1; }));
  std::lock_guard<std::mutex> lock(Record().mutex);
  EXPECT_EQ("10.6.0.1", Record().states[0].first.ip);
}

TEST_F(NotifyChannelTest, WhenTheServiceEndsTheReaderStopsAndStopReturns) {
  StartServer();
  const int peer = Open();
  // After the request the reader can only be waiting for a reply, so closing the pipe must show as
  // a failed read.
  ExpectRequest(peer);
  // Started after Open, so the capture holds nothing but the two closing lines, in their order.
  ScopedLogCapture capture;
  server_->ClosePeer(peer);
  ASSERT_TRUE(WaitForLine(capture, "handle notify message thread stopped"));
  const auto lines = capture.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("failed to read message", MessageOf(lines[0].text));
  EXPECT_EQ(vell::LOG_ERROR, lines[0].severity);
  EXPECT_EQ("handle notify message thread stopped", MessageOf(lines[1].text));
  EXPECT_EQ(vell::LOG_INFO, lines[1].severity);
  // The reader has already ended by itself; Stop must still return.
  auto stopped = std::async(std::launch::async, [this] { channel_->Stop(); });
  EXPECT_EQ(std::future_status::ready, stopped.wait_for(kHangGuard));
  EXPECT_EQ(1u, ListCount());
}

TEST_F(NotifyChannelTest, StopEndsAReaderBlockedInItsRead) {
  StartServer();
  const int peer = Open();
  ScopedLogCapture capture;
  ExpectRequest(peer);
  // The service keeps its end open and sends half a message, then nothing.
  const Bytes half = DeviceStates({State("10.7.0.1")});
  // An incomplete message keeps the reader inside its read, with no data and no closed pipe to
  // wake it. Only Stop can end it.
  ASSERT_TRUE(vell_test::WriteAll(peer, half.data(), half.size() / 2));
  std::this_thread::sleep_for(milliseconds(100));
  auto stopped = std::async(std::launch::async, [this] { channel_->Stop(); });
  ASSERT_EQ(std::future_status::ready, stopped.wait_for(kHangGuard));
  EXPECT_EQ(1u, capture.Count("handle notify message thread stopped"));
  // The half message must be dropped, not delivered in part.
  EXPECT_EQ(0u, StateCount());
  // The client's end is closed.
  EXPECT_TRUE(vell_test::ReadExactly(peer, 1, 5000).empty());
}

// Crosses the two places where Create can wait with the two ways to end it, on one channel with a
// Stop between the rounds.
TEST_F(NotifyChannelTest, ACancelledCreateReturnsWhileWaiting) {
  enum class Wait { kForThePipe, kForTheFirstAnswer };
  enum class Reason { kCancel, kGiveUpTest };
  const struct {
    const char* name;
    Wait wait;
    Reason reason;
  } cases[] = {
      {"cancel while waiting for the pipe", Wait::kForThePipe, Reason::kCancel},
      {"service gone while waiting for the pipe", Wait::kForThePipe, Reason::kGiveUpTest},
      {"cancel while waiting for the answer", Wait::kForTheFirstAnswer, Reason::kCancel},
      {"service gone while waiting for the answer", Wait::kForTheFirstAnswer, Reason::kGiveUpTest}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a server there is no pipe to connect to, so resetting it holds Create in its first
    // wait.
    if (c.wait == Wait::kForTheFirstAnswer)
      StartServer();
    else
      server_.reset();
    // Atomic because the test thread sets it while Create's thread reads it; shared so the give-up
    // test owns it as well.
    auto service_gone = std::make_shared<std::atomic<bool>>(false);
    auto created = CreateAsync([service_gone] { return service_gone->load(); });
    int peer = -1;
    if (c.wait == Wait::kForTheFirstAnswer) {
      peer = server_->Accept();
      ASSERT_GE(peer, 0);
      // Reading the hello shows that Create is past connecting and now waits for the answer.
      ASSERT_EQ(24u, vell_test::ReadExactly(peer, 24).size());
    }
    // Still waiting well past one retry or check.
    EXPECT_EQ(std::future_status::timeout, created.wait_for(milliseconds(700)));
    if (c.reason == Reason::kCancel)
      channel_->Cancel();
    else
      *service_gone = true;
    ASSERT_TRUE(Finished(created));
    EXPECT_FALSE(created.get());
    // A failed Create must close its end: the read returns nothing because the pipe has ended.
    if (peer >= 0) {
      EXPECT_TRUE(vell_test::ReadExactly(peer, 1, 5000).empty());
    }
    // Without this Stop the cancellation would carry over and end the next round's Create at once.
    channel_->Stop();
  }
  // Stop ended the cancellation: the next Create opens the channel.
  StartServer();
  auto created = CreateAsync();
  AcceptAndAnswer(created, DeviceList({{"10.8.0.1", 0, 0, "d", 1, "s"}}));
  EXPECT_TRUE(created.get());
  // The single list is the one just sent; the cancelled attempts delivered none.
  EXPECT_EQ(1u, ListCount());
}

TEST_F(NotifyChannelTest, ANewCreateIgnoresBytesTheEndedPipeLeftBehind) {
  StartServer();
  const int peer = Open();
  ExpectRequest(peer);
  const Bytes cut = DeviceStates({State("10.9.0.1")});
  // Ten bytes are less than a header, so they stay in the channel's buffer when the pipe ends.
  // Kept for the next connection, they would shift its first header and the answer would not be
  // understood.
  ASSERT_TRUE(vell_test::WriteAll(peer, cut.data(), 10));
  server_->ClosePeer(peer);
  channel_->Stop();

  const DeviceFields device = {"10.9.0.2", 4, 4, "cam-n", 2, "SN-N"};
  // Connects to the same server again; only the old connection was closed.
  auto created = CreateAsync();
  AcceptAndAnswer(created, DeviceList({device}));
  EXPECT_TRUE(created.get());
  std::lock_guard<std::mutex> lock(Record().mutex);
  // The first list is from Open and the second from the new Create.
  ASSERT_EQ(2u, Record().lists.size());
  ASSERT_EQ(1u, Record().lists[1].size());
  ExpectDevice(device, Record().lists[1][0]);
}

}  // namespace
}  // namespace pilot
