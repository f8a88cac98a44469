// The simulator's notify channel against a client that connects, greets and reads as the
// library does: the device list right after the hello, device states per request, device
// changes, the hello check, and every shaped, late, split, coalesced or cut-off answer the
// control commands ask for.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "notify_test_client.h"
#include "sim_client.h"
#include "support/pilot_sim_helper.h"

namespace pilot_sim_test {
namespace {

namespace wire = pilot_types_v2;
using vell_test::PilotSimProcess;
using Clock = std::chrono::steady_clock;

// One row of three is small enough to check by index: records[0] to records[2] are device-01 to
// device-03.
constexpr char kThreeSeats[] = R"({"seats": 3, "grid": {"rows": 1, "columns": 3}})";

// Used by the tests that count on exactly three devices; the first test keeps the default layout
// of 48.
PilotSimProcess::Options ThreeSeats() {
  PilotSimProcess::Options options;
  options.scenario_json = kThreeSeats;
  return options;
}

// Connects and greets; the device list that answers the hello goes to `list`.
void Greet(NotifyTestClient* client, NotifyDecoded* list) {
  // The gtest ASSERT macros need a function returning void, which is why the list goes out through
  // a pointer. A failed one leaves Greet only, not the test that called it.
  std::string error;
  ASSERT_TRUE(client->Connect(&error)) << error;
  ASSERT_TRUE(client->SendHello());
  *list = client->ReadDecoded();
  ASSERT_EQ(list->type, pilot::MESSAGE_DEVICE_ENUM);
}

// steady_clock does not jump when the wall clock is set. The cast cuts fractions off, so 299.9 ms
// counts as 299 and a check for 300 needs the full time.
int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(PilotSimNotify, TheHelloGetsTheLayoutsDevicesAndRequestsGetTheirStates) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  NotifyTestClient client;
  NotifyDecoded list;
  Greet(&client, &list);
  EXPECT_EQ(list.tag, pilot::kNotifyTag);
  ASSERT_EQ(list.count, 48);
  ASSERT_EQ(list.records.size(), 48u);
  // An empty string means that every record decoded whole. Otherwise it names the first bad spot
  // as record and field, counting records from 1, as in "3:col".
  EXPECT_EQ(list.FirstFailure(), "");

  // Fetches the same desks over the service, so that the two interfaces are checked against each
  // other entry by entry; the order has to agree too.
  SimClient service(sim.port());
  wire::GetDeskLayoutRequest desk;
  wire::LayoutResult layout;
  service->GetDeskLayout(layout, MakeRequest(), desk);
  ASSERT_EQ(layout.items.size(), 48u);
  for (size_t i = 0; i < layout.items.size(); ++i) {
    Json::Value data;
    // The device sits inside the item's data string as JSON, not in fields of the wire type.
    ASSERT_TRUE(Json::Reader().parse(layout.items[i].data, data));
    EXPECT_EQ(list.records[i].id, data["device"]["id"].asString()) << i;
    EXPECT_EQ(list.records[i].ip, data["device"]["ip"].asString()) << i;
    EXPECT_EQ(list.records[i].row, layout.items[i].grid.row) << i;
    EXPECT_EQ(list.records[i].col, layout.items[i].grid.col) << i;
    EXPECT_FALSE(list.records[i].serial.empty());
  }

  // The second round shows that the list is not sent again, and it brings the request count
  // checked below to 2.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(client.SendRequest());
    const NotifyDecoded states = client.ReadDecoded();
    ASSERT_EQ(states.type, pilot::MESSAGE_DEVICE_NOTIFY) << "no list again while it stands";
    ASSERT_EQ(states.records.size(), 48u);
    EXPECT_EQ(states.FirstFailure(), "");
    for (size_t i = 0; i < states.records.size(); ++i) {
      const NotifyRecord& record = states.records[i];
      EXPECT_EQ(record.id, list.records[i].id);
      EXPECT_EQ(record.ip, list.records[i].ip);
      EXPECT_EQ(record.type, list.records[i].type);
      EXPECT_EQ(record.serial, list.records[i].serial);
      // The four states of an untouched device are 1 each, which adds up to 4.
      EXPECT_EQ(record.wifi + record.doc + record.vf + record.connected, 4) << i;
    }
    // ReadDecoded takes one message, so a byte left over here would belong to a second one.
    EXPECT_TRUE(client.buffered().empty()) << "one message per request";
  }
  std::vector<std::string> lines;
  // Gives one line for the one open connection. The hello is not counted among its requests.
  ASSERT_EQ(sim.Command("channels", &lines), "ok");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("greeted":true)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("requests":2)"), std::string::npos) << lines[0];
}

