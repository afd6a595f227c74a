// The writers, which put the samples of one MCU into an image.
#pragma once

#include <array>

#include "image/kvr_sqc_image.h"
#include "jpeg/block.h"

namespace jpeg {

// One component of an MCU, its blocks side by side as they lie in the picture.
inline constexpr int kSamplePitch = kMaxComponentBlocks * kBlockSide;
using SamplePlane = std::array<uint8_t, kSamplePitch * kSamplePitch>;

// Indexed by a luma sample. In Q15 for RGB output, and in whole values for YUV and grey.
using ContrastTable = std::array<uint32_t, 256>;

// Four linear congruential generators. Single pixels draw on the first, whole blocks on all four.
using DitherState = std::array<uint32_t, 4>;

// One sample of a component covers 2^x by 2^y pixels.
struct Subsampling {
  int32_t x, y;
};

// What a writer is handed beside the MCU's rectangle. Only the samples change from one MCU to the next.
struct McuSamples {
  std::array<SamplePlane, kMaxComponents> planes;  // Y, Cb, Cr. A grey picture's chroma is 128.
  std::array<Subsampling, kMaxComponents> subsampling;
  int32_t blockSide;  // In pixels: 8, 4, 2 or 1.
  ContrastTable contrastTable;
  bool hasContrast;  // Whether the table changes anything.
  uint32_t ditherAmount;
  DitherState* ditherState;

  // The samples under pixel row `v` of the MCU, and the one under a pixel.
  const uint8_t* row(int component, int32_t v) const {
    return planes[component].data() + (v >> subsampling[component].y) * kSamplePitch;
  }
  uint8_t at(int component, int32_t u, int32_t v) const { return row(component, v)[u >> subsampling[component].x]; }
};

// `rect` lies inside the image.
using ClearOperation = void(kvr_sqc_Image* image, const RectInt32& rect);
// `rect` starts at the MCU's corner, which may lie outside the image, and ends with the MCU or the picture.
using WriteOperation = void(kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32& rect);

}  // namespace jpeg

struct kvr_sqc_JpegDecImageFunc {
  jpeg::ClearOperation* clearImage;   // To opaque black.
  jpeg::WriteOperation* toImageAll;   // For any sampling.
  jpeg::WriteOperation* toImageFast;  // For up to 2 x 2 luma blocks with one block of each chroma.
};

extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncRgb565;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncRgb565WithDither;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncRgb888;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncUint8888;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncUint8;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv422Interleaved;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv422Planar;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv422Semiplanar;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv420Planar;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv420Semiplanar;
extern const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv444Yuv;
