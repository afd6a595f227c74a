/*
 * Compares the block trackers with slow, plain versions of the same arithmetic and asks for equal
 * results, so the rounding and the order of ties in those versions count as well. A tracker is a
 * table of functions chosen by kind, plus a state: init takes a 7 by 7 block from a base image,
 * and find looks for it in another image from a predicted position. The last tests cover the
 * packed form of that state and the choice of method by kind and strength.
 */
#include "fixtures.h"

using enum MotionEstimatorBlockKind;

namespace {

constexpr PointInt32 kLost = {kPointLost, kPointLost};

// Positions from a search are in Q15, 32768 to the pixel.
struct Found {
  PointInt32 position;
  int32_t score;

  bool operator==(const Found&) const = default;
};

struct Tracker : kvr_swp_MotionEstimatorBlock {
  explicit Tracker(MotionEstimatorBlockKind kind) {
    EXPECT_EQ(kvr_swp_MotionEstimatorBlock_getFuncTbl(this, kind), kOk);
  }

  Found find(const TestImage& image, PointInt32 prediction, TrackerParams radii = {3, 3}) {
    // The call reads the prediction from the position and writes its answer over it. A method that
    // gives no score leaves the -1, which the tests below rely on.
    Found found = {prediction, -1};
    EXPECT_EQ(alignment(&state, &image, &found.position, radii.data(), &found.score), kOk);
    return found;
  }

  MotionEstimatorBlockSlot state;
};

// Scores every candidate, and breaks ties by ring and then by the angle around it.
Found matchByBruteForce(const TestImage& base, PointInt32 point, const TestImage& image, PointInt32 start, int radius) {
  const auto centered = [](const TestImage& source, PointInt32 center) {
    std::array<int32_t, 49> block;
    int32_t sum = 0;
    for (int i = 0; i < 49; ++i) sum += block[i] = source.at(center.x + i % 7 - 3, center.y + i / 7 - 3);
    // 1337 / 65536 is just under 1 / 49, so this takes off the mean, rounded down. A block of 255s
    // sums to 12495 and loses 254, which leaves 1 in each pixel.
    for (int32_t& grey : block) grey -= sum * 1337 >> 16;
    return block;
  };
  // These two entries, at 49 * 256 = 12544, provide a runner-up when a radius of 0 leaves a single
  // candidate.
  std::vector<std::tuple<int32_t, int, double, int, int>> ranked(2, {12544, -1, 0, 0, 0});
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const auto a = centered(base, point), b = centered(image, start + PointInt32{dx, dy});
      int32_t score = 0;
      for (int i = 0; i < 49; ++i) score += std::abs(a[i] - b[i]);
      // Turns the angle so that a ring starts just past its corner (r, -r) and ends on it; without
      // the 1e-6 that corner would come first. Ring 1 goes (1, 0), (1, 1), (0, 1), (-1, 1), (-1,
      // 0), (-1, -1), (0, -1), (1, -1).
      const double angle = std::fmod(std::atan2(dy, dx) + 2.25 * kPi - 1e-6, 2 * kPi);
      ranked.emplace_back(score, std::max(std::abs(dx), std::abs(dy)), angle, dx, dy);
    }
  }
  std::ranges::sort(ranked);
  const auto [best, ring, angle, dx, dy] = ranked[0];
  // The score is the lead over the runner-up, so a tie for the best gives 0.
  return {q15Of(start + PointInt32{dx, dy}), std::min(std::get<0>(ranked[1]) - best, 255)};
}

