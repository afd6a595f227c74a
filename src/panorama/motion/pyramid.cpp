// Part of the MotionEstimator (panorama/motion/estimator.h).
// Builds the estimator's pyramids, and compares them.
#include <bit>
#include <cstring>
#include <numeric>

#include "core/kvr_swp_raw_double.h"
#include "panorama/motion/frame_step.h"
#include "panorama/motion/luma_difference.h"

using namespace motion;

namespace {

// Turns a frame or a ready luma image into a pyramid of successively halved levels, and scores the
// estimator's two pyramids against each other under a motion. The frame routes either hand over an
// existing luma image or shrink the frame into level 0, and both end in the same builder, which
// fills level 0, halves downwards and gives the coarsest level its own last treatment. Levels must
// be made from fine to coarse, since each reads the one before. In contrast mode, a table measured
// from the luma at the start is kept in the estimator and applied to the coarsest level at the
// end.
constexpr int32_t kLowestDeviation = 16;  // So that the noise of a blank frame does not become texture.
constexpr int64_t kFewestPixelsAveragedByRow = 32768;

void measureContrast(kvr_swp_MotionEstimator* self, const kvr_swp_Image* image) {
  const int64_t pixels = int64_t{image->width} * image->height;
  // Larger images add up row means instead of raw sums. At 320 by 240, or 76800 pixels, each row
  // is divided by 320 and the total by 240; at 160 by 120 the rows stay undivided and the total is
  // divided by 19200. The division by row truncates, so the two ways can differ slightly.
  const int64_t rowDivisor = pixels < kFewestPixelsAveragedByRow ? 1 : image->width;
  GreySums sums = {};
  for (int32_t y = 0; y < image->height; ++y) {
    const GreySums row = sumRow(rowOf(image, y), image->width);
    sums = {sums.values + row.values / rowDivisor, sums.squares + row.squares / rowDivisor};
  }
  const int64_t divisor = pixels / rowDivisor;
  self->contrastMean = static_cast<int32_t>(sums.values / divisor);
  self->contrastDeviation = deviationOf(self->contrastMean, sums.squares / divisor);
  for (int32_t grey = 0; grey <= UINT8_MAX; ++grey) {
    self->contrastTable[grey] = normalizedGrey(grey, self->contrastMean, self->contrastDeviation);
  }
}

void applyContrast(kvr_swp_Image* image, const ContrastTable& table) {
  for (int32_t y = 0; y < image->height; ++y) {
    for (uint8_t& grey : std::span(rowOf(image, y), image->width)) grey = static_cast<uint8_t>(table[grey]);
  }
}

// A Gaussian whose taps, from -reach to reach, sum to exactly one.
template <int32_t reach>
class Gaussian {
 public:
  explicit Gaussian(double sigma) {
    // No scale factor is needed in front, as the division by the total below removes it.
    for (int32_t i = -reach; i <= reach; ++i) taps_[reach + i] = kvr_swp_RawDouble_exp(-i * i / (2 * square(sigma)));
    const double total = std::accumulate(taps_.begin(), taps_.end(), 0.0);
    for (double& tap : taps_) tap /= total;
    // Rounding can leave the divided taps slightly off one. The centre is cleared so that the sum
    // covers just the others, then takes what is missing.
    taps_[reach] = 0;
    taps_[reach] = 1 - std::accumulate(taps_.begin(), taps_.end(), 0.0);
  }

  // Calls `visit(x, y, weight)` for each pixel around the centre.
  template <class Visit>
  void forEachTap(PointInt32 centre, Visit visit) const {
    // Positions are not clipped, so near an edge the visitor receives coordinates outside the
    // image and has to clamp or skip them.
    for (int32_t j = -reach; j <= reach; ++j) {
      for (int32_t i = -reach; i <= reach; ++i) visit(centre.x + i, centre.y + j, taps_[reach + j] * taps_[reach + i]);
    }
  }

