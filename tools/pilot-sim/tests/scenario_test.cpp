// Parsing of the scenario file and of the settings, in process.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scenario.h"
#include "sim_settings.h"

namespace pilot_sim {
namespace {

// The same Scenario object goes through all four parses, so the later ones also show that values
// from an earlier text do not linger.
TEST(SimScenario, ParsesEveryKeyAndFillsDefaults) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(ParseScenario(R"({"seats": 10, "grid": {"rows": 3, "columns": 4},
      "device_mode": 2, "gesture_enabled": true,
      "timings": {"queue_ms": 5, "capture_ms": 7, "frame_interval_ms": 40},
      "frame": {"width": 320, "height": 200}, "page_bytes": 3000000,
      "student_ids": ["x-1", "x-2"]})",
                            &scenario, &error))
      << error;
  EXPECT_EQ(scenario.seats, 10);
  EXPECT_EQ(scenario.rows, 3);
  EXPECT_EQ(scenario.columns, 4);
  EXPECT_EQ(scenario.device_mode, 2);
  EXPECT_TRUE(scenario.gesture_enabled);
  EXPECT_EQ(scenario.queue_ms, 5);
  EXPECT_EQ(scenario.capture_ms, 7);
  EXPECT_EQ(scenario.frame_interval_ms, 40);
  EXPECT_EQ(scenario.frame_width, 320);
  EXPECT_EQ(scenario.frame_height, 200);
  EXPECT_EQ(scenario.page_bytes, 3000000);
  // The text names two students for ten seats. The list is filled up to the seat count with ids
  // made from the seat's position counted from 1, so index 2 becomes "S003".
  ASSERT_EQ(scenario.student_ids.size(), 10u);
  EXPECT_EQ(scenario.student_ids[1], "x-2");
  EXPECT_EQ(scenario.student_ids[2], "S003");

  // With eight columns, 20 seats fill two rows and leave four for a third, so the row count is
  // rounded up.
  ASSERT_TRUE(ParseScenario(R"({"seats": 20})", &scenario, &error)) << error;
  EXPECT_EQ(scenario.rows, 3) << "eight columns by default, as many rows as needed";
  ASSERT_TRUE(ParseScenario(R"({"grid": {"rows": 2, "columns": 5}})", &scenario, &error));
  EXPECT_EQ(scenario.seats, 10) << "a grid alone fills every cell";
  // An empty object is valid and gives the full default classroom. page_bytes returning to 0 shows
  // that the 3000000 from the first text is gone.
  ASSERT_TRUE(ParseScenario("{}", &scenario, &error));
  EXPECT_EQ(scenario.seats, 48);
  EXPECT_EQ(scenario.student_ids.size(), 48u);
  EXPECT_EQ(scenario.page_bytes, 0);
}

// Besides broken JSON and wrong types, this covers unknown and repeated keys, half-given pairs,
// text after the object, and values just past a limit: 251 seats, or a page one byte over 16 MiB.
// Ten seats are refused in a 2 by 4 grid because it has only eight cells.
TEST(SimScenario, RefusesWhatItCannotPlay) {
  for (const char* text :
       {"", "[]", "{\"seats\": 0}", "{\"seats\": 251}", "{\"seats\": \"4\"}",
        "{\"grid\": {\"rows\": 2}}", "{\"seats\": 10, \"grid\": {\"rows\": 2, \"columns\": 4}}",
        "{\"grid\": {\"rows\": 100, \"columns\": 100}}", "{\"device_mode\": 3}", "{\"sets\": 4}",
        "{\"timings\": {\"queue\": 1}}", "{\"timings\": {\"queue_ms\": -1}}",
        "{\"student_ids\": [1]}", "{\"seats\": 1, \"student_ids\": [\"a\", \"b\"]}",
        "{\"seats\": 4, \"seats\": 5}", "{\"seats\": 4} trailing",
        "{\"frame\": {\"width\": 246, \"height\": 1}}", "{\"frame\": {\"width\": 640}}",
        "{\"frame\": {\"width\": 4096, \"height\": 1024}}", "{\"page_bytes\": -1}",
        "{\"page_bytes\": 16777217}"}) {
    // Both are new for each text, so a message left by an earlier failure cannot satisfy the check
    // for a non-empty error.
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(ParseScenario(text, &scenario, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(SimSettings, FlagsWinOverTheEnvironmentAndUnknownArgumentsAreIgnored) {
  const std::map<std::string, std::string> environment = {
      {"PENDRAKEL_VELL_SIM_PORT", "8100"},
      {"PENDRAKEL_VELL_SIM_PASSWORD", "from-env"},
      {"PENDRAKEL_VELL_SIM_SCENARIO", "/env/scenario.json"}};
  // Returns null for an unset variable. The map is captured by reference and the returned pointers
  // point into its strings, so it must outlive the lookup and stay unchanged.
  const EnvironmentLookup lookup = [&environment](const char* name) -> const char* {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  SimSettings settings;
  std::string error;
  // The port is given in both places and the flag's 9100 must win over 8100, while the password
  // and scenario path come from the environment. The positional, proxy and unknown arguments must
  // not make the parse fail.
  ASSERT_TRUE(ParseSimSettings({"positional", "--http_proxy=u:p@host:1", "--port=9100",
                                "--ipc-dir=/tmp/x", "--exit-at-start=4", "--unknown"},
                               lookup, &settings, &error))
      << error;
  EXPECT_EQ(settings.port, 9100);
  EXPECT_EQ(settings.password, "from-env");
  EXPECT_EQ(settings.scenario_path, "/env/scenario.json");
  EXPECT_EQ(settings.ipc_dir, "/tmp/x");
  EXPECT_EQ(settings.exit_at_start, 4);
  EXPECT_EQ(settings.live_port, -1);

  // With no flags and no environment, the reused settings must fall back to the defaults: the port
  // leaves 9100 and exit_at_start goes from 4 back to -1, its unset value.
  const EnvironmentLookup none = [](const char*) -> const char* { return nullptr; };
  ASSERT_TRUE(ParseSimSettings({}, none, &settings, &error));
  EXPECT_EQ(settings.port, 7749);
  EXPECT_EQ(settings.password, "61730482");
  EXPECT_EQ(settings.exit_at_start, -1);

  // Ports end at 65535 and exit codes at 255, so two values are one too high. A number followed by
  // letters is refused whole, an empty password is not accepted, and -1 cannot be given for the
  // live port although it marks an unset one.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port=65536"},
                                              {"--port=12ab"},
                                              {"--live-port=-1"},
                                              {"--exit-at-start=256"},
                                              {"--password="}}) {
    EXPECT_FALSE(ParseSimSettings(bad, none, &settings, &error)) << bad[0];
  }
}

}  // namespace
}  // namespace pilot_sim