TEST(PilotSimNotify, DeviceChangesReachTheNextAnswer) {
  PilotSimProcess sim(ThreeSeats());
  ASSERT_TRUE(sim.Start());
  NotifyTestClient client;
  NotifyDecoded list;
  Greet(&client, &list);
  ASSERT_EQ(list.count, 3);

  // The values go in the order wifi, doc, vf, connected, as the checks below read them back.
  ASSERT_TRUE(sim.Do("device state device-02 1 0 1 2"));
  ASSERT_TRUE(client.SendRequest());
  NotifyDecoded states = client.ReadDecoded();
  ASSERT_EQ(states.type, pilot::MESSAGE_DEVICE_NOTIFY);
  ASSERT_EQ(states.records.size(), 3u);
  EXPECT_EQ(states.records[1].id, "device-02");
  EXPECT_EQ(states.records[1].wifi, 1);
  EXPECT_EQ(states.records[1].doc, 0);
  EXPECT_EQ(states.records[1].vf, 1);
  EXPECT_EQ(states.records[1].connected, 2);
  // The first device keeps its state: the command touches only the one it names.
  EXPECT_EQ(states.records[0].connected, 1);

  // Removing one and adding one keeps the count at 3, so the checks go by content: device-02 moves
  // up to index 0 and the new device comes last.
  ASSERT_TRUE(sim.Do("device remove device-01"));
  // The column comes before the row: 5 is read back as col and 6 as row.
  ASSERT_TRUE(sim.Do("device add 127.0.0.9 5 6 cam-9 7 SER-9"));
  ASSERT_TRUE(client.SendRequest());
  // After a change one request brings two messages, so the test has to read twice: first the list,
  // then the states.
  list = client.ReadDecoded();
  ASSERT_EQ(list.type, pilot::MESSAGE_DEVICE_ENUM) << "a changed list comes first";
  ASSERT_EQ(list.records.size(), 3u);
  EXPECT_EQ(list.records[0].id, "device-02");
  EXPECT_EQ(list.records[2].ip, "127.0.0.9");
  EXPECT_EQ(list.records[2].col, 5);
  EXPECT_EQ(list.records[2].row, 6);
  EXPECT_EQ(list.records[2].id, "cam-9");
  EXPECT_EQ(list.records[2].type, 7);
  EXPECT_EQ(list.records[2].serial, "SER-9");
  states = client.ReadDecoded();
  ASSERT_EQ(states.type, pilot::MESSAGE_DEVICE_NOTIFY) << "and the states follow it";
  EXPECT_EQ(states.records.size(), 3u);

  // No change since the last answer, so a single message with the states comes back.
  ASSERT_TRUE(client.SendRequest());
  EXPECT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_NOTIFY) << "the list is sent once";

  ASSERT_TRUE(sim.Do("device clear"));
  ASSERT_TRUE(client.SendRequest());
  list = client.ReadDecoded();
  EXPECT_EQ(list.type, pilot::MESSAGE_DEVICE_ENUM);
  EXPECT_EQ(list.count, 0);
  // The second message of the same answer: the states follow even when there are no devices.
  EXPECT_EQ(client.ReadDecoded().count, 0);

  // Brings back the scenario's three devices, dropping the added cam-9.
  ASSERT_TRUE(sim.Do("device reset"));
  ASSERT_TRUE(client.SendRequest());
  EXPECT_EQ(client.ReadDecoded().count, 3);

  EXPECT_EQ(sim.Command("device state nobody 1 1 1 1"), "error no device nobody");
  EXPECT_EQ(sim.Command("device add 127.0.0.9 0 0 device-01").rfind("error", 0), 0u);
  // Three state values where four are needed.
  EXPECT_EQ(sim.Command("device state device-01 1 1 1").rfind("error usage", 0), 0u);
}

