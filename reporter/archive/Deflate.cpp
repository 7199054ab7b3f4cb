#include "reporter/archive/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "reporter/archive/Crc32.h"

namespace ruvex {
namespace {

// zlib counts in uInt (32 bits even on 64-bit Windows): larger inputs go in
// slices, which leaves the stream as one-shot compression would write it.
constexpr std::size_t kSlice = std::numeric_limits<uInt>::max() / 2;

uInt SliceOf(std::size_t remaining) {
  return static_cast<uInt>(std::min(remaining, kSlice));
}

constexpr std::size_t kZlibFrameSize = 2 + 4;  // header, Adler-32

// Input goes to zlib in pieces of this size when the caller looks at each
// piece first (the CRC): the piece is still in the cache when zlib reads it.
constexpr std::size_t kCachedPiece = 128 * 1024;

// The output buffer starts at a size that most data compresses into (a
// report to a quarter, pictures far below) and doubles when it fills, up
// to the bound: memory that zlib never writes is never touched.
std::size_t FirstOutputSize(std::size_t dataSize) {
  return dataSize / 16 + 16 * 1024;
}

// Feeds all of data to an initialised stream, in pieces of at most `piece`
// bytes, each shown to `onPiece` just before zlib reads it, writing behind
// out[outPos] and growing `out` up to `limit` bytes; with `finish` the
// stream ends behind the data. The end of the written output, or nullopt.
template <class OnPiece>
std::optional<std::size_t> DeflateAll(z_stream& z, std::string_view data, bool finish, std::string& out,
                                      std::size_t outPos, std::size_t limit, std::size_t piece, OnPiece onPiece) {
  std::size_t inPos = 0, givenEnd = 0;
  for (;;) {
    if (inPos == givenEnd && givenEnd < data.size()) {
      const std::size_t n = std::min(piece, data.size() - givenEnd);
      onPiece(data.substr(givenEnd, n));
      givenEnd += n;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + inPos));
    z.avail_in = SliceOf(givenEnd - inPos);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + outPos);
    z.avail_out = SliceOf(out.size() - outPos);
    const bool last = givenEnd == data.size() && givenEnd - inPos <= kSlice;
    const uInt inBefore = z.avail_in, outBefore = z.avail_out;
    const int rc = deflate(&z, finish && last ? Z_FINISH : Z_NO_FLUSH);
    inPos += inBefore - z.avail_in;
    outPos += outBefore - z.avail_out;
    if (rc == Z_STREAM_END) return outPos;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    if (!finish && inPos == data.size()) return outPos;
    if (outPos == out.size()) {
      if (out.size() >= limit) return std::nullopt;  // the bound was wrong: never write past it
      out.resize(std::min(limit, out.size() * 2));
    }
  }
}

// deflateBound counts in uLong, 32 bits on Windows: the bound of the
// stored-block worst case, in 64 bits; nullopt when it would not fit.
std::optional<std::size_t> OutputBound(std::size_t size, std::size_t extra) {
  const std::uint64_t bound = static_cast<std::uint64_t>(size) + (size >> 12) + (size >> 14) + (size >> 25) + 64;
  if (bound > std::numeric_limits<std::size_t>::max() / 2 - extra) return std::nullopt;
  return static_cast<std::size_t>(bound) + extra;
}


// A deflate stream of its own, ended when it goes.
struct DeflateStream {
  z_stream z{};
  bool open = false;
  DeflateStream() = default;
  DeflateStream(int level, int windowBits)
      : open(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK) {}
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  ~DeflateStream() {
    if (open) deflateEnd(&z);
  }
};

// All of data through an open stream, written behind `offset` bytes of a
// buffer that may grow to `extra` bytes beyond the bound of the data.
template <class OnPiece = void (*)(std::string_view)>
std::optional<std::string> DeflateInto(z_stream& z, std::string_view data, std::size_t offset, std::size_t extra,
                                       std::size_t piece = kSlice, OnPiece onPiece = [](std::string_view) {}) {
  const auto limit = OutputBound(data.size(), extra);
  if (!limit) return std::nullopt;
  std::string out(std::min(*limit, offset + FirstOutputSize(data.size())), '\0');
  const auto end = DeflateAll(z, data, true, out, offset, *limit, piece, onPiece);
  if (!end) return std::nullopt;
  out.resize(*end);
  return out;
}

struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

struct TRawDeflater::TState : DeflateStream {
  using DeflateStream::DeflateStream;
};

TRawDeflater::TRawDeflater(int level) : state_(std::make_unique<TState>(level, -15)) {}

TRawDeflater::~TRawDeflater() = default;

std::optional<std::string> DeflateRaw(std::string_view data, int level) {
  try {
    return TRawDeflater(level).Deflate(data);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> TRawDeflater::Deflate(std::string_view data, std::size_t headroom) {
  try {
    TState& s = *state_;
    if (!s.open || deflateReset(&s.z) != Z_OK) return std::nullopt;
    return DeflateInto(s.z, data, headroom, headroom);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<TDeflatedWithCrc> DeflateRawWithCrc(std::string_view data, std::size_t headroom, int level) {
  try {
    DeflateStream s(level, -15);
    if (!s.open) return std::nullopt;
    std::uint32_t crc = 0xFFFFFFFFu;
    auto out = DeflateInto(s.z, data, headroom, headroom, kCachedPiece,
                           [&crc](std::string_view piece) { crc = Crc32Update(crc, piece.data(), piece.size()); });
    if (!out) return std::nullopt;
    return TDeflatedWithCrc{std::move(*out), ~crc};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> DeflateZlib(std::string_view data, int level) {
  TZlibWriter writer(data.size(), 0, level);
  if (!writer.Write(data)) return std::nullopt;
  return writer.Finish();
}

struct TZlibWriter::TState : DeflateStream {
  using DeflateStream::DeflateStream;
  std::string out;
  std::size_t end = 0;
  bool failed = false;

  // Any size zlib asks for: the input's total is not known in advance.
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max() / 2;

  bool Deflate(std::string_view data, bool finish) {
    if (failed || !open) return false;
    try {
      const auto written = DeflateAll(z, data, finish, out, end, kNoLimit, kSlice, [](std::string_view) {});
      failed = !written;
      if (written) end = *written;
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    return !failed;
  }
};

TZlibWriter::TZlibWriter(std::size_t expectedSize, std::size_t headroom, int level) {
  try {
    state_ = std::make_unique<TState>(level, 15);
    state_->out.assign(headroom + FirstOutputSize(expectedSize) + kZlibFrameSize, '\0');
    state_->end = headroom;
  } catch (const std::bad_alloc&) {
    state_.reset();
  }
}

TZlibWriter::~TZlibWriter() = default;

bool TZlibWriter::Write(std::string_view piece) {
  return state_ && state_->Deflate(piece, false);
}

std::optional<std::string> TZlibWriter::Finish() {
  if (!state_ || !state_->Deflate({}, true)) return std::nullopt;
  state_->out.resize(state_->end);
  std::string out = std::move(state_->out);
  state_.reset();
  return out;
}

std::optional<std::string> InflateRaw(std::string_view stream, std::uint64_t expectedSize) {
  if (expectedSize > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
  try {
    InflateStream s;
    if (inflateInit2(&s.z, -15) != Z_OK) return std::nullopt;
    s.open = true;
    // One spare byte shows a stream that would run past the expected size.
    std::string out(static_cast<std::size_t>(expectedSize) + 1, '\0');
    std::size_t inPos = 0, outPos = 0;
    for (;;) {
      s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + inPos));
      s.z.avail_in = SliceOf(stream.size() - inPos);
      s.z.next_out = reinterpret_cast<Bytef*>(out.data() + outPos);
      s.z.avail_out = SliceOf(out.size() - outPos);
      const uInt inBefore = s.z.avail_in, outBefore = s.z.avail_out;
      const int rc = inflate(&s.z, Z_NO_FLUSH);
      inPos += inBefore - s.z.avail_in;
      outPos += outBefore - s.z.avail_out;
      if (outPos > expectedSize) return std::nullopt;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK) return std::nullopt;
      if (inPos == stream.size() && s.z.avail_out != 0) return std::nullopt;  // truncated
    }
    if (outPos != expectedSize) return std::nullopt;
    out.resize(outPos);
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace ruvex
