#include "reporter/archive/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define RUVEX_CRC32_FOLDING 1
#endif

namespace ruvex {
namespace {

// zlib's CRC-32 is the same function; it takes and returns the finished
// value, and counts in 32-bit lengths.
std::uint32_t ZlibUpdate(std::uint32_t crc, const std::uint8_t* p, std::size_t length) {
  uLong finished = ~crc;
  while (length > 0) {
    const auto slice = static_cast<uInt>(std::min<std::size_t>(length, std::numeric_limits<uInt>::max()));
    finished = crc32(finished, p, slice);
    p += slice;
    length -= slice;
  }
  return ~static_cast<std::uint32_t>(finished);
}

#ifdef RUVEX_CRC32_FOLDING

// Folding with carry-less multiplication: four 128-bit lanes run through
// the data 64 bytes at a time, each multiplied forward by x^512 mod P, then
// fold into one lane, then down to 64 bits and a Barrett reduction to the
// 32-bit remainder. The constants are powers of x modulo the reflected
// polynomial 0x1DB710641 (the test checks every path against zlib).
constexpr std::size_t kFoldBlock = 64;

bool CarrylessMultiplyAvailable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned kPclmulqdq = 1u << 1, kSse2 = 1u << 26;
  return (ecx & kPclmulqdq) && (edx & kSse2);
}

#define RUVEX_FOLDING_TARGET __attribute__((target("sse2,pclmul")))

RUVEX_FOLDING_TARGET inline __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One fold step: a's halves multiplied forward by k's, plus the next data.
RUVEX_FOLDING_TARGET inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), next);
}

// `length` is a multiple of 16 and at least kFoldBlock; `crc` is the running
// (complemented) value, and so is the result.
RUVEX_FOLDING_TARGET std::uint32_t FoldUpdate(std::uint32_t crc, const std::uint8_t* p, std::size_t length) {
  alignas(16) static constexpr std::uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};  // x^(512±32) mod P
  alignas(16) static constexpr std::uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};  // x^(128±32) mod P
  alignas(16) static constexpr std::uint64_t kFold64[2] = {0x0163cd6124, 0};            // x^64 mod P
  alignas(16) static constexpr std::uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};  // P and x^64 / P
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += kFoldBlock;
  length -= kFoldBlock;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  for (; length >= kFoldBlock; p += kFoldBlock, length -= kFoldBlock) {
    x1 = Fold(x1, k, Load(p));
    x2 = Fold(x2, k, Load(p + 16));
    x3 = Fold(x3, k, Load(p + 32));
    x4 = Fold(x4, k, Load(p + 48));
  }

  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  for (; length >= 16; p += 16, length -= 16) x1 = Fold(x1, k, Load(p));

  // 128 bits to 64, then the Barrett reduction.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00));
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10), low32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, k, 0x00));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

#endif

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* bytes, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
#ifdef RUVEX_CRC32_FOLDING
  static const bool folding = CarrylessMultiplyAvailable();
  if (folding && length >= kFoldBlock) {
    const std::size_t bulk = length & ~std::size_t{15};
    crc = FoldUpdate(crc, p, bulk);
    p += bulk;
    length -= bulk;
  }
#endif
  return ZlibUpdate(crc, p, length);
}

std::uint32_t Crc32Of(const void* bytes, std::size_t length) {
  return ~Crc32Update(0xFFFFFFFFu, bytes, length);
}

}  // namespace ruvex
