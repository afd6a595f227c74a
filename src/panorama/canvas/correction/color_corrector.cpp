#include "panorama/canvas/correction/color_corrector.h"

#include <cmath>

#include "concurrent/kvr_swp_pel.h"
#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_raw_double.h"
#include "core/simd.h"
#include "core/spin.h"
#include "image/kvr_swp_image_int32.h"
#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/projection/homography.h"
#include "panorama/canvas/tiles/image_func.h"

using namespace canvas;

namespace {

using Corrector = kvr_swp_Panorama4ColorCorrector;
using Still = Corrector::Still;

// Y, U and V of one pixel, and a spare lane.
using Color = simd::I32x4;

constexpr int kRounds = 10;
constexpr double kSmallestOverlap = 0.01;

// An accumulator word counts its contributions in the low bits, and above them sums each one's difference plus a bias,
// in halves of a step.
constexpr int kCountBits = 7;
constexpr int32_t kMostContributions = (1 << kCountBits) - 1;
constexpr int32_t kBias = 256;
constexpr int kWholeShift = kCountBits + 1;
constexpr int32_t kEmptyContribution = (kBias << kWholeShift) + 1;

// The difference of a pixel that the other still does not show. No inlier range reaches it.
constexpr int32_t kOutside = 1 << 20;

// Planes of the working size, without padding.
struct Workspace {
  Color* accumulator;
  Color* differences;  // Also the box filter's transposed image.
};

bool takesPart(const Still& still) { return still.reference.width > 0; }
bool isBeingCorrected(const Still& still) { return takesPart(still) && still.status == 0; }
int32_t pixelCountOf(const Still& still) { return still.reference.width * still.reference.height; }

Color colourAt(const kvr_swp_Image* image, int32_t x, int32_t y) {
  const uint8_t* pixel = rowOf(image, y) + kComponentCount * x;
  return Color{pixel[0], pixel[1], pixel[2], 0};
}

template <class Action>
void forEachImage(Still& still, Action action) {
  for (kvr_swp_Image* image :
       {&still.reference, &still.working, &still.full, &still.maps[0], &still.maps[1], &still.maps[2]}) {
    action(image);
  }
}

void releaseImages(Still& still) {
  forEachImage(still, [](kvr_swp_Image* image) { kvr_swp_Image_init(image, 0, 0, nullptr, kFormatNone); });
}

// Each pixel is the mean of a square box, rounded down. A factor given at compile time lets the box's loops unroll.
template <int32_t kFactor = 0>
void shrinkBy(kvr_swp_Image* small, const kvr_swp_Image* image, int32_t runtimeFactor) {
  const int32_t factor = kFactor > 0 ? kFactor : runtimeFactor;
  for (int32_t y = 0; y < small->height; ++y) {
    uint8_t* out = rowOf(small, y);
    for (int32_t x = 0; x < small->width; ++x) {
      std::array<int32_t, kComponentCount> sum = {};
      for (int32_t row = y * factor; row < (y + 1) * factor; ++row) {
        const uint8_t* pixel = rowOf(image, row) + kComponentCount * x * factor;
        for (int32_t column = 0; column < factor; ++column, pixel += kComponentCount) {
          for (int channel = 0; channel < kComponentCount; ++channel) sum[channel] += pixel[channel];
        }
      }
      for (int channel = 0; channel < kComponentCount; ++channel)
        *out++ = static_cast<uint8_t>(sum[channel] / square(factor));
    }
  }
}

// The final render shrinks its stills by 4.
void shrink(kvr_swp_Image* small, const kvr_swp_Image* image, int32_t factor) {
  constexpr int32_t kUsualFactor = 4;
  factor == kUsualFactor ? shrinkBy<kUsualFactor>(small, image, factor) : shrinkBy(small, image, factor);
}

LibraryStatus setUpImages(Still& still, const kvr_swp_Image* image) {
  const int32_t factor = std::max(still.shrinkFactor, 1);
  const int32_t width = image->width / factor;
  const int32_t height = image->height / factor;
  if (image->format != kFormatYuv444Yuv || width < 1 || height < 1) return kOk;

  kvr_swp_Image* view = still.shrinkFactor > 0 ? &still.full : &still.working;
  KVR_TRY(kvr_swp_Image_initSubImage(view, image, 0, 0, image->width, image->height));
  if (still.shrinkFactor > 0) {
    KVR_TRY(kvr_swp_Image_init(&still.working, width, height, nullptr, kFormatYuv444Yuv));
    shrink(&still.working, image, factor);
  }
  for (kvr_swp_Image& map : still.maps) {
    KVR_TRY(kvr_swp_Image_init(&map, width, height, nullptr, kFormatInt32));
    kvr_swp_ImageInt32_clear(&map, 0);
  }
  return kvr_swp_Image_copy(&still.reference, &still.working);
}

struct Moments {
  int64_t count = 0;
  int64_t sum[kComponentCount] = {};
  int64_t sumOfSquares[kComponentCount] = {};
};

// A block of differences, from `origin` to short of `end`, that the other still does not show.
void markOutside(Color* differences, int32_t width, PointInt32 origin, PointInt32 end) {
  for (int32_t y = origin.y; y < end.y; ++y)
    std::fill(differences + y * width + origin.x, differences + y * width + end.x, Color{} + kOutside);
}

// The differences `other` minus `still` in one block, whose corners alone go through the motion.
void compareBlock(const kvr_swp_Image* still, const kvr_swp_Image* other, const kvr_swp_Mvec8Real& motion,
                  PointInt32 origin, int32_t side, Color* differences, Moments& moments) {
  constexpr int kFractionBits = 8;
  using Position = Point<int64_t>;
  // The nearest pixel is compared. With a bias, both stills would take a gradient for a difference, and drift together.
  constexpr Position kHalfPixel = Position{1, 1} * (1 << (kFractionBits - 1));
  const auto corner = [&](int32_t x, int32_t y) {
    const PointInt32 mapped = project(motion, origin + PointInt32{x, y}).rounded();
    return Position{mapped.x, mapped.y};
  };
  const Position topLeft = corner(0, 0);
  const Position across = corner(side, 0) - topLeft;
  const Position down = corner(0, side) - topLeft;
  const Position twist = corner(side, side) - topLeft - across - down;

  const int32_t right = std::min(origin.x + side, still->width);
  const int32_t bottom = std::min(origin.y + side, still->height);
  const auto positionAt = [&](int32_t x, int32_t y) {
    return topLeft * square(side) + kHalfPixel + down * side * (y - origin.y) +
           (across * side + twist * (y - origin.y)) * (x - origin.x);
  };
  const auto sampleOf = [](Position position) {
    return PointInt32{saturateToInt32(position.x >> kFractionBits), saturateToInt32(position.y >> kFractionBits)};
  };
  // The positions are bilinear in x and y, so that the samples at the block's corners bound all of them.
  PointInt32 least = {INT32_MAX, INT32_MAX}, most = {INT32_MIN, INT32_MIN};
  for (const int32_t y : {origin.y, bottom - 1}) {
    for (const int32_t x : {origin.x, right - 1}) {
      const PointInt32 sample = sampleOf(positionAt(x, y));
      least = {std::min(least.x, sample.x), std::min(least.y, sample.y)};
      most = {std::max(most.x, sample.x), std::max(most.y, sample.y)};
    }
  }
  const bool isInside = contains(boundsOf(other), least.x, least.y) && contains(boundsOf(other), most.x, most.y);
  if (most.x < 0 || most.y < 0 || least.x >= other->width || least.y >= other->height)
    return markOutside(differences, still->width, origin, {right, bottom});

  Color sum = {};
  Color sumOfSquares = {};
  const auto compare = [&](Color& difference, PointInt32 sample, int32_t x, int32_t y) {
    difference = colourAt(other, sample.x, sample.y) - colourAt(still, x, y);
    sum += difference;
    sumOfSquares += difference * difference;
  };
  for (int32_t y = origin.y; y < bottom; ++y) {
    Position position = topLeft * square(side) + kHalfPixel + down * side * (y - origin.y);
    const Position step = across * side + twist * (y - origin.y);
    Color* row = differences + y * still->width;
    if (isInside) {
      for (int32_t x = origin.x; x < right; ++x, position = position + step) {
        compare(row[x],
                {static_cast<int32_t>(position.x >> kFractionBits), static_cast<int32_t>(position.y >> kFractionBits)},
                x, y);
      }
      moments.count += std::max(right - origin.x, 0);
      continue;
    }
    for (int32_t x = origin.x; x < right; ++x, position = position + step) {
      const PointInt32 sample = sampleOf(position);
      if (!contains(boundsOf(other), sample.x, sample.y)) {
        row[x] = Color{} + kOutside;
        continue;
      }
      compare(row[x], sample, x, y);
      ++moments.count;
    }
  }
  for (int channel = 0; channel < kComponentCount; ++channel) {
    moments.sum[channel] += sum[channel];
    moments.sumOfSquares[channel] += sumOfSquares[channel];
  }
}

// Which differences of a pair count, and what all other pixels add in their place.
struct InlierRule {
  Color above = {}, below = {};  // Both exclusive.
  Color fallback = {};

