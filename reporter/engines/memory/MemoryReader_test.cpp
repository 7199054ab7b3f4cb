#include "reporter/engines/memory/MemoryReader.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ruvex {
namespace {

constexpr Address kBase = 0x401000;

// FastView answers inline from the buffer's own bytes. A copied, moved or
// assigned buffer must answer from the bytes it now holds, never from the
// source's (which may be gone), and FastView must agree with View.
TEST(BufferMemory, FastViewFollowsTheBytesThroughCopiesAndMoves) {
  const auto viewsOwnBytes = [](const TBufferMemory& m) {
    for (Address at : {m.Base(), m.Base() + m.Bytes().size() - 1}) {
      const std::span<const std::uint8_t> fast = m.FastView(at), slow = m.View(at);
      if (fast.data() != slow.data() || fast.size() != slow.size()) return false;
      if (fast.data() != m.Bytes().data() + (at - m.Base())) return false;
    }
    return m.FastView(m.Base() - 1).empty() && m.FastView(m.Base() + m.Bytes().size()).empty();
  };

  TBufferMemory original(kBase, {1, 2, 3, 4});
  EXPECT_TRUE(viewsOwnBytes(original));

  const TBufferMemory copy(original);
  EXPECT_TRUE(viewsOwnBytes(copy));

  TBufferMemory moved(std::move(original));
  EXPECT_TRUE(viewsOwnBytes(moved));
  EXPECT_TRUE(original.FastView(kBase).empty());  // gave its bytes away

  TBufferMemory assigned(0x500000, {9});
  assigned = copy;
  EXPECT_TRUE(viewsOwnBytes(assigned));
  EXPECT_EQ(assigned.FastView(kBase + 3)[0], 4);
  assigned = TBufferMemory(0x600000, {7, 8});
  EXPECT_TRUE(viewsOwnBytes(assigned));
  EXPECT_TRUE(assigned.FastView(kBase).empty());

  // Buffers held in a growing vector are moved as it reallocates.
  std::vector<TBufferMemory> buffers;
  for (unsigned i = 0; i < 20; ++i) buffers.emplace_back(kBase + 0x1000 * i, std::vector<std::uint8_t>(16, i));
  for (const TBufferMemory& b : buffers) EXPECT_TRUE(viewsOwnBytes(b));
}

}  // namespace
}  // namespace ruvex
