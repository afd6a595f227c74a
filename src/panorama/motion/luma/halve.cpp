// The 2:1 filter between pyramid levels. It takes six pixels of a 4 by 4 window, and mirrors them in odd columns:
//
//     . . 1 .      . 1 . .
//     . 2 . 1      1 . 2 .
//     1 . 2 .      . 2 . 1
//     . 1 . .      . . 1 .
#include "core/simd.h"
#include "panorama/motion/bands.h"
#include "panorama/motion/luma.h"

using namespace motion;
using namespace simd;

namespace {

constexpr int32_t kMirror = 3;  // A tap's column in an even window plus its column in an odd one.
constexpr int32_t kTallestUnbanded = 30;

// `tap(row, column)` reads what an even window has at that place, for one output pixel or for several.
template <class Tap>
auto filter(Tap tap) {
  return (tap(0, 2) + tap(1, 3) + tap(2, 0) + tap(3, 1) + 2 * (tap(1, 1) + tap(2, 2))) >> 3;
}

}  // namespace

void motion::halveRow(uint8_t* out, int32_t width, const uint8_t* in, ptrdiff_t pitch) {
  constexpr int32_t kLanes = 8;
  int32_t x = 0;
  // The loads run one byte past the last window, so one more window must follow.
  for (; x + kLanes < width; x += kLanes) {
    const U16x8 pixels = filter([=](int32_t row, int32_t column) {
      const uint8_t* windows = in + row * pitch + 2 * x;
      const auto even = load<U16x8>(windows + column), odd = load<U16x8>(windows + kMirror - column);
      return __builtin_shufflevector(even, odd, 0, 9, 2, 11, 4, 13, 6, 15) & 0xFF;
    });
    storeLow(out + x, narrow(as<I16x8>(pixels), as<I16x8>(pixels)));
  }
  for (; x < width; ++x) {
    out[x] = static_cast<uint8_t>(filter([=](int32_t row, int32_t column) {
      return in[row * pitch + 2 * x + (x % 2 == 0 ? column : kMirror - column)];
    }));
  }
}

namespace {

LibraryStatus kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetectTask(kvr_swp_Image* destination,
                                                                   const kvr_swp_Image* source, int32_t first,
                                                                   int32_t end) {
  for (int32_t y = first; y < end; ++y) {
    halveRow(rowOf(destination, y), destination->width, rowOf(source, 2 * y), source->pitch[0]);
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetect(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                               kvr_swp_ParallelExecutor* executor) {
  if (!destination || !source || destination == source || source->format != kFormatUint8) return kErrorArgument;
  if (destination->height <= kTallestUnbanded) executor = nullptr;
  KVR_TRY(
      kvr_swp_Image_init(destination, halvedSide(source->width), halvedSide(source->height), nullptr, kFormatUint8));
  return forEachBand(executor, kMaxBands, destination->height, [=](int32_t first, int32_t end) {
    return kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetectTask(destination, source, first, end);
  });
}

LibraryStatus kvr_swp_ImageUint8_shrink2ForMvecDetect(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetect(destination, source, nullptr);
}
