// Part of the block trackers (panorama/motion/tracking/block_tracker.h).
// The block matcher. A candidate's score is the sum of absolute differences once each block's mean is taken out.
#include <numeric>

#include "core/numeric.h"
#include "core/simd.h"
#include "panorama/motion/spiral.h"
#include "panorama/motion/tracking/block_tracker.h"

using namespace motion;
using namespace simd;

namespace {

// Also the packed form.
struct Matcher {
  uint8_t pixels[kBlockSide][kBlockSide];
  uint8_t reserved[3];
  PointInt32 point;  // This and the score are for the packed form only.
  int32_t score;
  int32_t mean;
};
static_assert(sizeof(Matcher) == 68);

constexpr int32_t kReciprocalOfArea = (1 << 16) / kBlockArea;
constexpr int32_t kWorstScore = kBlockArea * 256;
constexpr int32_t kClearestMargin = 255;

constexpr int32_t meanOf(int32_t blockSum) { return blockSum * kReciprocalOfArea >> 16; }

// Whether the blocks of all pixels within `radius` of the centre lie inside the image.
bool hasRoom(const kvr_swp_Image* image, PointInt32 centre, int64_t radius) {
  const int64_t reach = radius + kBlockReach;
  return centre.x >= reach && centre.y >= reach && centre.x + reach < image->width && centre.y + reach < image->height;
}

// Row `row` of the block around the centre.
const uint8_t* blockRow(const kvr_swp_Image* image, PointInt32 centre, int32_t row) {
  return rowOf(image, centre.y - kBlockReach + row) + centre.x - kBlockReach;
}

int32_t blockSum(const kvr_swp_Image* image, PointInt32 centre) {
  int32_t total = 0;
  for (int32_t row = 0; row < kBlockSide; ++row) {
    total = std::accumulate(blockRow(image, centre, row), blockRow(image, centre, row) + kBlockSide, total);
  }
  return total;
}

int32_t scoreCandidate(const Matcher& matcher, const kvr_swp_Image* image, PointInt32 centre) {
  const int32_t offset = meanOf(blockSum(image, centre)) - matcher.mean;
  int32_t score = 0;
  for (int32_t row = 0; row < kBlockSide; ++row) {
    const uint8_t* pixels = blockRow(image, centre, row);
    for (int32_t x = 0; x < kBlockSide; ++x) score += std::abs(matcher.pixels[row][x] + offset - pixels[x]);
  }
  return score;
}

struct Ranking {
  PointInt32 bestOffset = {};
  int32_t best = kWorstScore;
  int32_t secondBest = kWorstScore;
};

// The scores of all candidates of a small search at once, with a row of candidates to a vector.
class ScoreTable {
 public:
  static constexpr int32_t kMaxRadius = 3;

  ScoreTable(const Matcher& matcher, const kvr_swp_Image* image, PointInt32 centre, int32_t radius) : radius_(radius) {
    readArea(image, centre - PointInt32{radius, radius});
    scoreRows(matcher);
  }

  // What `rank` finds on its walk along the spiral, without the walk: the best score, at the first of equals in the
  // spiral, and the second best, both at most kWorstScore. When no score is better than that, the centre stands.
  Ranking rank() const {
    const auto& ranks = kRanks[radius_];
    const int32_t rows = 2 * radius_ + 1;
    // Scores are 0 to 2 * 255 * kBlockArea, and a lane outside the search is lifted to UINT16_MAX, above them all.
    std::array<U16x8, kMaxCandidateRows> scores;
    U16x8 least = U16x8{} + kWorstScore;
    for (int32_t row = 0; row < rows; ++row) {
      scores[row] = load<U16x8>(scores_[row]) | as<U16x8>(load<I16x8>(ranks[row].data()) == kOutside);
      least = min(least, scores[row]);
    }
    const uint16_t best = minAcross(least);
    U16x8 firstRank = U16x8{} + UINT16_MAX, others = U16x8{} + UINT16_MAX;
    I16x8 equals = {};
    for (int32_t row = 0; row < rows; ++row) {
      const U16x8 isBest = scores[row] == best;
      firstRank = min(firstRank, load<U16x8>(ranks[row].data()) | ~isBest);
      others = min(others, scores[row] | isBest);
      equals -= as<I16x8>(isBest);
    }
    if (best == kWorstScore) return {};
    const int32_t secondBest = sum(multiplyAddPairs(equals, I16x8{} + 1)) > 1 ? best : minAcross(others);
    return {kSpiral[minAcross(firstRank)], best, std::min<int32_t>(secondBest, kWorstScore)};
  }

