// Times our colour reduction of a screenshot to 256 colours (palette and
// mapping of every pixel) against libimagequant at its fastest speed
// without dithering, in the same run, and prints the quality of both as
// the PSNR of the mapped picture against the original.
//   bench_quantizer [PNG...]   (default: the made-up desktop and, when it is
//                               there, the README's screenshot)
#include <libimagequant.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "BenchRows.h"
#include "Screenshot.h"
#include "reporter/imaging/Quantizer.h"

namespace {

using namespace ruvex;

struct TPicture {
  std::string name;
  TPixels pixels;   // bottom row first, blue green red alpha
  std::vector<std::uint8_t> rgba;  // top row first, red green blue alpha
};

std::vector<std::uint8_t> RgbaOf(const TPixelView& v) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(v.width) * v.height * 4);
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x) {
      const std::uint8_t* p = v.At(x, y);
      out.insert(out.end(), {p[2], p[1], p[0], 255});
    }
  return out;
}

std::optional<TPicture> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_BGRA;
  auto pixels = MakePixels(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!pixels) return std::nullopt;
  // A negative stride stores the rows bottom first, as the pixels keep them.
  const auto stride = -static_cast<png_int_32>(image.width * 4);
  if (!png_image_finish_read(&image, nullptr, pixels->bits.data(), stride, nullptr)) return std::nullopt;
  TPicture picture{path.substr(path.find_last_of('/') + 1), std::move(*pixels), {}};
  picture.rgba = RgbaOf(picture.pixels.view());
  return picture;
}

// Peak signal-to-noise ratio of the mapped picture over the three channels.
double Psnr(const TPicture& picture, const std::vector<TRgb>& palette, const std::string& indices) {
  double squares = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const TRgb& c = palette[static_cast<std::uint8_t>(indices[i])];
    const std::uint8_t* p = &picture.rgba[i * 4];
    const double dr = c.r - p[0], dg = c.g - p[1], db = c.b - p[2];
    squares += dr * dr + dg * dg + db * db;
  }
  const double mse = squares / (3.0 * indices.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// libimagequant's palette and mapped rows, top row first.
bool Libimagequant(const TPicture& picture, std::vector<TRgb>& palette, std::string& indices) {
  const int width = picture.pixels.width, height = picture.pixels.height;
  liq_attr* attr = liq_attr_create();
  liq_set_speed(attr, 10);
  liq_set_max_colors(attr, 256);
  liq_image* image = liq_image_create_rgba(attr, picture.rgba.data(), width, height, 0);
  liq_result* result = nullptr;
  bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (ok) {
    liq_set_dithering_level(result, 0);
    indices.assign(std::size_t(width) * height, '\0');
    ok = liq_write_remapped_image(result, image, indices.data(), indices.size()) == LIQ_OK;
    const liq_palette* entries = liq_get_palette(result);
    palette.clear();
    for (unsigned i = 0; i < entries->count; ++i)
      palette.push_back({entries->entries[i].r, entries->entries[i].g, entries->entries[i].b});
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  liq_attr_destroy(attr);
  return ok;
}

void Compare(const TPicture& picture) {
  const TPixelView view = const_cast<TPixels&>(picture.pixels).view();
  std::vector<TRgb> ours, theirs;
  std::string oursIndices, theirsIndices;
  const bench::TTiming oursTime = bench::Measure([&] {
    ours = QuantizeColors(view);
    oursIndices = MapToPalette(view, ours).value_or("");
  });
  bool theirsOk = true;
  const bench::TTiming theirsTime = bench::Measure([&] { theirsOk = Libimagequant(picture, theirs, theirsIndices); });
  if (oursIndices.empty() || !theirsOk) {
    std::printf("%s: quantizing failed\n", picture.name.c_str());
    return;
  }
  std::printf("%s (%dx%d)\n  ours           %8.2f ms  %3zu colours  PSNR %.2f dB\n"
              "  libimagequant  %8.2f ms  %3zu colours  PSNR %.2f dB  (speed 10, no dithering)\n  ratio %.2f\n",
              picture.name.c_str(), view.width, view.height, oursTime.median * 1e3, ours.size(),
              Psnr(picture, ours, oursIndices), theirsTime.median * 1e3, theirs.size(),
              Psnr(picture, theirs, theirsIndices), oursTime.median / theirsTime.median);
  bench::Row("quantize and map " + picture.name + " to 256 colours, ms", oursTime, "libimagequant speed 10",
             theirsTime, 1e3, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<TPicture> pictures;
  TPicture desktop{"made-up desktop", bench::Screenshot(1920, 1080), {}};
  desktop.rgba = RgbaOf(desktop.pixels.view());
  pictures.push_back(std::move(desktop));
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) paths.push_back(KELVANE_SOURCE_DIR "/docs/assistant-forms.png");
  for (const std::string& path : paths) {
    if (auto picture = ReadPng(path)) pictures.push_back(std::move(*picture));
    else std::fprintf(stderr, "bench_quantizer: cannot read %s\n", path.c_str());
  }
  for (const TPicture& picture : pictures) Compare(picture);
  return 0;
}
