/*
 * Tests the block format and the deflate helpers beneath it. Empty, tiny, repetitive and random
 * data round-trip, and the header is checked to carry size and CRC, with the rest byte-identical
 * to DeflateRaw's stream. DeflateRawWithCrc and TZlibWriter must produce exactly what one-shot
 * compression writes, whatever the headroom or piece size. The zlib frame's header check and
 * Adler-32 trailer are verified, and every damaged or mislabelled block must unpack to nothing.
 */
#include "reporter/archive/Block.h"

#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

#include "reporter/archive/Crc32.h"
#include "reporter/archive/Deflate.h"

namespace ruvex {
namespace {

// The seeded generator keeps random cases reproducible; random bytes barely compress, which drives
// the keepOnlyIfSmaller rejection and output buffer growth.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// One repeated line compresses far below its size, the opposite case to RandomBytes.
std::string Repetitive(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "Exception EAccessViolation at 0040a1f3 in module Kelvane.exe\r\n";
  s.resize(n);
  return s;
}

// Reads a little-endian field separately from Block.cpp's helper, so the test checks the byte
// order itself.
std::uint64_t Le(const std::string& s, std::size_t off, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<unsigned char>(s[off + i])) << (8 * i);
  return v;
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);  // the CRC-32 check value
  // Zero, because the all-ones start is complemented straight back when no bytes are added.
  EXPECT_EQ(Crc32Of("", 0), 0u);
  // Incremental updates give the one-shot value.
  std::uint32_t crc = Crc32Update(0xFFFFFFFFu, "12345", 5);
  // Crc32Update carries the complemented running value, so callers start at all ones and
  // complement only at the end.
  EXPECT_EQ(~Crc32Update(crc, "6789", 4), 0xCBF43926u);
}

TEST(Block, RoundTripsAndCarriesSizeAndCrc) {
  const std::string cases[] = {"", "x", Repetitive(1 << 20), RandomBytes(70000, 1)};
  for (const std::string& data : cases) {
    const std::string block = PackBlock(data, false);
    ASSERT_GT(block.size(), kBlockHeaderSize) << data.size();
    EXPECT_EQ(Le(block, 0, 8), data.size());
    EXPECT_EQ(Le(block, 8, 4), Crc32Of(data.data(), data.size()));
    // Level 2 is kDeflateLevel, PackBlock's default, so the bytes after the header must equal a
    // one-shot DeflateRaw.
    EXPECT_EQ(block.substr(kBlockHeaderSize), *DeflateRaw(data, 2));
    auto back = TryUnpackBlock(block);
    ASSERT_TRUE(back) << data.size();
    EXPECT_EQ(*back, data);
  }
}

TEST(Deflate, TheCrcComesWithTheStreamForAnyHeadroom) {
  const std::string data = Repetitive(100000);
  // Headroom from none to well past a block header must change neither the CRC nor the stream
  // behind the zero prefix.
  for (std::size_t headroom : {0u, 3u, 10u, 12u, 40u}) {
    auto deflated = DeflateRawWithCrc(data, headroom);
    ASSERT_TRUE(deflated) << headroom;
    EXPECT_EQ(deflated->crc, Crc32Of(data.data(), data.size()));
    EXPECT_EQ(deflated->stream, std::string(headroom, '\0') + *DeflateRaw(data)) << headroom;
  }
  auto empty = DeflateRawWithCrc("", 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->crc, 0u);
  EXPECT_EQ(InflateRaw(empty->stream, 0), std::string());
}

