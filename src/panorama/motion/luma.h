// Makes the 8-bit luma images that the estimators work on. With an executor the rows are split into bands.
#pragma once

#include "core/kvr_swp_integer.h"
#include "core/numeric.h"
#include "image/kvr_swp_image.h"

struct kvr_swp_ParallelExecutor;

// The luma of a region, with `step` source pixels (Q15) to each of the destination's.
//
// A whole step reduces blocks. Without an executor it sizes the destination, and the region must lie inside the source.
// A step with a fraction samples points from the region's corner into the destination as it is, and repeats the
// source's last row and column where it runs past them.
LibraryStatus kvr_swp_MotionEstimatorUtil_shrinkImage(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                      const RectInt32* region, int32_t step,
                                                      kvr_swp_ParallelExecutor* executor);

// Maps the mean to 128 and one deviation to about 64 grey levels; the destination may be the source. `mean` and
// `deviation` may be null. They stand in for a measurement when both are positive, and receive the values used.
LibraryStatus kvr_swp_MotionEstimatorUtil_normalizeImage(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                         int32_t* mean, int32_t* deviation, int32_t minDeviation,
                                                         kvr_swp_ParallelExecutor* executor);

// Halves an image through an anti-aliasing filter of 4 by 4 pixels. Sizes the destination by motion::halvedSide.
LibraryStatus kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                               kvr_swp_ParallelExecutor* executor);

// The last two on the calling thread, with no floor under the deviation.
LibraryStatus kvr_swp_ImageUint8_normForMvecDetect(kvr_swp_Image* destination, const kvr_swp_Image* source);
LibraryStatus kvr_swp_ImageUint8_shrink2ForMvecDetect(kvr_swp_Image* destination, const kvr_swp_Image* source);

// Each pixel less the mean of its 5 by 5 neighbourhood, plus 128. The destination is the source or of its size. The
// source's environment lends the memory: kErrorState without one.
LibraryStatus kvr_swp_ImageUint8_calcLocalY(kvr_swp_Image* destination, const kvr_swp_Image* source);

namespace motion {

// A frame's luma as kvr_swp_Image_toYUint8Shrink reduces the whole frame by `factor`, made once for all who read it.
struct ShrunkFrame {
  const kvr_swp_Image* luma;  // Null when there is none.
  int32_t factor;
};

constexpr int32_t halvedSide(int32_t side) { return (side - 2) >> 1; }

inline constexpr int32_t kMidGrey = 128;

// Of some pixels' grey values.
struct GreySums {
  int64_t values, squares;
};

GreySums sumRow(const uint8_t* row, int32_t width);

struct Exposure {
  int32_t mean, deviation;
};

// The mean and deviation that normalisation measures, the deviation at least `minDeviation`.
Exposure exposureOf(const kvr_swp_Image* image, int32_t minDeviation);
// One row of kvr_swp_MotionEstimatorUtil_normalizeImage; `out` may be `in`.
void normalizeRow(uint8_t* out, const uint8_t* in, int32_t width, Exposure exposure);
// One row of kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetect, from the four source rows from `in` down, which hold at
// least 2 width + 2 pixels each.
void halveRow(uint8_t* out, int32_t width, const uint8_t* in, ptrdiff_t pitch);

// At least 1.
inline int32_t deviationOf(int64_t mean, int64_t meanSquare) {
  return std::max(kvr_swp_isqrt(static_cast<int32_t>(meanSquare - mean * mean)), 1);
}

// Q8. It takes two deviations to the end of the range.
constexpr int32_t contrastGain(int32_t deviation) { return kQ15Half / deviation; }

// The grey value that normalisation makes of `value`.
constexpr uint8_t normalizedGrey(int32_t value, int32_t mean, int32_t deviation) {
  return clampToByte(saturateToInt32(kMidGrey + ((int64_t{value} - mean) * contrastGain(deviation) >> 8)));
}

}  // namespace motion
