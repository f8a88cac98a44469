// The simulator as the library meets it: a session over three connections, logins, the
// classroom's layouts, the other calls, and what the journal records of them.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "service_methods.h"
#include "sim_client.h"
#include "support/pilot_sim_helper.h"
#include "vell/client_id.h"

namespace pilot_sim_test {
namespace {

namespace wire = pilot_types_v2;
using vell_test::PilotSimProcess;
using vell_test::SimJournalEntry;

// Tests that start the simulator without a password option log in with this value, so it must stay
// equal to the default that ParseSimSettings fills in. The session test also searches the journal
// for it as text that must not appear.
constexpr char kDefaultPassword[] = "61730482";

// newCharReader hands over a raw pointer that the caller owns, hence the unique_ptr. The parser's
// message is dropped; callers see only false and print the text themselves.
bool ParseJson(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string error;
  return reader->parse(text.data(), text.data() + text.size(), value, &error);
}

// Keeps only the connection number and method name, in journal order, so a whole session can be
// compared with one expected list. Sequence numbers and times differ from run to run and are
// checked separately.
std::vector<std::pair<int, std::string>> Calls(const std::vector<SimJournalEntry>& entries) {
  std::vector<std::pair<int, std::string>> calls;
  for (const SimJournalEntry& entry : entries)
    calls.emplace_back(entry.connection, entry.method);
  return calls;
}

// The whole result is returned so that callers can expect success (1) or a forced status. The
// tests also use this as a cheap first call on a new connection, since it is answered before a
// login.
wire::Result SetEco(SimClient& client, bool enable) {
  wire::SetEnableEcoModeRequest request;
  request.enable_eco_mode = enable;
  wire::Result result;
  client->SetEnableEcoMode(result, MakeRequest(), request);
  return result;
}

// The spacing values are fixed because the session test later looks for "row_space=10" in the
// journal. Changing them here means changing that expectation too.
wire::LayoutResult DeskLayout(SimClient& client) {
  wire::GetDeskLayoutRequest request;
  request.row_space = 10;
  request.col_space = 20;
  wire::LayoutResult result;
  client->GetDeskLayout(result, MakeRequest(), request);
  return result;
}

// Each client finishes a call before the next client is opened, so connections 1, 2 and 3 are
// control, document and command whatever the timing. The expected call list and the session roles
// below depend on that numbering.
TEST(PilotSimSession, JournalShowsEachCallInOrderWithSecretsMasked) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient control(sim.port());
  EXPECT_EQ(SetEco(control, false).error, 1);
  wire::LoginResult login;
  control->Login(login, MakeLogin("pendrakel", kDefaultPassword));
  ASSERT_EQ(login.result.error, 1);
  // The token must not be empty for the journal check further down to mean anything: searching for
  // an empty string succeeds at position 0, so every entry would then look as if it leaked the
  // token.
  EXPECT_FALSE(login.token.empty());
  SimClient document(sim.port());
  EXPECT_EQ(SetEco(document, false).error, 1);
  SimClient command(sim.port());
  EXPECT_EQ(SetEco(command, false).error, 1);

  wire::CommandResult key;
  command->GetCommand(key, MakeRequest());
  EXPECT_EQ(key.result.error, 1);
  EXPECT_EQ(DeskLayout(command).result.error, 1);
  wire::DocumentResult documents;
  document->GetCapturedDocument(documents, MakeRequest());
  EXPECT_EQ(documents.result.error, 3) << "nothing is ready without a capture";
  wire::Result ping;
  control->Ping(ping);
  EXPECT_EQ(ping.error, 1);

  // States are indexed from 0 while connections are numbered from 1, so states[0] is the control
  // connection. Login belongs to the connection that made it: the other two have had calls
  // answered but stay logged out.
  std::vector<vell_test::SimConnectionState> states = sim.Connections();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[0].logged_in);
  EXPECT_FALSE(states[1].logged_in);
  EXPECT_FALSE(states[2].logged_in);

  // The header is kept in a variable, unlike those of the other calls, because its id is looked up
  // in the last journal entry below. That makes Logout the call that has to come last before the
  // journal is read.
  const wire::Request logout_request = MakeRequest();
  wire::Result logout;
  control->Logout(logout, logout_request);
  EXPECT_EQ(logout.error, 1);