TEST(BlockMatcher, AgreesWithBruteForceUpToTheImagesEdges) {
  Random random;
  Tracker tracker(kRelativeMatching);
  for (int round = 0; round < 600; ++round) {
    // Full contrast for the extremes of the arithmetic, and next to none for ties.
    const auto picture = [&] {
      const double white = random.uniform(0, round % 3 == 2 ? 0.05 : 1);
      return greyImage(21, 18, [&](int32_t, int32_t) {
        return round % 3 == 0 ? random.between(0, 255) : random.chance(white) * (round % 3 == 1 ? 255 : 9);
      });
    };
    const TestImage base = picture(), image = picture();
    // The three kinds of picture and the five radii repeat together after 15 rounds, so each pair
    // comes up 40 times.
    const int radius = round % 5;
    const PointInt32 point = {random.between(3, 17), random.between(3, 14)};
    // Keeps the blocks of the outermost candidates inside the image: at radius 4, x runs from 7 to
    // 13, and 13 + 4 + 3 = 20 is the last column.
    const PointInt32 start = {random.between(3 + radius, 17 - radius), random.between(3 + radius, 14 - radius)};
    ASSERT_EQ(tracker.init(&tracker.state, &base, point, 0), kOk);
    // The added fraction is as much as 32767 / 32768 of a pixel and must be dropped, not rounded,
    // for the search to start at `start`.
    ASSERT_EQ(tracker.find(image, q15Of(start) + PointInt32{32767, 100}, {radius}),
              matchByBruteForce(base, point, image, start, radius))
        << round;
  }
}

// A frame brighter or darker than the base by every amount around those where the pattern, raised by the offset,
// just reaches past 0 or 255. The base repeats every seven pixels, so that every candidate has the same offset.
TEST(BlockMatcher, AgreesWithBruteForceWhereTheOffsetTakesThePatternToTheEndsOfAByte) {
  Random random;
  Tracker tracker(kRelativeMatching);
  std::array<int32_t, 49> tile;
  for (int32_t& grey : tile) grey = random.between(40, 215);
  // With both extremes present, a lift of 40 takes 215 to exactly 255 and one of -40 takes 40 to
  // 0; one step further either way is clamped.
  tile[0] = 40, tile[1] = 215;
  const TestImage base = greyImage(21, 21, [&](int32_t x, int32_t y) { return tile[y % 7 * 7 + x % 7]; });
  ASSERT_EQ(tracker.init(&tracker.state, &base, {10, 10}, 0), kOk);
  for (int lift = -60; lift <= 60; ++lift) {
    const TestImage image =
        greyImage(21, 21, [&](int32_t x, int32_t y) { return std::clamp(base.at(x, y) + lift, 0, 255); });
    ASSERT_EQ(tracker.find(image, q15Of(PointInt32{10, 10}), {3, 3}),
              matchByBruteForce(base, {10, 10}, image, {10, 10}, 3))
        << lift;
  }
}

TEST(BlockMatcher, LeavesAlonePointsAtTheBorder) {
  const TestImage image = wavyImage(30, 30);
  Tracker tracker(kRelativeMatching);
  EXPECT_EQ(tracker.init(&tracker.state, &image, {2, 10}, 0), kErrorGeneral);
  EXPECT_EQ(tracker.init(&tracker.state, &image, {10, 27}, 0), kErrorGeneral);
  ASSERT_EQ(tracker.init(&tracker.state, &image, {10, 10}, 0), kOk);
  // On 30 pixels a block with radius 3 needs a centre from 6 to 23. The first prediction falls in
  // pixel 5 and the second in pixel 24; both come back untouched, with kOk.
  for (const PointInt32 prediction : {PointInt32{(6 << 15) - 1, 10 << 15}, {10 << 15, (24 << 15) + 5}}) {
    EXPECT_EQ(tracker.find(image, prediction), (Found{prediction, -1}));
  }
}

