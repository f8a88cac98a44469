// Raw malformed replies against the generated client's reader: what each kind does to the
// call, that it is used once, and that the call is still journaled.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "sim_client.h"
#include "support/pilot_sim_helper.h"

namespace pilot_sim_test {
namespace {

namespace wire = pilot_types_v2;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;
using vell_test::PilotSimProcess;

// What the generated client makes of a reply.
enum class Outcome {
  // The call returned without an exception. The result code is checked separately.
  kAnswered,
  kApplicationError,
  // Kept apart from other application exceptions: the reply was read to its end but held no result
  // the client could use.
  kUnknownResult,
  kProtocolError,
  kTransportError
};

// Only makes failure messages readable. The switch has no default, so a compiler that warns about
// unhandled enumerators points at a new one; "?" is for values outside the enumeration.
const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAnswered:
      return "answered";
    case Outcome::kApplicationError:
      return "application exception";
    case Outcome::kUnknownResult:
      return "unknown result";
    case Outcome::kProtocolError:
      return "protocol exception";
    case Outcome::kTransportError:
      return "transport exception";
  }
  return "?";
}

struct Observed {
  // Starts as answered, because Call changes it only when an exception is caught.
  Outcome outcome = Outcome::kAnswered;
  std::string what;
  // -1 matches no Thrift protocol error kind, so a check on the kind cannot pass by accident when
  // no such exception came.
  int protocol_kind = -1;
};

// Runs one client call and turns the three Thrift exception types into an Outcome. They do not
// derive from one another, so the order of the handlers does not matter. Other exceptions pass
// through and fail the test.
Observed Call(const std::function<void()>& call) {
  Observed observed;
  try {
    call();
  } catch (const TApplicationException& exception) {
    observed.what = exception.what();
    // Generated clients throw MISSING_RESULT when a reply has neither a return value nor a
    // declared exception; the "neither" and "wrong-type" kinds end up here.
    observed.outcome = exception.getType() == TApplicationException::MISSING_RESULT
                           ? Outcome::kUnknownResult
                           : Outcome::kApplicationError;
  } catch (const TProtocolException& exception) {
    observed.what = exception.what();
    observed.protocol_kind = exception.getType();
    observed.outcome = Outcome::kProtocolError;
  } catch (const TTransportException& exception) {
    observed.what = exception.what();
    observed.outcome = Outcome::kTransportError;
  }
  return observed;
}

TEST(PilotSimRawReply, EachKindReachesTheClientDecoderAsExpected) {
  struct Case {
    const char* kind;
    Outcome outcome;
    bool connection_usable_after;  // the stream stays in step for the next call
  };
  // The first nine kinds are read to the end of the message, so the connection can go on. The last
  // three stop the reader partway, and what follows on that connection would be out of step.
  const Case cases[] = {
      {"exception", Outcome::kApplicationError, true},
      {"call", Outcome::kAnswered, true},  // skipped; the result that follows is read
      {"name", Outcome::kAnswered, true},
      {"case", Outcome::kAnswered, true},
      {"seqid", Outcome::kAnswered, true},
      {"both", Outcome::kAnswered, true},  // the result wins over the exception
      {"neither", Outcome::kUnknownResult, true},
      {"wrong-type", Outcome::kUnknownResult, true},
      {"extra-ids", Outcome::kAnswered, true},
      {"truncated", Outcome::kTransportError, false},
      {"huge-string", Outcome::kProtocolError, false},
      {"huge-list", Outcome::kProtocolError, false},
  };
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.kind);
    // A new connection for each kind, because the last three leave theirs unusable.
    SimClient client(sim.port());
    ASSERT_TRUE(sim.Do(std::string("raw GetCommand ") + test.kind));
    wire::CommandResult result;
    const Observed observed = Call([&] { client->GetCommand(result, MakeRequest()); });
    EXPECT_EQ(observed.outcome, test.outcome)
        << OutcomeName(observed.outcome) << ": " << observed.what;
    if (observed.outcome == Outcome::kAnswered) {
      // 1 is the simulator's normal code, so the result was really decoded and not just left at
      // its default.
      EXPECT_EQ(result.result.error, 1);
    } else if (observed.outcome == Outcome::kUnknownResult) {
      // The text the generated client itself puts into the exception.
      EXPECT_EQ(observed.what, "GetCommand failed: unknown result");
    } else if (observed.outcome == Outcome::kProtocolError) {
      // Both huge kinds are refused for the size they announce, before that much data is read.
      EXPECT_EQ(observed.protocol_kind, TProtocolException::SIZE_LIMIT);
    }
    // Reuses the same connection. One good answer shows two things: the stream is still in step,
    // and the raw reply was spent on the first call.
    if (test.connection_usable_after) {
      wire::CommandResult next;
      const Observed again = Call([&] { client->GetCommand(next, MakeRequest()); });
      EXPECT_EQ(again.outcome, Outcome::kAnswered) << "used once: " << again.what;
      EXPECT_EQ(next.result.error, 1);
    }
  }
  const std::vector<vell_test::SimJournalEntry> calls =
      vell_test::EntriesOf(sim.Journal(), "GetCommand");
  // At least, not exactly: the 12 raw calls are joined by 9 follow-up calls, one for each kind
  // that leaves the connection usable.
  EXPECT_GE(calls.size(), std::size(cases)) << "every raw call is journaled";
}

