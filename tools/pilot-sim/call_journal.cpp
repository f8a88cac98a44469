/*
 * Keeps recent service calls in a bounded queue under one mutex. Record appends at the back and
 * drops from the front; a reader polls with Since, passing the returned next value as the
 * following from.
 */
#include "call_journal.h"

#include <json/json.h>

#include <chrono>
#include <utility>

namespace pilot_sim {

int64_t CallJournal::Record(int connection, const std::string& method, std::string request) {
  if (request.size() > kMaxRequestText) {
    // The marker comes on top of the limit, so a cut text holds 65536 + 8 bytes.
    request.resize(kMaxRequestText);
    request += "...(cut)";
  }
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  // The clock is read before the lock, so seq, not time_ms, defines the order.
  std::lock_guard<std::mutex> lock(mutex_);
  JournalEntry entry;
  entry.seq = next_seq_++;
  entry.time_ms = now_ms;
  entry.connection = connection;
  entry.method = method;
  entry.request = std::move(request);
  bytes_ += entry.request.size() + entry.method.size();
  entries_.push_back(std::move(entry));
  // The newest entry always stays, which keeps back() below valid.
  while (bytes_ > kMaxJournalBytes && entries_.size() > 1) {
    bytes_ -= entries_.front().request.size() + entries_.front().method.size();
    entries_.pop_front();
  }
  return entries_.back().seq;
}

std::vector<JournalEntry> CallJournal::Since(int64_t from, int64_t* next) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<JournalEntry> result;
  for (const JournalEntry& entry : entries_) {
    if (entry.seq >= from)
      result.push_back(entry);
  }
  // Read under the same lock as the entries, so no call falls between two polls.
  if (next)
    *next = next_seq_;
  return result;
}

void CallJournal::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  bytes_ = 0;
}

std::string CallJournal::ToJsonLine(const JournalEntry& entry) {
  Json::Value value(Json::objectValue);
  value["seq"] = Json::Int64(entry.seq);
  value["time_ms"] = Json::Int64(entry.time_ms);
  value["connection"] = entry.connection;
  value["method"] = entry.method;
  value["request"] = entry.request;
  Json::StreamWriterBuilder builder;
  // Empty indentation keeps the JSON on one line.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace pilot_sim
