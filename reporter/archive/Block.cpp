/*
 * Packs data into a block of a little-endian header, the uncompressed size in 8 bytes and its
 * CRC-32 in 4, followed by the raw deflate stream. Unpacking checks both. PackBlock has the
 * deflater leave kBlockHeaderSize zero bytes in front of the stream, so the header overwrites them
 * in place and the stream is not copied.
 */
#include "reporter/archive/Block.h"

#include "reporter/archive/Crc32.h"
#include "reporter/archive/Deflate.h"

#include <new>

namespace ruvex {
namespace {

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetLittleEndian(std::string_view in, std::size_t offset, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t(static_cast<std::uint8_t>(in[offset + i])) << (8 * i);
  return value;
}

}  // namespace

// Returns an empty string when compression fails or runs out of memory. With keepOnlyIfSmaller it
// also returns empty when the stream is no shorter than the data, which makes empty input always
// give empty.
std::string PackBlock(std::string_view data, bool keepOnlyIfSmaller) {
  std::optional<TDeflatedWithCrc> block;
  try {
    block = DeflateRawWithCrc(data, kBlockHeaderSize);
  } catch (const std::bad_alloc&) {
  }
  if (!block) return {};
  if (keepOnlyIfSmaller && block->stream.size() >= data.size()) return {};
  std::string header;
  PutLittleEndian(header, data.size(), 8);
  PutLittleEndian(header, block->crc, 4);
  block->stream.replace(0, kBlockHeaderSize, header);
  return std::move(block->stream);
}

std::optional<std::string> TryUnpackBlock(std::string_view block) {
  // A block that is only a header is refused, since even empty data deflates to a nonempty stream.
  if (block.size() <= kBlockHeaderSize) return std::nullopt;
  const std::uint64_t size = GetLittleEndian(block, 0, 8);
  const auto crc = static_cast<std::uint32_t>(GetLittleEndian(block, 8, 4));
  const std::string_view stream = block.substr(kBlockHeaderSize);
  // The bound is computed so that it cannot overflow: stream length stays far
  // below 2^64 / kMaxInflateRatio on every platform.
  if (size > static_cast<std::uint64_t>(stream.size()) * kMaxInflateRatio + 16) return std::nullopt;
  auto data = InflateRaw(stream, size);
  // The exact length is enforced inside InflateRaw and the CRC here, so a size one off or a
  // flipped CRC bit both give nullopt.
  if (!data || Crc32Of(data->data(), data->size()) != crc) return std::nullopt;
  return data;
}

std::string UnpackBlock(std::string_view block) { return TryUnpackBlock(block).value_or(std::string()); }

}  // namespace ruvex
