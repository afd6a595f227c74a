// Reading and comparing the pixels of an image of either library, in a way that owes nothing to their kernels.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "image/component_order.h"
#include "image/kvr_sqc_image.h"
#include "image/kvr_swp_image.h"

using Components = std::array<int32_t, 3>;

// Of two, three or four bytes.
constexpr bool isRgb(ImageFormat format) { return format <= kFormatArgb8888; }

// A channel's byte, counted in the stored order, except that a YUV422 group counts as Y, U, V. Not for RGB565.
template <class Image>
uint8_t& channelAt(const Image& image, int32_t x, int32_t y, int channel) {
  const FormatLayout& layout = layoutOf(image.format);
  const int index = std::min(channel, layout.planeCount - 1);
  const PlaneLayout& plane = layout.plane[index];
  uint8_t* group = rowOf(&image, y >> plane.shiftY, index) + (x >> plane.shiftX) * plane.groupBytes;
  if (!kvr_swp_Image_isYuv422Interleaved(image.format)) return group[channel - index];
  const Yuv422Order order = yuv422OrderOf(image.format);
  return group[std::array{x % 2 ? order.secondY : order.firstY, order.u, order.v}[channel]];
}

// R, G and B, or else Y, U and V. The low bits that RGB565 lacks are zero.
template <class Image>
Components componentsAt(const Image& image, int32_t x, int32_t y) {
  const ImageFormat format = image.format;
  const auto channels = [&](auto... channel) { return Components{channelAt(image, x, y, channel)...}; };
  if (format == kFormatUint8) return {channelAt(image, x, y, 0), 128, 128};
  if (format == kFormatRgb565) {
    const int32_t word = channelAt(image, x, y, 0) | channelAt(image, x, y, 1) << 8;
    return {(word >> 11) * 8, (word >> 5 & 63) * 4, (word & 31) * 8};
  }
  if (isRgb(format)) {
    const RgbOrder order = rgbOrderOf(format);
    return channels(order.r, order.g, order.b);
  }
  if (kvr_swp_Image_isYuv444Interleaved(format)) {
    const Yuv444Order order = yuv444OrderOf(format);
    return channels(order.y, order.u, order.v);
  }
  return kvr_swp_Image_isYvuSemiplanar(format) ? channels(0, 2, 1) : channels(0, 1, 2);
}

// Luma, or the green of RGB.
template <class Image>
int32_t greyAt(const Image& image, int32_t x, int32_t y) {
  return componentsAt(image, x, y)[isRgb(image.format) ? 1 : 0];
}

// More than any two bytes differ by, if the sizes differ.
inline int largestDifference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return 256;
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}
