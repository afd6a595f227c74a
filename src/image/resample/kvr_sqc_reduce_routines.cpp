#include "image/resample/kvr_sqc_reduce_routines.h"

#include "core/simd.h"
#include "image/resample/kvr_sqc_frame.h"
#include "image/resample/kvr_sqc_pixels.h"

using namespace resample;

namespace {

constexpr int kSumShift = 2 * kQ12Shift;  // A frame pixel's weights add up to 2^24.

// The first source pixel under a frame pixel, and how much of the frame pixel it covers in Q12.
struct Overlap {
  Overlap(int32_t framePixel, const kvr_sqc_ResampleAxis& axis) {
    const int64_t distance = int64_t{framePixel} * kQ12One - axis.offset;
    first = distance / axis.scale;
    weight = static_cast<uint32_t>(axis.scale - distance % axis.scale);
  }

  int64_t first;
  uint32_t weight;
};

struct WeightedRow {
  const uint8_t* bytes;
  int16_t weight;  // Q12.
};

// The sums are exact, so they can be taken down the columns first. That pass reads every source byte and is a
// vector loop; the walk along the row, with its fractions, then runs once per frame row and not once per source row.
template <class Pixel>
class AreaAverager {
 public:
  AreaAverager(const kvr_sqc_ResampleJob& job, const Plane& source)
      : job_(job), source_(source), lastColumn_((job.x.valid - 1) >> source.shiftX) {}

  // Leaves the sums of the first `count` pixels of frame row `y` in the job's accumulators.
  void average(int32_t y, int32_t count) {
    const Overlap start(job_.rect.left, job_.x);
    const uint32_t scale = job_.x.scale;
    int64_t column = start.first >> source_.shiftX;
    const int64_t lastNeeded = column + int64_t{count} * kQ12One / scale + 1;
    const int64_t stripColumns = kStripSums / (source_.step * kSumsPerByte);

    uint32_t* out = job_.accumulators;
    const uint32_t* const end = out + ptrdiff_t{count} * kChannels;
    Channels<kChannels> sums{};
    uint32_t weight = start.weight, missing = kQ12One;
    const auto add = [&](const uint32_t* samples) {
      if (weight >= missing) {
        for (int i = 0; i < kChannels; ++i) *out++ = std::exchange(sums[i], 0) + missing * samples[i];
        weight -= std::exchange(missing, kQ12One);
      }
      for (int i = 0; i < kChannels; ++i) sums[i] += weight * samples[i];
      missing -= std::exchange(weight, scale);
    };

    const SampleGrid grid = source_;  // The stores could alias the member, but not this copy.
    while (out != end) {
      const int64_t first = std::min(column, lastColumn_);
      const int64_t last = std::min({first + stripColumns - 1, lastNeeded, lastColumn_});
      const ptrdiff_t origin = grid.offset(first);
      const auto sumsOf = [&](int64_t x) { return &strip_[(grid.offset(x) - origin) * kSumsPerByte]; };
      sumDown(y, origin, grid.offset(last) + Pixel::kBytes);
      for (; column <= last && out != end; ++column) add(sumsOf(column));
      while (last == lastColumn_ && out != end) add(sumsOf(last));
    }
  }

  // Calls `write(address, sums)` along the line. Its samples past the `count` averaged ones repeat the last.
  template <class Write>
  void emit(const Line& line, int32_t count, int32_t repeatShift, Write write) const {
    line.forEach([=, sums = job_.accumulators](uint8_t* out, int32_t index) {
      const ptrdiff_t pixel = std::min(index >> repeatShift, count - 1);
      write(out, loadUnaligned<Channels<kChannels>>(sums + pixel * kChannels));
    });
  }

 private:
  static constexpr int kChannels = Pixel::kChannels;
  static constexpr int kSumsPerByte = divideUp(kChannels, Pixel::kBytes);
  static constexpr int kStripSums = 4096;  // Fits the first-level cache, and spans a row of a still.

