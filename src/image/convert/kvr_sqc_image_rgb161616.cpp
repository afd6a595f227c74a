/*
 * Widens 8-bit RGB to 16-bit by giving the shared conversion templates a pixel kind that can only
 * store.
 */
#include "image/convert/kvr_sqc_image_rgb161616.h"

#include "image/convert/kvr_sqc_conversion_kernels.h"

using namespace kvr_sqc_image;

namespace {

struct Rgb161616Pixels {
  static constexpr ImageFormat kLayout = kFormatRgb161616;

  void store(uint8_t* row, ptrdiff_t x, const colour::Rgb& rgb) const {
    // The low byte stays zero, so 255 becomes 65280 and not 65535.
    const auto widened = [](int32_t value) { return static_cast<uint16_t>(value << 8); };
    storeUnaligned(row + 6 * x, std::array{widened(rgb.r), widened(rgb.g), widened(rgb.b)});
  }
};

}  // namespace

LibraryStatus kvr_sqc_ImageRgb888_toRgb161616(kvr_sqc_Image* destination, const kvr_sqc_Image* source) {
  return writeRgb<Rgb161616Pixels>(destination, RgbReader<Rgb888Pixels>{source}, boundsOf(destination));
}