  InlierRule(const Moments& moments, int32_t pixelCount) {
    // A mean beyond the bound moves the whole still, and not only its overlap. A sliver has to differ by more.
    constexpr double kBound = 32, kBoundOfSliver = 128;
    const double count = static_cast<double>(moments.count);
    const double bound = pixelCount * kSmallestOverlap > count ? kBoundOfSliver : kBound;
    for (int channel = 0; channel < kComponentCount; ++channel) {
      const double mean = static_cast<double>(moments.sum[channel]) / count;
      const double variance = static_cast<double>(moments.sumOfSquares[channel]) / count - square(mean);
      const int32_t reach = truncateToInt32(2 * kvr_swp_RawDouble_sqrt(std::max(variance, 0.0))) + 1;
      above[channel] = truncateToInt32(kvr_swp_RawDouble_floor(mean)) - reach;
      below[channel] = truncateToInt32(kvr_swp_RawDouble_ceil(mean)) + reach;
      if (std::abs(mean) > bound) {
        fallback[channel] =
            (roundToInt32(mean > 0 ? mean - bound : mean + bound) / 2 << kWholeShift) + kEmptyContribution;
      }
    }
  }
};

kvr_swp_Mvec8Real workingMotion(Corrector* self, const Still& from, const Still& to) {
  kvr_swp_Mvec8Real motion = kIdentityMotion;
  {
    const SpinGuard guard(self->storeLock);
    kvr_swp_Panorama4CorrespondenceManager_getMvec(self->store, &motion, from.id, to.id);
  }
  motion = shrunk(motion, self->scale);
  return from.shrinkFactor > 0 ? shrunk(motion, from.shrinkFactor) : motion;
}

// Whether the pair counted. The first pair that counts writes the accumulator's words, and the later ones add to them.
bool kvr_swp_Panorama4ColorCorrector_accumulatePair(Corrector* self, const Still& still, const Still& other,
                                                    const Workspace& workspace, bool isFirst) {
  constexpr int32_t kBlockSide = 16;  // Its square is the unit of the interpolated positions.
  constexpr int64_t kFewestPixels = 3;

  const kvr_swp_Mvec8Real motion = workingMotion(self, still, other);
  Moments moments;
  for (int32_t y = 0; y < still.working.height; y += kBlockSide) {
    for (int32_t x = 0; x < still.working.width; x += kBlockSide) {
      compareBlock(&still.working, &other.working, motion, {x, y}, kBlockSide, workspace.differences, moments);
    }
  }
  if (moments.count < kFewestPixels) return false;

  const int32_t pixelCount = pixelCountOf(still);
  const InlierRule rule(moments, pixelCount);
  // A neighbour that is still being corrected comes the other half of the way.
  const int32_t weight = 1 << (other.status == 0 ? kCountBits : kWholeShift);
  const auto accumulate = [&](auto add) {
    for (int32_t i = 0; i < pixelCount; ++i) {
      const Color difference = workspace.differences[i];
      const Color isInlier = (difference > rule.above) & (difference < rule.below);
      add(workspace.accumulator[i], isInlier ? difference * weight + kEmptyContribution : rule.fallback);
    }
  };
  if (isFirst) {
    accumulate([](Color& word, Color contribution) { word = contribution; });
  } else {
    accumulate([](Color& word, Color contribution) { word += contribution; });
  }
  return true;
}

// Filters `rows` rows of `in` from `top` on into columns of `out`, which lie side by side there: 31 taps with the
// centre counted twice, and the edges repeated. Rows filtered together share the loop's steps.
template <int32_t rows>
void filterRowsTransposing(Color* out, const Color* in, int32_t width, int32_t height, int32_t top) {
  constexpr int32_t kRadius = 15;
  constexpr int kWeightShift = 5;
  std::array<const Color*, rows> row;
  std::array<Color, rows> sum;
  for (int32_t r = 0; r < rows; ++r) {
    row[r] = in + ptrdiff_t{top + r} * width;
    sum[r] = row[r][0] * (kRadius + 1) + (1 << kWeightShift) / 2;
    for (int32_t x = 1; x <= kRadius; ++x) sum[r] += row[r][std::min(x, width - 1)];
  }
  const auto slide = [&](int32_t x, int32_t ahead, int32_t behind) {
    Color* column = out + ptrdiff_t{x} * height + top;
    for (int32_t r = 0; r < rows; ++r) {
      column[r] = (sum[r] + row[r][x]) >> kWeightShift;
      sum[r] += row[r][ahead] - row[r][behind];
    }
  };
  // Only the first and last taps' columns are clamped; between them the window moves without a bound to check.
  const int32_t middle = std::min(kRadius, width);
  const int32_t end = std::max(width - kRadius - 1, middle);
  int32_t x = 0;
  for (; x < middle; ++x) slide(x, std::min(x + kRadius + 1, width - 1), 0);
  for (; x < end; ++x) slide(x, x + kRadius + 1, x - kRadius);
  for (; x < width; ++x) slide(x, std::min(x + kRadius + 1, width - 1), std::max(x - kRadius, 0));
}

// Filters each row of `in` into a column of `out`, four rows at a time.
void filterTransposing(Color* out, const Color* in, int32_t width, int32_t height) {
  constexpr int32_t kRowsTogether = 4;
  int32_t y = 0;
  for (; y + kRowsTogether <= height; y += kRowsTogether)
    filterRowsTransposing<kRowsTogether>(out, in, width, height, y);
  for (; y < height; ++y) filterRowsTransposing<1>(out, in, width, height, y);
}

void kvr_swp_Panorama4ColorCorrector_boxFilter32(Color* map, Color* transposed, int32_t width, int32_t height) {
  filterTransposing(transposed, map, width, height);
  filterTransposing(map, transposed, height, width);
}

// Turns the accumulator words into smooth mean differences in Q15.
void kvr_swp_Panorama4ColorCorrector_smoothMaps(const Still& still, const Workspace& workspace) {
  constexpr int kPasses = 3;
  static constexpr auto kReciprocals = [] {
    std::array<int32_t, kMostContributions + 1> table = {};
    for (int32_t count = 1; count <= kMostContributions; ++count) table[count] = kQ15One / count;
    return table;
  }();

  for (Color& word : std::span(workspace.accumulator, pixelCountOf(still))) {
    const Color count = word & kMostContributions;
    const Color reciprocal = {kReciprocals[count[0]], kReciprocals[count[1]], kReciprocals[count[2]], 0};
    // The half steps are kept: rounding them up in every round would brighten stills that already agree.
    word = count > 0 ? ((word >> kCountBits) * reciprocal >> 1) - kBias * kQ15One : Color{};
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    kvr_swp_Panorama4ColorCorrector_boxFilter32(workspace.accumulator, workspace.differences, still.reference.width,
                                                still.reference.height);
  }
}

// Adds a map's steps, each clamped as a coordinate would be, four pixels at a time.
void addSteps(int32_t* const maps[kComponentCount], const Color* steps, int32_t width) {
  constexpr int32_t kLargest = toCoordinate(INT64_MAX);
  using simd::I32x4, simd::U32x4, simd::U64x2;
  const auto addClamped = [](I32x4 map, I32x4 step) {
    const I32x4 sum = simd::as<I32x4>(simd::as<U32x4>(map) + simd::as<U32x4>(step));
    // A sum wraps only when both terms have its true sign, and then it lies past that bound.
    const I32x4 wrapped = ((map ^ sum) & (step ^ sum)) < 0;
    const I32x4 bound = step < 0 ? I32x4{} - kLargest : I32x4{} + kLargest;
    return wrapped ? bound : simd::min(simd::max(sum, I32x4{} - kLargest), I32x4{} + kLargest);
  };
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const I32x4 low = simd::zipLow(steps[x], steps[x + 1]), high = simd::zipLow(steps[x + 2], steps[x + 3]);
    const I32x4 across[] = {
        simd::as<I32x4>(simd::zipLow(simd::as<U64x2>(low), simd::as<U64x2>(high))),
        simd::as<I32x4>(simd::zipHigh(simd::as<U64x2>(low), simd::as<U64x2>(high))),
        simd::as<I32x4>(simd::zipLow(simd::as<U64x2>(simd::zipHigh(steps[x], steps[x + 1])),
                                     simd::as<U64x2>(simd::zipHigh(steps[x + 2], steps[x + 3])))),
    };
    for (int channel = 0; channel < kComponentCount; ++channel)
      simd::store(maps[channel] + x, addClamped(simd::load<I32x4>(maps[channel] + x), across[channel]));
  }
  for (; x < width; ++x) {
    for (int channel = 0; channel < kComponentCount; ++channel)
      maps[channel][x] = toCoordinate(int64_t{maps[channel][x]} + steps[x][channel]);
  }
}

