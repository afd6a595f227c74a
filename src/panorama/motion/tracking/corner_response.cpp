// The Harris corner response on a grid of samples.
#include "core/numeric.h"
#include "core/simd.h"
#include "image/kvr_swp_image_int32.h"
#include "panorama/motion/bands.h"
#include "panorama/motion/tracking/feature_points.h"

using namespace motion;
using namespace simd;

namespace {

// How far the gradients of a sample's 4 by 4 pixels read before and after it.
constexpr int32_t kReachBefore = 2;
constexpr int32_t kReachAfter = 3;

// The Harris measure of a sample's moments, each a quarter of its sum over the window.
int32_t cornerness(int64_t xx, int64_t yy, int64_t xy) {
  return std::max(saturateToInt32(xx * yy - xy * xy - (square(xx + yy) >> 4)), 0);
}

// Differences of pixels, from the low and from the high eight bytes of two vectors.
struct Gradients {
  I16x8 low, high;
};

Gradients difference(U8x16 after, U8x16 before) {
  return {widenLow(after) - widenLow(before), widenHigh(after) - widenHigh(before)};
}

int32_t responseAt(const uint8_t* pixel, ptrdiff_t pitch) {
  const auto windowAt = [=](ptrdiff_t offset) {
    const auto row = [=](int32_t y) { return loadUnaligned<uint32_t>(pixel + offset + y * pitch - 1); };
    return as<U8x16>(U32x4{row(-1), row(0), row(1), row(2)});
  };
  // Gradients of rows -1 and 0 low, and of rows 1 and 2 high.
  const auto gradientsAlong = [&](ptrdiff_t stride) { return difference(windowAt(stride), windowAt(-stride)); };
  const auto moment = [](const Gradients& a, const Gradients& b) -> int64_t {
    return sum(multiplyAddPairs(a.low, b.low) + multiplyAddPairs(a.high, b.high)) >> 2;
  };
  const Gradients x = gradientsAlong(1), y = gradientsAlong(pitch);
  return cornerness(moment(x, x), moment(y, y), moment(x, y));
}

// The responses of four samples `step` pixels apart, a vector lane to each. Where responseAt takes one window's rows
// into a vector, this takes one row of the four windows, and sums each window's products only at the end.
void responsesOfFour(int32_t* out, const uint8_t* pixel, ptrdiff_t pitch, int32_t step) {
  const I32x4 offsets = I32x4{0, 1, 2, 3} * step;
  // A row of the four windows, from the column before each sample.
  const auto windowRow = [&](ptrdiff_t offset) { return gatherQuads(pixel + offset - 1, offsets); };
  struct Sums {
    I32x4 first, last;  // Two lanes to a sample.
    void add(const Gradients& a, const Gradients& b) {
      first += multiplyAddPairs(a.low, b.low);
      last += multiplyAddPairs(a.high, b.high);
    }
    I32x4 perSample() const {
      return (__builtin_shufflevector(first, last, 0, 2, 4, 6) + __builtin_shufflevector(first, last, 1, 3, 5, 7)) >> 2;
    }
  };
  // Rows -2 to 3, which the vertical gradients of rows -1 to 2 read.
  std::array<U8x16, kReachBefore + 1 + kReachAfter> rows;
  for (int32_t i = 0; i < std::ssize(rows); ++i) rows[i] = windowRow((i - kReachBefore) * pitch);
  Sums xx = {}, yy = {}, xy = {};
  for (int32_t i = 1; i + 1 < std::ssize(rows); ++i) {
    const ptrdiff_t row = (i - kReachBefore) * pitch;
    // Samples 0 and 1 low, and samples 2 and 3 high.
    const Gradients x = difference(windowRow(row + 1), windowRow(row - 1));
    const Gradients y = difference(rows[i + 1], rows[i - 1]);
    xx.add(x, x);
    yy.add(y, y);
    xy.add(x, y);
  }
  const I32x4 xxs = xx.perSample(), yys = yy.perSample(), xys = xy.perSample();
  for (int32_t lane = 0; lane < 4; ++lane) out[lane] = cornerness(xxs[lane], yys[lane], xys[lane]);
}

// The samples that keep half a block from the edges, and whose gradients stay inside the image.
RectInt32 computedSamples(const kvr_swp_Image* image, int32_t step, int32_t blockSize) {
  const int32_t half = blockSize / 2;
  const int32_t first = (std::max(half, kReachBefore) - 1) / step + 1;
  const auto endOf = [=](int32_t size) {
    return std::max(first, std::min((size - half) / step, (size - kReachAfter - 1) / step + 1));
  };
  return {first, first, endOf(image->width), endOf(image->height)};
}

LibraryStatus kvr_swp_MotionEstimatorFeatPntList_calcBand(kvr_swp_Image* strength, const kvr_swp_Image* image,
                                                          int32_t step, const RectInt32 samples) {
  for (int32_t y = samples.top; y < samples.bottom; ++y) {
    int32_t* out = rowOf<int32_t>(strength, y);
    const uint8_t* in = rowOf(image, y * step);
    int32_t x = samples.left;
    for (; x + 4 <= samples.right; x += 4) responsesOfFour(out + x, in + x * step, image->pitch[0], step);
    for (; x < samples.right; ++x) out[x] = responseAt(in + x * step, image->pitch[0]);
  }
  return kOk;
}

}  // namespace

LibraryStatus motion::calcCornerResponse(kvr_swp_Image* strength, const kvr_swp_Image* image, int32_t step,
                                         int32_t blockSize, int32_t mode, kvr_swp_ParallelExecutor* executor) {
  if (mode != kFeatModeHarris || !strength || !image || image->format != kFormatUint8) return kErrorArgument;
  if (step < 1 || blockSize < 2) return kErrorArgument;
  KVR_TRY(kvr_swp_Image_init(strength, (image->width - 1) / step + 1, (image->height - 1) / step + 1, nullptr,
                             kFormatInt32));
  kvr_swp_ImageInt32_clear(strength, 0);
  const RectInt32 samples = computedSamples(image, step, blockSize);
  return forEachBand(executor, bandsFitting(executor), heightOf(samples), [&](int32_t first, int32_t end) {
    const RectInt32 band = {samples.left, samples.top + first, samples.right, samples.top + end};
    return kvr_swp_MotionEstimatorFeatPntList_calcBand(strength, image, step, band);
  });
}

LibraryStatus kvr_swp_calcFeatImage(kvr_swp_Image* strength, const kvr_swp_Image* image, int32_t step,
                                    int32_t blockSize, int32_t mode) {
  return calcCornerResponse(strength, image, step, blockSize, mode, nullptr);
}
