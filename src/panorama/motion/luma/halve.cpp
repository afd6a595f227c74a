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

// The byte pairs of a window, as row and first column, that hold all its taps in even and in odd windows.
constexpr std::array<std::array<int32_t, 2>, 6> kPairs = {{{0, 1}, {1, 0}, {1, 2}, {2, 0}, {2, 2}, {3, 1}}};

constexpr bool pairsHoldEveryTap() {
  for (int32_t row = 0; row < kWindowSide; ++row) {
    std::array<int32_t, kWindowSide> held = {};
    for (const auto [pairRow, column] : kPairs) {
      if (pairRow == row) ++held[column], ++held[column + 1];
    }
    for (int32_t column = 0; column < kWindowSide; ++column) {
      if (held[column] != 1 && (kTaps[row][column] != 0 || kTaps[row][kWindowSide - 1 - column] != 0)) return false;
    }
  }
  return true;
}
static_assert(pairsHoldEveryTap());

}  // namespace

void motion::halveRow(uint8_t* out, int32_t width, const uint8_t* in, ptrdiff_t pitch) {
  constexpr int32_t kLanes = 8;
  // For windows that start even and odd, each pair's weights of its two bytes in each 16-bit lane.
  static constexpr auto kWeights = [] {
    std::array<std::array<std::array<int8_t, 2 * kLanes>, kPairs.size()>, 2> weights{};
    for (int32_t first = 0; first < 2; ++first) {
      for (size_t pair = 0; pair < kPairs.size(); ++pair) {
        const auto [row, column] = kPairs[pair];
        for (int32_t lane = 0; lane < kLanes; ++lane) {
          for (int32_t byte = 0; byte < 2; ++byte) {
            const int32_t at = column + byte;
            weights[first][pair][2 * lane + byte] = kTaps[row][(first + lane) % 2 ? kWindowSide - 1 - at : at];
          }
        }
      }
    }
    return weights;
  }();
  // Lane i holds the pair at 2i of a row, which starts window x + i. The last window ends the loads.
  const auto halveEight = [&](int32_t x) {
    U16x8 sums = {};
    for (size_t pair = 0; pair < kPairs.size(); ++pair) {
      const auto [row, column] = kPairs[pair];
      sums += weighBytePairs(load(in + row * pitch + 2 * x + column), load(kWeights[x % 2][pair].data()));
    }
    const auto pixels = as<I16x8>(sums >> kShift);
    storeLow(out + x, narrow(pixels, pixels));
  };
  int32_t x = 0;
  for (; x + kLanes <= width; x += kLanes) halveEight(x);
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