 private:
  static constexpr int32_t kLanes = 8;
  static constexpr int32_t kMaxCandidateRows = 2 * kMaxRadius + 1;
  static constexpr int32_t kMaxAreaRows = 2 * kMaxRadius + kBlockSide;

  // The offsets in the order of the spiral.
  static constexpr auto kSpiral = [] {
    std::array<PointInt32, square(kMaxCandidateRows)> spiral{};
    int32_t next = 0;
    forEachInSpiral(kMaxRadius, [&](PointInt32 offset) { spiral[next++] = offset; });
    return spiral;
  }();

  // The place of a lane outside the search.
  static constexpr int16_t kOutside = INT16_MAX;

  // For each radius, a score's place in the spiral, or kOutside.
  static constexpr auto kRanks = [] {
    std::array<std::array<std::array<int16_t, kLanes>, kMaxCandidateRows>, kMaxRadius + 1> ranks{};
    for (int32_t radius = 0; radius <= kMaxRadius; ++radius) {
      for (auto& row : ranks[radius]) row.fill(kOutside);
      for (int32_t rank = 0; rank < square(2 * radius + 1); ++rank) {
        ranks[radius][radius + kSpiral[rank].y][radius + kSpiral[rank].x] = static_cast<int16_t>(rank);
      }
    }
    return ranks;
  }();

  static uint16_t minAcross(U16x8 lanes) {
    lanes = min(lanes, __builtin_shufflevector(lanes, lanes, 4, 5, 6, 7, 0, 1, 2, 3));
    lanes = min(lanes, __builtin_shufflevector(lanes, lanes, 2, 3, 0, 1, 6, 7, 4, 5));
    return std::min(lanes[0], lanes[1]);
  }

  void readArea(const kvr_swp_Image* image, PointInt32 firstCandidate) {
    const int32_t side = 2 * radius_ + kBlockSide;
    const bool canLoadWholeVectors = firstCandidate.x - kBlockReach + 2 * kLanes <= image->width;
    for (int32_t row = 0; row < side; ++row) {
      const uint8_t* pixels = blockRow(image, firstCandidate, row);
      U8x16 bytes = {};
      if (canLoadWholeVectors) {
        bytes = load(pixels);
      } else {
        std::memcpy(&bytes, pixels, side);
      }
      store(area_[row], widenLow(bytes));
      store(area_[row] + kLanes, widenHigh(bytes));
    }
  }

  // With |a - b| = 2 max(a, b) - a - b, only the maxima have to be summed pixel by pixel.
  void scoreRows(const Matcher& matcher) {
    // Each pixel of the pattern in every lane, picked out of its row. A row's load stays inside the matcher.
    static constexpr auto kSpread = [] {
      std::array<std::array<uint8_t, sizeof(U8x16)>, kBlockSide> spread{};
      for (int32_t x = 0; x < kBlockSide; ++x) {
        for (int32_t lane = 0; lane < kLanes; ++lane) spread[x][2 * lane] = x, spread[x][2 * lane + 1] = kZeroIndex;
      }
      return spread;
    }();
    static_assert(offsetof(Matcher, pixels) + (kBlockSide - 1) * kBlockSide + sizeof(U8x16) <= sizeof(Matcher));
    I16x8 pattern[kBlockSide][kBlockSide];
    for (int32_t row = 0; row < kBlockSide; ++row) {
      const U8x16 pixels = load(matcher.pixels[row]);
      for (int32_t x = 0; x < kBlockSide; ++x) pattern[row][x] = as<I16x8>(lookup(pixels, load(kSpread[x].data())));
    }
    const I16x8 patternSum = I16x8{} + static_cast<int16_t>(patternTotal(matcher));
    // Each row's sums of seven pixels, which a window of seven rows adds up as it slides down.
    std::array<I16x8, kMaxAreaRows> rowSums;
    for (int32_t row = 0; row < 2 * radius_ + kBlockSide; ++row) {
      rowSums[row] = I16x8{};
      for (int32_t x = 0; x < kBlockSide; ++x) rowSums[row] += load<I16x8>(&area_[row][x]);
    }
    I16x8 windowSums = {};
    for (int32_t row = 0; row < kBlockSide - 1; ++row) windowSums += rowSums[row];

    for (int32_t top = 0; top <= 2 * radius_; ++top) {
      windowSums += rowSums[top + kBlockSide - 1];
      const I16x8 offsets = multiplyHigh(windowSums, I16x8{} + kReciprocalOfArea) - static_cast<int16_t>(matcher.mean);
      I16x8 maxima = {};
      for (int32_t row = 0; row < kBlockSide; ++row) {
        for (int32_t x = 0; x < kBlockSide; ++x) {
          maxima += max(load<I16x8>(&area_[top + row][x]) - offsets, pattern[row][x]);
        }
      }
      store(scores_[top], (maxima - patternSum) + (maxima - (windowSums - kBlockArea * offsets)));
      windowSums -= rowSums[top];
    }
  }