// Rows handed over one by one make the stream the whole input makes, behind
// the caller's headroom, and it grows past its first buffer when the data
// does not compress.
TEST(Deflate, TheZlibWriterTakesPiecesAsTheWholeWouldBe) {
  for (const std::string& data : {Repetitive(100000), RandomBytes(300000, 4)}) {
    for (std::size_t piece : {1u, 1921u, 65536u}) {
      // The first buffer is sized for half the data, so the random case must grow it, and one-byte
      // pieces drive many small deflate calls.
      TZlibWriter writer(data.size() / 2, 33);
      for (std::size_t at = 0; at < data.size(); at += piece)
        ASSERT_TRUE(writer.Write(std::string_view(data).substr(at, piece)));
      auto stream = writer.Finish();
      ASSERT_TRUE(stream) << piece;
      EXPECT_EQ(stream->substr(0, 33), std::string(33, '\0'));
      EXPECT_EQ(stream->substr(33), *DeflateZlib(data)) << data.size() << " in pieces of " << piece;
    }
  }
  TZlibWriter nothing(0);
  auto empty = nothing.Finish();
  ASSERT_TRUE(empty);
  uLongf size = 1;
  Bytef out[1];
  // Even a writer given nothing must finish a valid zlib stream that decodes to zero bytes.
  EXPECT_EQ(uncompress(out, &size, reinterpret_cast<const Bytef*>(empty->data()), empty->size()), Z_OK);
  EXPECT_EQ(size, 0u);
}

TEST(Deflate, TheZlibStreamCarriesTheAdlerChecksumOfTheData) {
  const std::string data = Repetitive(70000);
  auto stream = DeflateZlib(data);
  ASSERT_TRUE(stream);
  ASSERT_GT(stream->size(), 6u);
  // The two header bytes, read big-endian, must be a multiple of 31.
  EXPECT_EQ((static_cast<unsigned char>((*stream)[0]) * 256 + static_cast<unsigned char>((*stream)[1])) % 31, 0);
  EXPECT_EQ(stream->substr(2, stream->size() - 6), *DeflateRaw(data));
  // The Adler-32 trailer is big-endian, so reversing the last four bytes lets Le read it.
  EXPECT_EQ(static_cast<std::uint32_t>(Le(std::string(stream->rbegin(), stream->rbegin() + 4), 0, 4)),
            adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

TEST(Block, KeepOnlyIfSmaller) {
  EXPECT_EQ(PackBlock(RandomBytes(4096, 2), true), "");
  EXPECT_EQ(PackBlock("", true), "");
  const std::string text = Repetitive(4096);
  EXPECT_LT(PackBlock(text, true).size(), text.size());
}

TEST(Block, RefusesDamagedBlocks) {
  const std::string data = Repetitive(100000);
  const std::string good = PackBlock(data, false);
  // Rewrites only the 8-byte size field, keeping the good stream and CRC, so each case isolates a
  // size mismatch.
  auto withSize = [&](std::uint64_t size) {
    std::string b = good;
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(size >> (8 * i));
    return b;
  };
  std::string badCrc = good;
  badCrc[8] ^= 1;
  std::string badStream = good;
  // One damaged byte a third into the stream must be caught either as an inflate error or as a CRC
  // mismatch.
  badStream[kBlockHeaderSize + good.size() / 3] ^= 0x55;
  const struct {
    const char* what;
    std::string block;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, kBlockHeaderSize)},
      {"truncated stream", good.substr(0, good.size() - 5)},
      {"crc differs", badCrc},
      {"damaged stream", badStream},
      {"size one short", withSize(data.size() - 1)},
      {"size one long", withSize(data.size() + 1)},
      {"size beyond any ratio", withSize(std::uint64_t(1) << 40)},
      {"size of all ones", withSize(~std::uint64_t(0))},
      {"not a stream", std::string(12, '\0') + "\xff\xff\xff\xff"},
  };
  // Every case must fail in both entry points: TryUnpackBlock with nullopt and UnpackBlock with an
  // empty string.
  for (const auto& c : cases) {
    EXPECT_FALSE(TryUnpackBlock(c.block)) << c.what;
    EXPECT_EQ(UnpackBlock(c.block), "") << c.what;
  }
}

}  // namespace
}  // namespace ruvex