TEST(PilotSimNotify, OnlyTheExpectedHelloIsAnswered) {
  struct Case {
    const char* setting;  // PENDRAKEL_VELL_NOTIFY_HELLO of the simulator, "" for none
    uint32_t sent;
    bool ignore;  // "notify hello ignore"
    bool answered;
  };
  // Rows three and four give the same number in hexadecimal and in decimal: 0x12345678 is
  // 305419896. Row five shows that a set value replaces the default hello instead of adding a
  // second accepted one. The last row turns the check off.
  const Case cases[] = {
      {"", pilot::kDefaultNotifyHello, false, true},
      {"", 0x12345678, false, false},
      {"0x12345678", 0x12345678, false, true},
      {"305419896", 0x12345678, false, true},
      {"0x12345678", pilot::kDefaultNotifyHello, false, false},
      {"", 0x12345678, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("setting \"") + c.setting + "\", sent " + std::to_string(c.sent));
    PilotSimProcess::Options options = ThreeSeats();
    // For an empty setting the variable is left out altogether, so the simulator falls back to its
    // default.
    if (*c.setting)
      options.environment.push_back({pilot::kNotifyHelloEnvironmentVariable, c.setting});
    // A new process for each row: the setting is handed over through its environment, and "hello
    // ignore" must not carry over to the next row.
    PilotSimProcess sim(options);
    ASSERT_TRUE(sim.Start());
    if (c.ignore) {
      ASSERT_TRUE(sim.Do("notify hello ignore"));
    }
    NotifyTestClient client;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.SendHello(c.sent));
    if (c.answered) {
      EXPECT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_ENUM);
    } else {
      // A wrong hello is met with a close and not one byte of answer. Connecting still succeeds,
      // so the refusal shows only here.
      EXPECT_TRUE(client.WaitForEnd());
      EXPECT_TRUE(client.buffered().empty());
    }
  }

  // Uses the default hello check, with a request as the first thing sent.
  PilotSimProcess sim(ThreeSeats());
  ASSERT_TRUE(sim.Start());
  NotifyTestClient request_first;
  ASSERT_TRUE(request_first.Connect());
  ASSERT_TRUE(request_first.SendRequest());
  EXPECT_TRUE(request_first.WaitForEnd()) << "a request before the hello";
  EXPECT_TRUE(request_first.buffered().empty());
}

