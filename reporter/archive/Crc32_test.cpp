#include "reporter/archive/Crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <zlib.h>

namespace ruvex {
namespace {

std::uint32_t ZlibCrc(const std::string& s, std::size_t offset, std::size_t length) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data() + offset), static_cast<uInt>(length)));
}

// The folded path takes lengths from 64 bytes on, in multiples of 16, and
// leaves the rest to the byte-wise one: every length around those steps,
// at every alignment, must agree with zlib.
TEST(Crc32, AgreesWithZlibAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  std::string data(4096 + 64, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  for (std::size_t offset = 0; offset < 16; ++offset)
    for (std::size_t length = 0; length <= 300; ++length)
      ASSERT_EQ(Crc32Of(data.data() + offset, length), ZlibCrc(data, offset, length))
          << "offset " << offset << ", length " << length;
  for (std::size_t length : {1023u, 1024u, 4095u, 4096u})
    EXPECT_EQ(Crc32Of(data.data() + 3, length), ZlibCrc(data, 3, length)) << length;
}

TEST(Crc32, UpdatesInPiecesGiveTheWholeValue) {
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
  const std::uint32_t whole = ZlibCrc(data, 0, data.size());
  for (std::size_t piece : {1u, 63u, 64u, 100u, 65536u + 5u}) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < data.size(); at += piece)
      crc = Crc32Update(crc, data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(~crc, whole) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace ruvex
