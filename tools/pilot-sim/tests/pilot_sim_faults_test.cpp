// The simulator's fault switches and its process life: hangs, status overrides, delays,
// service exceptions, a crash and the restart after it, exit at start, and the clean stop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <thrift/transport/TTransportException.h>

#include "sim_client.h"
#include "support/pilot_sim_helper.h"

namespace pilot_sim_test {
namespace {

namespace wire = pilot_types_v2;
using apache::thrift::transport::TTransportException;
using vell_test::PilotSimProcess;
using vell_test::SimJournalEntry;

// Each test starts its own simulator process, sets faults through text commands on the control
// socket, and watches their effect through Thrift clients connected to sim.port(). Do is used
// where a command must succeed, Command where the raw reply itself is checked. The status 1 is
// what a call returns with no fault set, so the checks look for a departure from 1 and a return to
// it. A client whose call timed out or whose process died is not used again for a successful call;
// a new one is connected instead.
constexpr int kShortReceiveTimeoutMs = 300;

// Says only that the path has an entry, not that anyone listens there: after a crash it is true
// while a ping gets no answer.
bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Transport errors and service exceptions pass through to the caller, which the EXPECT_THROW
// checks on a dead connection rely on.
int GetCommandStatus(SimClient& client) {
  wire::CommandResult result;
  client->GetCommand(result, MakeRequest());
  return result.result.error;
}

TEST(PilotSimFaults, AStatusForOneLayoutConfigTypeHoldsOverTheMethodsAndLeavesTheOthers) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());
  auto set = [&](wire::LayoutConfigType::type type) {
    wire::SetLayoutConfigRequest request;
    request.type = type;
    wire::Result result;
    client->SetLayoutConfig(result, MakeRequest(), request);
    return result.error;
  };
  const auto rate = wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_OBJECT_ZOOM_RATE;
  const auto size = wire::LayoutConfigType::LAYOUT_CONFIG_TYPE_FUSION_SIZE;
  // The suffix .1 limits the override to the type numbered 1, here the zoom rate, so the size
  // still gets the normal 1.
  ASSERT_TRUE(sim.Do("status SetLayoutConfig.1 5"));
  EXPECT_EQ(set(rate), 5);
  EXPECT_EQ(set(size), 1);
  // The status for the whole method is set later, yet the zoom rate keeps 5: the narrower override
  // wins whatever the order.
  ASSERT_TRUE(sim.Do("status SetLayoutConfig 7"));
  EXPECT_EQ(set(rate), 5);
  EXPECT_EQ(set(size), 7);
  // Clearing the narrow override uncovers the method's 7, not the normal 1.
  ASSERT_TRUE(sim.Do("status SetLayoutConfig.1 clear"));
  EXPECT_EQ(set(rate), 7);
  ASSERT_TRUE(sim.Do("status SetLayoutConfig.3 9"));
  ASSERT_TRUE(sim.Do("reset-faults"));
  EXPECT_EQ(set(size), 1);
  for (const char* refused : {"status SetLayoutConfig.x 5", "hang SetLayoutConfig.1",
                              "status GetLayoutConfig.1 5"}) {
    // rfind with position 0 can match only at the start, so 0 means that the reply begins with
    // "error".
    EXPECT_EQ(sim.Command(refused).rfind("error", 0), 0u) << refused;
  }
}

TEST(PilotSimFaults, HangIsBoundedByTheClientReceiveTimeout) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(sim.Do("hang Ping"));
  SimClient control(sim.port(), kShortReceiveTimeoutMs);
  // A second connection is needed because the hung Ping keeps the first one blocked until its
  // receive timeout.
  SimClient command(sim.port());
  wire::Result ping;
  EXPECT_THROW(control->Ping(ping), TTransportException);
  EXPECT_EQ(GetCommandStatus(command), 1) << "only Ping hangs";
  EXPECT_EQ(vell_test::EntriesOf(sim.Journal(), "Ping").size(), 1u)
      << "a hung call is journaled when it arrives";

  ASSERT_TRUE(sim.Do("release Ping"));
  // The timed-out connection may still receive the late reply to its old Ping, so the check after
  // the release uses a new one.
  SimClient fresh(sim.port(), kShortReceiveTimeoutMs);
  fresh->Ping(ping);
  EXPECT_EQ(ping.error, 1);

  ASSERT_TRUE(sim.Do("hang *"));
  SimClient bounded(sim.port(), kShortReceiveTimeoutMs);
  wire::CommandResult result;
  EXPECT_THROW(bounded->GetCommand(result, MakeRequest()), TTransportException);
  EXPECT_EQ(sim.Command("hang Pong").rfind("error unknown method", 0), 0u);
  // A stop does not wait for the calls that hang.
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(PilotSimFaults, StatusOverridesDelaysAndExceptions) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());

  struct Case {
    const char* status;
    int expected;
  };
  // "clear" comes last so that GetCommand is back to 1 for the steps below.
  for (const Case& test : {Case{"0", 0}, Case{"-5", -5}, Case{"9", 9}, Case{"clear", 1}}) {
    ASSERT_TRUE(sim.Do(std::string("status GetCommand ") + test.status));
    EXPECT_EQ(GetCommandStatus(client), test.expected) << test.status;
  }
  ASSERT_TRUE(sim.Do("status Login 4"));
  wire::LoginResult login;
  client->Login(login, MakeLogin("pendrakel", "61730482"));
  // An overridden Login status also withholds the token, so a client cannot carry on as if logged
  // in.
  EXPECT_EQ(login.result.error, 4);
  EXPECT_TRUE(login.token.empty());

  // The number is the ExceptionError value sent to the client: 4 arrives as
  // EXCEPTION_ERROR_INVALID_AUTH.
  ASSERT_TRUE(sim.Do("throw GetCommand 4"));
  try {
    wire::CommandResult result;
    client->GetCommand(result, MakeRequest());
    // Without this line a call that returns normally would let the test pass.
    ADD_FAILURE() << "no exception";
  } catch (const wire::Exception& exception) {
    EXPECT_EQ(exception.error, wire::ExceptionError::EXCEPTION_ERROR_INVALID_AUTH);
  }
  ASSERT_TRUE(sim.Do("throw GetCommand clear"));
  EXPECT_EQ(GetCommandStatus(client), 1) << "the connection carries on after an exception";

  ASSERT_TRUE(sim.Do("delay GetCommand 300"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetCommandStatus(client), 1);
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  ASSERT_TRUE(sim.Do("status Ping 0"));
  ASSERT_TRUE(sim.Do("reset-faults"));
  wire::Result ping;
  client->Ping(ping);
  EXPECT_EQ(ping.error, 1);

  for (const char* refused : {"status GetCommand x", "delay GetCommand -1", "throw Nothing 1",
                              "status", "login maybe", "journal x", "nonsense"}) {
    EXPECT_EQ(sim.Command(refused).rfind("error", 0), 0u) << refused;
  }
}

