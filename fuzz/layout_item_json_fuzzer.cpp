// ParseItemDevice on arbitrary text: the JSON data of a layout item as the device service
// sends it. Whatever the text, the function returns (no exception leaves it), and the same
// text always gives the same device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "fuzz_check.h"
#include "util/thrift_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::pair<std::string, std::string> device = pilot::ParseItemDevice(text);
  FUZZ_CHECK(!text.empty() || (device.first.empty() && device.second.empty()));
  FUZZ_CHECK(pilot::ParseItemDevice(text) == device);
  return 0;
}
