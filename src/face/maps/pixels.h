// Single pixels of any format. A position past the last column or row reads that column or row.
#pragma once

#include "core/point.h"
#include "image/colour.h"
#include "image/kvr_swp_image.h"
#include "image/sample_grid.h"

namespace face {

// Whether the image holds the first pixel of every cell of a summed-area table that is laid over it from (left, top).
template <class Map>
bool startsInside(const Map* map, const kvr_swp_Image* image, int32_t left, int32_t top, int32_t cellSize) {
  const auto fits = [cellSize](int64_t first, int64_t entries, int32_t pixels) {
    return first >= 0 && first + (entries - 2) * cellSize < pixels;
  };
  return hasPixels(image) && cellSize > 0 && fits(left, map->width, image->width) &&
         fits(top, map->height, image->height);
}

// RGB565, and the three-byte and four-byte orders.
class RgbPixels {
 public:
  explicit RgbPixels(const kvr_swp_Image* image)
      : image_(image), order_(rgbOrderOf(image->format)), bytes_(layoutOf(image->format).plane[0].groupBytes) {}

  colour::Rgb operator()(int32_t x, int32_t y) const {
    const uint8_t* pixel = rowOf(image_, std::min(y, image_->height - 1)) + std::min(x, image_->width - 1) * bytes_;
    if (image_->format == kFormatRgb565) return colour::expandRgb565(loadUnaligned<uint16_t>(pixel));
    return {pixel[order_.r], pixel[order_.g], pixel[order_.b]};
  }

 private:
  const kvr_swp_Image* image_;
  RgbOrder order_;
  ptrdiff_t bytes_;
};

// One component of a YUV image, by pixel position.
struct Component {
  SampleGrid grid;
  int32_t lastX, lastY;

  Component(const kvr_swp_Image* image, const SampleGrid& samples)
      : grid(samples), lastX(image->width - 1), lastY(image->height - 1) {}

  int32_t operator()(int32_t x, int32_t y) const {
    return *grid.at(std::min(x, lastX) >> grid.shiftX, std::min(y, lastY) >> grid.shiftY);
  }
};

struct YuvPixels {
  Component y, u, v;

  explicit YuvPixels(const kvr_swp_Image* image) : YuvPixels(image, yuvGridsOf(image, image->format)) {}
  YuvPixels(const kvr_swp_Image* image, const YuvGrids& grids)
      : y(image, grids.y), u(image, grids.u), v(image, grids.v) {}
};

// The mean, rounded down, of a component at some offsets from (x, y).
template <size_t count>
int32_t meanAround(const Component& component, int32_t x, int32_t y, const std::array<PointInt32, count>& offsets) {
  uint32_t sum = 0;
  for (const PointInt32 offset : offsets) sum += component(x + offset.x, y + offset.y);
  return static_cast<int32_t>(sum / count);
}

}  // namespace face
