// The kernels that average colours into a small YUV image, and that shift the colours of a whole image.
#pragma once

#include "core/numeric.h"
#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/tiles/image_func.h"

namespace canvas {

Components bgrToYuv(const Components& bgr);

// The mean of a square box from its sum.
class BoxMean {
 public:
  explicit BoxMean(int32_t side) : scale_(side > 0 ? (1 << kShift) / side / side : 0) {}
  int32_t operator()(int64_t sum) const { return static_cast<int32_t>(roundShift(sum * scale_, kShift)); }

 private:
  static constexpr int kShift = 22;
  int32_t scale_;
};

template <class Family>
Components meanOfBox(const Pixels<Family>& pixels, PointInt32 corner, int32_t side, BoxMean mean) {
  int64_t sum[kComponentCount]{};
  for (int32_t y = corner.y; y < corner.y + side; ++y) {
    for (int32_t x = corner.x; x < corner.x + side; ++x) {
      for (int component = 0; component < kComponentCount; ++component) sum[component] += pixels.at(component, x, y);
    }
  }
  return {mean(sum[0]), mean(sum[1]), mean(sum[2])};
}

template <class Family>
LibraryStatus reduceToYuv444(kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t boxSide) {
  if (destination->format != kFormatYuv444Yuv) return kErrorUnsupported;
  const Pixels<Family> pixels(source, source->format);
  const BoxMean mean(boxSide);
  for (int32_t y = 0; y < destination->height; ++y) {
    uint8_t* out = rowOf(destination, y);
    for (int32_t x = 0; x < destination->width; ++x) {
      Components colour = meanOfBox(pixels, PointInt32{x, y} * std::max(boxSide, 0), boxSide, mean);
      if constexpr (Family::kFourBytes) colour = bgrToYuv(colour);
      for (const int32_t value : colour) *out++ = clampToByte(value);
    }
  }
  return kOk;
}

// The vector form of reduceToYuv444<Semiplanar420>, which every pixel of every still goes through.
Panorama4ImageFunc_reduceToYuv444 reduceSemiplanar420ToYuv444;

// For the families whose components are Y, U and V, or are taken for them.
template <class Family>
LibraryStatus addColorOffset(kvr_swp_Image* image, const int32_t offsets[3]) {
  const Pixels<Family> pixels(image, image->format);
  const int32_t width = image->width, height = image->height;
  for (int component = 0; component < kComponentCount; ++component) {
    const int32_t offset = std::clamp(offsets[component], -UINT8_MAX, UINT8_MAX);
    const int32_t lowest = component == 0 ? kLumaFloor : 0;
    const int32_t step = component == 0 ? 1 : 1 << Family::kChromaShiftX;
    for (int32_t y = 0; y < height; y += step) {
      for (int32_t x = 0; x < width; x += step) {
        uint8_t& value = pixels.at(component, x, y);
        value = std::clamp(value + offset, lowest, UINT8_MAX);
      }
    }
  }
  return kOk;
}

Panorama4ImageFunc_addColorOffset addColourOffsetToFourBytes;
Panorama4ImageFunc_applyColorCorrectMap applyColorCorrectMap;

}  // namespace canvas