// The same iteration, pixel by pixel.
PointInt32 alignPlainly(const TestImage& base, PointInt32 point, const TestImage& image, PointInt32 prediction) {
  // Positions here are in 1/32 pixel, which is Q15 divided by 1024.
  PointInt32 at = prediction / 1024;
  std::vector<PointInt32> history;
  // One least-squares step along an axis, in 1/32 pixel. The gradient is taken backwards over two
  // pixels, so the step points against the error: on a ramp of 5 a pixel, half a pixel too far
  // gives -16. The block needs some gradient along the axis, or the division by energy / 2 fails;
  // init refuses blocks without it.
  const auto stepAlong = [&](PointInt32 unit) {
    int32_t sums[2][2] = {}, target = 0, energy = 0;
    for (int i = 0; i < 49; ++i) {
      const PointInt32 offset = {i % 7 - 3, i / 7 - 3}, p = point + offset, q = at / 32 + offset;
      const int32_t gradient = base.at(p.x - unit.x, p.y - unit.y) - base.at(p.x + unit.x, p.y + unit.y);
      target += 32 * gradient * base.at(p.x, p.y);
      energy += gradient * gradient;
      // The whole block shares one fraction, so the sums are taken at four whole-pixel offsets and
      // blended once afterwards.
      for (int k = 0; k < 4; ++k) sums[k / 2][k % 2] += gradient * image.at(q.x + k % 2, q.y + k / 2);
    }
    const auto across = [&](int row) { return (at.x % 32 * sums[row][1] + (32 - at.x % 32) * sums[row][0]) >> 5; };
    return std::clamp((at.y % 32 * across(1) + (32 - at.y % 32) * across(0) - target) / (energy / 2), -32, 32);
  };
  while (history.size() < 20) {
    const PointInt32 pixel = at / 32, drift = pixel - prediction / kQ15One;
    if (std::abs(drift.x) > 3 || std::abs(drift.y) > 3) break;
    // Blending reads one more column and row, so the pixels used reach from 3 before the centre to
    // 4 after it. This check has to come before the step that reads them.
    if (!contains({3, 3, image.width - 4, image.height - 4}, pixel.x, pixel.y)) break;
    at = at + PointInt32{stepAlong({1, 0}), stepAlong({0, 1})};
    // Settled once a step changes nothing. The starting position is not in the history, so even a
    // perfect prediction takes two rounds.
    if (!history.empty() && at == history.back()) return at * 1024;
    // Back at the position before last, the iteration would swing between two places for good, and
    // counts as lost.
    if (history.size() > 1 && at == history[history.size() - 2]) break;
    history.push_back(at);
  }
  return kLost;
}

TEST(BlockAligner, AgreesWithThePlainIterationAndFindsFractions) {
  Random random;
  Tracker tracker(kAlignment);
  const TestImage waves = wavyImage(32, 28), movedWaves = wavyImage(32, 28, 0.4, -1.3);
  const TestImage noise(32, 28, kFormatUint8, random);
  int accurate = 0, lost = 0;
  for (int round = 0; round < 400; ++round) {
    const TestImage &base = round % 4 ? waves : noise, &image = round % 4 ? movedWaves : noise;
    // The gradients reach one pixel beyond the block, so the point stays 4 from the border.
    const PointInt32 point = {random.between(4, 27), random.between(4, 23)};
    const PointInt32 prediction =
        q15Of(point) + PointInt32{random.between(-50000, 50000), random.between(-50000, 50000)};
    ASSERT_EQ(tracker.init(&tracker.state, &base, point, 0), kOk);
    const Found found = tracker.find(image, prediction);
    ASSERT_EQ(found, (Found{alignPlainly(base, point, image, prediction), -1})) << round;
    const PointReal shift = toReal(found.position) / kQ15One - toReal(point);
    accurate += std::hypot(shift.x - 0.4, shift.y + 1.3) < 0.1;
    lost += found.position == kLost;
  }
  // 300 of the 400 rounds use the waves, moved by (0.4, -1.3). The two counts make sure that both
  // settled and lost searches were compared.
  EXPECT_GT(accurate, 250);
  EXPECT_GT(lost, 10);
}

TEST(BlockAligner, RefusesFlatBlocksAndEdges) {
  Tracker tracker(kAlignment);
  // A block needs gradients both ways, and neither may dwarf the other: slopes of 5 to 1 pass, 6
  // to 1 do not. Nine pixels are just enough for the block and its gradients.
  for (const auto& [slopeX, slopeY, expected] : {std::tuple{0, 0, kErrorGeneral},
                                                 {9, 0, kErrorGeneral},
                                                 {6, 1, kErrorGeneral},
                                                 {1, 6, kErrorGeneral},
                                                 {5, 1, kOk}}) {
    const TestImage ramp = greyImage(9, 9, [a = slopeX, b = slopeY](int32_t x, int32_t y) { return a * x + b * y; });
    EXPECT_EQ(tracker.init(&tracker.state, &ramp, {4, 4}, 0), expected) << slopeX << ", " << slopeY;
  }
}