TEST(PilotSimNotify, ShapedAnswersReachTheClientAsWritten) {
  struct Case {
    const char* answer;
    std::function<void(const NotifyDecoded&)> check;
  };
  // Each answer is the text that follows "notify next". In the cut forms the number is the record,
  // counted from 1, and the word is the field at which decoding fails.
  const std::vector<Case> cases = {
      {"empty-enum",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.type, pilot::MESSAGE_DEVICE_ENUM);
         EXPECT_EQ(m.count, 0);
         // An empty list still has 8 bytes of payload, against 4 for the bare type 9 further down.
         EXPECT_EQ(m.payload_size, 8u);
       }},
      {"empty-states",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.type, pilot::MESSAGE_DEVICE_NOTIFY);
         EXPECT_EQ(m.count, 0);
       }},
      {"cut-enum 3 col",
       [](const NotifyDecoded& m) {
         // The announced count stays 3 although the third record is incomplete, so a reader cannot
         // take the count as proof of whole records.
         EXPECT_EQ(m.count, 3);
         EXPECT_EQ(m.FirstFailure(), "3:col");
         EXPECT_EQ(m.records[2].ip, "127.0.0.4");
       }},
      {"cut-enum 3 id",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.type, pilot::MESSAGE_DEVICE_ENUM);
         EXPECT_EQ(m.FirstFailure(), "3:id");
         // Row and column can still be read when the cut is at id, so they come before it in a
         // record.
         EXPECT_EQ(m.records[2].row, 0);
         EXPECT_EQ(m.records[2].col, 2);
       }},
      {"cut-states 2 connected",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.type, pilot::MESSAGE_DEVICE_NOTIFY);
         EXPECT_EQ(m.FirstFailure(), "2:connected");
         EXPECT_EQ(m.records[0].serial, "SN000001") << "the first record is whole";
       }},
      {"length enum -1", [](const NotifyDecoded& m) { EXPECT_EQ(m.FirstFailure(), "1:ip"); }},
      {"length states 100000",
       [](const NotifyDecoded& m) {
         // The length claims 100000 bytes, far more than three records hold, so decoding stops at
         // the very first field. A length of -1 ends the same way.
         EXPECT_EQ(m.type, pilot::MESSAGE_DEVICE_NOTIFY);
         EXPECT_EQ(m.FirstFailure(), "1:ip");
       }},
      {"type 0", [](const NotifyDecoded& m) { EXPECT_EQ(m.type, 0); }},
      {"type 5", [](const NotifyDecoded& m) { EXPECT_EQ(m.type, 5); }},
      {"type 9",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.type, 9);
         EXPECT_EQ(m.payload_size, 4u);
       }},
      {"connected device-02",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.type, pilot::MESSAGE_CONNECTED);
         // These messages carry a device name as text and no records.
         EXPECT_EQ(m.text, "device-02");
       }},
      {"disconnected device-03",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.type, pilot::MESSAGE_DISCONNECTED);
         EXPECT_EQ(m.text, "device-03");
       }},
      {"oversize 2000000",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.payload_size, 2000000u);
         // With its 16-byte header the message comes to 2000016 bytes, beyond the limit for a
         // notify message, yet this test client still reads it.
         EXPECT_GT(m.payload_size + pilot::kIpcHeaderSize, pilot::kMaxNotifyMessageSize);
       }},
      {"raw 6c6c657600000000000000000800000004000000ffffffff",
       [](const NotifyDecoded& m) {
         EXPECT_EQ(m.type, pilot::MESSAGE_DEVICE_NOTIFY);
         // The decoder hands a negative count on as it was sent.
         EXPECT_EQ(m.count, -1);
       }},
  };
  PilotSimProcess sim(ThreeSeats());
  ASSERT_TRUE(sim.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new connection for each case keeps leftovers of a malformed answer out of the next one.
    NotifyTestClient client;
    NotifyDecoded list;
    Greet(&client, &list);
    // Must come after Greet: the setting applies to the next answer, and the hello's device list
    // would use it up.
    ASSERT_TRUE(sim.Do(std::string("notify next ") + c.answer));
    ASSERT_TRUE(client.SendRequest());
    c.check(client.ReadDecoded());
    ASSERT_TRUE(client.SendRequest());
    EXPECT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_NOTIFY) << "one answer only";
  }

  // Announced beyond what is worth sending: only the header and the first items arrive.
  NotifyTestClient client;
  NotifyDecoded list;
  Greet(&client, &list);
  ASSERT_TRUE(sim.Do("notify next oversize 0xFFFFFFF0"));
  ASSERT_TRUE(client.SendRequest());
  // ReadDecoded would wait for a payload that does not come, so only the header and the first 8
  // bytes are asked for.
  ASSERT_TRUE(client.ReadAtLeast(pilot::kIpcHeaderSize + 8));
  // Has to be computed in 64 bits: 0xFFFFFFF0 + 16 is 0x100000000, which would wrap to 0 in 32.
  EXPECT_EQ(pilot::IpcMessageTotalLength(client.buffered().data()), 0xFFFFFFF0ull + 16);
  EXPECT_TRUE(client.QuietFor(200));

  // Among the refused forms: record 0, since counting starts at 1; hexadecimal text with an odd
  // number of digits; and 0x100000000, one more than 32 bits can hold.
  for (const char* bad :
       {"notify next", "notify next cut-enum 0 col", "notify next cut-enum 1 wifi",
        "notify next type", "notify next raw 123", "notify next close enum",
        "notify next nothing enum", "notify next oversize 0x100000000"}) {
    EXPECT_EQ(sim.Command(bad).rfind("error", 0), 0u) << bad;
  }
}

