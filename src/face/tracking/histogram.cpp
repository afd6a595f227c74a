/*
 * Counts the colours at a lattice of image points into a luma and a chroma histogram, and scores
 * how many of a reference's colours a candidate also has. A reference is initialised, counted
 * alone and then compiled, which picks its fullest bins. A candidate with the same bins is counted
 * against that reference, so that just the picked bins are cleared and hold true counts, and the
 * comparison reads those. The luma and chroma matches multiply into one Q15 score.
 */
#include "face/tracking/histogram.h"

#include "core/kvr_swp_allocation.h"
#include "face/maps/pixels.h"

namespace {

using Hist = kvr_swp_FaceTrackerLightHist;
using YuvHist = kvr_swp_FaceTrackerLightYUVHist;
using Yuv = std::array<int32_t, 3>;

constexpr int32_t kSampleBits = 8;
constexpr int kCoarseScoreShift = 7;  // The low bits that a large score does not have.

// `binAt(index)` names the bins.
template <class BinAt>
LibraryStatus compare(const Hist* reference, const Hist* candidate, int32_t count, BinAt binAt, int32_t* result) {
  *result = 0;
  if (reference->comparison < kHistogramShared || reference->comparison > kHistogramShortfall) return kErrorGeneral;
  if (candidate->binCount != reference->binCount) return kErrorArgument;
  uint32_t sum = 0;
  for (int32_t index = 0; index < count; ++index) {
    const uint32_t wanted = reference->counts[binAt(index)], seen = candidate->counts[binAt(index)];
    const uint32_t shared = std::min(wanted, seen);
    switch (reference->comparison) {
      case kHistogramShared: sum += shared; break;
      case kHistogramDistance: sum += std::max(wanted, seen) - shared; break;
      // This cannot wrap below zero: 10 wanted and 4 seen give 6, while 4 wanted and 10 seen give
      // 0.
      case kHistogramShortfall: sum += wanted - shared; break;
    }
  }
  *result = static_cast<int32_t>(sum);
  return kOk;
}

LibraryStatus countMatches(const Hist* reference, const Hist* candidate, int32_t* matches) {
  KVR_TRY(kvr_swp_FaceTrackerLightHist_cor2(reference, candidate, matches));
  // Out of 256 pixels, a shortfall of 56 leaves 200 matches. Reference pixels in bins that were
  // not selected add no shortfall, so they count as matched.
  if (reference->comparison == kHistogramShortfall) *matches = reference->total - *matches;
  return kOk;
}

// With a reference, the bins it has not selected keep counts from earlier use. Such a histogram
// must not be compiled or compared over all its bins.
void restart(Hist* self, const Hist* reference, int32_t total) {
  self->total = total;
  if (!reference) return void(std::fill_n(self->counts, self->binCount, 0));
  for (const int32_t bin : reference->selectedBins()) self->counts[bin] = 0;
}

// Joins what is left of each channel into one bin number. With shifts of 2 and positions 0 and 6,
// U = 130 and V = 100 become 32 and 25, and the bin is 32 + 25 * 64 = 1632. Samples must lie in 0
// to 255, or they spill into other bits.
void add(Hist* self, const Yuv& pixel) {
  int32_t bin = 0;
  for (int32_t index = 0; index < self->channelCount; ++index)
    bin |= pixel[self->channels[index]] >> self->shifts[index] << self->positions[index];
  ++self->counts[bin];
}

Yuv yuvOf(const colour::Rgb& rgb) {
  constexpr colour::Rgb kToTrackedLuma = colour::kToLuma + colour::Rgb{0, 0, 1};  // Blue is rounded up here.
  const auto weigh = [&](const colour::Rgb& weights) { return roundShift(colour::weigh(weights, rgb), kQ15Shift); };
  return {weigh(kToTrackedLuma), clampToByte(weigh(colour::kToCb) + colour::kNeutralChroma),
          clampToByte(weigh(colour::kToCr) + colour::kNeutralChroma)};
}

template <class PixelAt>
void countLattice(YuvHist* self, const YuvHist::Lattice& columns, const YuvHist::Lattice& rows, PixelAt pixelAt) {
  // Q15 keeps fractional steps: a step of 81920 is 2.5 pixels, so index 3 from 0 lands on pixel 7.
  // Positions before the image become 0, and the far edge is left to `pixelAt`.
  const auto position = [](const YuvHist::Lattice& lattice, int32_t index) {
    return std::max(saturateToInt32((lattice.first + index * lattice.step) >> kQ15Shift), 0);
  };
  for (int32_t row = 0; row < rows.count; ++row) {
    for (int32_t column = 0; column < columns.count; ++column) {
      const Yuv pixel = pixelAt(position(columns, column), position(rows, row));
      add(&self->y, pixel);
      add(&self->uv, pixel);
    }
  }
}

}  // namespace

