/*
 * Encodes a BGRA pixel view as a PNG, either with up to 256 palette colours (one index byte per
 * pixel) or with the 16 grey levels of kGreyLevels (two pixels per byte). Both encoders give
 * BuildPng a palette and a row filler. BuildPng writes the chunks in front of the image data,
 * streams the rows through TZlibWriter at an offset that leaves room for them, then patches the
 * front bytes and the IDAT length and CRC in. EncodePng picks between the two pictures by the
 * format's size limit.
 */
#include "reporter/imaging/Png.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "reporter/archive/Crc32.h"
#include "reporter/archive/Deflate.h"

namespace ruvex {
namespace {

void PutBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The CRC covers the type and the data but not the length, so it is taken from typeAt onwards.
void AppendChunk(std::string& png, const char* type, const std::string& data) {
  PutBig32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = png.size();
  png.append(type, 4);
  png += data;
  PutBig32(png, Crc32Of(png.data() + typeAt, png.size() - typeAt));
}

// The grey level nearest to each grey value (first level on a tie).
std::array<std::uint8_t, 256> NearestGreyLevels() {
  std::array<std::uint8_t, 256> nearest{};
  for (int v = 0; v < 256; ++v) {
    int best = 0;
    // Strict < keeps the lower level on a tie: v = 40 is 12 away from both 28 and 52, so it maps
    // to level 1 (28).
    for (int k = 1; k < 16; ++k)
      if (std::abs(kGreyLevels[k] - v) < std::abs(kGreyLevels[best] - v)) best = k;
    nearest[v] = static_cast<std::uint8_t>(best);
  }
  return nearest;
}

}  // namespace

const std::uint8_t kGreyLevels[16] = {0, 28, 52, 73, 92, 109, 125, 140, 155, 170, 185, 199, 213, 227, 241, 255};

TPngFormat PngFormatForDepth(std::int64_t depth) {
  switch (depth) {
    case 4: return TPngFormat::pf16Grays;
    case 51200: return TPngFormat::pf50kb;
    case 102400: return TPngFormat::pf100kb;
    case 204800: return TPngFormat::pf200kb;
    case 307200: return TPngFormat::pf300kb;
    default: return TPngFormat::pf256Colors;
  }
}

std::uint32_t PngSizeLimit(TPngFormat format) {
  switch (format) {
    case TPngFormat::pf50kb: return 51200;
    case TPngFormat::pf100kb: return 102400;
    case TPngFormat::pf200kb: return 204800;
    case TPngFormat::pf300kb: return 307200;
    default: return 0;
  }
}

std::uint8_t GreyOf(const std::uint8_t* px) {
  // The weights add up to 256, so the shifted sum stays within 0..255; white gives 255*256 >> 8 =
  // 255. px[2] is red and px[0] is blue in BGRA order.
  return static_cast<std::uint8_t>((px[2] * 77 + px[1] * 151 + px[0] * 28) >> 8);
}

std::string BuildPng(int width, int height, const std::vector<TRgb>& palette, std::size_t rowBytes,
                     const TRowFiller& fillRow) {
  if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256) return {};
  try {
    // Everything in front of the IDAT data, laid out first so that the zlib
    // stream lands in place behind it.
    std::string front("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header.push_back(palette.size() == 256 ? 8 : 4);  // bit depth
    header.push_back(3);                               // colour type: palette
    header.append(3, '\0');                            // compression, filter, interlace
    AppendChunk(front, "IHDR", header);
    std::string entries;
    for (const TRgb& c : palette) entries += {char(c.r), char(c.g), char(c.b)};
    AppendChunk(front, "PLTE", entries);
    constexpr std::size_t kChunkHead = 8;  // length, type

    std::vector<std::uint8_t> row(rowBytes + 1, 0);  // filter byte 0, then the row
    // Sized for every row with its filter byte. The stream starts behind the front part and the 8
    // bytes of IDAT length and type, which are written only once the stream's size is known.
    TZlibWriter idat((rowBytes + 1) * std::size_t(height), front.size() + kChunkHead);
    for (int y = 0; y < height; ++y) {
      fillRow(y, row.data() + 1);
      if (!idat.Write({reinterpret_cast<const char*>(row.data()), row.size()})) return {};
    }
    auto png = idat.Finish();
    if (!png) return {};
    const std::size_t dataSize = png->size() - front.size() - kChunkHead;
    if (dataSize > 0x7FFFFFFF) return {};  // a chunk's length has 31 bits
    std::string idatHead;
    PutBig32(idatHead, static_cast<std::uint32_t>(dataSize));
    idatHead.append("IDAT", 4);
    png->replace(0, front.size(), front);
    png->replace(front.size(), kChunkHead, idatHead);
    // The CRC covers the IDAT type (4 bytes past the length) and the data, and is appended right
    // behind them.
    PutBig32(*png, Crc32Of(png->data() + front.size() + 4, dataSize + 4));
    AppendChunk(*png, "IEND", "");
    return std::move(*png);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string EncodePalettePng(const TPixelView& p) {
  if (p.empty()) return {};
  std::vector<TRgb> palette = QuantizeColors(p, 256);
  if (palette.empty()) return {};
  // With 256 entries BuildPng chooses depth 8, one byte per pixel, which matches rowBytes = width.
  palette.resize(256);  // unused entries stay black
  auto indices = MapToPalette(p, palette);
  if (!indices) return {};
  const std::size_t w = std::size_t(p.width);
  return BuildPng(p.width, p.height, palette, w,
                  [&](int y, std::uint8_t* out) { std::memcpy(out, indices->data() + std::size_t(y) * w, w); });
}

std::string EncodeGreyPng(const TPixelView& p) {
  if (p.empty()) return {};
  static const std::array<std::uint8_t, 256> nearest = NearestGreyLevels();
  std::vector<TRgb> palette;
  for (std::uint8_t level : kGreyLevels) palette.push_back({level, level, level});
  // Two 4-bit indexes per byte, the left pixel in the high nibble: width 5 gives 3 bytes, and the
  // last has a low nibble of 0. Each step reads two BGRA pixels (8 bytes).
  return BuildPng(p.width, p.height, palette, (std::size_t(p.width) + 1) / 2, [&](int y, std::uint8_t* out) {
    const std::uint8_t* px = p.TopRow(y);
    for (int x = 0; x < p.width; x += 2, px += 8) {
      std::uint8_t byte = static_cast<std::uint8_t>(nearest[GreyOf(px)] << 4);
      if (x + 1 < p.width) byte |= nearest[GreyOf(px + 4)];
      *out++ = byte;
    }
  });
}

std::string EncodePng(const TPixelView& p, TPngFormat format) {
  if (format == TPngFormat::pf16Grays) return EncodeGreyPng(p);
  std::string colour = EncodePalettePng(p);
  const std::uint32_t limit = PngSizeLimit(format);
  // A limit of 0 (pf256Colors) keeps the colour picture as it is, and so does a colour picture
  // that fits.
  if (limit == 0 || (!colour.empty() && colour.size() <= limit)) return colour;
  std::string grey = EncodeGreyPng(p);
  // With limit 51200, colour 60000 and grey 30000, grey wins; when grey is larger still, the
  // colour picture is returned over the limit.
  if (colour.empty() || (!grey.empty() && grey.size() < colour.size())) return grey;
  return colour;
}

}  // namespace ruvex