  // Fills the strip from bytes `begin` to `end` of the source rows under frame row `y`.
  void sumDown(int32_t y, ptrdiff_t begin, ptrdiff_t end) {
    std::fill_n(strip_.begin(), (end - begin) * kSumsPerByte, 0);
    const auto planeRow = [this](int64_t row) { return std::min<int64_t>(row, job_.y.valid - 1) >> source_.shiftY; };
    const Overlap start(y, job_.y);
    uint32_t pending = 0, missing = kQ12One;
    WeightedRow held{};
    for (int64_t row = start.first; missing > 0; ++row) {
      const uint32_t weight = std::min<uint32_t>(row == start.first ? start.weight : job_.y.scale, missing);
      pending += weight;
      missing -= weight;
      // Image rows that share a stored row are added in one go.
      if (missing > 0 && planeRow(row + 1) == planeRow(row)) continue;
      const WeightedRow next{source_.row(planeRow(row)) + begin, static_cast<int16_t>(std::exchange(pending, 0))};
      if (held.bytes) {
        addRows(std::exchange(held, {}), next, end - begin);
      } else {
        held = next;
      }
    }
    if (held.bytes) addRows(held, {held.bytes, 0}, end - begin);
  }

  // Two rows at a time, which is what one multiply-add takes.
  void addRows(const WeightedRow a, const WeightedRow b, ptrdiff_t size) {
    uint32_t* sums = strip_.data();
    ptrdiff_t i = 0;
    if constexpr (kSumsPerByte == 1) {
      using namespace simd;
      const I16x8 weights = zipLow(I16x8{} + a.weight, I16x8{} + b.weight);
      const auto add = [weights](uint32_t* to, I16x8 pairs) {
        store(to, load<I32x4>(to) + multiplyAddPairs(pairs, weights));
      };
      for (; i + 16 <= size; i += 16) {
        const U8x16 low = zipLow(load(a.bytes + i), load(b.bytes + i)),
                    high = zipHigh(load(a.bytes + i), load(b.bytes + i));
        add(sums + i, widenLow(low));
        add(sums + i + 4, widenHigh(low));
        add(sums + i + 8, widenLow(high));
        add(sums + i + 12, widenHigh(high));
      }
      for (; i < size; ++i) sums[i] += a.weight * a.bytes[i] + b.weight * b.bytes[i];
    }
    for (; i < size; i += Pixel::kBytes) {
      for (int channel = 0; channel < kChannels; ++channel) {
        sums[i * kSumsPerByte + channel] +=
            a.weight * Pixel::channel(a.bytes + i, channel) + b.weight * Pixel::channel(b.bytes + i, channel);
      }
    }
  }

  const kvr_sqc_ResampleJob& job_;
  const Plane source_;
  const int64_t lastColumn_;
  std::array<uint32_t, kStripSums> strip_;
};

template <class Pixel>
constexpr auto storeMean =
    [](uint8_t* out, const Channels<Pixel::kChannels>& sums) { Pixel::store(out, sums, kSumShift); };

template <class Pixel, class Write>
LibraryStatus reducePacked(const kvr_sqc_ResampleJob& job, const Plane& target, Write write) {
  if (!target.base) return kErrorArgument;
  AreaAverager<Pixel> averager(job, packedPlane(job.source));
  const int32_t count = widthOf(job.rect);
  for (int32_t y = job.rect.top; y < job.rect.bottom; ++y) {
    averager.average(y, count);
    averager.emit(Line(target, job.rotation, job.rect.left, y, count), count, 0, write);
  }
  return kOk;
}

template <class Pixel, class Write = decltype(storeMean<Pixel>)>
LibraryStatus reduceDecimated(const kvr_sqc_ResampleJob& job, const kvr_sqc_Decimation& decimation, Write write = {}) {
  return reducePacked<Pixel>(job, decimatedPlane(job.destination, job.rotation, decimation), write);
}

kvr_sqc_Decimation wholeDestination(const kvr_sqc_ResampleJob& job, uint32_t mode = kPictureModeIgnoreSteps) {
  return {job.destination->width, job.destination->height, mode};
}

// After a quarter turn, a run that starts off the even grid moves one destination row up. In frame columns.
int32_t upwardShift(const kvr_sqc_ResampleJob& job, int32_t count, int32_t rows) {
  if (job.rotation == kImageRotationRight) return -(job.rect.left % 2);
  const int32_t rowsAbove = rows - job.rect.left - count;
  return job.rotation == kImageRotationLeft && count % 2 == 0 && rowsAbove % 2 == 1;
}

// How far the luma runs of a YUV image are moved towards a chroma group's edge. In frame columns.
int32_t lumaShift(const kvr_sqc_ResampleJob& job, const ChromaGrid& grid, const Plane& luma) {
  if (swapsAxes(job.rotation)) return grid.repeatShift ? 0 : upwardShift(job, grid.lumaCount, luma.rows);
  return kvr_sqc_Image_isYuv422Interleaved(job.destination->format) ? -(job.rect.left % 2) : 0;
}

}  // namespace

