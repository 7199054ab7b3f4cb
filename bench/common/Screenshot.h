#pragma once
// A made-up 1920 x 1080 desktop for the picture benchmarks: window-like
// flat areas with a fine pattern, between smooth gradients.
#include <cmath>

#include "reporter/imaging/Pixels.h"

namespace bench {

inline ruvex::TPixels Screenshot(int width, int height) {
  ruvex::TPixels p = *ruvex::MakePixels(width, height);
  const ruvex::TPixelView v = p.view();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = v.At(x, y);
      const bool window = (x / 300 + y / 200) % 3 == 0;
      px[0] = window ? 240 : static_cast<std::uint8_t>(128 + 100 * std::sin(x / 90.0));
      px[1] = window ? 240 : static_cast<std::uint8_t>(y * 255 / height);
      px[2] = window ? static_cast<std::uint8_t>(x % 7 == 0 ? 0 : 240) : 90;
    }
  return p;
}

}  // namespace bench