TEST(PilotSimNotify, MessagesOfOneAnswerArriveInOneWrite) {
  PilotSimProcess sim(ThreeSeats());
  ASSERT_TRUE(sim.Start());
  NotifyTestClient client;
  NotifyDecoded list;
  Greet(&client, &list);
  ASSERT_TRUE(sim.Do("notify next states type 9 enum"));
  // The client records the size of every receive, so the growth of this list counts the reads one
  // answer took.
  const size_t before = client.receive_sizes().size();
  ASSERT_TRUE(client.SendRequest());
  EXPECT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_NOTIFY);
  EXPECT_EQ(client.receive_sizes().size(), before + 1) << "all three came in one read";
  // This message and the next are already buffered, as the read count above has shown.
  EXPECT_EQ(client.ReadDecoded(0).type, 9);
  EXPECT_EQ(client.ReadDecoded(0).type, pilot::MESSAGE_DEVICE_ENUM);
  EXPECT_TRUE(client.buffered().empty());
}

TEST(PilotSimNotify, SplitAnswersArriveInPiecesAndComplete) {
  PilotSimProcess sim(ThreeSeats());
  ASSERT_TRUE(sim.Start());
  NotifyTestClient client;
  NotifyDecoded list;
  Greet(&client, &list);
  constexpr int kPieceBytes = 16;
  constexpr int kPauseMs = 20;
  ASSERT_TRUE(
      sim.Do("notify split " + std::to_string(kPieceBytes) + " " + std::to_string(kPauseMs)));
  const size_t before = client.receive_sizes().size();
  // Started before the request, so that the pauses between the pieces fall inside the measured
  // time.
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(client.SendRequest());
  std::vector<uint8_t> message;
  // Reads the raw message instead of a decoded one, because its full size is needed to work out
  // the number of pieces.
  ASSERT_TRUE(client.ReadMessage(&message));
  const int64_t elapsed_ms = MillisecondsSince(start);
  const NotifyDecoded states = DecodeNotify(message);
  EXPECT_EQ(states.type, pilot::MESSAGE_DEVICE_NOTIFY);
  EXPECT_EQ(states.records.size(), 3u);
  EXPECT_EQ(states.FirstFailure(), "");
  // Rounds up: 100 bytes in pieces of 16 give (100 + 15) / 16 = 7. That means 6 pauses of 20 ms,
  // 120 ms in all, of which the check below asks for half, 60 ms.
  const int pieces = static_cast<int>((message.size() + kPieceBytes - 1) / kPieceBytes);
  // Only more than one read is required, not one for each piece, since a receive may return
  // several pieces together.
  EXPECT_GT(client.receive_sizes().size() - before, 1u);
  EXPECT_GE(elapsed_ms, (pieces - 1) * kPauseMs / 2);

  ASSERT_TRUE(sim.Do("notify split off"));
  ASSERT_TRUE(client.SendRequest());
  EXPECT_EQ(client.ReadDecoded().records.size(), 3u);
}

