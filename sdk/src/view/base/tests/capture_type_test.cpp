// The text form of the capture kinds, as log lines print it.
#include "view/base/capture_type.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

TEST(CaptureTypeTest, NamesTheFourKindsAndNothingElse) {
  const struct {
    int value;
    const char* name;
  } cases[] = {
      {0, "CAPTURE_TYPE_ALL"},     {1, "CAPTURE_TYPE_MULTI"},    {2, "CAPTURE_TYPE_RANDOM"},
      {3, "CAPTURE_TYPE_GESTURE"}, {-1, "CAPTURE_TYPE_UNKNOWN"}, {4, "CAPTURE_TYPE_UNKNOWN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(CaptureTypeName(static_cast<CaptureType>(c.value))), c.name) << c.value;
}

}  // namespace
}  // namespace vell