 private:
  std::array<double, 2 * reach + 1> taps_;
};

// Writes 32-bit values, so the level must already have that format, while the finer level is read
// as bytes. Pixels beyond the edge repeat the border, which keeps the weights' sum at one.
void reduceSmoothly(kvr_swp_Image* level, const kvr_swp_Image* finer) {
  // A mean of 100.4 is stored as 8132 rather than 100.
  constexpr double kGain = 81;  // Keeps the fractions of the means.
  const Gaussian<4> kernel(2);
  // Taken from the widths and used for both axes: 160 over 80 puts the centre for (x, y) at (2x,
  // 2y).
  const int32_t ratio = finer->width / level->width;
  for (int32_t y = 0; y < level->height; ++y) {
    for (int32_t x = 0; x < level->width; ++x) {
      double mean = 0;
      kernel.forEachTap(PointInt32{x, y} * ratio, [&](int32_t u, int32_t v, double weight) {
        mean += weight * rowOf(finer, std::clamp(v, 0, finer->height - 1))[std::clamp(u, 0, finer->width - 1)];
      });
      rowOf<int32_t>(level, y)[x] = roundToInt32(mean * kGain);
    }
  }
}

// Needs a copy of the same size, because the level is changed in place and later pixels must still
// see their neighbours' old values.
void subtractLocalMeans(kvr_swp_Image* level, const kvr_swp_Image* copy) {
  const Gaussian<3> kernel(1.5);
  for (int32_t y = 0; y < level->height; ++y) {
    for (int32_t x = 0; x < level->width; ++x) {
      double sum = 0, weights = 0;
      kernel.forEachTap({x, y}, [&](int32_t u, int32_t v, double weight) {
        // Pixels outside are skipped, and dividing by the weights that were used makes up for
        // them. The centre is always inside, so that divisor is never zero.
        if (!contains(boundsOf(copy), u, v)) return;
        sum += weight * rowOf<int32_t>(copy, v)[u];
        weights += weight;
      });
      rowOf<int32_t>(level, y)[x] -= truncateToInt32(sum / weights);
    }
  }
}

// Replaces the level with 32-bit differences from the local mean. Of its earlier contents just the
// size is used, so the level must have been given its dimensions beforehand.
LibraryStatus makeBandPass(kvr_swp_Image* level, const kvr_swp_Image* finer, kvr_swp_Env* env) {
  if (isEmpty(boundsOf(level))) return kErrorArgument;
  KVR_TRY(kvr_swp_Image_init(level, level->width, level->height, nullptr, kFormatInt32));
  reduceSmoothly(level, finer);
  Scoped<kvr_swp_Image> copy(env);
  KVR_TRY(kvr_swp_Image_copy(&copy, level));
  subtractLocalMeans(level, &copy);
  return kOk;
}

// Level 0 through `fill(out, in, width)` from the luma's rows, and each row of level 1 as soon as its four rows of
// level 0 are there, while they are still in the cache.
template <class Fill>
LibraryStatus fillFirstLevels(kvr_swp_Image* pyramid, int32_t levelCount, const kvr_swp_Image* luma, Fill fill) {
  kvr_swp_Image* level1 = levelCount > 1 ? &pyramid[1] : nullptr;
  if (level1) {
    KVR_TRY(kvr_swp_Image_init(level1, halvedSide(pyramid->width), halvedSide(pyramid->height), nullptr, kFormatUint8));
  }
  for (int32_t y = 0; y < pyramid->height; ++y) {
    fill(rowOf(pyramid, y), rowOf(luma, y), pyramid->width);
    // Row r of level 1 is made from rows 2r to 2r + 3.
    const int32_t half = (y - 3) / 2;
    // Rows of level 1 become ready at y = 3, 5, 7 and so on: at y = 5, rows 2 to 5 are filled and
    // row 1 can be made. The test for y >= 3 keeps out y = 1, where `half` is -1, and the last
    // test stops at the end of level 1.
    if (level1 && y >= 3 && y % 2 == 1 && half < level1->height) {
      halveRow(rowOf(level1, half), level1->width, rowOf(pyramid, 2 * half), pyramid->pitch[0]);
    }
  }
  return kOk;
}

}  // namespace

// Level 0 must already hold the luma, which is then processed in place.
LibraryStatus kvr_swp_MotionEstimator_buildPyramid(kvr_swp_MotionEstimator* self, kvr_swp_Image* pyramid,
                                                   int32_t levelCount) {
  return kvr_swp_MotionEstimator_buildPyramidFromLuma(self, pyramid, levelCount, pyramid);
}

LibraryStatus kvr_swp_MotionEstimator_buildPyramidFromLuma(kvr_swp_MotionEstimator* self, kvr_swp_Image* pyramid,
                                                           int32_t levelCount, const kvr_swp_Image* luma) {
  if (levelCount < 1 || pyramid->format != kFormatUint8 || isEmpty(boundsOf(pyramid))) return kErrorArgument;
  if (!luma || luma->format != kFormatUint8 || boundsOf(luma) != boundsOf(pyramid)) return kErrorArgument;
  // Without an executor fillFirstLevels makes level 1 too, so halving resumes at level 2.
  const int32_t firstHalved = self->executor ? 1 : 2;
  // Has to run before level 0 is written, since `luma` may be level 0 itself. Contrast mode also
  // turns off the normalisation below, so the table suits the greys it was measured on.
  if (self->contrastMode) measureContrast(self, luma);
  if (self->executor) {
    KVR_TRY(luma == pyramid ? kOk : kvr_swp_Image_copy(pyramid, luma));
    if (!self->contrastMode && self->normalizeLevel0) {
      KVR_TRY(kvr_swp_MotionEstimatorUtil_normalizeImage(pyramid, pyramid, nullptr, nullptr, kLowestDeviation,
                                                         self->executor));
    }
  } else if (!self->contrastMode && self->normalizeLevel0) {
    // Covers the whole luma before the first row is rewritten, which matters when it is normalised
    // in place.
    const Exposure exposure = exposureOf(luma, kLowestDeviation);
    KVR_TRY(fillFirstLevels(pyramid, levelCount, luma, [&](uint8_t* out, const uint8_t* in, int32_t width) {
      normalizeRow(out, in, width, exposure);
    }));
  } else {
    KVR_TRY(fillFirstLevels(pyramid, levelCount, luma, [](uint8_t* out, const uint8_t* in, int32_t width) {
      // In place there is nothing to copy, and memcpy does not allow its ranges to overlap.
      if (out != in) std::memcpy(out, in, width);
    }));
  }
  for (int32_t level = firstHalved; level < levelCount; ++level) {
    KVR_TRY(kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetect(&pyramid[level], &pyramid[level - 1], self->executor));
  }

  kvr_swp_Image* coarsest = &pyramid[levelCount - 1];
  // Returns before the steps below, which work on bytes, whereas this level now holds 32-bit
  // values.
  if (hasBandPassLevel(self, levelCount)) return makeBandPass(coarsest, coarsest - 1, self->env);
  if (self->contrastMode) applyContrast(coarsest, self->contrastTable);
  return self->coarseMode == MotionEstimatorCoarseMode::kSkip ? kOk : kvr_swp_ImageUint8_calcLocalY(coarsest, coarsest);
}