LibraryStatus kvr_swp_construct_FaceTrackerLightHist(Hist* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerLightHist_clear(Hist* self) {
  self->binCount = self->selectedCount = self->total = 0;
  return kvr_swp_release(self->env, self->counts, self->selected);
}

LibraryStatus kvr_swp_FaceTrackerLightHist_init(Hist* self, const Hist::PerChannel& channels,
                                                const Hist::PerChannel& shifts, int32_t limit) {
  KVR_TRY(kvr_swp_FaceTrackerLightHist_clear(self));
  self->channels = channels;
  self->shifts = shifts;
  self->channelCount =
      static_cast<int32_t>(std::find(channels.begin(), channels.end(), Hist::kNoChannel) - channels.begin());
  int32_t bits = 0;
  // Each channel's bits start where the previous ones end. Two channels that lose 2 bits each take
  // 6 bits apiece, which makes 1 << 12 = 4096 bins.
  for (int32_t index = 0; index < self->channelCount; ++index) {
    self->positions[index] = bits;
    bits += kSampleBits - shifts[index];
  }
  self->counts = kvr_swp_allocateZeroed<uint32_t>(self->env, 1 << bits);
  self->selected = kvr_swp_allocate<int32_t>(self->env, limit);
  if (!self->counts || !self->selected) return kErrorMemory | kvr_swp_FaceTrackerLightHist_clear(self);
  // Set only once both arrays exist, so a failed init leaves no bins to walk.
  self->binCount = 1 << bits;
  self->selectionLimit = limit;
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerLightHist_compile(Hist* self) {
  self->selectedCount = 0;
  for (int32_t bin = 0; bin < self->binCount; ++bin) {
    if (self->counts[bin] == 0) continue;
    // Inserts the bin behind those at least as full, which keeps the lower of equal bins in front.
    // With a limit of 2 and counts 5, 0, 7, 5, the list grows from [0] to [2, 0], and bin 3 falls
    // off the end. Once the list is full, an insertion drops its last entry.
    int32_t* place = std::upper_bound(self->selected, self->selected + self->selectedCount, bin,
                                      [self](int32_t a, int32_t b) { return self->counts[a] > self->counts[b]; });
    self->selectedCount = std::min(self->selectedCount + 1, self->selectionLimit);
    int32_t* end = self->selected + self->selectedCount;
    if (place == end) continue;
    std::copy_backward(place, end - 1, end);
    *place = bin;
  }
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerLightHist_cor(const Hist* reference, const Hist* candidate, int32_t* result) {
  return compare(
      reference, candidate, reference->binCount, [](int32_t index) { return index; }, result);
}

LibraryStatus kvr_swp_FaceTrackerLightHist_cor2(const Hist* reference, const Hist* candidate, int32_t* result) {
  const auto selectedBin = [reference](int32_t index) { return reference->selected[index]; };
  return compare(reference, candidate, reference->selectedCount, selectedBin, result);
}

LibraryStatus kvr_swp_construct_FaceTrackerLightYUVHist(YuvHist* self, kvr_swp_Env* env) {
  return kvr_swp_construct_FaceTrackerLightHist(&self->y, env) | kvr_swp_construct_FaceTrackerLightHist(&self->uv, env);
}

LibraryStatus kvr_swp_destruct_FaceTrackerLightYUVHist(YuvHist* self) {
  return kvr_swp_destruct_FaceTrackerLightHist(&self->y) | kvr_swp_destruct_FaceTrackerLightHist(&self->uv);
}

LibraryStatus kvr_swp_FaceTrackerLightYUVHist_init(YuvHist* self, int32_t yShift, int32_t uShift, int32_t vShift,
                                                   int32_t yLimit, int32_t uvLimit) {
  return kvr_swp_FaceTrackerLightHist_init(&self->y, {0, Hist::kNoChannel, Hist::kNoChannel}, {yShift}, yLimit) |
         kvr_swp_FaceTrackerLightHist_init(&self->uv, {1, 2, Hist::kNoChannel}, {uShift, vShift}, uvLimit);
}

LibraryStatus kvr_swp_FaceTrackerLightYUVHist_setA(YuvHist* self, const kvr_swp_Image* image,
                                                   const YuvHist::Lattice& columns, const YuvHist::Lattice& rows,
                                                   const YuvHist* reference) {
  if (!self->y.counts || !self->uv.counts) return kErrorState;
  // Both are restarted before the image is checked, so after a refused image a reference has empty
  // bins and compiling it selects nothing.
  restart(&self->y, reference ? &reference->y : nullptr, columns.count * rows.count);
  restart(&self->uv, reference ? &reference->uv : nullptr, columns.count * rows.count);
  if (!isBetween(image->format, kFormatRgb565, kFormatYuv444Vuy)) return kErrorUnsupported;
  if (!hasPixels(image)) return kErrorArgument;

  if (!kvr_swp_Image_isYuv(image->format)) {
    countLattice(self, columns, rows,
                 [rgb = face::RgbPixels(image)](int32_t x, int32_t y) { return yuvOf(rgb(x, y)); });
    return kOk;
  }
  // Semi-planar chroma counts in the order of its bytes.
  face::YuvPixels pixels(image);
  // Channel 1 then holds the chroma byte that comes first, so reference and candidate need images
  // with the same chroma order.
  if (kvr_swp_Image_isYvuSemiplanar(image->format)) std::swap(pixels.u, pixels.v);
  countLattice(self, columns, rows, [&](int32_t x, int32_t y) {
    return Yuv{pixels.y(x, y), pixels.u(x, y), pixels.v(x, y)};
  });
  return kOk;
}

LibraryStatus kvr_swp_FaceTrackerLightYUVHist_compile(YuvHist* self) {
  return kvr_swp_FaceTrackerLightHist_compile(&self->y) | kvr_swp_FaceTrackerLightHist_compile(&self->uv);
}

// The empty reference needs its own test: it has no shortfall, so all of its total would pass as
// matched and give a full score.
LibraryStatus kvr_swp_FaceTrackerLightYUVHist_cor(const YuvHist* reference, const YuvHist* candidate, int32_t* score) {
  *score = 0;
  int32_t luma, chroma;
  KVR_TRY(countMatches(&reference->y, &candidate->y, &luma));
  KVR_TRY(countMatches(&reference->uv, &candidate->uv, &chroma));
  // A reference that saw no pixels matches nothing.
  if (reference->y.selectedCount == 0) return kOk;
  // With totals of 256, matches of 200 and 200 give 40000 * 32768 / 65536 = 20000, which is cut to
  // 19968 because the product exceeds 32768. The intermediate value needs 64 bits.
  const int64_t product = int64_t{luma} * chroma;
  const int32_t share = saturateToInt32(product * kQ15One / (int64_t{reference->y.total} * reference->uv.total));
  *score = product <= kQ15One ? share : share >> kCoarseScoreShift << kCoarseScoreShift;
  return kOk;
}
