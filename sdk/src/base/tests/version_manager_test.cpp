/*
 * Checks the version singleton through its life: zeros before Init, the parsed version and a JSON
 * caller description after it, and a new object once the at-exit manager has gone. ParseVersion is
 * tested separately with a table, as it needs no instance.
 */
#include "base/version_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "base/at_exit_manager.h"
#include "support/log_capture.h"
#include "vell/client_id.h"

namespace vell {
namespace {

using Version = VersionManager::Version;

// Turns a missing version into the word "nothing", so refused and accepted inputs fit in one table
// and failures print readably.
std::string Text(const std::optional<Version>& version) {
  if (!version)
    return "nothing";
  return std::to_string(version->major) + "," + std::to_string(version->minor) + "," +
         std::to_string(version->patch);
}

TEST(VersionManagerTest, InitFillsTheVersionAndTheCallerInformationOnce) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture capture;
  VersionManager* manager = VersionManager::Instance();
  ASSERT_EQ(manager, VersionManager::InstanceIfExists());
  EXPECT_EQ(Text(manager->GetVersion()), "0,0,0");
  EXPECT_EQ(manager->GetCallerInfo(), "");

  manager->Init();
  EXPECT_EQ(Text(manager->GetVersion()), "0,9,1774");
  EXPECT_STREQ(VersionManager::kVersionText, "0.9.1774");
  EXPECT_TRUE(std::regex_match(kClientId, std::regex("[0-9a-f]{32}"))) << kClientId;
  const std::string expected =
      std::string(R"({"appName":"libVell","clientId":")") + kClientId + R"("})";
  EXPECT_EQ(manager->GetCallerInfo(), expected);

  // A second Init must neither change the values nor log anything.
  manager->Init();
  EXPECT_EQ(Text(manager->GetVersion()), "0,9,1774");
  EXPECT_EQ(manager->GetCallerInfo(), expected);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(VersionManagerTest, SingletonGoesWithTheAtExitManager) {
  {
    AtExitManager exit_manager;
    VersionManager::Instance()->Init();
  }
  // Leaving the block destroyed the manager and the singleton with it.
  EXPECT_EQ(VersionManager::InstanceIfExists(), nullptr);
  AtExitManager exit_manager;
  // A fresh object after the old one went.
  EXPECT_EQ(Text(VersionManager::Instance()->GetVersion()), "0,0,0");
}

TEST(VersionManagerTest, ParseVersionTakesExactlyThreeDecimalParts) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Parts are read as signed int with leading spaces and trailing characters tolerated, so
  // "1.2x.3" gives 1,2,3. One final dot is accepted, but "1.2.3.." has an empty fourth part and is
  // refused. 2147483647 fits, while 2147483648 is out of range.
  const Case cases[] = {
      {"0.9.1774", "0,9,1774"},
      {"10.0.7", "10,0,7"},
      {"1.2.3.", "1,2,3"},
      {" 1.+2.-3", "1,2,-3"},
      {"1.2x.3", "1,2,3"},
      {"2147483647.0.-2147483648", "2147483647,0,-2147483648"},
      {"1.2", "nothing"},
      {"1.2.3.4", "nothing"},
      {"1.2.3..", "nothing"},
      {"1..2", "nothing"},
      {".1.2", "nothing"},
      {"x.1.2", "nothing"},
      {"1.2. ", "nothing"},
      {"1.-.2", "nothing"},
      {"2147483648.0.0", "nothing"},
      {"1.99999999999999999999.3", "nothing"},
      {"", "nothing"},
      {"...", "nothing"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(VersionManager::ParseVersion(c.text)), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vell
