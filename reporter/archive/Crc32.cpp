#include "reporter/archive/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace ruvex {

// zlib's CRC-32 is the same function, faster than a table of our own; it
// takes and returns the finished value, and counts in 32-bit lengths.
std::uint32_t Crc32Update(std::uint32_t crc, const void* bytes, std::size_t length) {
  const auto* p = static_cast<const Bytef*>(bytes);
  uLong finished = ~crc;
  while (length > 0) {
    const auto slice = static_cast<uInt>(std::min<std::size_t>(length, std::numeric_limits<uInt>::max()));
    finished = crc32(finished, p, slice);
    p += slice;
    length -= slice;
  }
  return ~static_cast<std::uint32_t>(finished);
}

std::uint32_t Crc32Of(const void* bytes, std::size_t length) {
  return ~Crc32Update(0xFFFFFFFFu, bytes, length);
}

}  // namespace ruvex