TEST(PilotSimProcess, CrashLeavesItsSocketsAndARestartReplacesThem) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());
  EXPECT_EQ(GetCommandStatus(client), 1);
  const int port = sim.port();

  EXPECT_EQ(sim.Command("crash"), "ok");
  // Death by signal is reported as 128 plus the signal number, 137 for SIGKILL, which keeps it
  // apart from the 0 of a clean stop.
  EXPECT_EQ(sim.WaitForExit(PilotSimProcess::kStopTimeoutMs), 128 + SIGKILL);
  EXPECT_THROW(GetCommandStatus(client), TTransportException);
  EXPECT_TRUE(FileExists(sim.control_path())) << "a crash cleans nothing up";
  EXPECT_EQ(sim.Command("ping"), "") << "no one answers the stale socket";

  std::string error;
  // The same object is started again while the old socket file is still there, so the start has to
  // get past it.
  ASSERT_TRUE(sim.Start(&error)) << error;
  EXPECT_EQ(sim.port(), port) << "a restart serves the same port";
  SimClient again(sim.port());
  EXPECT_EQ(GetCommandStatus(again), 1);
  const std::vector<SimJournalEntry> entries = sim.Journal();
  ASSERT_EQ(entries.size(), 1u) << "the new copy starts with an empty journal";
  // Connection numbers start over too: the one call made since the restart came over connection 1.
  EXPECT_EQ(entries[0].connection, 1);

  // Here Restart is used on a copy that is still running, not on a crashed one.
  ASSERT_TRUE(sim.Restart(&error)) << error;
  EXPECT_TRUE(sim.Do("ping"));
}

TEST(PilotSimProcess, SigtermStopsCleanlyAndRemovesItsSocket) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());
  EXPECT_EQ(GetCommandStatus(client), 1);
  const int port = sim.port();

  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(FileExists(sim.control_path()));
  EXPECT_THROW(GetCommandStatus(client), TTransportException);
  // The constructor itself connects, so the exception comes from the declaration and no call is
  // needed.
  EXPECT_THROW(SimClient late(port), TTransportException) << "the port is closed";
}

TEST(PilotSimProcess, QuitCommandStopsLikeSigterm) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  EXPECT_EQ(sim.Command("quit"), "ok");
  // The "ok" can arrive before the process has ended, so the socket file is checked only after the
  // exit.
  EXPECT_EQ(sim.WaitForExit(PilotSimProcess::kStopTimeoutMs), 0);
  EXPECT_FALSE(FileExists(sim.control_path()));
}

TEST(PilotSimProcess, ExitAtStartAndIgnoredArguments) {
  PilotSimProcess::Options failing;
  // The value becomes the exit status, which Start reports in its error text.
  failing.environment = {{"PENDRAKEL_VELL_SIM_EXIT_AT_START", "3"}};
  PilotSimProcess refused(failing);
  std::string error;
  EXPECT_FALSE(refused.Start(&error));
  EXPECT_NE(error.find("ended at start with 3"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(refused.control_path()));

  PilotSimProcess::Options library_like;
  // An unknown option, a positional word and a short flag must all leave the start unharmed.
  library_like.extra_arguments = {"--http_proxy=user:pw@127.0.0.1:3128", "positional", "-x"};
  PilotSimProcess sim(library_like);
  ASSERT_TRUE(sim.Start(&error)) << error;
  EXPECT_TRUE(sim.Do("ping"));

  PilotSimProcess::Options bad_scenario;
  // A scenario with zero seats is refused at start with exit status 2.
  bad_scenario.scenario_json = R"({"seats": 0})";
  PilotSimProcess broken(bad_scenario);
  EXPECT_FALSE(broken.Start(&error));
  EXPECT_NE(error.find("with 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace pilot_sim_test
