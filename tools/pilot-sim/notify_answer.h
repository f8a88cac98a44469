// One answer of the notify channel as a fault command shapes it: the messages it holds, in
// order, written in one piece, and whether the channel closes after it (or after its first
// N bytes). Parsed from the words of "notify next ..." (grammar in README.md); built when
// it is sent, from the devices at that moment. A plain value.
#ifndef TOOLS_PILOT_SIM_NOTIFY_ANSWER_H_
#define TOOLS_PILOT_SIM_NOTIFY_ANSWER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device_board.h"
#include "notify_messages.h"

namespace pilot_sim {

class NotifyAnswer {
 public:
  // Parses words[first...]. False with a reason in `error`.
  static bool Parse(const std::vector<std::string>& words,
                    size_t first,
                    NotifyAnswer* answer,
                    std::string* error);

  // The bytes of the answer. `sends_list` is set when they carry the whole device list.
  std::string Build(const std::vector<DeviceRecord>& devices, bool* sends_list) const;

  bool closes() const { return closes_; }
  // How many bytes go out before the close; -1 for all of them.
  int64_t close_after() const { return close_after_; }

 private:
  enum class Kind {
    kList,
    kStates,
    kEmptyList,
    kEmptyStates,
    kConnected,
    kDisconnected,
    kTypeOnly,
    kCutList,
    kCutStates,
    kLengthList,
    kLengthStates,
    kOversize,
    kRaw
  };
  struct Part {
    Kind kind = Kind::kList;
    RecordShape shape;
    int64_t number = 0;
    std::string text;
  };

  std::vector<Part> parts_;
  bool closes_ = false;
  int64_t close_after_ = -1;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_NOTIFY_ANSWER_H_
