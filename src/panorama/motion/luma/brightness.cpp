// Part of the luma routines (panorama/motion/luma.h).
// Takes the exposure out of a luma image, over the whole of it or locally.
#include "core/kvr_swp_allocation.h"
#include "core/simd.h"
#include "panorama/motion/bands.h"
#include "panorama/motion/luma.h"

using namespace motion;
using namespace simd;

namespace {

// Evens out the brightness of 8-bit images in two ways. Normalisation sums the grey values and
// their squares, derives a mean and a deviation from them, and maps each row by these two numbers;
// measuring and mapping are both split into bands of rows. The local variant takes the mean of a
// small window from each pixel, with running sums that slide over the image. Rows go through
// vector code where the width allows, and through plain code for the rest.
constexpr int32_t kLanes = sizeof(U8x16);
constexpr int32_t kNormalizationBands = 2;

// Adds to the sums it is given, so bands that run at the same time each need their own.
LibraryStatus kvr_swp_MotionEstimatorUtil_sumTask(const kvr_swp_Image* image, int32_t first, int32_t end,
                                                  GreySums* sums) {
  for (int32_t y = first; y < end; ++y) {
    const GreySums row = sumRow(rowOf(image, y), image->width);
    *sums = {sums->values + row.values, sums->squares + row.squares};
  }
  return kOk;
}

LibraryStatus measure(Exposure* exposure, const kvr_swp_Image* image, kvr_swp_ParallelExecutor* executor) {
  // One for each of the two bands, told apart by whether the band reaches the last row. With more
  // bands, several would write to `upper` at once.
  GreySums upper = {}, lower = {};
  KVR_TRY(forEachBand(executor, kNormalizationBands, image->height, [&](int32_t first, int32_t end) {
    return kvr_swp_MotionEstimatorUtil_sumTask(image, first, end, end < image->height ? &upper : &lower);
  }));
  const int64_t pixels = int64_t{image->width} * image->height;
  // Needs an image with pixels, or this divides by zero. For two pixels of 100 and 140 the mean is
  // 120 and the mean square 14800, so the variance is 14800 - 14400 = 400 and the deviation 20.
  const int64_t mean = (upper.values + lower.values) / pixels;
  *exposure = {static_cast<int32_t>(mean), deviationOf(mean, (upper.squares + lower.squares) / pixels)};
  return kOk;
}

}  // namespace

// With a mean of 120 and a deviation of 20 the gain is 16384 / 20 = 819, so 140 becomes 128 + (20
// * 819 >> 8) = 191 and 100 becomes 64.
void motion::normalizeRow(uint8_t* out, const uint8_t* in, int32_t width, const Exposure exposure) {
  int32_t x = 0;
  // (difference << 6) (gain << 1) / 2^15 is (difference gain) >> 8 while four times the gain fits in 16 bits, as it
  // does for a deviation above 2. Saturated to a signed byte, a grey less the mid grey is the clamped grey with its top
  // bit flipped.
  if (exposure.deviation > 2 && exposure.mean <= UINT8_MAX) {
    constexpr int kShift = 6;
    // The cast keeps the value only because the condition above rules out a mean over 255, which a
    // caller of normalizeImage could supply.
    const U8x16 mean = U8x16{} + static_cast<uint8_t>(exposure.mean);
    // In the same example the gain is doubled to 1638 and the difference of 20 becomes 1280; their
    // product over 2^15 is 63, as in the plain formula.
    const I16x8 gain = I16x8{} + static_cast<int16_t>(contrastGain(exposure.deviation) << (8 - kShift - 1));
    const auto map = [&](I16x8 difference) { return multiplyQ15(gain, difference); };
#pragma GCC unroll 2
    for (; x + kLanes <= width; x += kLanes) {
      const U8x16 greys = load(in + x);
      const I8x16 signedGreys =
          narrowSigned(map(scaledDifferenceLow<kShift>(greys, mean)), map(scaledDifferenceHigh<kShift>(greys, mean)));
      // Flipping the top bit adds 128: 63 becomes 191 and -64 becomes 64. Each vector is loaded
      // before it is stored at the same offset, so `out` can be `in`.
      store(out + x, as<U8x16>(signedGreys) ^ kMidGrey);
    }
  }
  // Finishes the last pixels of a row, and does the whole row if the exposure is outside the
  // vector code's range.
  for (; x < width; ++x) out[x] = normalizedGrey(in[x], exposure.mean, exposure.deviation);
}

namespace {

LibraryStatus kvr_swp_MotionEstimatorUtil_normalizeTask(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                        Exposure exposure, int32_t first, int32_t end) {
  for (int32_t y = first; y < end; ++y) {
    normalizeRow(rowOf(destination, y), rowOf(source, y), source->width, exposure);
  }
  return kOk;
}

constexpr int32_t kLocalReach = 2;  // The neighbourhood is 5 by 5, cut off at the image's edges.

// The mean of `sum` over `area` pixels of the neighbourhood.
int32_t localMean(int32_t sum, int32_t area) {
  constexpr int32_t kFullArea = square(2 * kLocalReach + 1);
  // The reciprocal is rounded down, so the mean of a full window comes out just under a whole value.
  return area == kFullArea ? sum * ((1 << 16) / kFullArea) >> 16 : sum / area;
}

}  // namespace

// Runs on the calling thread. The image must not be empty, which is not checked here.
Exposure motion::exposureOf(const kvr_swp_Image* image, int32_t minDeviation) {
  Exposure exposure;
  measure(&exposure, image, nullptr);
  exposure.deviation = std::max(exposure.deviation, minDeviation);
  return exposure;
}

