// Text-form helpers that the generated wire types include (through cpp_include).
//
// SecretText is the member type of the fields that must never appear in clear text in a
// log line or journal (login password, caller data, login token). It is a plain
// std::string for everything else (wire reading and writing, copying, comparison); only its
// text form, through to_string and operator<<, is "****", whatever the value, an empty
// one included.
//
// The to_string overload for int8_t makes i8 fields print as numbers: the Thrift runtime's
// generic to_string would stream an int8_t as a character. It must be declared before the
// generated printTo bodies, which is why it lives in this header.

#ifndef VELL_SDK_PROTOCOL_WIRE_TEXT_H_
#define VELL_SDK_PROTOCOL_WIRE_TEXT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace pilot_types_v2 {

inline constexpr char kMaskedText[] = "****";

class SecretText : public std::string {
 public:
  using std::string::string;
  SecretText() = default;
  SecretText(const std::string& value) : std::string(value) {}
  SecretText(std::string&& value) noexcept : std::string(std::move(value)) {}

  SecretText& operator=(const std::string& value) {
    std::string::operator=(value);
    return *this;
  }
  SecretText& operator=(std::string&& value) noexcept {
    std::string::operator=(std::move(value));
    return *this;
  }
  SecretText& operator=(const char* value) {
    std::string::operator=(value);
    return *this;
  }
};

inline std::string to_string(const SecretText&) {
  return kMaskedText;
}

inline std::ostream& operator<<(std::ostream& out, const SecretText&) {
  return out << kMaskedText;
}

}  // namespace pilot_types_v2

namespace apache {
namespace thrift {

inline std::string to_string(const int8_t& value) {
  return std::to_string(static_cast<int>(value));
}

}  // namespace thrift
}  // namespace apache

#endif  // VELL_SDK_PROTOCOL_WIRE_TEXT_H_