TEST(PilotSimNotify, AnswersComeLateOrNotAtAll) {
  PilotSimProcess sim(ThreeSeats());
  ASSERT_TRUE(sim.Start());
  NotifyTestClient client;
  NotifyDecoded list;
  Greet(&client, &list);

  ASSERT_TRUE(sim.Do("notify delay 300"));
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(client.SendRequest());
  EXPECT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_NOTIFY);
  EXPECT_GE(MillisecondsSince(start), 300);
  // The delay stays on until it is set back, and it would blur the silent waits below.
  ASSERT_TRUE(sim.Do("notify delay 0"));

  ASSERT_TRUE(sim.Do("notify hang"));
  ASSERT_TRUE(client.SendRequest());
  EXPECT_TRUE(client.QuietFor(300));
  ASSERT_TRUE(sim.Do("notify release"));
  // No new request is sent: the answer held back by the hang arrives once it is released.
  EXPECT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_NOTIFY);

  ASSERT_TRUE(sim.Do("notify next nothing"));
  ASSERT_TRUE(client.SendRequest());
  EXPECT_TRUE(client.QuietFor(300));
  // "nothing" drops the answer instead of holding it, so only a second request brings a message,
  // and that one is normal again.
  ASSERT_TRUE(client.SendRequest());
  EXPECT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_NOTIFY);

  // A hung hello: the first answer waits as long as the hang does.
  ASSERT_TRUE(sim.Do("notify hang"));
  NotifyTestClient late;
  ASSERT_TRUE(late.Connect());
  ASSERT_TRUE(late.SendHello());
  EXPECT_TRUE(late.QuietFor(300));
  // Ends the hang just as "notify release" does, and the waiting hello gets its list.
  ASSERT_TRUE(sim.Do("reset-faults"));
  EXPECT_EQ(late.ReadDecoded().type, pilot::MESSAGE_DEVICE_ENUM);
}

TEST(PilotSimNotify, TheChannelClosesMidMessageOrAtOnce) {
  PilotSimProcess sim(ThreeSeats());
  ASSERT_TRUE(sim.Start());
  {
    NotifyTestClient client;
    NotifyDecoded list;
    Greet(&client, &list);
    // The 20 bytes are the 16-byte header and 4 bytes of payload, so the client knows the
    // announced length but never gets the whole message.
    ASSERT_TRUE(sim.Do("notify next enum close-after 20"));
    ASSERT_TRUE(client.SendRequest());
    EXPECT_TRUE(client.WaitForEnd());
    EXPECT_EQ(client.buffered().size(), 20u);
    EXPECT_FALSE(pilot::FindCompleteMessage(client.buffered().data(), client.buffered().data() + 20)
                     .complete);
  }
  {
    // Set before the client connects, so that it is spent on the answer to the hello.
    ASSERT_TRUE(sim.Do("notify next close"));
    NotifyTestClient client;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.SendHello());
    EXPECT_TRUE(client.WaitForEnd()) << "a hello answered by a close";
    EXPECT_TRUE(client.buffered().empty());
  }
  {
    NotifyTestClient client;
    NotifyDecoded list;
    Greet(&client, &list);
    // Takes effect at once, without a request to trigger it.
    ASSERT_TRUE(sim.Do("notify close"));
    EXPECT_TRUE(client.WaitForEnd());
  }
  NotifyTestClient again;
  NotifyDecoded list;
  Greet(&again, &list);
  EXPECT_EQ(list.count, 3) << "a closed channel takes new clients";
}

TEST(PilotSimNotify, ClientsComeAndGoInARowAndTheSocketCanBeTakenAway) {
  PilotSimProcess sim(ThreeSeats());
  ASSERT_TRUE(sim.Start());
  // Each client is destroyed at the end of its round, so this is twelve connections one after
  // another, not side by side.
  for (int round = 0; round < 12; ++round) {
    NotifyTestClient client;
    NotifyDecoded list;
    Greet(&client, &list);
    ASSERT_TRUE(client.SendRequest());
    ASSERT_EQ(client.ReadDecoded().type, pilot::MESSAGE_DEVICE_NOTIFY) << round;
  }

  ASSERT_TRUE(sim.Do("notify listen off"));
  NotifyTestClient refused;
  EXPECT_FALSE(refused.Connect()) << "no socket, the connect fails at once";
  // The same process listens again, and a new client gets the full device list.
  ASSERT_TRUE(sim.Do("notify listen on"));
  NotifyTestClient client;
  NotifyDecoded list;
  Greet(&client, &list);
  EXPECT_EQ(list.count, 3);
}

}  // namespace
}  // namespace pilot_sim_test
