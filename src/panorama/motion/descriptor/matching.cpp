/*
 * Pairs base features with current ones by descriptor distance. For each base feature, the current
 * features pass an optional position check and a cheap signature gate before the full distance is
 * summed; the best must then beat the second best by a ratio and hold the claim on its current
 * feature. Matching runs over the whole sets or one level at a time, and matches whose
 * displacement stands out can be dropped at the end.
 */
#include "panorama/motion/descriptor/matching.h"

#include <bit>
#include <optional>

#include "core/kvr_swp_allocation.h"
#include "core/simd.h"

using namespace motion;

namespace {

using Match = MotionEstimator2Match;

// The most bits in which the first one, two, three and four words of two signatures may differ.
constexpr std::array kSignatureGate = {14, 30, 46, 62};
// In variances of the displacements.
constexpr double kLargestSquaredDeviation = 6;

struct Candidate {
  // Normalised values reach at most 255, so 128 of them differ by at most 32640 in total, far
  // below this start value.
  uint32_t distance = 0x100000;  // Further than any two normalised features are apart.
  int32_t index = -1;
};

int MotionEstimator2_popCount(uint32_t word) { return std::popcount(word); }

// The limits apply to running totals, so early words can reject a pair by themselves: differences
// of 10, 21, 0 and 0 bits fail because 31 exceeds 30, although the total is below 62.
bool passesSignatureGate(const kvr_swp_FeatVector& a, const kvr_swp_FeatVector& b) {
  int differing = 0;
  bool passes = true;
  for (size_t word = 0; word < kSignatureGate.size(); ++word) {
    differing += MotionEstimator2_popCount(a.signature[word] ^ b.signature[word]);
    passes &= differing <= kSignatureGate[word];
  }
  return passes;
}

// The sum of absolute differences, taken a cell at a time; none once a part of it exceeds the limit.
std::optional<uint32_t> distanceUpTo(uint32_t limit, const kvr_swp_FeatVector& a, const kvr_swp_FeatVector& b) {
  uint32_t distance = 0;
  for (int cell = 0; cell < kFeatValueCount; cell += kBinsPerCell) {
    // Tested before each cell but not after the last, so a returned distance can still exceed the
    // limit and the caller has to compare it again.
    if (distance > limit) return std::nullopt;
    const auto lanesAt = [](const kvr_swp_FeatVector& feature, int index) {
      return simd::load<simd::U32x4>(&feature.value[index]);
    };
    const auto difference = [&](int index) {
      const simd::U32x4 p = lanesAt(a, index), q = lanesAt(b, index);
      // Larger minus smaller gives the absolute difference without unsigned wrap-around. This
      // relies on the values not being negative.
      return simd::max(p, q) - simd::min(p, q);
    };
    const simd::U32x4 lanes = difference(cell) + difference(cell + kBinsPerCell / 2);
    distance += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  return distance;
}

// `claims` holds, for each current feature, the nearest base feature so far.
Match matchFeature(const kvr_swp_MotionEstimator2* self, const kvr_swp_FeatVector& feature, int32_t index,
                   std::span<const kvr_swp_FeatVector> current, std::span<Candidate> claims) {
  const bool searchNear = (self->flags & kEstimator2HasInitialMvec) && (self->flags & kEstimator2SearchNearInitial);
  const PointInt32 expected = solver::mappedQ15(expectedMotion(self), positionOf(feature));
  const int64_t squaredRadius = square<int64_t>(self->searchRadius);

  Candidate best, second;
  for (int32_t j = 0; j < std::ssize(current); ++j) {
    if (searchNear && squaredLength(pixelOffset(expected, positionOf(current[j]))) > squaredRadius) continue;
    if (!passesSignatureGate(feature, current[j])) continue;
    // A sum cut short is only a bound: it can be neither of the two nearest, nor this feature's claim to the column.
    const std::optional<uint32_t> distance = distanceUpTo(second.distance, feature, current[j]);
    if (!distance) continue;
    // The strict comparison leaves a tied claim with the earlier base feature. A claim stands even
    // if its feature later fails the ratio test.
    if (*distance < claims[j].distance) claims[j] = {*distance, index};
    // A newcomer enters as second and moves up if it is nearer than the best: with 100 and 300
    // held, 80 gives 80 and 100.
    if (*distance < second.distance) second = {*distance, j};
    if (second.distance < best.distance) std::swap(best, second);
  }
  // The index is kept even when the ratio test fails, so only the score tells whether there is a
  // match. Two equal distances of 0 fail here, before the division below.
  if (best.index < 0 || !(best.distance < second.distance * self->matchRatio)) return {best.index, Match::kUnmatched};
  // Distances of 100 and 400 give 0.75 in Q15. A lone candidate is measured against the start
  // distance of Candidate and so scores close to one.
  return {best.index, truncateToInt32(kQ15One - double{kQ15One} * best.distance / second.distance)};
}

LibraryStatus matchLevelByLevel(const kvr_swp_MotionEstimator2* self, std::span<Match> matches) {
  int32_t firstBase = 0;
  int32_t firstCurrent = 0;
  for (int32_t level = 0; level < self->levelCount; ++level) {
    const std::span base(self->baseFeats + firstBase, self->baseLevelCounts[level]);
    const std::span current(self->curFeats + firstCurrent, self->curLevelCounts[level]);
    const std::span<Match> ofLevel = matches.subspan(firstBase, base.size());
    KVR_TRY(kvr_swp_MotionEstimator2_matchFeats(self, base, current, ofLevel));
    // Indices come back relative to the level, while later steps index the whole current set: 7
    // becomes 57 when 50 features precede the level. The -1 must stay as it is.
    for (Match& match : ofLevel) match.index += match.index < 0 ? 0 : firstCurrent;
    firstBase += base.size();
    firstCurrent += current.size();
  }
  return kOk;
}

void dropOddDisplacements(const kvr_swp_MotionEstimator2* self, std::span<Match> matches) {
  const auto forEachDisplacement = [&](auto visit) {
    forEachMatch(self, matches, [&](Match& match, const kvr_swp_FeatVector& base, const kvr_swp_FeatVector& current) {
      const Point<int64_t> miss = missOf(expectedMotion(self), base, current);
      visit(match, PointReal{static_cast<double>(miss.x), static_cast<double>(miss.y)});
    });
  };
  double count = 0;
  double squares = 0;
  PointReal sum{};
  forEachDisplacement([&](Match&, PointReal displacement) {
    ++count;
    sum = sum + displacement;
    squares += squaredLength(displacement);
  });
  // Without matches the mean below would divide by zero.
  if (count == 0) return;

  const PointReal mean = sum / count;
  // The variance of both axes together. Nine displacements of (0, 0) and one of (10, 0) give a
  // mean of 1 and a variance of 9; the odd one has a squared deviation of 81, above 54, and is
  // dropped. With six matches or fewer none can be, as no squared deviation exceeds count - 1
  // variances.
  const double variance = squares / count - squaredLength(mean);
  forEachDisplacement([&](Match& match, PointReal displacement) {
    if (squaredLength(displacement - mean) > kLargestSquaredDeviation * variance) match.score = Match::kOddDisplacement;
  });
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimator2_matchFeats(const kvr_swp_MotionEstimator2* self,
                                                  std::span<const kvr_swp_FeatVector> base,
                                                  std::span<const kvr_swp_FeatVector> current,
                                                  std::span<Match> matches) {
  const kvr_swp_Scratch<Candidate> claims(self->env, std::max<int64_t>(current.size(), 1));
  if (!claims) return kErrorMemory;
  std::ranges::fill(claims, Candidate{});
  for (int32_t i = 0; i < std::ssize(base); ++i) matches[i] = matchFeature(self, base[i], i, current, claims);
  // Needs a loop of its own, because a later base feature can still take over a claim until all
  // have been matched.
  for (int32_t i = 0; i < std::ssize(base); ++i) {
    if (matches[i].matched() && claims[matches[i].index].index != i) matches[i].score = Match::kUnmatched;
  }
  return kOk;
}

LibraryStatus motion::matchSets(const kvr_swp_MotionEstimator2* self, std::span<Match> matches) {
  if (self->flags & kEstimator2MatchAcrossLevels) {
    KVR_TRY(kvr_swp_MotionEstimator2_matchFeats(self, std::span(self->baseFeats, self->baseCount),
                                                std::span(self->curFeats, self->curCount), matches));
  } else {
    KVR_TRY(matchLevelByLevel(self, matches));
  }
  // Comes last because it looks features up in the whole sets, which needs the indices already
  // shifted by level.
  if (self->flags & kEstimator2FilterDisplacements) dropOddDisplacements(self, matches);
  return kOk;
}