LibraryStatus kvr_sqc_ImageSizeReducer_reduceUint8(const kvr_sqc_ResampleJob& job) {
  return reducePacked<BytePixel<1>>(job, packedPlane(job.destination), storeMean<BytePixel<1>>);
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceRgb565(const kvr_sqc_ResampleJob& job) {
  return kvr_sqc_ImageSizeReducer_reduceRgb565_sub(job, wholeDestination(job, job.mode));
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceUint888(const kvr_sqc_ResampleJob& job) {
  return kvr_sqc_ImageSizeReducer_reduceUint888_sub(job, wholeDestination(job));
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceUint8888(const kvr_sqc_ResampleJob& job) {
  return kvr_sqc_ImageSizeReducer_reduceUint8888_sub(job, wholeDestination(job));
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceUint888WithDither(const kvr_sqc_ResampleJob& job) {
  return kvr_sqc_ImageSizeReducer_reduceUint888WithDither_sub(job, wholeDestination(job));
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceRgb565_sub(const kvr_sqc_ResampleJob& job,
                                                        const kvr_sqc_Decimation& decimation) {
  return reduceDecimated<Rgb565Pixel>(job, decimation);
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceUint888_sub(const kvr_sqc_ResampleJob& job,
                                                         const kvr_sqc_Decimation& decimation) {
  return reduceDecimated<BytePixel<3>>(job, decimation);
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceUint8888_sub(const kvr_sqc_ResampleJob& job,
                                                          const kvr_sqc_Decimation& decimation) {
  return reduceDecimated<BytePixel<4>>(job, decimation);
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceUint888WithDither_sub(const kvr_sqc_ResampleJob& job,
                                                                   const kvr_sqc_Decimation& decimation) {
  Ditherer ditherer(job.dither, job.ditherState);
  return reduceDecimated<BytePixel<3>>(job, decimation, [&ditherer](uint8_t* out, Channels<3> sums) {
    for (uint32_t& sum : sums) sum >>= kSumShift - kWeightShift;
    ditherer.store(out, sums);
  });
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduceYuv(const kvr_sqc_ResampleJob& job) {
  using Sample = BytePixel<1>;
  const std::array sources = yuvPlanes(job.source), targets = yuvPlanes(job.destination);
  const ChromaGrid grid(job);
  const int32_t shift = lumaShift(job, grid, targets[0]);
  // A run rounded up to even may pass an odd frame's far edge onto the spare line, where it repeats its neighbour.
  const int32_t frameWidth = frameOf(job.destination->width, job.destination->height, job.rotation).right;
  const int32_t repeated = frameWidth % 2 != 0 && grid.left + grid.lumaCount > frameWidth;

  AreaAverager<Sample> luma(job, sources[0]);
  const int32_t lumaCount = std::max(grid.lumaCount - repeated, 1);
  for (int32_t y = job.rect.top; y < job.rect.bottom; ++y) {
    luma.average(y, lumaCount);
    for (int32_t line = y; line <= y + grid.needsPartner(y); ++line) {
      luma.emit(Line(targets[0], job.rotation, grid.left + shift, line, grid.lumaCount), lumaCount, 0,
                storeMean<Sample>);
    }
  }

  const int32_t chromaCount = std::max(grid.chromaCount - repeated, 1);
  for (const int component : {1, 2}) {
    AreaAverager<Sample> chroma(job, sources[component]);
    for (int32_t y = job.rect.top; y < job.rect.bottom; ++y) {
      if (!grid.suppliesChroma(y)) continue;
      chroma.average(y, chromaCount);
      chroma.emit(grid.chromaLine(targets[component], y, std::max(shift, 0)), chromaCount, grid.repeatShift,
                  storeMean<Sample>);
    }
  }
  return kOk;
}
