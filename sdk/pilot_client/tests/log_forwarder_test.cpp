#include "log_forwarder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "util/thrift_utils.h"

namespace pilot {
namespace {

struct Received {
  std::string line;
  int severity;
};

std::vector<Received>* g_received = nullptr;

void Collect(const std::string& line, int& severity) {
  g_received->push_back({line, severity});
}

// The client's own code logs into the slot that SetLogForwarder fills, and into no other.
TEST(LogForwarderTest, ClientLinesReachTheForwarderOnlyWhileOneIsSet) {
  std::vector<Received> received;
  g_received = &received;

  ToCaptureStatus(pilot_types_v2::CaptureStatus::CAPTURE_STATUS_UNKNOWN);
  EXPECT_TRUE(received.empty());

  SetLogForwarder(&Collect);
  EXPECT_EQ(vell::GetLogSink(vell::LogDomain::kPilotClient), &Collect);
  EXPECT_EQ(vell::GetLogSink(vell::LogDomain::kCore), nullptr);
  ToCaptureStatus(pilot_types_v2::CaptureStatus::CAPTURE_STATUS_UNKNOWN);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].severity, vell::LOG_FATAL);
  EXPECT_NE(received[0].line.find(":FATAL:thrift_utils.cpp("), std::string::npos)
      << received[0].line;

  SetLogForwarder(nullptr);
  ToCaptureStatus(pilot_types_v2::CaptureStatus::CAPTURE_STATUS_UNKNOWN);
  EXPECT_EQ(received.size(), 1u);
  g_received = nullptr;
}

// The SDK core points the client's slot at its own forwarder, so client lines reach the host.
TEST(LogForwarderTest, TheCoreForwarderCarriesClientLinesToTheCoreSink) {
  std::vector<Received> received;
  g_received = &received;
  vell::SetLogSink(vell::LogDomain::kCore, &Collect);
  SetLogForwarder(&vell::LogSinkForwarder);

  ToDeviceMode(7);  // no line
  ToWireMarkDocumentParameters(MarkDocumentParameters{{}, 9, 0, 0});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].severity, vell::LOG_ERROR);
  EXPECT_NE(received[0].line.find(":ERROR:thrift_utils.cpp("), std::string::npos);

  SetLogForwarder(nullptr);
  vell::SetLogSink(vell::LogDomain::kCore, nullptr);
  g_received = nullptr;
}

}  // namespace
}  // namespace pilot