  // Calls are synchronous and made from one thread, so the order across the three connections is
  // fixed and can be compared exactly.
  const std::vector<SimJournalEntry> entries = sim.Journal();
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "SetEnableEcoMode"},    {1, "Login"},      {2, "SetEnableEcoMode"},
      {3, "SetEnableEcoMode"},    {3, "GetCommand"}, {3, "GetDeskLayout"},
      {2, "GetCapturedDocument"}, {1, "Ping"},       {1, "Logout"}};
  EXPECT_EQ(Calls(entries), expected);
  // Starts at 1 because each entry is compared with the one before it. Sequence numbers must rise
  // by exactly one, which exposes a lost or repeated entry, while times may be equal because two
  // calls can fall in the same millisecond.
  for (size_t i = 1; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].seq, entries[i - 1].seq + 1);
    EXPECT_GE(entries[i].time_ms, entries[i - 1].time_ms);
  }

  // The masked fields keep their names in the journal and lose only their values. at(0) throws if
  // there is no Login entry, which fails the test instead of reading past the end.
  const std::string login_text = vell_test::EntriesOf(entries, "Login").at(0).request;
  EXPECT_NE(login_text.find("user_name=pendrakel"), std::string::npos) << login_text;
  EXPECT_NE(login_text.find("password=****"), std::string::npos) << login_text;
  EXPECT_NE(login_text.find("client_data=****"), std::string::npos) << login_text;
  // The search covers all entries, not just Login, because the token could also travel in later
  // calls. "north-7731" is the part of MakeLogin's client data that would show if the masking
  // failed.
  for (const SimJournalEntry& entry : entries) {
    EXPECT_EQ(entry.request.find(kDefaultPassword), std::string::npos) << entry.request;
    EXPECT_EQ(entry.request.find("north-7731"), std::string::npos) << entry.request;
    EXPECT_EQ(entry.request.find(login.token), std::string::npos) << entry.request;
  }
  EXPECT_NE(entries.back().request.find(logout_request.id), std::string::npos)
      << "the call header travels into the journal";
  EXPECT_NE(vell_test::EntriesOf(entries, "GetDeskLayout").at(0).request.find("row_space=10"),
            std::string::npos);

  // The expected roles match what each connection did: 1 logged in, 2 asked for captured documents
  // and 3 asked for commands.
  const vell_test::SimSession session = sim.LastSession();
  EXPECT_EQ(session.control, 1);
  EXPECT_EQ(session.document, 2);
  EXPECT_EQ(session.command, 3);
  EXPECT_FALSE(sim.Connections()[0].logged_in) << "Logout ends the login";
}

// The option replaces the default password, so the default itself becomes a wrong password here.
// All cases share one simulator process, and its login switch carries over from one case to the
// next.
TEST(PilotSimSession, RefusesCredentialsAndClientVersion) {
  PilotSimProcess::Options options;
  options.password = "24681357";
  PilotSimProcess sim(options);
  ASSERT_TRUE(sim.Start());
  struct Case {
    const char* switch_command;  // null: none
    const char* user;
    const char* password;
    // Expected result code: 1 for an accepted login, 2 for refused credentials, 4 for a refused
    // client version.
    int status;
  };
  // The order of rows matters, since a switch stays in force until another one replaces it. The
  // first four rows run with no switch; "login credentials" and "login version" then refuse even
  // the right password, and "login accept" has to bring back status 1.
  const Case cases[] = {
      {nullptr, "pendrakel", "24681357", 1},
      {nullptr, "pendrakel", kDefaultPassword, 2},  // the setting replaces the default
      {nullptr, "pendrakel", "", 2},
      {nullptr, "Pendrakel", "24681357", 2},
      {"login credentials", "pendrakel", "24681357", 2},
      {"login version", "pendrakel", "24681357", 4},
      {"login accept", "pendrakel", "24681357", 1},
  };
  for (const Case& test : cases) {
    // The null check is needed because appending a null char pointer to a std::string is
    // undefined.
    SCOPED_TRACE(std::string(test.user) + "/" + (test.switch_command ? test.switch_command : ""));
    if (test.switch_command) {
      ASSERT_TRUE(sim.Do(test.switch_command));
    }
    // A new connection for each case keeps an earlier successful login from influencing the next
    // result.
    SimClient client(sim.port());
    wire::LoginResult login;
    client->Login(login, MakeLogin(test.user, test.password));
    EXPECT_EQ(login.result.error, test.status);
    // A token comes with status 1 and with no other status, so a refused login must leave it
    // empty.
    EXPECT_EQ(login.token.empty(), test.status != 1);
  }
  // Refused attempts are journaled as well, so this also covers the rows where the right password
  // was sent but a switch turned it down.
  for (const SimJournalEntry& entry : sim.Journal()) {
    EXPECT_EQ(entry.request.find("24681357"), std::string::npos) << entry.request;
  }
}