TEST(PilotSimRawReply, DeepLayoutsAndEnumerationValuesOutOfRange) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  SimClient client(sim.port());
  const wire::GetDeskLayoutRequest desk_request;

  ASSERT_TRUE(sim.Do("raw GetDeskLayout deep"));
  wire::LayoutResult layout;
  const Observed deep = Call([&] { client->GetDeskLayout(layout, MakeRequest(), desk_request); });
  EXPECT_EQ(deep.outcome, Outcome::kProtocolError) << deep.what;
  // The kind tells this apart from the size errors: here it is the nesting that the reader
  // refuses.
  EXPECT_EQ(deep.protocol_kind, TProtocolException::DEPTH_LIMIT);

  // The reader gave up in the middle of the deep reply, so that connection cannot be used for the
  // next call.
  SimClient fresh(sim.port());
  ASSERT_TRUE(sim.Do("raw GetDeskLayout enum"));
  // Called without the Call wrapper: the reply has to decode, and an exception would fail the
  // test.
  fresh->GetDeskLayout(layout, MakeRequest(), desk_request);
  ASSERT_FALSE(layout.items.empty());
  // Generated C++ code casts the received integer to the enumeration without a range check, so the
  // number arrives unchanged and code that switches on it must cope with unknown values.
  EXPECT_EQ(static_cast<int>(layout.items[0].type), 7);
  EXPECT_EQ(static_cast<int>(layout.items[0].geometry.type), 9);
  EXPECT_EQ(layout.items.size(), 48u) << "the rest of the layout is the classroom's";

  ASSERT_TRUE(sim.Do("raw GetCaptureStatus enum"));
  wire::CaptureStatusResult status;
  fresh->GetCaptureStatus(status, MakeRequest());
  ASSERT_FALSE(status.item_capture_status.empty());
  EXPECT_EQ(static_cast<int>(status.item_capture_status[0].status), 5);

  ASSERT_TRUE(sim.Do("raw ReadViewFindNumCards enum"));
  wire::ViewFindNumCardResult cards;
  fresh->ReadViewFindNumCards(cards, MakeRequest(), wire::ReadViewFindNumCardsRequest());
  ASSERT_EQ(cards.num_cards.size(), 1u);
  EXPECT_EQ(static_cast<int>(cards.num_cards[0].type), 3);

  // The enum kind works for the three methods above but is refused for Ping, as is deep. The
  // others name an unknown method, an unknown kind, or no kind at all.
  for (const char* refused :
       {"raw Ping deep", "raw Ping enum", "raw Pong exception", "raw Ping sideways", "raw Ping"}) {
    EXPECT_EQ(sim.Command(refused).rfind("error", 0), 0u) << refused;
  }
  ASSERT_TRUE(sim.Do("raw Ping neither"));
  // Takes back a raw reply before a call has used it; the Ping below must then be answered
  // normally.
  ASSERT_TRUE(sim.Do("raw Ping clear"));
  wire::Result ping;
  fresh->Ping(ping);
  EXPECT_EQ(ping.error, 1);
  ASSERT_TRUE(sim.Do("raw Ping exception"));
  ASSERT_TRUE(sim.Do("reset-faults"));
  fresh->Ping(ping);
  EXPECT_EQ(ping.error, 1) << "reset-faults disarms raw replies";
}

}  // namespace
}  // namespace pilot_sim_test
