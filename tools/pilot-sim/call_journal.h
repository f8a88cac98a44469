// The journal of service calls: one entry per call, in arrival order, for tests to check
// what the library sent. An entry holds the method, the connection number, the wall-clock
// time and the masked text form of the request (the wire types print secrets as "****"),
// so no secret ever reaches it.
//
// Memory is bounded: request texts are cut at kMaxRequestText bytes and the oldest entries
// are dropped once the texts exceed kMaxJournalBytes. Sequence numbers start at 1 and keep
// counting across drops and Clear(). Thread-safe: every handler thread records, the control
// threads read.
#ifndef TOOLS_PILOT_SIM_CALL_JOURNAL_H_
#define TOOLS_PILOT_SIM_CALL_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace pilot_sim {

struct JournalEntry {
  int64_t seq = 0;
  int64_t time_ms = 0;  // milliseconds since 1970-01-01 UTC
  int connection = 0;
  std::string method;
  std::string request;
};

class CallJournal {
 public:
  static constexpr size_t kMaxRequestText = 64 * 1024;
  static constexpr size_t kMaxJournalBytes = 16 * 1024 * 1024;

  CallJournal() = default;
  CallJournal(const CallJournal&) = delete;
  CallJournal& operator=(const CallJournal&) = delete;

  // Appends an entry stamped with the current time; returns its sequence number.
  int64_t Record(int connection, const std::string& method, std::string request);

  // Entries with seq >= `from`, oldest first; `next` receives the seq the next call would
  // get, to pass as `from` later.
  std::vector<JournalEntry> Since(int64_t from, int64_t* next) const;

  // Drops every entry (sequence numbers go on).
  void Clear();

  // One JSON object on one line, without the line end:
  // {"seq":1,"time_ms":...,"connection":1,"method":"Ping","request":""}
  static std::string ToJsonLine(const JournalEntry& entry);

 private:
  mutable std::mutex mutex_;
  std::deque<JournalEntry> entries_;
  size_t bytes_ = 0;
  int64_t next_seq_ = 1;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CALL_JOURNAL_H_
