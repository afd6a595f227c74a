// What the kernels' tests share: one format of each kind, and a view of their pixels that owes nothing to the kernels'.
#pragma once

#include <gtest/gtest.h>

#include "image/component_order.h"
#include "panorama/canvas/tiles/canvas.h"
#include "support/pixels.h"
#include "support/test_image.h"

using Table = kvr_swp_Panorama4ImageFunc;

inline constexpr ImageFormat kFormats[] = {
    kFormatRgb888,     kFormatYuv444Yuv,    kFormatArgb8888,         kFormatRgba8888,     kFormatYuv422Yuyv,
    kFormatYuv422Vuyy, kFormatYuv422Planar, kFormatYvu422Semiplanar, kFormatYuv420Planar, kFormatYvu420Semiplanar};

inline Table tableFor(ImageFormat format, Panorama4SamplingMode sampling = kSamplingBilinear, int32_t rotation = -1) {
  Table table;
  EXPECT_EQ(kvr_swp_Panorama4ImageFunc_getFuncTable(&table, format, sampling, rotation), kOk);
  return table;
}

// B, G, R of four bytes; Y, U, V of an interleaved group; otherwise the stored order.
inline uint8_t& componentOf(const TestImage& image, int component, int32_t x, int32_t y) {
  const bool byLetter = kvr_swp_Image_isUint8888(image.format);
  return channelAt(image, x, y, byLetter ? componentOffset(image.format, "BGRA"[component]) : component);
}

// Calls `visit(component, x, y)` for each stored sample, at the first of the pixels that share it.
inline void forEachSample(const TestImage& image, auto visit) {
  const FormatLayout& layout = layoutOf(image.format);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const bool leads = !(x & layout.granuleShiftX) && !(y & layout.granuleShiftY);
      for (int component = 0; component < (leads ? 3 : 1); ++component) visit(component, x, y);
    }
  }
}

inline TestImage converted(const TestImage& image, ImageFormat format) {
  TestImage result(image.width, image.height, format, 3);
  forEachSample(result,
                [&](int c, int32_t x, int32_t y) { componentOf(result, c, x, y) = componentOf(image, c, x, y); });
  return result;
}

inline kvr_swp_Panorama4ImageCell cellOver(const TestImage& image) {
  kvr_swp_Panorama4ImageCell cell{.validRect = boundsOf(&image)};
  std::copy_n(image.plane, kMaxPlanes, cell.plane);
  std::copy_n(image.pitch, kMaxPlanes, cell.pitch);
  return cell;
}
