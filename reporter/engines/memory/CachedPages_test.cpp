#include "reporter/engines/memory/CachedPages.h"

#include <gtest/gtest.h>

#include <numeric>

namespace ruvex {
namespace {

// A buffer that counts how often it is read.
class TCountingMemory : public TBufferMemory {
 public:
  using TBufferMemory::TBufferMemory;
  bool Read(Address address, void* out, std::size_t size) const override {
    ++reads;
    return TBufferMemory::Read(address, out, size);
  }
  mutable int reads = 0;
};

constexpr Address kBase = 0x400000;
constexpr std::size_t kPage = TCachedPages::kPageSize;

std::vector<std::uint8_t> Counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
  return bytes;
}

// Every read gives what the source gives, bytes and success alike: within a
// page, across page edges, at the end of a buffer that stops within a page,
// past it and around the top of the address space.
TEST(CachedPages, AnswersAsTheSourceDoes) {
  const TCountingMemory source(kBase, Counting(2 * kPage + 100));
  const TCachedPages cached(source, 2);  // fewer pages than the buffer spans
  const struct {
    Address address;
    std::size_t size;
  } reads[] = {{kBase, 2},           {kBase + 0x3C, 4},          {kBase + kPage - 3, 8},
               {kBase + 2 * kPage, 100}, {kBase + 2 * kPage + 90, 10}, {kBase + 2 * kPage + 90, 11},
               {kBase - 1, 2},       {kBase, 0},                 {~Address{0} - 1, 4},
               {kBase + 10, 3 * kPage}};
  for (const auto& r : reads) {
    std::vector<std::uint8_t> ours(r.size, 0xEE), theirs(r.size, 0xEE);
    const bool oursRead = cached.Read(r.address, ours.data(), r.size);
    EXPECT_EQ(oursRead, source.TBufferMemory::Read(r.address, theirs.data(), r.size)) << std::hex << r.address;
    if (oursRead) {
      EXPECT_EQ(ours, theirs) << std::hex << r.address;
    }
  }
}

// Small reads of the same page go to the source once.
TEST(CachedPages, ReadsEachPageOnce) {
  const TCountingMemory source(kBase, Counting(2 * kPage));
  const TCachedPages cached(source);
  std::uint32_t value = 0;
  for (Address at = kBase; at < kBase + kPage; at += 64) ASSERT_TRUE(cached.ReadValue(at, value));
  EXPECT_EQ(source.reads, 1);
  ASSERT_TRUE(cached.ReadValue(kBase + kPage - 2, value));  // takes the second page too
  EXPECT_EQ(source.reads, 2);
  EXPECT_EQ(value, 0x08070605u);  // bytes 4094 to 4097 of the count from 7
}

}  // namespace
}  // namespace ruvex
