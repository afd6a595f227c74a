#include "panorama/canvas/kernels/colour_kernels.h"

#include <array>
#include <numeric>
#include <span>

#include "core/simd.h"

namespace canvas {
namespace {

// A strip of boxes is summed down its columns first, in 16 bits.
constexpr int32_t kStripWidth = 2048;
constexpr int32_t kMaxVectorBoxSide = 256;

// Sums `rows` rows from pixel row `top` on, byte by byte. A chroma row counts once for each pixel row that shares it:
// a row that two pixel rows share is read once and counted twice.
void sumColumns(uint16_t* sums, const kvr_swp_Image* image, int plane, int32_t left, int32_t bytes, int32_t top,
                int32_t rows) {
  const int shiftY = Semiplanar420::kLayout.plane[plane].shiftY;
  // The rows that count once, and those that count twice.
  std::array<const uint8_t*, kMaxVectorBoxSide> once, twice;
  int32_t onceCount = 0, twiceCount = 0;
  for (int32_t y = top; y < top + rows;) {
    const int32_t row = y >> shiftY;
    int32_t end = y + 1;
    while (end < top + rows && end >> shiftY == row) ++end;
    const uint8_t* start = rowOf(image, row, plane) + left;
    if (end - y == 2) {
      twice[twiceCount++] = start;
    } else {
      for (; y < end; ++y) once[onceCount++] = start;
    }
    y = end;
  }

  // Each row's start is read once for `lanes` of its vectors, which keeps the loop's own steps off each vector. A still
  // comes from memory, and the many rows read side by side are more streams than a processor foresees: each is asked
  // for a few steps ahead.
  constexpr int32_t kPrefetchAhead = 384;
  const auto sumVectors = [&]<int32_t lanes>(int32_t x) {
    std::array<simd::U16x8, 2 * lanes> halves{}, doubled{};
    const auto add = [x](std::array<simd::U16x8, 2 * lanes>& to, const uint8_t* row) {
      if constexpr (lanes > 1) __builtin_prefetch(row + x + kPrefetchAhead);
      for (int32_t lane = 0; lane < lanes; ++lane) {
        const simd::U8x16 samples = simd::load(row + x + 16 * lane);
        to[2 * lane] += simd::as<simd::U16x8>(simd::widenLow(samples));
        to[2 * lane + 1] += simd::as<simd::U16x8>(simd::widenHigh(samples));
      }
    };
    for (int32_t index = 0; index < onceCount; ++index) add(halves, once[index]);
    for (int32_t index = 0; index < twiceCount; ++index) add(doubled, twice[index]);
    for (int32_t half = 0; half < 2 * lanes; ++half)
      simd::store(sums + x + 8 * half, halves[half] + doubled[half] + doubled[half]);
  };
  constexpr int32_t kWideLanes = 4;
  int32_t x = 0;
  for (; x + 16 * kWideLanes <= bytes; x += 16 * kWideLanes) sumVectors.operator()<kWideLanes>(x);
  for (; x + 16 <= bytes; x += 16) sumVectors.operator()<1>(x);
  const auto sumOf = [](std::span<const uint8_t* const> starts, int32_t at) {
    return std::accumulate(starts.begin(), starts.end(), 0,
                           [at](int32_t sum, const uint8_t* row) { return sum + row[at]; });
  };
  for (; x < bytes; ++x) {
    sums[x] = static_cast<uint16_t>(sumOf(std::span(once).first(onceCount), x) +
                                    2 * sumOf(std::span(twice).first(twiceCount), x));
  }
}

// Reduces the `count` boxes from `first` on, which start on an even column.
void reduceStrip(uint8_t* out, const kvr_swp_Image* source, PointInt32 first, int32_t count, int32_t side) {
  uint16_t luma[kStripWidth], chroma[kStripWidth];
  sumColumns(luma, source, 0, first.x, count * side, first.y, side);
  sumColumns(chroma, source, 1, first.x, roundUp(count * side, 2), first.y, side);

  // The two lumas and the two chromas of the pair of columns that starts at x.
  const auto pairAt = [&](int32_t x) {
    const simd::U32x4 words{loadUnaligned<uint32_t>(luma + x), loadUnaligned<uint32_t>(chroma + x)};
    return simd::as<simd::I32x4>(simd::zipLow(simd::as<simd::U16x8>(words), simd::U16x8{}));
  };
  const BoxMean mean(side);
  for (int32_t left = 0; left < count * side; left += side) {
    const int32_t right = left + side;
    simd::I32x4 pairs{};
    for (int32_t x = roundUp(left, 2); x + 2 <= right; x += 2) pairs += pairAt(x);
    Components sum{pairs[0] + pairs[1], 2 * pairs[2], 2 * pairs[3]};
    const auto addColumn = [&](int32_t x) {
      sum = {sum[0] + luma[x], sum[1] + chroma[x & ~1], sum[2] + chroma[x | 1]};
    };
    if (left & 1) addColumn(left);
    if (right & 1) addColumn(right - 1);
    for (const int32_t component : sum) *out++ = static_cast<uint8_t>(mean(component));
  }
}

// Two neighbours of a correction map along one axis, and the Q15 weight of the second.
struct MapTaps {
  int32_t first, second, weight;
};

// The last two entries of an axis are not interpolated.
MapTaps mapTapsAt(int64_t position, int32_t size) {
  const auto first = static_cast<int32_t>(std::min<int64_t>(position >> kQ15Shift, size - 1));
  return {first, first < size - 2 ? first + 1 : first, static_cast<int32_t>(position % kQ15One)};
}

int64_t weigh(int64_t first, int64_t second, int32_t weight) { return first * (kQ15One - weight) + second * weight; }

constexpr int kDroppedBits = 10;

// One row of a map, interpolated across.
int32_t sampleAcross(const int32_t* row, const MapTaps& across) {
  return static_cast<int32_t>(
      weigh(row[across.first] >> kDroppedBits, row[across.second] >> kDroppedBits, across.weight) >> kQ15Shift);
}

// Between two rows that have been interpolated across.
int32_t sampleDown(int32_t first, int32_t second, int32_t weight) {
  return static_cast<int32_t>(weigh(first, second, weight) >> (2 * kQ15Shift - kDroppedBits));
}

// Columns of the image for which the maps' rows are interpolated across at once.
constexpr int32_t kMapChunkColumns = 256;

// The maps' rows interpolated across one chunk of columns, two at a time, each for as many rows of the image as lie
// next to it.
class MapRowsAcross {
 public:
  MapRowsAcross(const kvr_swp_Image maps[kComponentCount], int64_t step, int32_t left, int32_t right)
      : maps_(maps), step_(step), left_(left), right_(right) {}

