// Random identifiers for call headers, capture ids and the like.
//
//   std::string id = vell::platform::NewGuidString();  // "3f2a...": 32 lower-case hex digits
//
// Each identifier is 16 random bytes with the version-4 and variant bits set, so two calls
// never give the same text in practice. Stateless; any thread may call.
#ifndef SDK_PLATFORM_GUID_H_
#define SDK_PLATFORM_GUID_H_

#include <cstdint>
#include <string>

namespace vell {
namespace platform {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

// A fresh random identifier with the version-4 bits set.
Guid NewGuid();

// The identifier as 32 lower-case hex digits: data1, data2, data3, then the eight bytes of data4.
std::string GuidToString(const Guid& guid);

// GuidToString(NewGuid()).
std::string NewGuidString();

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_GUID_H_
