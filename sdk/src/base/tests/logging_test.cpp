#include "base/logging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <string>

#include "support/log_capture.h"

namespace vell {
namespace {

struct SeverityCase {
  int severity;
  const char* name;
  bool delivered;
};

TEST(LogMessageTest, PrefixNamesEverySeverityAndDropsOnlyThoseAtOrBelowThreshold) {
  const SeverityCase cases[] = {
      {0, "INFO", true},     {1, "WARNING", true}, {2, "ERROR", true},
      {3, "FATAL", true},    {4, "UNKNOWN", true}, {-1, "UNKNOWN", false},
      {-7, "UNKNOWN", false},
  };
  for (const SeverityCase& c : cases) {
    vell_test::ScopedLogCapture capture;
    LogMessage(__FILE__, 12, c.severity).stream() << "hello";
    const auto lines = capture.Lines();
    if (!c.delivered) {
      EXPECT_TRUE(lines.empty()) << c.severity;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.severity;
    EXPECT_EQ(lines[0].severity, c.severity);
    const std::string expected_tail =
        std::string(":") + c.name + ":logging_test.cpp(12)] hello";
    EXPECT_NE(lines[0].text.find(expected_tail), std::string::npos) << lines[0].text;
  }
}

TEST(LogMessageTest, PrefixHasPidLocalDateAndTime) {
  vell_test::ScopedLogCapture capture;
  const std::time_t before = std::time(nullptr);
  LOG(WARNING) << "x";
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(capture.Lines().size(), 1u);
  const std::string line = capture.Lines()[0].text;

  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      line, m, std::regex(R"(\[(\d+):(\d{4})/(\d{6}):WARNING:logging_test\.cpp\(\d+\)\] x)")))
      << line;
  EXPECT_EQ(m[1].str(), std::to_string(getpid()));

  auto format = [](std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%m%d/%H%M%S", &local);
    return std::string(text);
  };
  const std::string stamp = m[2].str() + "/" + m[3].str();
  EXPECT_TRUE(stamp == format(before) || stamp == format(after)) << stamp;
}

TEST(LogMessageTest, BaseNameIsTextAfterTheLastSlashOfEitherKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b\\c.cpp", "c.cpp"},
      {"a\\b/c.cpp", "c.cpp"},
      {"plain.cpp", "plain.cpp"},
      {"/abs/dir/", ""},
  };
  for (const auto& [path, base] : cases) {
    vell_test::ScopedLogCapture capture;
    LogMessage(path, 3, LOG_INFO).stream() << "m";
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_NE(capture.Lines()[0].text.find(std::string(":INFO:") + base + "(3)] m"),
              std::string::npos)
        << path << " -> " << capture.Lines()[0].text;
  }
}

TEST(LogMessageTest, EmptyMessageEndsWithTheBlankAfterThePrefix) {
  vell_test::ScopedLogCapture capture;
  LogMessage("f.cpp", 9, LOG_ERROR);
  ASSERT_EQ(capture.Lines().size(), 1u);
  const std::string line = capture.Lines()[0].text;
  EXPECT_EQ(line.substr(line.size() - 11), ":f.cpp(9)] ");
}

TEST(LogMessageTest, NoSinkDropsTheLineAndFatalStopsNothing) {
  ASSERT_EQ(GetLogSink(LogDomain::kCore), nullptr);
  LOG(FATAL) << "nobody hears this";
  SUCCEED();
}

TEST(LogMessageTest, CheckThatHoldsEvaluatesNothingAndAFailedCheckIsOneFatalLine) {
  vell_test::ScopedLogCapture capture;
  int evaluated = 0;
  auto touch = [&evaluated] { return ++evaluated; };
  CHECK(1 + 1 == 2) << touch();
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture.Lines().empty());

  int value = 0;
  CHECK(value > 0) << "value " << touch();
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].severity, LOG_FATAL);
  EXPECT_EQ(vell_test::MessageOf(capture.Lines()[0].text), "Check failed: value > 0. value 1");
}

TEST(LogMessageTest, DomainsHaveTheirOwnSlotsAndTheForwarderReachesTheCore) {
  std::string* received = new std::string();
  static std::string* target = nullptr;
  target = received;
  SetLogSink(LogDomain::kCore, [](const std::string& line, int&) { *target = line; });

  LogMessage("p.cpp", 1, LOG_INFO, LogDomain::kPilotClient).stream() << "dropped";
  EXPECT_TRUE(received->empty());

  SetLogSink(LogDomain::kPilotClient, &LogSinkForwarder);
  LogMessage("p.cpp", 2, LOG_WARNING, LogDomain::kPilotClient).stream() << "forwarded";
  EXPECT_NE(received->find(":WARNING:p.cpp(2)] forwarded"), std::string::npos) << *received;

  SetLogSink(LogDomain::kPilotClient, nullptr);
  SetLogSink(LogDomain::kCore, nullptr);
  delete received;
}

}  // namespace
}  // namespace vell
