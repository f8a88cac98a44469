/*
 * Tests pilot::ZSystemHelper in two ways. Tables of input and expected output pin down its text
 * work: cutting an argument string into items and hiding proxy credentials in the command line
 * meant for the log. The other tests start real children, mostly runs or copies of ProbeProgram(),
 * which either records what it was given or sleeps. Since a child runs beside the test, each of
 * those tests waits for a file the child writes before it checks or kills anything.
 */
#include "util/ZSystemHelper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "platform/process_launcher.h"
#include "process_control_files.h"
#include "support/child_process_util.h"
#include "support/log_capture.h"
#include "support/test_isolation.h"

namespace pilot {
namespace {

using Items = std::vector<std::string>;

// Double quotes group blanks and then vanish, even in the middle of an item: a"b c"d is the single
// item "ab cd". Blank text gives no items, yet an empty pair of quotes gives an empty one. A
// backslash escapes a quote or, ahead of a closing quote, another backslash; in C:\dir\x it stays
// as it is. Shell characters are plain text.
TEST(ZSystemHelperTest, SplitsArgumentTextIntoItems) {
  const std::pair<std::string, Items> cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"7749 1", {"7749", "1"}},
      {"  a\t b  ", {"a", "b"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"a\\\"b", {"a\"b"}},
      {"\"a\\\\\" b", {"a\\", "b"}},
      {"C:\\dir\\x y", {"C:\\dir\\x", "y"}},
      {"$HOME;rm -rf * `id` |cat", {"$HOME;rm", "-rf", "*", "`id`", "|cat"}},
      {"--http_proxy=u:p@h:3128", {"--http_proxy=u:p@h:3128"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZSystemHelper::SplitArguments(c.first), c.second) << c.first;
}

TEST(ZSystemHelperTest, LoggedCommandLineMasksProxyCredentials) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"/s/pilot.exe\""},
      {"1 2", "\"/s/pilot.exe\" 1 2"},
      {"1 --http_proxy=user:pass@proxy:3128 2", "\"/s/pilot.exe\" 1 --http_proxy=***@proxy:3128 2"},
      {"--http_proxy=proxy:3128", "\"/s/pilot.exe\" --http_proxy=proxy:3128"},
      {"--http_proxy=http://u:p@w@h:8080", "\"/s/pilot.exe\" --http_proxy=http://***@h:8080"},
      {"\"--http_proxy=u:pass word@h\" x", "\"/s/pilot.exe\" \"--http_proxy=***@h\" x"},
      {"--http_proxy=\"u:pass word@h\" x", "\"/s/pilot.exe\" --http_proxy=***@h\" x"},
      {"--http_proxy=a@b --http_proxy=c@d",
       "\"/s/pilot.exe\" --http_proxy=***@b --http_proxy=***@d"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZSystemHelper::CommandLineForLog("/s/pilot.exe", c.first), c.second) << c.first;
}

TEST(ZSystemHelperTest, StartsTheProgramWithTheSplitItemsAndTheGivenEnvironment) {
  // The path goes into the argument text without quotes, so it must hold no blanks or it would
  // arrive as several items.
  const std::string record = vell_test::IsolationRoot() + "/record";
  const std::vector<std::string> environment = {"PATH=/usr/bin:/svc", "ONLY=1"};
  std::unique_ptr<vell::platform::ProcessJob> job;
  ASSERT_TRUE(ZSystemHelper::StartProcess(
      ProbeProgram(), "record " + record + " \"two words\" $HOME;x >out", environment, &job));
  ASSERT_TRUE(job);
  std::string text;
  ASSERT_TRUE(vell_test::WaitForFile(record, &text));
  // $HOME;x and >out arrive literally, which shows that no shell sits between the helper and the
  // program. The program path itself comes first, as argument zero.
  EXPECT_EQ(vell_test::ProbeRecordValues(text, "arg"),
            (Items{ProbeProgram(), "record", record, "two words", "$HOME;x", ">out"}));
  // Equality, not containment: the child must see the two given entries and nothing inherited from
  // the test process.
  EXPECT_EQ(vell_test::ProbeRecordValues(text, "env"), environment);
  // Dropping the job has to leave no unreaped child, so the zombie check comes after it.
  job.reset();
  EXPECT_TRUE(vell_test::ZombieChildren().empty());
}

TEST(ZSystemHelperTest, FailedStartLogsTheMaskedCommandLineAndErrno) {
  vell_test::ScopedLogCapture capture;
  // The directory "none" is never created, so the start fails with errno 2 (ENOENT), the number
  // expected in the message below.
  const std::string missing = vell_test::IsolationRoot() + "/none/pilot.exe";
  std::unique_ptr<vell::platform::ProcessJob> job;
  EXPECT_FALSE(ZSystemHelper::StartProcess(missing, "1 --http_proxy=user:secret@proxy:3128",
                                           {"PATH=/usr/bin"}, &job));
  EXPECT_FALSE(job);
  const auto lines = capture.Matching("failed to create process ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, vell::LOG_ERROR);
  EXPECT_NE(lines[0].text.find(":ZSystemHelper.cpp("), std::string::npos) << lines[0].text;
  EXPECT_EQ(
      vell_test::MessageOf(lines[0].text),
      "failed to create process \"" + missing + "\" 1 --http_proxy=***@proxy:3128 with error 2");
  // Looks through everything captured, not just the one matched line, so the password may not leak
  // through another message either.
  EXPECT_FALSE(capture.Contains("secret"));
}

// Both programs are called pilot.exe and differ only in directory, so a match on the bare file
// name would also end the third child.
TEST(ZSystemHelperTest, KillEndsOnlyCopiesOfTheGivenFile) {
  const std::string root = vell_test::IsolationRoot();
  mkdir((root + "/a").c_str(), 0700);
  mkdir((root + "/b").c_str(), 0700);
  const std::string ours = root + "/a/pilot.exe";
  const std::string same_name = root + "/b/pilot.exe";
  ASSERT_TRUE(vell_test::CopyProgram(ProbeProgram(), ours));
  ASSERT_TRUE(vell_test::CopyProgram(ProbeProgram(), same_name));

  std::vector<pid_t> pids;
  for (const std::string& program : {ours, ours, same_name}) {
    const std::string ready = root + "/ready" + std::to_string(pids.size());
    const vell::platform::LaunchResult started = vell::platform::LaunchProcess(
        {program, "sleep", ready}, vell::platform::CurrentEnvironment());
    ASSERT_GT(started.pid, 0);
    std::string text;
    // The ready file shows that the child has got as far as running the copied program, so a kill
    // by path can find it.
    ASSERT_TRUE(vell_test::WaitForFile(ready, &text));
    pids.push_back(started.pid);
  }

  ZSystemHelper::KillProcessByName(ours, true);
  // Checked with no wait, so the kill must have taken full effect by the time it returns.
  EXPECT_EQ(vell_test::ProcessState(pids[0]), '\0');
  EXPECT_EQ(vell_test::ProcessState(pids[1]), '\0');
  EXPECT_TRUE(vell_test::IsRunning(pids[2]));

  ZSystemHelper::KillProcessByName(same_name, false);
  EXPECT_EQ(vell_test::ProcessState(pids[2]), '\0');
}

TEST(ZSystemHelperTest, GuidTextsAreFreshLowerCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = ZSystemHelper::CreateGuidString();
    ASSERT_EQ(guid.size(), 32u);
    EXPECT_EQ(guid.find_first_not_of("0123456789abcdef"), std::string::npos) << guid;
    seen.insert(guid);
  }
  // A repeated text would collapse in the set and leave fewer than 100 entries.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace pilot