// With the check on, the client data has to equal one exact text, byte for byte. The refused rows
// each change a single thing, such as a space, the key order, the letter case or a trailing
// newline, so a comparison of parsed JSON would wrongly let some of them through.
TEST(PilotSimSession, ClientIdCheckTakesOnlyTheLibrarysCallerInformation) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  // The accepted form: appName first, then clientId, with no spaces.
  const std::string library =
      std::string(R"({"appName":"libVell","clientId":")") + vell::kClientId + R"("})";
  // This variant differs from the accepted text only if kClientId contains a lower-case letter;
  // with none, the row that expects status 2 would get 1.
  std::string upper_id = vell::kClientId;
  // The cast to unsigned char is required because toupper is undefined for negative char values.
  for (char& c : upper_id)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* switch_command;  // null: none
    std::string client_data;
    const char* password;
    int status;
  };
  // Rows depend on the ones before them. The check goes on in the second row and applies to the
  // rows with no switch until "login client-id accept" turns it off. It is then switched on once
  // more so that the last row can show that "reset-faults" clears it: the same empty client data
  // goes from 2 to 1.
  const Case cases[] = {
      // Off at first: any client data.
      {nullptr, R"({"school":"north-7731"})", kDefaultPassword, 1},
      {"login client-id check", library, kDefaultPassword, 1},
      {nullptr, "", kDefaultPassword, 2},
      {nullptr, R"({"school":"north-7731"})", kDefaultPassword, 2},
      {nullptr, R"({"appName": "libVell", "clientId": ")" + std::string(vell::kClientId) + R"("})",
       kDefaultPassword, 2},
      {nullptr, R"({"clientId":")" + std::string(vell::kClientId) + R"(","appName":"libVell"})",
       kDefaultPassword, 2},
      {nullptr, R"({"appName":"libVell","clientId":")" + upper_id + R"("})", kDefaultPassword, 2},
      {nullptr, library + "\n", kDefaultPassword, 2},
      // The right caller information does not stand in for the password.
      {nullptr, library, "24681357", 2},
      {"login client-id accept", R"({"school":"north-7731"})", kDefaultPassword, 1},
      {"login client-id check", "", kDefaultPassword, 2},
      {"reset-faults", "", kDefaultPassword, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.client_data + " / " + (test.switch_command ? test.switch_command : ""));
    if (test.switch_command) {
      ASSERT_TRUE(sim.Do(test.switch_command));
    }
    SimClient client(sim.port());
    wire::LoginRequest request = MakeLogin("pendrakel", test.password);
    // Replaces the client data that MakeLogin filled in, which would otherwise be the same for
    // each case.
    request.client_data = test.client_data;
    wire::LoginResult login;
    client->Login(login, request);
    EXPECT_EQ(login.result.error, test.status);
    EXPECT_EQ(login.token.empty(), test.status != 1);
  }
  // The three commands have a missing argument, an unknown word and a surplus word. rfind with
  // position 0 looks only at the start of the reply, so 0 means that it begins with "error".
  for (const char* refused :
       {"login client-id", "login client-id maybe", "login client-id check x"})
    EXPECT_EQ(sim.Command(refused).rfind("error", 0), 0u) << refused;
  // The journal keeps the client data masked.
  for (const SimJournalEntry& entry : sim.Journal())
    EXPECT_EQ(entry.request.find(vell::kClientId), std::string::npos) << entry.request;
}