void refineMaps(Corrector* self, Still& still, const Workspace& workspace) {
  int32_t neighbours = 0;
  bool isAccumulated = false;
  for (const Still& other : self->images) {
    if (&other == &still || !takesPart(other) || neighbours == kMostContributions) continue;
    if (kvr_swp_Panorama4CorrespondenceManager_calcOverlapRatio(self->store, still.id, other.id) < kSmallestOverlap)
      continue;
    isAccumulated |= kvr_swp_Panorama4ColorCorrector_accumulatePair(self, still, other, workspace, !isAccumulated);
    ++neighbours;
  }
  if (neighbours == 0) return;
  if (!isAccumulated) std::fill_n(workspace.accumulator, pixelCountOf(still), Color{});

  kvr_swp_Panorama4ColorCorrector_smoothMaps(still, workspace);
  const int32_t width = still.reference.width;
  for (int32_t y = 0; y < still.reference.height; ++y) {
    int32_t* const maps[] = {rowOf<int32_t>(&still.maps[0], y), rowOf<int32_t>(&still.maps[1], y),
                             rowOf<int32_t>(&still.maps[2], y)};
    addSteps(maps, workspace.accumulator + y * width, width);
  }
}

void updateWorkingImage(Still& still) {
  const int32_t width = still.reference.width;
  for (int32_t y = 0; y < still.reference.height; ++y) {
    const uint8_t* reference = rowOf(&still.reference, y);
    uint8_t* working = rowOf(&still.working, y);
    for (int channel = 0; channel < kComponentCount; ++channel) {
      const int32_t* map = rowOf<int32_t>(&still.maps[channel], y);
      for (int32_t x = 0; x < width; ++x) {
        working[kComponentCount * x + channel] =
            clampToByte(reference[kComponentCount * x + channel] + roundShift(map[x], kQ15Shift));
      }
    }
  }
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4ColorCorrector(Corrector* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kvr_swp_construct_List(&self->images, env);
}

LibraryStatus kvr_swp_destruct_Panorama4ColorCorrector(Corrector* self) {
  kvr_swp_Panorama4ColorCorrector_memClear(self);
  return kvr_swp_destruct_ArrayList(&self->images);
}

LibraryStatus kvr_swp_Panorama4ColorCorrector_memClear(Corrector* self) {
  for (Still& still : self->images) forEachImage(still, kvr_swp_destruct_Image);
  return kvr_swp_ArrayList_clear(&self->images);
}

LibraryStatus kvr_swp_Panorama4ColorCorrector_init(Corrector* self, const kvr_swp_Panorama4CorrespondenceManager* store,
                                                   double scale) {
  self->store = store;
  self->scale = scale;
  return kvr_swp_Panorama4ColorCorrector_memClear(self);
}

LibraryStatus kvr_swp_Panorama4ColorCorrector_addImage(Corrector* self, uint32_t id, const kvr_swp_Image* image) {
  Still record = {id, self->shrinkFactor};
  forEachImage(record, [self](kvr_swp_Image* member) { kvr_swp_construct_Image(member, self->env); });
  KVR_TRY(kvr_swp_ArrayList_add(&self->images, &record));
  const LibraryStatus status = setUpImages(self->images.back(), image);
  if (failed(status)) releaseImages(self->images.back());
  return status;
}

LibraryStatus kvr_swp_Panorama4ColorCorrector_calc(Corrector* self, kvr_swp_ParallelExecutor*) {
  int64_t largest = 0;
  int32_t corrected = 0;
  for (const Still& still : self->images) {
    if (!isBeingCorrected(still)) continue;
    largest = std::max<int64_t>(largest, pixelCountOf(still));
    ++corrected;
  }
  if (largest == 0) return kOk;
  // Each still has a workspace of its own, so that they can all be refined at once. The scratch heap takes them and
  // the indices of the stills being corrected where both fit, with two blocks' headers and rounding.
  const int64_t bytes = (2 * largest * corrected + 1) * sizeof(Color) + sizeof(int32_t) * corrected + 32;
  kvr_swp_Env* heap = self->scratch && kvr_swp_Heap2_getFreeSize(self->scratch) >= bytes ? self->scratch : self->env;
  const kvr_swp_Scratch<int32_t> stills(heap, corrected);
  const kvr_swp_Scratch<Color> scratch(heap, 2 * largest * corrected);
  if (!stills || !scratch) return kErrorMemory;
  int32_t* next = stills.data();
  for (int32_t index = 0; index < self->images.size; ++index) {
    if (isBeingCorrected(self->images[index])) *next++ = index;
  }
  const auto workspaceOf = [&](int32_t index) {
    Color* first = scratch.data() + 2 * largest * index;
    return Workspace{first, first + largest};
  };

  for (int round = 0; round < kRounds; ++round) {
    // Every still sees the others as they were at the start of the round.
    kvr_swp_Pel_forEach(self->workQueue, corrected,
                        [&](int32_t index) { refineMaps(self, self->images[stills[index]], workspaceOf(index)); });
    for (const int32_t index : stills) updateWorkingImage(self->images[index]);
  }
  return kOk;
}

const kvr_swp_Image* kvr_swp_Panorama4ColorCorrector_getColorCorrectMap(const Corrector* self, uint32_t id) {
  const Still* still = findById(self->images, id);
  return still && takesPart(*still) ? still->maps : nullptr;
}

int32_t kvr_swp_Panorama4ColorCorrector_indexOf(const Corrector* self, uint32_t id) {
  const Still* still = findById(self->images, id);
  return still ? static_cast<int32_t>(still - self->images.begin()) : -1;
}

LibraryStatus kvr_swp_Panorama4ColorCorrector_setStatus(Corrector* self, int32_t index, int32_t status) {
  if (index < 0 || index >= self->images.size) return kErrorArgument;
  Still& still = self->images[index];
  if (status != 0 && isBeingCorrected(still) && still.shrinkFactor > 0) {
    kvr_swp_Panorama4ImageFunc table = {};
    KVR_TRY(kvr_swp_Panorama4ImageFuncYuv444Interleaved_getFuncTable(&table, kSamplingBilinear));
    KVR_TRY(table.applyColorCorrectMap(&still.full, still.maps));
  }
  still.status = status;
  return kOk;
}
