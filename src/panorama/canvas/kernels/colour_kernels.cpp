#include "panorama/canvas/kernels/colour_kernels.h"

#include <array>
#include <numeric>

#include "core/simd.h"

namespace canvas {
namespace {

// A strip of boxes is summed down its columns first, in 16 bits.
constexpr int32_t kStripWidth = 2048;
constexpr int32_t kMaxVectorBoxSide = 256;

// Sums `rows` rows from pixel row `top` on, byte by byte. A chroma row counts once for each pixel row that shares it.
void sumColumns(uint16_t* sums, const kvr_swp_Image* image, int plane, int32_t left, int32_t bytes, int32_t top,
                int32_t rows) {
  const int shiftY = Semiplanar420::kLayout.plane[plane].shiftY;
  const uint8_t* starts[kMaxVectorBoxSide];
  for (int32_t y = 0; y < rows; ++y) starts[y] = rowOf(image, (top + y) >> shiftY, plane) + left;

  // Each row's start is read once for `lanes` of its vectors, which keeps the loop's own steps off each vector.
  const auto sumVectors = [&]<int32_t lanes>(int32_t x) {
    std::array<simd::U16x8, 2 * lanes> halves{};
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t lane = 0; lane < lanes; ++lane) {
        const simd::U8x16 samples = simd::load(starts[y] + x + 16 * lane);
        halves[2 * lane] += simd::as<simd::U16x8>(simd::widenLow(samples));
        halves[2 * lane + 1] += simd::as<simd::U16x8>(simd::widenHigh(samples));
      }
    }
    for (int32_t half = 0; half < 2 * lanes; ++half) simd::store(sums + x + 8 * half, halves[half]);
  };
  constexpr int32_t kWideLanes = 4;
  int32_t x = 0;
  for (; x + 16 * kWideLanes <= bytes; x += 16 * kWideLanes) sumVectors.operator()<kWideLanes>(x);
  for (; x + 16 <= bytes; x += 16) sumVectors.operator()<1>(x);
  for (; x < bytes; ++x) {
    sums[x] = std::accumulate(starts, starts + rows, 0, [x](int32_t sum, const uint8_t* row) { return sum + row[x]; });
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

// The two rows of a map between which one row of the image lies.
struct MapRows {
  const int32_t* first;
  const int32_t* second;
  int32_t weight;
};

int32_t sampleMap(const MapRows& rows, const MapTaps& across) {
  constexpr int kDroppedBits = 10;
  const auto sampleRow = [&](const int32_t* row) {
    return weigh(row[across.first] >> kDroppedBits, row[across.second] >> kDroppedBits, across.weight) >> kQ15Shift;
  };
  const int64_t value = weigh(sampleRow(rows.first), sampleRow(rows.second), rows.weight);
  return static_cast<int32_t>(value >> (2 * kQ15Shift - kDroppedBits));
}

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
  for (int32_t y = 0; y < image->height; ++y) {
    // The maps' rows are found once a row: for all the compiler knows, a byte written to the image could change the
    // maps' records.
    const MapTaps down = mapTapsAt(y * step, maps[0].height);
    std::array<MapRows, kComponentCount> rows;
    for (int component = 0; component < kComponentCount; ++component) {
      rows[component] = {rowOf<int32_t>(&maps[component], down.first), rowOf<int32_t>(&maps[component], down.second),
                         down.weight};
    }
    const int32_t mapWidth = maps[0].width;
    uint8_t* sample = rowOf(image, y);
    for (int32_t x = 0; x < image->width; ++x) {
      const MapTaps across = mapTapsAt(x * step, mapWidth);
      for (int component = 0; component < kComponentCount; ++component, ++sample) {
        *sample = clampToByte(*sample + sampleMap(rows[component], across));
      }
    }
  }
  return kOk;
}

}  // namespace canvas