// No login is made, so this also shows that layouts are answered without one. The expected numbers
// come from the default classroom of 48 seats in six rows of eight.
TEST(PilotSimLayout, DeskAndFolderLayoutsDescribeTheClassroom) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());

  const wire::LayoutResult desks = DeskLayout(client);
  ASSERT_EQ(desks.result.error, 1);
  // Stops the test on a wrong count, because the code below calls back() and indexes desks by
  // folder position.
  ASSERT_EQ(desks.items.size(), 48u);
  EXPECT_GT(desks.width, 0);
  EXPECT_GT(desks.height, 0);
  // The sets drop duplicates, so a size of 48 after 48 insertions proves that no two seats share
  // an id, an address or a grid cell.
  std::set<std::string> ids;
  std::set<std::string> ips;
  std::set<std::pair<int, int>> cells;
  for (const wire::Item& item : desks.items) {
    EXPECT_EQ(item.type, wire::ItemType::ITEM_TYPE_DESK);
    ids.insert(item.id);
    cells.emplace(item.grid.row, item.grid.col);
    // The data field is JSON text inside the wire item. It repeats the device id, which has to
    // agree with the separate device_id field.
    Json::Value data;
    ASSERT_TRUE(ParseJson(item.data, &data)) << item.data;
    const std::string ip = data["device"]["ip"].asString();
    EXPECT_EQ(ip.rfind("127.0.0.", 0), 0u) << ip;
    ips.insert(ip);
    EXPECT_EQ(data["device"]["id"].asString(), item.device_id);
    // The position is the centre of the item, so half the width or height is subtracted or added
    // to reach an edge before comparing it with the layout's bounds.
    EXPECT_GE(item.geometry.cx - item.geometry.width / 2, 0);
    EXPECT_LE(item.geometry.cx + item.geometry.width / 2, desks.width);
    EXPECT_LE(item.geometry.cy + item.geometry.height / 2, desks.height);
  }
  EXPECT_EQ(ids.size(), 48u);
  EXPECT_EQ(ips.size(), 48u);
  EXPECT_EQ(cells.size(), 48u);
  // Pairs sort by row first, so the last element of the set holds the highest row. Rows and
  // columns count from 0: row 5 is the sixth and column 7 the eighth.
  EXPECT_EQ(cells.rbegin()->first, 5) << "six rows";
  EXPECT_EQ(desks.items.back().grid.col, 7) << "eight columns";

  wire::GetFolderLayoutRequest folder_request;
  // The folder layout takes its size from the request, and the reply must report the same 1280 by
  // 720.
  folder_request.size.width = 1280;
  folder_request.size.height = 720;
  wire::LayoutResult folders;
  client->GetFolderLayout(folders, MakeRequest(), folder_request);
  ASSERT_EQ(folders.result.error, 1);
  EXPECT_EQ(folders.width, 1280);
  EXPECT_EQ(folders.height, 720);
  ASSERT_EQ(folders.items.size(), 48u);
  // Folders come in the same order as desks and share their ids, so position i means the same seat
  // in both layouts.
  for (size_t i = 0; i < folders.items.size(); ++i) {
    EXPECT_EQ(folders.items[i].type, wire::ItemType::ITEM_TYPE_FOLDER);
    EXPECT_EQ(folders.items[i].id, desks.items[i].id);
    EXPECT_LE(folders.items[i].geometry.cx, 1280);
  }
}

// Seats fill the grid row by row. With three columns, the fifth seat has index 4, which gives row
// 4 / 3 = 1 and column 4 % 3 = 1, leaving the sixth cell empty.
TEST(PilotSimLayout, ScenarioSetsSeatsGridAndDeviceMode) {
  PilotSimProcess::Options options;
  options.scenario_json =
      R"({"seats": 5, "grid": {"rows": 2, "columns": 3}, "device_mode": 1,
          "gesture_enabled": true, "student_ids": ["a1", "b2"]})";
  PilotSimProcess sim(options);
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());
  wire::LoginResult login;
  client->Login(login, MakeLogin("pendrakel", kDefaultPassword));
  // MakeLogin asks for desk mode, so getting folder mode back shows that the reply carries the
  // scenario's mode and not the one requested.
  EXPECT_EQ(login.device_mode, wire::DeviceMode::DEVICE_MODE_FOLDER);
  EXPECT_TRUE(login.gesture_enabled);
  const wire::LayoutResult desks = DeskLayout(client);
  ASSERT_EQ(desks.items.size(), 5u);
  EXPECT_EQ(desks.items[4].grid.row, 1);
  EXPECT_EQ(desks.items[4].grid.col, 1);
}

