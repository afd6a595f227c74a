#include "panorama/canvas/correction/mask_filters.h"

#include <array>

#include "core/kvr_swp_allocation.h"
#include "core/numeric.h"
#include "core/simd.h"

namespace {

constexpr int32_t kLargestBox = 256;  // Its sums fit 16 bits.
constexpr int32_t kBandRows = 16;     // Of the work queue's share of a blur.

// Sums the rows `tap(0)` to `tap(side - 1)`, 64 bytes at a time in registers.
template <class Tap>
void sumRows(std::span<uint16_t> sums, int32_t side, Tap tap) {
  const auto sumVectors = [&]<size_t lanes>(size_t x) {
    std::array<simd::U16x8, 2 * lanes> halves{};
    for (int32_t index = 0; index < side; ++index) {
      const uint8_t* row = tap(index) + x;
      for (size_t lane = 0; lane < lanes; ++lane) {
        const simd::U8x16 samples = simd::load(row + 16 * lane);
        halves[2 * lane] += simd::as<simd::U16x8>(simd::widenLow(samples));
        halves[2 * lane + 1] += simd::as<simd::U16x8>(simd::widenHigh(samples));
      }
    }
    for (size_t half = 0; half < 2 * lanes; ++half) simd::store(&sums[x + 8 * half], halves[half]);
  };
  constexpr size_t kWideLanes = 4;
  size_t x = 0;
  for (; x + 16 * kWideLanes <= sums.size(); x += 16 * kWideLanes) sumVectors.template operator()<kWideLanes>(x);
  for (; x + 16 <= sums.size(); x += 16) sumVectors.template operator()<1>(x);
  for (; x < sums.size(); ++x) {
    sums[x] = 0;
    for (int32_t index = 0; index < side; ++index) sums[x] += tap(index)[x];
  }
}

// Moves the sums of a box down a row: adds the row that comes in and takes off the one that goes. Exact, so the sums
// are those that summing the box afresh gives.
void slideSums(std::span<uint16_t> sums, const uint8_t* coming, const uint8_t* going) {
  for (size_t x = 0; x < sums.size(); ++x) sums[x] = static_cast<uint16_t>(sums[x] + coming[x] - going[x]);
}

void writeAverages(uint8_t* out, std::span<const uint16_t> sums, int32_t side) {
  const auto reciprocal = static_cast<uint16_t>(kQ15One / side);
  for (size_t x = 0; x < sums.size(); ++x) out[x] = static_cast<uint8_t>(sums[x] * reciprocal >> kQ15Shift);
}

}  // namespace

LibraryStatus kvr_swp_Panorama4BlendMaskMaker_boxBlur(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                      int32_t side, kvr_swp_Pel* workQueue, kvr_swp_Env* scratch) {
  if (side < 0 || side > kLargestBox) return kErrorArgument;
  if (side == 0 || isEmpty(boundsOf(source))) return kvr_swp_Image_copy(destination, source);
  if (source->format != kFormatUint8 && source->format != kFormatYuv444Yuv) return kErrorUnsupported;

  const int32_t channels = source->format == kFormatUint8 ? 1 : 3;
  const int32_t rowBytes = source->width * channels;
  const int32_t paddedBytes = rowBytes + (side - 1) * channels;
  const int32_t before = (side - 1) / 2;
  const int32_t bands = divideUp(source->height, kBandRows);
  kvr_swp_Env* heap = scratch ? scratch : destination->env;
  // Each band has sums and a padded row of its own.
  const kvr_swp_Scratch<uint16_t> sums(heap, int64_t{rowBytes} * bands);
  const kvr_swp_Scratch<uint8_t> padded(heap, int64_t{paddedBytes} * bands);
  const kvr_swp_Scratch<uint8_t> across(heap, int64_t{rowBytes} * source->height);
  if (!sums || !padded || !across) return kErrorMemory;

  const auto forEachRow = [&](auto filterRow) {
    kvr_swp_Pel_forEach(workQueue, bands, [&](int32_t band) {
      const std::span<uint16_t> bandSums = sums.subspan(int64_t{band} * rowBytes, rowBytes);
      for (int32_t y = band * kBandRows; y < std::min((band + 1) * kBandRows, source->height); ++y)
        filterRow(y, bandSums, &padded[int64_t{band} * paddedBytes]);
    });
  };
  forEachRow([&](int32_t y, std::span<uint16_t> bandSums, uint8_t* bandPadded) {
    const uint8_t* row = rowOf(source, y);
    uint8_t* next = bandPadded;
    for (int32_t i = 0; i < before; ++i) next = std::copy_n(row, channels, next);
    next = std::copy_n(row, rowBytes, next);
    for (int32_t i = before + 1; i < side; ++i) next = std::copy_n(row + rowBytes - channels, channels, next);
    sumRows(bandSums, side, [&](int32_t tap) { return &bandPadded[tap * channels]; });
    writeAverages(&across[y * rowBytes], bandSums, side);
  });
  // A band's first row sums its box, and each row after it moves that box down.
  forEachRow([&](int32_t y, std::span<uint16_t> bandSums, uint8_t*) {
    const auto tap = [&](int32_t index) {
      return &across[std::clamp(y - before + index, 0, source->height - 1) * rowBytes];
    };
    if (y % kBandRows == 0) {
      sumRows(bandSums, side, tap);
    } else {
      slideSums(bandSums, tap(side - 1), tap(-1));
    }
    writeAverages(rowOf(destination, y), bandSums, side);
  });
  return kOk;
}

void kvr_swp_Panorama4BlendMaskMaker_blurMax(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  constexpr int kWeightShift = 4;
  constexpr int32_t kChunk = 256;  // Columns whose sums down are kept at once.
  const int32_t width = source->width, last = width - 1;
  for (int32_t y = 0; y < source->height && last >= 0; ++y) {
    const uint8_t* above = rowOf(source, std::max(y - 1, 0));
    const uint8_t* row = rowOf(source, y);
    const uint8_t* below = rowOf(source, std::min(y + 1, source->height - 1));
    const auto column = [=](int32_t x) { return static_cast<uint16_t>(above[x] + 2 * row[x] + below[x]); };
    uint8_t* out = rowOf(destination, y);
    // Each column is summed down once for the three pixels that take it. Entry i is column start - 1 + i, and the
    // edges repeat.
    std::array<uint16_t, kChunk + 2> columns;
    for (int32_t start = 0; start < width; start += kChunk) {
      const int32_t count = std::min(kChunk, width - start);
      columns[0] = column(std::max(start - 1, 0));
      for (int32_t i = 0; i < count; ++i) columns[i + 1] = column(start + i);
      columns[count + 1] = column(std::min(start + count, last));
      for (int32_t i = 0; i < count; ++i) {
        const int32_t blurred = roundShift(columns[i] + 2 * columns[i + 1] + columns[i + 2], kWeightShift);
        out[start + i] = std::max(row[start + i], static_cast<uint8_t>(blurred));
      }
    }
  }
}