  // The samples of map row `row`, three to a column, from a slot that does not hold row `kept`.
  const int32_t* get(int32_t row, int32_t kept) {
    for (Slot& slot : slots_) {
      if (slot.row == row) return slot.samples.data();
    }
    Slot& slot = slots_[slots_[0].row == kept ? 1 : 0];
    slot.row = row;
    int32_t* out = slot.samples.data();
    for (int32_t x = left_; x < right_; ++x) {
      const MapTaps across = mapTapsAt(x * step_, maps_[0].width);
      for (int component = 0; component < kComponentCount; ++component)
        *out++ = sampleAcross(rowOf<int32_t>(&maps_[component], row), across);
    }
    return slot.samples.data();
  }

 private:
  struct Slot {
    int32_t row = -1;
    std::array<int32_t, kMapChunkColumns * kComponentCount> samples;
  };

  const kvr_swp_Image* maps_;
  int64_t step_;
  int32_t left_, right_;
  std::array<Slot, 2> slots_;
};

}  // namespace

Components bgrToYuv(const Components& bgr) {
  const colour::Rgb rgb{bgr[2], bgr[1], bgr[0]};
  const colour::Chroma chroma = colour::Q15Formulas::chroma(rgb);
  return {colour::Q15Formulas::luma(rgb), chroma.u, chroma.v};
}

LibraryStatus reduceSemiplanar420ToYuv444(kvr_swp_Image* destination, const kvr_swp_Image* source, int32_t boxSide) {
  if (destination->format != kFormatYuv444Yuv || boxSide < 1 || boxSide > kMaxVectorBoxSide) {
    return reduceToYuv444<Semiplanar420>(destination, source, boxSide);
  }
  const int32_t boxesPerStrip = (kStripWidth / boxSide) & ~1;
  for (int32_t y = 0; y < destination->height; ++y) {
    for (int32_t x = 0; x < destination->width; x += boxesPerStrip) {
      reduceStrip(rowOf(destination, y) + x * kComponentCount, source, PointInt32{x, y} * boxSide,
                  std::min(boxesPerStrip, destination->width - x), boxSide);
    }
  }
  return kOk;
}

LibraryStatus addColourOffsetToFourBytes(kvr_swp_Image* image, const int32_t offsets[3]) {
  const Pixels<FourBytes> pixels(image, image->format);
  for (int32_t y = 0; y < image->height; ++y) {
    for (int32_t x = 0; x < image->width; ++x) {
      uint8_t &b = pixels.at(0, x, y), &g = pixels.at(1, x, y), &r = pixels.at(2, x, y);
      const Components yuv = bgrToYuv({b, g, r});
      const auto shifted = [&](int i) { return clampToByte(saturateToInt32(int64_t{offsets[i]} + yuv[i])); };
      const colour::Rgb rgb = colour::Q15Formulas::rgb(shifted(0), {shifted(1), shifted(2)});
      b = rgb.b;
      g = rgb.g;
      r = rgb.r;
    }
  }
  return kOk;
}

LibraryStatus applyColorCorrectMap(kvr_swp_Image* image, const kvr_swp_Image maps[3]) {
  if (isEmpty(boundsOf(image)) || isEmpty(boundsOf(&maps[0]))) return kOk;
  const int64_t step = (int64_t{maps[0].width} << kQ15Shift) / image->width;
  for (int32_t left = 0; left < image->width; left += kMapChunkColumns) {
    const int32_t right = std::min(left + kMapChunkColumns, image->width);
    MapRowsAcross rows(maps, step, left, right);
    for (int32_t y = 0; y < image->height; ++y) {
      const MapTaps down = mapTapsAt(y * step, maps[0].height);
      const int32_t* first = rows.get(down.first, down.second);
      const int32_t* second = rows.get(down.second, down.first);
      uint8_t* sample = rowOf(image, y) + ptrdiff_t{left} * kComponentCount;
      for (int32_t i = 0; i < (right - left) * kComponentCount; ++i)
        sample[i] = clampToByte(sample[i] + sampleDown(first[i], second[i], down.weight));
    }
  }
  return kOk;
}

}  // namespace canvas
