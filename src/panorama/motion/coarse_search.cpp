// Part of the MotionEstimator (panorama/motion/estimator.h): a stage of panorama/motion/frame_step.h.
// The exhaustive search for the shift between two coarsest levels.
#include "panorama/motion/frame_step.h"
#include "panorama/motion/spiral.h"

namespace {

struct Match {
  PointInt32 shift;
  uint64_t sum;   // Of the absolute differences...
  uint64_t area;  // ...over this many overlapping pixels.
};

struct Search {
  void (*evaluate)(const kvr_swp_Image* base, const kvr_swp_Image* current, PointInt32 shift, Match* best);
  uint64_t differenceRange;  // No two samples differ by this much.
  int meanShift;             // The fraction bits of a mean difference.
};

template <class Sample>
uint32_t rowDifference(const Sample* a, const Sample* b, int32_t width) {
  // Differences below 65536 fit the sum for rows of up to 65536 samples.
  uint32_t sum = 0;
  for (int32_t x = 0; x < width; ++x) sum += std::abs(a[x] - b[x]);
  return sum;
}

// Replaces the best match when the shift has a smaller mean difference.
template <class Sample>
void evalShift(const kvr_swp_Image* base, const kvr_swp_Image* current, PointInt32 shift, Match* best) {
  // The overlap is in the base's coordinates, and a base pixel is compared with the current one at
  // its position plus the shift. With equal widths and a shift of 3 to the right, the last three
  // base columns drop out.
  const RectInt32 overlap = intersection(boundsOf(base), translated(boundsOf(current), -shift.x, -shift.y));
  if (isEmpty(overlap)) return;
  Match match = {shift, 0, static_cast<uint64_t>(widthOf(overlap)) * heightOf(overlap)};
  for (int32_t y = overlap.top; y < overlap.bottom; ++y) {
    match.sum += rowDifference(rowOf<Sample>(base, y) + overlap.left,
                               rowOf<Sample>(current, y + shift.y) + overlap.left + shift.x, widthOf(overlap));
    // Compares the two means without dividing. The sum can only grow from row to row, so a shift
    // that is no better already can be given up early. On a tie the earlier shift stays.
    if (match.sum * best->area >= match.area * best->sum) return;
  }
  *best = match;
}

constexpr auto kvr_swp_MotionEstimator_evalShiftUint8 = evalShift<uint8_t>;
constexpr auto kvr_swp_MotionEstimator_evalShiftInt32 = evalShift<int32_t>;

constexpr Search kGreySearch = {kvr_swp_MotionEstimator_evalShiftUint8, 1 << 8, kQ15Shift};
constexpr Search kBandPassSearch = {kvr_swp_MotionEstimator_evalShiftInt32, 1 << 16, 8};

struct Correction {
  PointInt32 shift;  // From the start.
  // Fixed point, with the fraction bits that the search names.
  int64_t meanDifference;
};

Correction run(const Search& search, const kvr_swp_Image* base, const kvr_swp_Image* current, PointInt32 start,
               int32_t radius) {
  const uint64_t area = static_cast<uint64_t>(base->width) * base->height;
  // This mean is out of reach for real samples, so the first shift with an overlap replaces it. If
  // there is none, the start itself comes back with that mean.
  Match best = {start, area * search.differenceRange, area};
  motion::forEachInSpiral(radius, [&](PointInt32 offset) { search.evaluate(base, current, start + offset, &best); });
  // A sum of 300 over 200 pixels is a mean of 1.5, which is 49152 for grey samples and 384 for
  // band-pass ones.
  return {best.shift - start, static_cast<int64_t>((best.sum << search.meanShift) / best.area)};
}

void applyShift(const kvr_swp_MotionEstimator* self, kvr_swp_Mvec8Real* estimate, const kvr_swp_Image* image,
                PointReal shift) {
  if (self->levelSolverType == MILsmType::kRotation) {
    kvr_swp_MotionEstimatorUtil_shift8R(estimate, estimate, image->width, image->height, shift.x, shift.y,
                                        self->viewAngle);
  } else {
    // The translation is stored multiplied by m[8], so the shift is too. With m[8] at 2, a shift
    // of 3 adds 6.
    estimate->m[2] += shift.x * estimate->m[8];
    estimate->m[5] += shift.y * estimate->m[8];
  }
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimator_coarseSearch(kvr_swp_MotionEstimator* self, kvr_swp_Mvec8Real* estimate,
                                                   const kvr_swp_Image* base, const kvr_swp_Image* current) {
  if (base->format != current->format) return kErrorArgument;
  // The search starts from the shift that the estimate gives the centre. If (40, 30) is mapped to
  // (45, 28), that is (5, -2).
  const PointInt32 centre = {base->width / 2, base->height / 2};
  const PointInt32 predicted = solver::mappedPixel(*estimate, centre);
  // A prediction outside the base gives nothing to search around, and the estimate stays as it is.
  if (!contains(boundsOf(base), predicted.x, predicted.y)) return kOk;

  // The radius is a Q15 fraction of the shorter side: 16384 with a side of 40 gives 20 pixels.
  const auto [shorter, longer] = std::minmax(base->width, base->height);
  // No shift further away than twice the longer side leaves an overlap.
  const int32_t radius = std::min(saturateToInt32(int64_t{self->coarseRadius} * shorter >> kQ15Shift), 2 * longer);
  Correction correction = {};
  if (base->format == kFormatUint8) correction = run(kGreySearch, base, current, predicted - centre, radius);
  if (base->format == kFormatInt32) correction = run(kBandPassSearch, base, current, predicted - centre, radius);

  // Recorded even when the match is then rejected. A rejection only sets a flag and leaves the
  // estimate alone, and the call still returns kOk.
  self->coarseCorrection = toReal(correction.shift);
  if (correction.meanDifference >= self->coarseAcceptanceThreshold) {
    self->failureFlags |= kMotionCoarseRejected;
  } else {
    applyShift(self, estimate, current, self->coarseCorrection);
  }
  return kOk;
}