TEST(PilotSimLayout, RunTimeEditsChangeTheNextReply) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());
  // Baseline for the edits, and for the final check that a reset undoes them.
  const wire::LayoutResult before = DeskLayout(client);

  // Apart from the size, each edit touches seats of its own (0, 1 and 2, 3, 4, 5), so each effect
  // can be checked without the others getting in the way.
  ASSERT_TRUE(sim.Do("layout size 640 480"));
  ASSERT_TRUE(sim.Do("layout id 0 desk-renamed"));
  ASSERT_TRUE(sim.Do("layout swap 1 2"));
  ASSERT_TRUE(sim.Do("layout sub-items 3 2"));
  ASSERT_TRUE(sim.Do("layout data 4 {\"device\": {\"ip\": \"127.0.0.99\"}}"));
  ASSERT_TRUE(sim.Do("layout device 5 device-01"));
  wire::LayoutResult after = DeskLayout(client);
  EXPECT_EQ(after.width, 640);
  EXPECT_EQ(after.height, 480);
  EXPECT_EQ(after.items[0].id, "desk-renamed");
  EXPECT_EQ(after.items[1].id, before.items[2].id);
  EXPECT_EQ(after.items[2].id, before.items[1].id);
  ASSERT_EQ(after.items[3].items_on_item.size(), 2u);
  EXPECT_EQ(after.items[3].items_on_item[0].type, wire::ItemType::ITEM_TYPE_DOCUMENT);
  EXPECT_NE(after.items[3].items_on_item[0].id, after.items[3].items_on_item[1].id);
  // The text is stored as typed, including the spaces after the colons; it is not parsed and
  // written out again.
  EXPECT_EQ(after.items[4].data, "{\"device\": {\"ip\": \"127.0.0.99\"}}");
  EXPECT_EQ(after.items[4].id, before.items[4].id) << "a data edit changes nothing else";
  EXPECT_EQ(after.items[4].geometry, before.items[4].geometry);
  // A device edit moves the seat to another device, in its wire field and its data.
  EXPECT_EQ(after.items[5].device_id, "device-01");
  EXPECT_NE(after.items[5].data.find("\"id\":\"device-01\""), std::string::npos)
      << after.items[5].data;
  EXPECT_EQ(after.items[5].id, before.items[5].id);

  // Seats run from 0 to 47, so 48 is the first index out of range. The others cover an
  // out-of-range swap partner, too many sub-items, a negative size, an unknown word and a missing
  // device id.
  for (const char* refused : {"layout id 48 x", "layout swap 0 99", "layout sub-items 0 17",
                              "layout size -1 5", "layout spin",
                              "layout device 48 device-01", "layout device 0"}) {
    EXPECT_EQ(sim.Command(refused).rfind("error", 0), 0u) << refused;
  }

  // Clearing leaves a valid reply with no items. Reset then has to restore the items field for
  // field, which covers ids, order, data, devices and sub-items together.
  ASSERT_TRUE(sim.Do("layout clear"));
  EXPECT_TRUE(DeskLayout(client).items.empty());
  ASSERT_TRUE(sim.Do("layout reset"));
  after = DeskLayout(client);
  EXPECT_EQ(after.items, before.items);
  EXPECT_EQ(after.width, before.width);
}