GreySums motion::sumRow(const uint8_t* row, int32_t width) {
  // The sums of values stay in 16 bits for this many vectors of pixels at a time.
  constexpr int32_t kVectorsPerPart = UINT16_MAX / (2 * UINT8_MAX);
  GreySums sums = {};
  U32x4 squares = {};
  int32_t x = 0;
  // A 16-bit lane takes two bytes from each vector, at most 510, so 128 vectors reach 65280 and
  // one more could overflow. After each part the value sums move to 64 bits and start again from
  // zero, while the squares run on in 32-bit lanes to the end of the row.
  while (x + kLanes <= width) {
    ByteSums part = {{}, squares};
    const int32_t end = x + std::min((width - x) / kLanes, kVectorsPerPart) * kLanes;
#pragma GCC unroll 2
    for (; x < end; x += kLanes) part = addBytes(part, row + x);
    for (const U16x8& values : part.values) {
      sums.values += sum(as<I32x4>(zipLow(values, U16x8{})) + as<I32x4>(zipHigh(values, U16x8{})));
    }
    squares = part.squares;
  }
  for (int lane = 0; lane < 4; ++lane) sums.squares += squares[lane];
  for (; x < width; ++x) sums = {sums.values + row[x], sums.squares + square<int32_t>(row[x])};
  return sums;
}

LibraryStatus kvr_swp_MotionEstimatorUtil_normalizeImage(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                         int32_t* mean, int32_t* deviation, int32_t minDeviation,
                                                         kvr_swp_ParallelExecutor* executor) {
  if (!destination || !source || source->format != kFormatUint8 || isEmpty(boundsOf(source))) return kErrorArgument;
  if (destination != source) {
    KVR_TRY(kvr_swp_Image_init(destination, source->width, source->height, nullptr, kFormatUint8));
  }
  // A null pointer reads as zero and so asks for a measurement.
  Exposure exposure = {mean ? *mean : 0, deviation ? *deviation : 0};
  // If either number is missing both are measured, and the one supplied is dropped.
  if (exposure.mean <= 0 || exposure.deviation <= 0) KVR_TRY(measure(&exposure, source, executor));
  // The floor limits the gain on nearly flat images, and holds for a supplied deviation too.
  exposure.deviation = std::max(exposure.deviation, minDeviation);
  // Written after the floor, so handing both values to a later call gives that image the same
  // mapping. A black image returns a mean of 0, which makes the later call measure afresh.
  if (mean) *mean = exposure.mean;
  if (deviation) *deviation = exposure.deviation;
  return forEachBand(executor, kNormalizationBands, source->height, [&](int32_t first, int32_t end) {
    return kvr_swp_MotionEstimatorUtil_normalizeTask(destination, source, exposure, first, end);
  });
}

LibraryStatus kvr_swp_ImageUint8_normForMvecDetect(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return kvr_swp_MotionEstimatorUtil_normalizeImage(destination, source, nullptr, nullptr, 1, nullptr);
}

LibraryStatus kvr_swp_ImageUint8_calcLocalY(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (isEmpty(boundsOf(source))) return kOk;
  if (boundsOf(destination) != boundsOf(source)) return kErrorArgument;
  if (!source->env) return kErrorState;
  Scoped<kvr_swp_Image> copy(source->env);
  // In place, a finished row would spoil the sums: its old values are still needed when it leaves
  // the window two rows later.
  if (destination == source) {
    KVR_TRY(kvr_swp_Image_copy(&copy, source));
    source = &copy;
  }
  // Each column's sum over the rows of the neighbourhood, which the row slides down.
  const kvr_swp_Scratch<int32_t> columns(source->env, source->width);
  if (!columns) return kErrorMemory;
  std::ranges::fill(columns, 0);
  // Rows outside the image are passed over, so callers need no checks of their own at the top and
  // bottom.
  const auto addRow = [&](int32_t y, int32_t sign) {
    if (y < 0 || y >= source->height) return;
    const uint8_t* row = rowOf(source, y);
    for (int32_t x = 0; x < source->width; ++x) columns[x] += sign * row[x];
  };
  // Loads rows 0 and 1; the loop adds row y + 2 before it uses the sums and removes row y - 2
  // afterwards, so they cover exactly the window's rows.
  for (int32_t y = 0; y < kLocalReach; ++y) addRow(y, 1);
  for (int32_t y = 0; y < source->height; ++y) {
    addRow(y + kLocalReach, 1);
    // Rows of the window that lie inside the image: 3 for the first row of a tall image, 5 in the
    // middle.
    const int32_t rows = std::min(y + kLocalReach + 1, source->height) - std::max(y - kLocalReach, 0);
    int32_t sum = 0;
    // The same scheme across: columns 0 and 1 are loaded first, then each x adds column x + 2 and
    // drops column x - 3.
    for (int32_t x = 0; x < std::min(kLocalReach, source->width); ++x) sum += columns[x];
    const uint8_t* in = rowOf(source, y);
    uint8_t* out = rowOf(destination, y);
    for (int32_t x = 0; x < source->width; ++x) {
      if (x + kLocalReach < source->width) sum += columns[x + kLocalReach];
      if (x - kLocalReach - 1 >= 0) sum -= columns[x - kLocalReach - 1];
      const int32_t columnCount = std::min(x + kLocalReach + 1, source->width) - std::max(x - kLocalReach, 0);
      // Dividing by the pixels actually covered, 9 in the corner of a large image, keeps the
      // borders from turning brighter. A pixel of 150 over a mean of 120 becomes 158.
      out[x] = clampToByte(in[x] - localMean(sum, columnCount * rows) + kMidGrey);
    }
    addRow(y - kLocalReach, -1);
  }
  return kOk;
}
