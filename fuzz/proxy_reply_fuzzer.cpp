// The proxy tunnel's reading of a reply header on arbitrary bytes, fed as the socket would
// deliver them: growing prefixes. Every prefix gives success, failure or "need more"; a
// complete header ends with the blank line and lies within the bytes; and once a prefix has
// a complete header, every longer one gives the same answer.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "proxy/proxy_handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t step = data[0] % 64 + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t total = size - 1;
  bool decided = false;
  vell::ProxyReply decision = vell::ProxyReply::kNeedMore;
  size_t decided_length = 0;
  for (size_t seen = 0;; seen = seen + step < total ? seen + step : total) {
    size_t length = 0;
    const vell::ProxyReply reply = vell::ReadProxyReply(bytes, seen, &length);
    if (reply == vell::ProxyReply::kNeedMore) {
      FUZZ_CHECK(!decided);
      FUZZ_CHECK(seen < vell::kMaxProxyReplyHeader);
    } else if (length > 0) {
      FUZZ_CHECK(length >= 4 && length <= seen && length <= vell::kMaxProxyReplyHeader);
      FUZZ_CHECK(bytes[length - 4] == '\r' && bytes[length - 3] == '\n' &&
                 bytes[length - 2] == '\r' && bytes[length - 1] == '\n');
      if (decided)
        FUZZ_CHECK(reply == decision && length == decided_length);
      decided = true;
      decision = reply;
      decided_length = length;
    }
    if (seen == total)
      break;
  }
  return 0;
}
