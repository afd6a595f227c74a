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
    readArea(matcher, image, centre - PointInt32{radius, radius});
    if (patternStaysInBytes(matcher)) {
      scoreInBytes(matcher);
    } else {
      scoreInWords(matcher);
    }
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

  // Reads the area of the candidates' blocks, and works out each block's sum and the offset from the pattern's mean
  // to its own.
  void readArea(const Matcher& matcher, const kvr_swp_Image* image, PointInt32 firstCandidate) {
    const int32_t side = 2 * radius_ + kBlockSide;
    const bool canLoadWholeVectors = firstCandidate.x - kBlockReach + 2 * kLanes <= image->width;
    std::array<I16x8, kMaxAreaRows> rowSums;  // Each row's sums of seven pixels.
    for (int32_t row = 0; row < side; ++row) {
      const uint8_t* pixels = blockRow(image, firstCandidate, row);
      U8x16 bytes = {};
      if (canLoadWholeVectors) {
        bytes = load(pixels);
      } else {
        std::memcpy(&bytes, pixels, side);
      }
      area_[row] = bytes;
      rowSums[row] = sumOfSeven(widenLow(bytes), widenHigh(bytes));
    }
    // A window of seven rows adds up their sums as it slides down.
    I16x8 windowSums = {};
    for (int32_t row = 0; row < kBlockSide - 1; ++row) windowSums += rowSums[row];
    for (int32_t top = 0; top <= 2 * radius_; ++top) {
      windowSums += rowSums[top + kBlockSide - 1];
      blockSums_[top] = windowSums;
      offsets_[top] = multiplyHigh(windowSums, I16x8{} + kReciprocalOfArea) - static_cast<int16_t>(matcher.mean);
      windowSums -= rowSums[top];
    }
  }

  // Lanes `first` to `first` + 7 of a and b, one after the other.
  template <int first>
  static I16x8 lanesFrom(I16x8 a, I16x8 b) {
    return __builtin_shufflevector(a, b, first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6,
                                   first + 7);
  }

  // Lane x is the sum of lanes x to x + 6 of the sixteen.
  static I16x8 sumOfSeven(I16x8 low, I16x8 high) {
    const I16x8 pairs = low + lanesFrom<1>(low, high), highPairs = high + lanesFrom<1>(high, I16x8{});
    return pairs + lanesFrom<2>(pairs, highPairs) + lanesFrom<4>(pairs, highPairs) + lanesFrom<6>(low, high);
  }

  // Every lane is the least, or the greatest, of the sixteen.
  template <class Pick>
  static U8x16 spread(U8x16 lanes, Pick pick) {
    lanes = pick(lanes, __builtin_shufflevector(lanes, lanes, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    lanes = pick(lanes, __builtin_shufflevector(lanes, lanes, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11));
    lanes = pick(lanes, __builtin_shufflevector(lanes, lanes, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    return pick(lanes, __builtin_shufflevector(lanes, lanes, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  }

  // Whether every pattern pixel plus the offset of every candidate lies in 0 to 255, as it mostly does.
  bool patternStaysInBytes(const Matcher& matcher) const {
    const auto& ranks = kRanks[radius_];
    I16x8 least = {}, most = {};  // A lane outside the search counts as no offset, which always stays.
    for (int32_t top = 0; top <= 2 * radius_; ++top) {
      const I16x8 offsets = load<I16x8>(ranks[top].data()) == kOutside ? I16x8{} : offsets_[top];
      least = min(least, offsets);
      most = max(most, offsets);
    }
    // The three vectors that the first 48 pixels fill, and the last sixteen.
    const uint8_t* pixels = &matcher.pixels[0][0];
    const std::array<U8x16, 4> parts = {load(pixels), load(pixels + sizeof(U8x16)), load(pixels + 2 * sizeof(U8x16)),
                                        load(pixels + kBlockArea - sizeof(U8x16))};
    const auto darkest = spread(min(min(parts[0], parts[1]), min(parts[2], parts[3])), min<U8x16>);
    const auto brightest = spread(max(max(parts[0], parts[1]), max(parts[2], parts[3])), max<U8x16>);
    return !anyLane(as<I32x4>((least + widenLow(darkest) < 0) | (most + widenLow(brightest) > UINT8_MAX)));
  }

  // With |a - b| = 2 max(a, b) - a - b, only the maxima have to be summed pixel by pixel. Here they are maxima of an
  // area pixel and a pattern pixel raised by the candidate's offset, in bytes, two pixels of a candidate in a pair of
  // lanes that one addition makes a word.
  void scoreInBytes(const Matcher& matcher) {
    constexpr int32_t kPairsPerRow = (kBlockSide + 1) / 2;
    // The last pair's second pixel lies outside the block: its maximum is always 255, where the pattern has 255.
    static constexpr auto kPairs = [] {
      struct {
        std::array<std::array<uint8_t, sizeof(U8x16)>, kPairsPerRow> area, pattern;
        std::array<uint8_t, sizeof(U8x16)> offsets, lastOffsets, lastFill;
      } pairs{};
      for (int32_t pair = 0; pair < kPairsPerRow; ++pair) {
        for (int32_t lane = 0; lane < kLanes; ++lane) {
          for (int32_t half = 0; half < 2; ++half) {
            const int32_t x = 2 * pair + half;
            pairs.area[pair][2 * lane + half] = lane + x;
            pairs.pattern[pair][2 * lane + half] = x < kBlockSide ? x : kZeroIndex;
          }
        }
      }
      for (int32_t lane = 0; lane < kLanes; ++lane) {
        pairs.offsets[2 * lane] = pairs.offsets[2 * lane + 1] = pairs.lastOffsets[2 * lane] = 2 * lane;
        pairs.lastOffsets[2 * lane + 1] = kZeroIndex;
        pairs.lastFill[2 * lane + 1] = UINT8_MAX;
      }
      return pairs;
    }();
    for (int32_t row = 0; row < 2 * radius_ + kBlockSide; ++row) {
      for (int32_t pair = 0; pair < kPairsPerRow; ++pair) {
        areaPairs_[row][pair] = lookup(area_[row], load(kPairs.area[pair].data()));
      }
    }
    // Reached through pointers, which keeps the compiler from carrying the rows over to the next row of candidates in
    // registers, only to spill them.
    std::array<const U8x16*, kMaxAreaRows> areaRows;
    for (int32_t row = 0; row < 2 * radius_ + kBlockSide; ++row) areaRows[row] = areaPairs_[row];
    U8x16 patternPairs[kBlockSide][kPairsPerRow];
    for (int32_t row = 0; row < kBlockSide; ++row) {
      const U8x16 pixels = load(matcher.pixels[row]);
      for (int32_t pair = 0; pair < kPairsPerRow; ++pair) {
        patternPairs[row][pair] = lookup(pixels, load(kPairs.pattern[pair].data()));
      }
      patternPairs[row][kPairsPerRow - 1] |= load(kPairs.lastFill.data());
    }
    const I16x8 patternSum = I16x8{} + static_cast<int16_t>(patternTotal(matcher));

    for (int32_t top = 0; top <= 2 * radius_; ++top) {
      // Each lane's offset in bytes, which wrap around to the same sums as long as the pattern stays in bytes.
      const U8x16 offsets = lookup(as<U8x16>(offsets_[top]), load(kPairs.offsets.data()));
      const U8x16 lastOffsets = lookup(as<U8x16>(offsets_[top]), load(kPairs.lastOffsets.data()));
      I16x8 sums = {};
      for (int32_t row = 0; row < kBlockSide; ++row) {
        const U8x16* areaRow = areaRows[top + row];
        for (int32_t pair = 0; pair < kPairsPerRow; ++pair) {
          const U8x16 raised = patternPairs[row][pair] + (pair < kPairsPerRow - 1 ? offsets : lastOffsets);
          sums += as<I16x8>(sumPairs(max(areaRow[pair], raised)));
        }
      }
      const I16x8 maxima = sums - kBlockSide * UINT8_MAX;
      store(scores_[top], (maxima - (patternSum + kBlockArea * offsets_[top])) + (maxima - blockSums_[top]));
    }
  }

  // The same in words, for any offset.
  void scoreInWords(const Matcher& matcher) {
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
    for (int32_t row = 0; row < 2 * radius_ + kBlockSide; ++row) {
      store(areaWords_[row], widenLow(area_[row]));
      store(areaWords_[row] + kLanes, widenHigh(area_[row]));
    }

    for (int32_t top = 0; top <= 2 * radius_; ++top) {
      const I16x8 offsets = offsets_[top];
      I16x8 maxima = {};
      for (int32_t row = 0; row < kBlockSide; ++row) {
        for (int32_t x = 0; x < kBlockSide; ++x) {
          maxima += max(load<I16x8>(&areaWords_[top + row][x]) - offsets, pattern[row][x]);
        }
      }
      store(scores_[top], (maxima - patternSum) + (maxima - (blockSums_[top] - kBlockArea * offsets)));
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
  U8x16 area_[kMaxAreaRows];
  // The area as one of the two scorings wants it.
  union {
    U8x16 areaPairs_[kMaxAreaRows][(kBlockSide + 1) / 2];
    int16_t areaWords_[kMaxAreaRows][2 * kLanes];
  };
  I16x8 blockSums_[kMaxCandidateRows];
  I16x8 offsets_[kMaxCandidateRows];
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