LibraryStatus motion::buildPyramidFromFrame(kvr_swp_MotionEstimator* self, kvr_swp_Image* pyramid,
                                            const kvr_swp_Image* frame, const RectInt32& region, int32_t step) {
  // The luma plane can stand in for level 0's source only at full scale and with matching size;
  // otherwise the frame is first shrunk into level 0, which is then processed in place.
  const bool readsInPlace = step == kQ15One && !self->executor && hasLumaPlane(frame->format) &&
                            contains(boundsOf(frame), region) && widthOf(region) == pyramid->width &&
                            heightOf(region) == pyramid->height;
  if (readsInPlace) {
    kvr_swp_Image luma;
    kvr_swp_construct_Image(&luma, self->env);
    KVR_TRY(kvr_swp_Image_initSubImageY(&luma, frame, region.left, region.top, widthOf(region), heightOf(region)));
    return kvr_swp_MotionEstimator_buildPyramidFromLuma(self, pyramid, self->levelCount, &luma);
  }
  KVR_TRY(kvr_swp_MotionEstimatorUtil_shrinkImage(pyramid, frame, &region, step, self->executor));
  return kvr_swp_MotionEstimator_buildPyramid(self, pyramid, self->levelCount);
}

bool kvr_swp_MotionEstimator_isLevel0(const kvr_swp_MotionEstimator* self, const ShrunkFrame& shrunk) {
  // Then buildPyramidFromFrame reduces the frame to level 0 through kvr_swp_Image_toYUint8Shrink, or reads its luma
  // plane in place, which a factor of one copies.
  const RectInt32 frame = {0, 0, self->frameWidth, self->frameHeight};
  // The order guards the reads: the level count is tested before basePyramid is used, and the luma
  // pointer before its format.
  return self->levelCount > 0 && !self->executor && self->region == frame && shrunk.factor == self->shrinkRatio &&
         shrunk.luma && shrunk.luma->format == kFormatUint8 && boundsOf(shrunk.luma) == boundsOf(self->basePyramid);
}

LibraryStatus kvr_swp_MotionEstimator_buildFramePyramid(kvr_swp_MotionEstimator* self, kvr_swp_Image* pyramid,
                                                        const kvr_swp_Image* frame, const ShrunkFrame& shrunk) {
  if (self->levelCount < 1 || !pyramid || !frame) return kErrorArgument;
  if (!kvr_swp_MotionEstimator_isLevel0(self, shrunk)) {
    return buildPyramidFromFrame(self, pyramid, frame, self->region, self->shrinkRatio << kQ15Shift);
  }
  // The builder demands a UINT8 level 0 with the luma's bounds, so it is set up here. On the other
  // route the caller must have sized it.
  KVR_TRY(kvr_swp_Image_init(pyramid, shrunk.luma->width, shrunk.luma->height, nullptr, kFormatUint8));
  return kvr_swp_MotionEstimator_buildPyramidFromLuma(self, pyramid, self->levelCount, shrunk.luma);
}

LibraryStatus kvr_swp_MotionEstimator_calcYDiff(const kvr_swp_MotionEstimator* self, int32_t* out,
                                                const kvr_swp_Mvec8Real* baseToCurrent, int32_t level,
                                                int32_t blockSize, int32_t shift) {
  if (!self || !out || !baseToCurrent || level < 0 || level >= self->levelCount) return kErrorArgument;
  const auto side = static_cast<uint32_t>(blockSize);
  // The shift must be the block size's logarithm, as 4 is for 16. A size of 0 has no bit set and
  // fails; shifts above 10 are refused by measureLumaDifference.
  if (!std::has_single_bit(side) || std::countr_zero(side) != shift) return kErrorArgument;
  LumaDifference difference;
  // On an error `out` stays untouched. Otherwise it receives the mean squared difference, so
  // squares of 640 over 64 pixels give 10, or kNoLumaDifference when no pixel could be compared.
  KVR_TRY(measureLumaDifference(&difference, &self->basePyramid[level], &self->currentPyramid[level], baseToCurrent,
                                shift, SampleWeights::k8Bits, self->env));
  *out = difference.pixels > 0 ? static_cast<int32_t>(difference.squares / difference.pixels) : kNoLumaDifference;
  return kOk;
}