  // The pattern's pixels lie one after another, and all but the last fill three vectors.
  static int32_t patternTotal(const Matcher& matcher) {
    const uint8_t* pixels = &matcher.pixels[0][0];
    static_assert(kBlockArea == 3 * sizeof(U8x16) + 1);
    const U64x2 sums =
        sumHalves(load(pixels)) + sumHalves(load(pixels + sizeof(U8x16))) + sumHalves(load(pixels + 2 * sizeof(U8x16)));
    return static_cast<int32_t>(sums[0] + sums[1]) + pixels[kBlockArea - 1];
  }

  int32_t radius_;
  int16_t area_[kMaxAreaRows][2 * kLanes];
  int16_t scores_[kMaxCandidateRows][kLanes];
};

template <class ScoreAt>
Ranking rank(int32_t radius, ScoreAt scoreAt) {
  Ranking ranking;
  forEachInSpiral(radius, [&](PointInt32 offset) {
    const int32_t score = scoreAt(offset);
    ranking.secondBest = std::min(ranking.secondBest, std::max(ranking.best, score));
    if (score < ranking.best) ranking = {offset, score, ranking.secondBest};
  });
  return ranking;
}

Ranking kvr_swp_MotionEstimatorBlockBM7x7_search(const Matcher& matcher, const kvr_swp_Image* image, PointInt32 start,
                                                 int32_t radius) {
  if (radius > ScoreTable::kMaxRadius) {
    return rank(radius, [&](PointInt32 offset) { return scoreCandidate(matcher, image, start + offset); });
  }
  return ScoreTable(matcher, image, start, radius).rank();
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimatorBlockBM7x7_init(void* state, const kvr_swp_Image* image, PointInt32 point,
                                                     int32_t) {
  if (!hasRoom(image, point, 0)) return kErrorGeneral;
  auto* matcher = ::new (state) Matcher{.mean = meanOf(blockSum(image, point))};
  for (int32_t row = 0; row < kBlockSide; ++row) {
    std::copy_n(blockRow(image, point, row), kBlockSide, matcher->pixels[row]);
  }
  return kOk;
}

// A search that would leave the image is not made, and the prediction stands.
LibraryStatus kvr_swp_MotionEstimatorBlockBM7x7_alignmentWithRel(const void* state, const kvr_swp_Image* image,
                                                                 PointInt32* position, const int32_t* radii,
                                                                 int32_t* score) {
  const PointInt32 start = pixelOf(*position);
  const int32_t radius = std::max(radii[0], 0);
  if (!hasRoom(image, start, radius)) return kOk;
  const Ranking ranking =
      kvr_swp_MotionEstimatorBlockBM7x7_search(*static_cast<const Matcher*>(state), image, start, radius);
  *position = q15Of(start + ranking.bestOffset);
  *score = std::min(ranking.secondBest - ranking.best, kClearestMargin);
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorBlockBM7x7_alignment(const void* state, const kvr_swp_Image* image,
                                                          PointInt32* position, const int32_t* radii, int32_t*) {
  int32_t margin;
  return kvr_swp_MotionEstimatorBlockBM7x7_alignmentWithRel(state, image, position, radii, &margin);
}

int32_t kvr_swp_MotionEstimatorBlockBM7x7_getPackedSize() { return sizeof(Matcher); }

LibraryStatus kvr_swp_MotionEstimatorBlockBM7x7_pack(const void* state, void* out, PointInt32 point, int32_t score) {
  Matcher packed = *static_cast<const Matcher*>(state);
  packed.point = point;
  packed.score = score;
  storeUnaligned(out, packed);
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorBlockBM7x7_unpack(void* state, PointInt32* point, int32_t* score, const void* in) {
  const auto* matcher = ::new (state) Matcher(loadUnaligned<Matcher>(in));
  *point = matcher->point;
  *score = matcher->score;
  return kOk;
}