// Calls each method once, in the order of ServiceMethodNames, because the journal is compared with
// that list as a whole. A new service method makes this test fail until its call is added at the
// matching place.
TEST(PilotSimCalls, AnswersEveryMethodOfTheService) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());
  const wire::Request header = MakeRequest();
  // Results are collected by method name and checked together at the end, so one bad status does
  // not hide the others.
  std::map<std::string, int> status;
  {
    wire::DeviceMetadataResult r;
    client->GetDeviceMetadata(r);
    status["GetDeviceMetadata"] = r.result.error;
  }
  {
    wire::Result r;
    client->Ping(r);
    status["Ping"] = r.error;
  }
  {
    wire::LoginResult r;
    client->Login(r, MakeLogin("pendrakel", kDefaultPassword));
    status["Login"] = r.result.error;
  }
  {
    wire::Result r;
    // The login ends here, so the calls that follow run on a logged-out connection and must still
    // be answered.
    client->Logout(r, header);
    status["Logout"] = r.error;
  }
  {
    wire::DeviceDataResult r;
    client->GetDeviceData(r, header, wire::GetDeviceDataRequest());
    status["GetDeviceData"] = r.result.error;
  }
  {
    wire::Result r;
    client->SetDeviceMode(r, header, wire::SetDeviceModeRequest());
    status["SetDeviceMode"] = r.error;
  }
  {
    wire::DeviceModeResult r;
    client->GetDeviceMode(r, header);
    status["GetDeviceMode"] = r.result.error;
  }
  status["GetDeskLayout"] = DeskLayout(client).result.error;
  {
    wire::LayoutResult r;
    client->GetFolderLayout(r, header, wire::GetFolderLayoutRequest());
    status["GetFolderLayout"] = r.result.error;
  }
  {
    wire::ItemTrackingDataResult r;
    client->GetItemTrackingData(r, header, wire::GetItemTrackingDataRequest());
    status["GetItemTrackingData"] = r.result.error;
  }
  {
    wire::Result r;
    client->SetMarkDocumentParameters(r, header, wire::MarkDocumentParameters());
    status["SetMarkDocumentParameters"] = r.error;
  }
  {
    wire::Result r;
    client->ClearMarkDocumentParameters(r, header);
    status["ClearMarkDocumentParameters"] = r.error;
  }
  {
    wire::Result r;
    client->CaptureDocuments(r, header, wire::CaptureDocumentsRequest());
    status["CaptureDocuments"] = r.error;
  }
  {
    wire::Result r;
    client->StopCapture(r, header, wire::StopCaptureRequest());
    status["StopCapture"] = r.error;
  }
  {
    wire::Result r;
    client->StopCaptureAll(r, header);
    status["StopCaptureAll"] = r.error;
  }
  {
    wire::Result r;
    client->EnableCaptureDocumentByGesture(r, header,
                                           wire::EnableCaptureDocumentByGestureRequest());
    status["EnableCaptureDocumentByGesture"] = r.error;
  }
  {
    wire::Result r;
    client->DisableCaptureDocumentByGesture(r, header);
    status["DisableCaptureDocumentByGesture"] = r.error;
  }
  {
    wire::CaptureStatusResult r;
    client->GetCaptureStatus(r, header);
    status["GetCaptureStatus"] = r.result.error;
  }
  {
    wire::DocumentResult r;
    client->GetCapturedDocument(r, header);
    status["GetCapturedDocument"] = r.result.error;
  }
  {
    wire::LiveResult r;
    client->StartPatrolLive(r, header, wire::StartPatrolLiveRequest());
    status["StartPatrolLive"] = r.result.error;
  }
  {
    wire::Result r;
    client->StopPatrolLive(r, header);
    status["StopPatrolLive"] = r.error;
  }
  wire::StartItemLiveRequest live;
  // The id has to name an existing seat, since an unknown one is refused with 2. The stop,
  // configuration and aim calls below use the same seat.
  live.item_id = "desk-01";
  {
    wire::LiveResult r;
    client->StartItemLive(r, header, live);
    status["StartItemLive"] = r.result.error;
  }
  {
    wire::StopItemLiveRequest stop;
    stop.item_id = "desk-01";
    wire::Result r;
    client->StopItemLive(r, header, stop);
    status["StopItemLive"] = r.error;
  }
  {
    wire::SetItemLiveConfigRequest set;
    set.item_id = "desk-01";
    set.types = 1;
    set.zoom_rate = 2.0;
    wire::Result r;
    client->SetItemLiveConfig(r, header, set);
    status["SetItemLiveConfig"] = r.error;
  }
  {
    wire::GetItemLiveConfigRequest get;
    get.item_id = "desk-01";
    wire::ItemLiveConfigResult r;
    client->GetItemLiveConfig(r, header, get);
    status["GetItemLiveConfig"] = r.result.error;
  }
  {
    wire::AdjustDeviceAimTargetPositionRequest aim;
    aim.item_id = "desk-01";
    wire::Result r;
    client->AdjustDeviceAimTargetPosition(r, header, aim);
    status["AdjustDeviceAimTargetPosition"] = r.error;
  }
  {
    wire::CommandResult r;
    client->GetCommand(r, header);
    status["GetCommand"] = r.result.error;
  }
  {
    wire::Result r;
    client->SendCommand(r, header, wire::Command());
    status["SendCommand"] = r.error;
  }
  {
    wire::ViewFinderLiveResult r;
    client->StartViewFinderLive(r, header, wire::StartViewFinderLiveRequest());
    status["StartViewFinderLive"] = r.result.error;
  }
  {
    wire::Result r;
    client->StopViewFinderLive(r, header);
    status["StopViewFinderLive"] = r.error;
  }
  {
    wire::ViewFinderImageResult r;
    client->GetViewFinderImage(r, header, wire::GetViewFinderImageRequest());
    status["GetViewFinderImage"] = r.result.error;
  }
  {
    wire::Result r;
    client->SetLayoutConfig(r, header, wire::SetLayoutConfigRequest());
    status["SetLayoutConfig"] = r.error;
  }
  {
    wire::LayoutConfigResult r;
    client->GetLayoutConfig(r, header);
    status["GetLayoutConfig"] = r.result.error;
  }
  status["SetEnableEcoMode"] = SetEco(client, false).error;
  {
    wire::EnableEcoModeResult r;
    client->GetEnableEcoMode(r, header);
    status["GetEnableEcoMode"] = r.result.error;
  }
  {
    wire::ViewFindQRCodeResult r;
    client->ReadViewFindQRCode(r, header, wire::ReadViewFindQRCodeRequest());
    status["ReadViewFindQRCode"] = r.result.error;
  }
  {
    wire::ViewFindNumCardResult r;
    client->ReadViewFindNumCards(r, header, wire::ReadViewFindNumCardsRequest());
    status["ReadViewFindNumCards"] = r.result.error;
  }

  std::vector<std::string> journaled;
  for (const SimJournalEntry& entry : sim.Journal())
    journaled.push_back(entry.method);
  // Comparing the vectors checks names, order and count at once, so a call made twice would fail
  // as well.
  EXPECT_EQ(journaled, pilot_sim::ServiceMethodNames());
  // A method that was never called gets a fresh 0 from the map's operator[], which matches neither
  // expected value. GetCapturedDocument is the exception with 3, as no document is ready at that
  // point.
  for (const std::string& method : pilot_sim::ServiceMethodNames()) {
    EXPECT_EQ(status[method], method == "GetCapturedDocument" ? 3 : 1) << method;
  }
}

