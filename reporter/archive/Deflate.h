#pragma once
// Raw deflate streams (no zlib header or trailer, 32 KiB window) through zlib.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ruvex {

// zlib's fast strategy: greedy matching, 15-bit hash, 16,384-entry literal
// buffer. Every reader accepts any valid raw deflate stream.
constexpr int kDeflateLevel = 2;

// The raw deflate stream of data; nullopt when zlib fails or memory runs out.
std::optional<std::string> DeflateRaw(std::string_view data, int level = kDeflateLevel);

// The raw stream behind `headroom` zero bytes, with the CRC-32 of the data,
// taken piece by piece just before zlib reads each piece, while it is in
// the cache.
struct TDeflatedWithCrc {
  std::string stream;
  std::uint32_t crc = 0;
};
std::optional<TDeflatedWithCrc> DeflateRawWithCrc(std::string_view data, std::size_t headroom = 0,
                                                  int level = kDeflateLevel);

// The zlib stream of data (header, deflate stream, Adler-32 trailer), as
// PNG carries it; zlib computes the checksum while it reads the data in.
std::optional<std::string> DeflateZlib(std::string_view data, int level = kDeflateLevel);

// A zlib stream written piece by piece, behind `headroom` zero bytes (room
// for a caller's header): each piece goes to zlib as it comes, so that many
// small pieces (a picture's rows) need not be gathered first. After a
// failed Write, everything fails; Finish ends the stream once.
class TZlibWriter {
 public:
  // expectedSize, the input's total as far as known, sizes the first buffer.
  explicit TZlibWriter(std::size_t expectedSize, std::size_t headroom = 0, int level = kDeflateLevel);
  ~TZlibWriter();
  TZlibWriter(const TZlibWriter&) = delete;
  TZlibWriter& operator=(const TZlibWriter&) = delete;
  bool Write(std::string_view piece);
  std::optional<std::string> Finish();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// Compresses many inputs one after the other with one set of zlib tables,
// for archives of many small files. Each result is a complete raw stream.
class TRawDeflater {
 public:
  explicit TRawDeflater(int level = kDeflateLevel);
  ~TRawDeflater();
  TRawDeflater(const TRawDeflater&) = delete;
  TRawDeflater& operator=(const TRawDeflater&) = delete;
  // headroom zero bytes come first, room for a caller's header.
  std::optional<std::string> Deflate(std::string_view data, std::size_t headroom = 0);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// Inflates a raw deflate stream that must produce exactly expectedSize bytes
// and end there; nullopt for a damaged, short or longer stream.
std::optional<std::string> InflateRaw(std::string_view stream, std::uint64_t expectedSize);

}  // namespace ruvex
