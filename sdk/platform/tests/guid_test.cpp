/*
 * Checks the text of generated GUIDs over a large sample, and the field order and zero padding on
 * one built by hand.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace vell {
namespace platform {
namespace {

bool IsLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

TEST(GuidTest, TextIs32LowerHexDigitsWithVersion4BitsAndNeverRepeats) {
  constexpr int kSample = 200000;
  std::unordered_set<std::string> seen;
  seen.reserve(kSample);
  for (int i = 0; i < kSample; ++i) {
    const std::string text = NewGuidString();
    ASSERT_EQ(text.size(), 32u) << text;
    for (char c : text)
      ASSERT_TRUE(IsLowerHex(c)) << text;
    // data3 leads with the version nibble, data4[0] with the variant bits 10xx.
    ASSERT_EQ(text[12], '4') << text;
    // Variant bits 10xx leave only 8, 9, a or b as this digit, the first after the 8 + 4 + 4 of
    // data1 to data3.
    ASSERT_NE(std::string("89ab").find(text[16]), std::string::npos) << text;
    ASSERT_TRUE(seen.insert(text).second) << "repeated " << text;
  }
}

TEST(GuidTest, TextWritesTheFieldsInOrderWithLeadingZeros) {
  Guid guid;
  guid.data1 = 0x0000abcd;
  guid.data2 = 0x0012;
  guid.data3 = 0x4003;
  const uint8_t tail[8] = {0x80, 0x01, 0x02, 0x0f, 0xf0, 0xaa, 0x00, 0xff};
  for (int i = 0; i < 8; ++i)
    guid.data4[i] = tail[i];
  // Each field keeps its full width: 0x0012 prints as 0012 and 0x0f as 0f. Without the padding the
  // text would shrink below 32 digits.
  EXPECT_EQ(GuidToString(guid), "0000abcd001240038001020ff0aa00ff");
  EXPECT_EQ(GuidToString(Guid()), std::string(32, '0'));
}

}  // namespace
}  // namespace platform
}  // namespace vell