TEST(PilotSimCalls, LiveViewsConfigsAimAndCommands) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());
  // Only the start of the address is fixed, so the tests compare this prefix and leave the port
  // open.
  const std::string loopback = "http://127.0.0.1:";

  wire::StartItemLiveRequest live;
  live.item_id = "desk-07";
  wire::LiveResult item_live;
  client->StartItemLive(item_live, MakeRequest(), live);
  EXPECT_EQ(item_live.result.error, 1);
  EXPECT_EQ(item_live.url.rfind(loopback, 0), 0u) << item_live.url;
  EXPECT_NE(item_live.url.find("desk-07"), std::string::npos) << item_live.url;
  // item_live still holds the address of desk-07 here, so the empty url below also proves that a
  // refusal does not leave the old one in place.
  live.item_id = "no-such-desk";
  client->StartItemLive(item_live, MakeRequest(), live);
  EXPECT_EQ(item_live.result.error, 2);
  EXPECT_TRUE(item_live.url.empty());
  wire::StartPatrolLiveRequest patrol;
  patrol.row_space = 8;
  wire::LiveResult patrol_live;
  client->StartPatrolLive(patrol_live, MakeRequest(), patrol);
  EXPECT_EQ(patrol_live.url.rfind(loopback, 0), 0u) << patrol_live.url;

  wire::SetItemLiveConfigRequest zoom;
  zoom.types = 1;
  zoom.item_id = "desk-07";
  zoom.zoom_rate = 2.5;
  wire::Result result;
  client->SetItemLiveConfig(result, MakeRequest(), zoom);
  EXPECT_EQ(result.error, 1);
  wire::GetItemLiveConfigRequest get_zoom;
  get_zoom.item_id = "desk-07";
  wire::ItemLiveConfigResult zoom_result;
  client->GetItemLiveConfig(zoom_result, MakeRequest(), get_zoom);
  EXPECT_DOUBLE_EQ(zoom_result.zoom_rate, 2.5);

  // Each request sets the one configuration named by its type. The read-back after the last one
  // must show all three values, so a later request may not wipe what an earlier one stored.
  wire::SetLayoutConfigRequest config;
  config.type = wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_SEAT_TABLE_SIZE;
  config.seat_table_size = {100, 80};
  client->SetLayoutConfig(result, MakeRequest(), config);
  EXPECT_EQ(result.error, 1);
  // Starts from an empty request so that the table size from the previous step is not sent again
  // with the colour.
  config = wire::SetLayoutConfigRequest();
  config.type = wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_BGD_COLOR;
  config.enable_folder_fusion_pure_bgd_color = true;
  config.folder_fusion_bgd_color = 0x123456;
  client->SetLayoutConfig(result, MakeRequest(), config);
  config = wire::SetLayoutConfigRequest();
  config.type = wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_SIZE;
  config.folder_fusion_size.width = 800;
  config.folder_fusion_size.height = 600;
  client->SetLayoutConfig(result, MakeRequest(), config);
  // The rest of the request still holds a valid size, so the type alone is the reason for the
  // refusal.
  config.type = static_cast<wire::LayoutConfigType::type>(9);
  client->SetLayoutConfig(result, MakeRequest(), config);
  EXPECT_EQ(result.error, 2) << "an unknown configuration type is refused";
  wire::LayoutConfigResult layout_config;
  client->GetLayoutConfig(layout_config, MakeRequest());
  EXPECT_EQ(layout_config.seat_table_size, (std::vector<int32_t>{100, 80}));
  EXPECT_TRUE(layout_config.enabled_folder_fusion_pure_bgd_color);
  EXPECT_EQ(layout_config.folder_fusion_bgd_color, 0x123456);
  EXPECT_EQ(layout_config.folder_fusion_size.width, 800);
  wire::GetDeskLayoutRequest desk_request;
  wire::LayoutResult desks;
  client->GetDeskLayout(desks, MakeRequest(), desk_request);
  // The request gives no table size of its own, so the width of 100 can only come from the stored
  // {100, 80}.
  EXPECT_EQ(desks.items[0].geometry.width, 100) << "the stored seat table size applies";

  // This accepted call has to stay the first aim call, because the journal check at the end reads
  // entry 0 and expects "dx=-3" in it. The negative value shows that the sign is kept.
  wire::AdjustDeviceAimTargetPositionRequest aim;
  aim.item_id = "desk-07";
  aim.dx = -3;
  aim.dy = 4;
  client->AdjustDeviceAimTargetPosition(result, MakeRequest(), aim);
  EXPECT_EQ(result.error, 1);
  aim.item_id = "nowhere";
  client->AdjustDeviceAimTargetPosition(result, MakeRequest(), aim);
  EXPECT_EQ(result.error, 2);

  wire::SetDeviceModeRequest mode;
  mode.device_mode = wire::DeviceMode::DEVICE_MODE_DORV_DESK;
  client->SetDeviceMode(result, MakeRequest(), mode);
  EXPECT_EQ(result.error, 1);
  wire::DeviceModeResult mode_result;
  client->GetDeviceMode(mode_result, MakeRequest());
  EXPECT_EQ(mode_result.device_mode, wire::DeviceMode::DEVICE_MODE_DORV_DESK);
  mode.device_mode = static_cast<wire::DeviceMode::type>(7);
  client->SetDeviceMode(result, MakeRequest(), mode);
  EXPECT_EQ(result.error, 2);
  // Changes the mode from outside the client. The mode was DORV_DESK until now, so reading FOLDER
  // proves that the command took effect.
  ASSERT_TRUE(sim.Do("device-mode 1"));
  client->GetDeviceMode(mode_result, MakeRequest());
  EXPECT_EQ(mode_result.device_mode, wire::DeviceMode::DEVICE_MODE_FOLDER);

  // Both commands are queued before the first poll, so the replies show that they come out in the
  // order they went in. The third poll finds the queue empty and gets an empty command, not an
  // error.
  ASSERT_TRUE(sim.Do("key F5"));
  ASSERT_TRUE(sim.Do("command 2 0a0b"));
  wire::CommandResult command;
  client->GetCommand(command, MakeRequest());
  EXPECT_EQ(command.command.type, wire::CommandType::COMMAND_TYPE_KEY);
  // The length is given because the data contains a zero byte; without it the string would end
  // after the first byte.
  EXPECT_EQ(command.command.data, std::string("\x01\x00\x04\x05", 4));
  client->GetCommand(command, MakeRequest());
  EXPECT_EQ(command.command.type, 2);
  EXPECT_EQ(command.command.data, "\x0a\x0b");
  client->GetCommand(command, MakeRequest());
  EXPECT_EQ(command.command.type, wire::CommandType::COMMAND_TYPE_UNKOWN);
  EXPECT_TRUE(command.command.data.empty()) << "each command is handed out once";
  EXPECT_EQ(sim.Command("key F").rfind("error", 0), 0u);

  // Commands also travel the other way, from client to simulator. Their data is not masked, so the
  // journal can show what was sent.
  wire::Command sent;
  sent.type = wire::CommandType::COMMAND_TYPE_TRIG_CAPTURE_FOR_AIMODEL_TRAINING;
  sent.data = "train-now";
  client->SendCommand(result, MakeRequest(), sent);
  EXPECT_EQ(result.error, 1);
  const std::vector<SimJournalEntry> entries = sim.Journal();
  EXPECT_NE(vell_test::EntriesOf(entries, "SendCommand").at(0).request.find("train-now"),
            std::string::npos);
  EXPECT_NE(
      vell_test::EntriesOf(entries, "AdjustDeviceAimTargetPosition").at(0).request.find("dx=-3"),
      std::string::npos);
}

