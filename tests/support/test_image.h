#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "core/point.h"
#include "image/kvr_sqc_image.h"
#include "image/kvr_swp_image.h"
#include "support/random.h"

// An external image of any format whose planes are separate, exact allocations, so that AddressSanitizer sees every
// stray access. `padding` bytes follow each row but the last. It is the record: pass `&image`.
template <class Image>
class OwnedImage : public Image {
 public:
  static constexpr uint8_t kBlank = 0xA5;  // What every byte holds at first.

  OwnedImage(int32_t w, int32_t h, ImageFormat code, int32_t padding = 0) : Image{w, h, code, true, {}, {}, nullptr} {
    for (int index = 0; index < layout().planeCount; ++index) {
      this->pitch[index] = layout().minimalPitch(index, w) + padding;
      const int64_t size = layout().storedRows(index, h) * this->pitch[index] - padding;
      storage_[index] = std::vector<uint8_t>(std::max<int64_t>(size, 0), kBlank);
      this->plane[index] = storage_[index].data();
    }
  }
  OwnedImage(int32_t w, int32_t h, ImageFormat code, Random& random, int32_t padding = 0)
      : OwnedImage(w, h, code, padding) {
    fill([&](int32_t, int32_t, int) { return random.between(0, 255); });
  }
  OwnedImage(OwnedImage&&) = default;
  OwnedImage& operator=(OwnedImage&&) = default;

  // Byte `x` of row `y` of a plane.
  uint8_t& at(int32_t x, int32_t y, int index = 0) const { return rowOf(this, y, index)[x]; }

  // Sets every byte that belongs to a pixel to `value(x, y, plane)`, with `x` in bytes.
  template <class Value>
  void fill(Value value) {
    for (int index = 0; index < layout().planeCount; ++index) {
      const int64_t rows = layout().plane[index].rows(this->height),
                    bytes = layout().plane[index].rowBytes(this->width);
      for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < bytes; ++x) at(x, y, index) = static_cast<uint8_t>(value(x, y, index));
      }
    }
  }

  void fillWith(uint8_t value) {
    fill([value](auto...) { return value; });
  }

  bool paddingIsUntouched() const {
    for (int index = 0; index < layout().planeCount; ++index) {
      const int64_t used = layout().minimalPitch(index, this->width);
      for (int32_t y = 0; y + 1 < layout().storedRows(index, this->height); ++y) {
        const uint8_t* row = rowOf(this, y, index);
        if (std::count(row + used, row + this->pitch[index], kBlank) != this->pitch[index] - used) return false;
      }
    }
    return true;
  }

 private:
  const FormatLayout& layout() const { return layoutOf(this->format); }

  std::array<std::vector<uint8_t>, kMaxPlanes> storage_;
};

using TestImage = OwnedImage<kvr_swp_Image>;
using CodecTestImage = OwnedImage<kvr_sqc_Image>;

// Every byte of every pixel is `value`.
inline TestImage flatImage(uint8_t value, PointInt32 size, ImageFormat format = kFormatYvu420Semiplanar) {
  TestImage image(size.x, size.y, format);
  image.fillWith(value);
  return image;
}

// A UINT8 image of `grey(x, y)`, with padded rows.
template <class Grey>
TestImage greyImage(int32_t width, int32_t height, Grey grey) {
  TestImage image(width, height, kFormatUint8, 3);
  image.fill([&](int32_t x, int32_t y, int) { return grey(x, y); });
  return image;
}

// The bytes of an image's pixels, plane after plane, without padding or rounding: what two images are compared by.
template <class Image>
std::vector<uint8_t> pixelsOf(const Image& image) {
  std::vector<uint8_t> bytes;
  for (int index = 0; index < layoutOf(image.format).planeCount; ++index) {
    const PlaneLayout& plane = layoutOf(image.format).plane[index];
    for (int32_t y = 0; y < plane.rows(image.height); ++y) {
      const uint8_t* row = rowOf(&image, y, index);
      bytes.insert(bytes.end(), row, row + plane.rowBytes(image.width));
    }
  }
  return bytes;
}
