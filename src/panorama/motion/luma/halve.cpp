// Part of the luma routines (panorama/motion/luma.h).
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

constexpr int32_t kWindowSide = 4;
constexpr int32_t kShift = 3;  // The taps' weights sum to 8.
constexpr int32_t kTallestUnbanded = 30;

// The weights of an even window's pixels; an odd window reads column 3 - c for c.
constexpr std::array<std::array<int8_t, kWindowSide>, kWindowSide> kTaps = {
    {{0, 0, 1, 0}, {0, 2, 0, 1}, {1, 0, 2, 0}, {0, 1, 0, 0}}};

// Pairs of bytes next to each other in the window, each from two rows: byte 0 from `rows[0]` and byte 1 from `rows[1]`
// in an even window, the other way round in an odd one. Each tap is in one pair, whose two weights are the same in
// both.
struct Pair {
  std::array<int32_t, 2> rows;
  int32_t column;
};
constexpr std::array<Pair, 3> kPairs = {{{{3, 0}, 1}, {{2, 1}, 0}, {{2, 1}, 2}}};

// The weight of byte `byte` of a pair, in a window that starts even or odd.
constexpr int32_t weightOf(const Pair& pair, int32_t byte, int32_t odd) {
  const int32_t column = pair.column + byte;
  return kTaps[pair.rows[byte ^ odd]][odd ? kWindowSide - 1 - column : column];
}

// Each byte of a window in at most one pair, which hold weights that add up to all of the taps' in both kinds of
// window.
constexpr bool pairsHoldEveryTap() {
  for (const int32_t odd : {0, 1}) {
    std::array<std::array<int32_t, kWindowSide>, kWindowSide> held = {};
    int32_t weights = 0;
    for (const Pair& pair : kPairs) {
      for (const int32_t byte : {0, 1}) {
        if (weightOf(pair, byte, odd) != weightOf(pair, byte, 0)) return false;
        if (++held[pair.rows[byte ^ odd]][pair.column + byte] > 1) return false;
        weights += weightOf(pair, byte, odd);
      }
    }
    if (weights != 1 << kShift) return false;
  }
  return true;
}
static_assert(pairsHoldEveryTap());

}  // namespace

void motion::halveRow(uint8_t* out, int32_t width, const uint8_t* in, ptrdiff_t pitch) {
  constexpr int32_t kLanes = 8;
  // Each pair's weights of its two bytes in each 16-bit lane.
  static constexpr auto kWeights = [] {
    std::array<std::array<int8_t, 2 * kLanes>, kPairs.size()> weights{};
    for (size_t pair = 0; pair < kPairs.size(); ++pair) {
      for (int32_t byte = 0; byte < 2 * kLanes; ++byte) weights[pair][byte] = weightOf(kPairs[pair], byte % 2, 0);
    }
    return weights;
  }();
  // For eight windows that start even and odd, the bytes that come from a pair's `rows[0]`.
  static constexpr auto kFromFirstRow = [] {
    std::array<std::array<int8_t, 2 * kLanes>, 2> masks{};
    for (int32_t first = 0; first < 2; ++first) {
      for (int32_t byte = 0; byte < 2 * kLanes; ++byte) {
        masks[first][byte] = (first + byte / 2) % 2 == byte % 2 ? -1 : 0;
      }
    }
    return masks;
  }();
  // Windows x to x + 7 in 16-bit lanes. Lane i holds the pair at 2i of the two rows, which starts window x + i. The
  // last window ends the loads.
  const auto eightAt = [&](int32_t x) {
    const auto fromFirstRow = load<I8x16>(kFromFirstRow[x % 2].data());
    std::array<U8x16, kPairs.size()> bytes, weights;
    for (size_t pair = 0; pair < kPairs.size(); ++pair) {
      const auto [rows, column] = kPairs[pair];
      const U8x16 first = load(in + rows[0] * pitch + 2 * x + column);
      const U8x16 second = load(in + rows[1] * pitch + 2 * x + column);
      bytes[pair] = fromFirstRow ? first : second;
      weights[pair] = load(kWeights[pair].data());
    }
    return as<I16x8>(weighBytePairs(bytes, weights) >> kShift);
  };
  const auto halveEight = [&](int32_t x) {
    const I16x8 pixels = eightAt(x);
    storeLow(out + x, narrow(pixels, pixels));
  };
  int32_t x = 0;
  for (; x + 2 * kLanes <= width; x += 2 * kLanes) store(out + x, narrow(eightAt(x), eightAt(x + kLanes)));
  if (x + kLanes <= width) {
    halveEight(x);
    x += kLanes;
  }
  if (x < width && width >= kLanes) {
    halveEight(width - kLanes);  // Again over some of the last, which it leaves as they were.
    return;
  }
  for (; x < width; ++x) {
    int32_t sum = 0;
    for (int32_t row = 0; row < kWindowSide; ++row) {
      for (int32_t column = 0; column < kWindowSide; ++column) {
        sum += kTaps[row][x % 2 ? kWindowSide - 1 - column : column] * in[row * pitch + 2 * x + column];
      }
    }
    out[x] = static_cast<uint8_t>(sum >> kShift);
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
