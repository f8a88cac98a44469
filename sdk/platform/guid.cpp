/*
 * Draws sixteen random bytes, lays them over the four fields of a Guid and prints those fields as
 * hex text. The kernel source is tried first; when it fails, the random device overwrites the
 * whole buffer, so a partial fill is never used. The version and variant bits are set after the
 * copy, since the copy would wipe them.
 */
#include "platform/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace vell {
namespace platform {
namespace {

// Fills `out` from the kernel's random source; false when it is not available.
bool FillFromKernel(unsigned char* out, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    // The call may deliver fewer bytes than asked, so the loop continues behind what has arrived.
    const ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

void FillFromRandomDevice(unsigned char* out, size_t size) {
  std::random_device device;
  for (size_t i = 0; i < size; ++i)
    out[i] = static_cast<unsigned char>(device());
}

}  // namespace

Guid NewGuid() {
  unsigned char bytes[16];
  if (!FillFromKernel(bytes, sizeof(bytes)))
    FillFromRandomDevice(bytes, sizeof(bytes));

  Guid guid;
  std::memcpy(&guid.data1, bytes, 4);
  std::memcpy(&guid.data2, bytes + 4, 2);
  std::memcpy(&guid.data3, bytes + 6, 2);
  std::memcpy(guid.data4, bytes + 8, 8);
  // Only the top four bits of data3 and the top two of data4[0] are fixed: 0xABCD becomes 0x4BCD,
  // and 0xFF becomes 0xBF.
  guid.data3 = static_cast<uint16_t>((guid.data3 & 0x0FFF) | 0x4000);
  guid.data4[0] = static_cast<uint8_t>((guid.data4[0] & 0x3F) | 0x80);
  return guid;
}

std::string GuidToString(const Guid& guid) {
  // 8 + 4 + 4 + 16 digits, plus the terminator.
  char text[33];
  std::snprintf(text, sizeof(text), "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return std::string(text, 32);
}

std::string NewGuidString() {
  return GuidToString(NewGuid());
}

}  // namespace platform
}  // namespace vell