// Both clients use the same simulator, so a mode kept for the whole process would show up as true
// on the second connection.
TEST(PilotSimCalls, EcoModeStaysWithItsConnection) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient first(sim.port());
  SimClient second(sim.port());
  EXPECT_EQ(SetEco(first, true).error, 1);
  wire::EnableEcoModeResult eco;
  first->GetEnableEcoMode(eco, MakeRequest());
  EXPECT_TRUE(eco.enable_eco_mode);
  // eco is still true from the first client's reply, so false here must come from the second
  // connection's own answer.
  second->GetEnableEcoMode(eco, MakeRequest());
  EXPECT_FALSE(eco.enable_eco_mode);
  std::vector<vell_test::SimConnectionState> states = sim.Connections();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(states[0].eco_mode);
  EXPECT_FALSE(states[1].eco_mode);

  // Forces the reply status of one method. The call asks for false while the mode is true, so the
  // later read would reveal a switch that was applied despite the refusal.
  ASSERT_TRUE(sim.Do("status SetEnableEcoMode 0"));
  EXPECT_EQ(SetEco(first, false).error, 0);
  first->GetEnableEcoMode(eco, MakeRequest());
  EXPECT_TRUE(eco.enable_eco_mode) << "a refused switch changes nothing";
}

}  // namespace
}  // namespace pilot_sim_test
