// The seven families of pixel formats that the canvas can draw, and one view of their pixels.
#pragma once

#include <algorithm>

#include "image/colour.h"
#include "image/component_order.h"
#include "image/kvr_swp_image.h"

namespace canvas {

inline constexpr int kComponentCount = 3;
using Components = std::array<int32_t, kComponentCount>;

// The darkest luma that a frame leaves, which tells it from the black of an untouched canvas.
inline constexpr int32_t kLumaFloor = 7;

// A family is known by its first format.
template <ImageFormat first>
struct FamilyOf {
  static constexpr FormatLayout kLayout = layoutOf(first);
  static constexpr int kPlanes = kLayout.planeCount;
  static constexpr int kChromaShiftX = kLayout.granuleShiftX;
  static constexpr int kChromaShiftY = kLayout.granuleShiftY;
  static constexpr bool kFourBytes = kvr_swp_Image_isUint8888(first);
  static constexpr bool kInterleaved422 = kvr_swp_Image_isYuv422Interleaved(first);
};

using ThreeBytes = FamilyOf<kFormatRgb888>;
using FourBytes = FamilyOf<kFormatBgra8888>;
using Interleaved422 = FamilyOf<kFormatYuv422Yuyv>;
using Planar422 = FamilyOf<kFormatYuv422Planar>;
using Semiplanar422 = FamilyOf<kFormatYuv422Semiplanar>;
using Planar420 = FamilyOf<kFormatYuv420Planar>;
using Semiplanar420 = FamilyOf<kFormatYuv420Semiplanar>;

// Three components for every pixel, however they are stored or shared: B, G and R of four bytes; Y, U and V of an
// interleaved group; otherwise the stored order.
template <class Family, class Byte = uint8_t>
class Pixels {
 public:
  // `planes` is an image, a cell or a render info.
  Pixels(const auto* planes, ImageFormat format) {
    std::copy_n(planes->plane, Family::kPlanes, plane_);
    std::copy_n(planes->pitch, Family::kPlanes, pitch_);
    if constexpr (Family::kFourBytes) {
      const RgbOrder order = rgbOrderOf(format);
      offset_ = {order.b, order.g, order.r, order.a};
    } else if constexpr (Family::kInterleaved422) {
      const Yuv422Order order = yuv422OrderOf(format);
      offset_ = {order.firstY, order.u, order.v, order.secondY};
    }
  }

  Byte& at(int component, int32_t x, int32_t y) const {
    if constexpr (Family::kFourBytes) {
      return group(0, x, y)[offset_[component]];
    } else if constexpr (Family::kInterleaved422) {
      return group(0, x, y)[offset_[component == 0 && (x & 1) ? kFourthByte : component]];
    } else {
      const int plane = std::min(component, Family::kPlanes - 1);
      return group(plane, x, y)[component - plane];
    }
  }

  // Sets the alpha byte, where there is one.
  void makeOpaque([[maybe_unused]] int32_t x, [[maybe_unused]] int32_t y) const {
    if constexpr (Family::kFourBytes) group(0, x, y)[offset_[kFourthByte]] = colour::kOpaque;
  }

  // The bytes of one plane that hold the pixel.
  Byte* group(int plane, int32_t x, int32_t y) const {
    const PlaneLayout layout = Family::kLayout.plane[plane];
    return plane_[plane] + (ptrdiff_t{y >> layout.shiftY} * pitch_[plane] + (x >> layout.shiftX) * layout.groupBytes);
  }

  int32_t pitch(int plane) const { return pitch_[plane]; }

 private:
  static constexpr int kFourthByte = kComponentCount;

  Byte* plane_[Family::kPlanes];
  int32_t pitch_[Family::kPlanes];
  std::array<int32_t, 4> offset_{};
};

}  // namespace canvas
