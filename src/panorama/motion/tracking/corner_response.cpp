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

int32_t responseAt(const uint8_t* pixel, ptrdiff_t pitch) {
  const auto windowAt = [=](ptrdiff_t offset) {
    const auto row = [=](int32_t y) { return loadUnaligned<uint32_t>(pixel + offset + y * pitch - 1); };
    return as<U8x16>(U32x4{row(-1), row(0), row(1), row(2)});
  };
  struct Gradients {
    I16x8 upper, lower;
  };
  const auto gradientsAlong = [&](ptrdiff_t stride) {
    const U8x16 after = windowAt(stride), before = windowAt(-stride);
    return Gradients{widenLow(after) - widenLow(before), widenHigh(after) - widenHigh(before)};
  };
  const auto moment = [](const Gradients& a, const Gradients& b) -> int64_t {
    return sum(multiplyAddPairs(a.upper, b.upper) + multiplyAddPairs(a.lower, b.lower)) >> 2;
  };
  const Gradients x = gradientsAlong(1), y = gradientsAlong(pitch);
  const int64_t xx = moment(x, x), yy = moment(y, y), xy = moment(x, y);
  return std::max(saturateToInt32(xx * yy - xy * xy - (square(xx + yy) >> 4)), 0);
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
    for (int32_t x = samples.left; x < samples.right; ++x) out[x] = responseAt(in + x * step, image->pitch[0]);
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