// The packed aligner holds each pixel's gradients across and down, nine bits each: the upper eight in one byte, and the
// lowest seven to a byte, from the top bit down.
TEST(BlockAligner, PacksTheGradientsOfEveryPixelInOrder) {
  const TestImage base = wavyImage(30, 30);
  Tracker tracker(kAlignment);
  const PointInt32 point = {13, 16};
  ASSERT_EQ(tracker.init(&tracker.state, &base, point, 0), kOk);
  std::vector<uint8_t> packed(136);
  ASSERT_EQ(tracker.pack(&tracker.state, packed.data(), point, 7), kOk);
  // After 24 bytes come 98 upper parts and then 98 / 7 = 14 bytes of lowest bits, 136 in all.
  constexpr int kHighBits = 24, kLowBits = kHighBits + 98;
  for (int k = 0; k < 98; ++k) {
    const PointInt32 p = point + PointInt32{k / 2 % 7 - 3, k / 14 - 3},
                     unit = k % 2 ? PointInt32{0, 1} : PointInt32{1, 0};
    const int gradient = base.at(p.x - unit.x, p.y - unit.y) - base.at(p.x + unit.x, p.y + unit.y);
    const int lowBit = packed[kLowBits + k / 7] >> (6 - k % 7) & 1;
    // The upper part is signed and rounded down: -5 is stored as -3 and a lowest bit of 1.
    ASSERT_EQ(2 * static_cast<int8_t>(packed[kHighBits + k]) + lowBit, gradient) << k;
  }
}

TEST(BlockTracker, EveryKindChoosesItsMethodAndSurvivesPacking) {
  const TestImage base = wavyImage(30, 30), image = wavyImage(30, 30, 1.25, -1);
  struct Case {
    MotionEstimatorBlockKind kind;
    int32_t strength, packedSize;
    TrackerParams radii;
    bool aligns, scores;
  };
  // The strength decides for the hybrids: up to 30, or 50 for the relative one, they match, and
  // above that they align. Matching then uses the second radius and aligning the first; the other
  // is 0, so that a mix-up cannot reach the target.
  const Case cases[] = {
      {kAlignment, 0, 136, {3, 0}, true, false},        {kMatching, 99, 68, {3, 0}, false, false},
      {kRelativeMatching, 99, 68, {3, 0}, false, true}, {kHybrid, 30, 140, {0, 3}, false, false},
      {kHybrid, 31, 140, {3, 0}, true, false},          {kRelativeHybrid, 50, 140, {0, 3}, false, true},
      {kRelativeHybrid, 51, 140, {3, 0}, true, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(&test - cases);
    Tracker tracker(test.kind), restored(test.kind);
    ASSERT_EQ(tracker.init(&tracker.state, &base, {14, 15}, test.strength), kOk);
    const Found found = tracker.find(image, q15Of({14, 15}), test.radii);
    // The true place is 15.25. Matching stops at the whole pixel, 8192 away in Q15, so a tolerance
    // of 3000 tells the two methods apart.
    EXPECT_NEAR(found.position.x, (test.aligns ? 15.25 : 15) * kQ15One, 3000);
    EXPECT_EQ(found.score > 0, test.scores);

    ASSERT_EQ(tracker.getPackedSize(), test.packedSize);
    // The spare byte in front puts the packed data at an odd address, so packing must not count on
    // alignment.
    std::vector<uint8_t> packed(1 + test.packedSize);
    ASSERT_EQ(tracker.pack(&tracker.state, &packed[1], {14, 15}, -1), kOk);
    Found carried;
    ASSERT_EQ(restored.unpack(&restored.state, &carried.position, &carried.score, &packed[1]), kOk);
    EXPECT_EQ(carried, (Found{{14, 15}, -1}));
    EXPECT_EQ(restored.find(image, q15Of({14, 15}), test.radii), found);
  }
  Tracker hybrid(kHybrid);
  Found ignored;
  // A packed hybrid begins with the kind of the method inside, which may not be a hybrid again.
  const MotionEstimatorBlockKind nested = kHybrid;
  EXPECT_EQ(hybrid.unpack(&hybrid.state, &ignored.position, &ignored.score, &nested), kErrorArgument);
  for (const int32_t unknown : {5, -1}) {
    EXPECT_EQ(kvr_swp_MotionEstimatorBlock_getFuncTbl(&hybrid, MotionEstimatorBlockKind{unknown}), kErrorArgument);
    // The table held the hybrid's functions until now, so this shows that a refused kind clears
    // it.
    EXPECT_EQ(hybrid.init, nullptr);
  }
}

}  // namespace
