/*
 * Checks the colour corrector in two ways: by offsets that can be worked out by hand for a pair of
 * stills, and by exact comparison with a slow, plain form of the same arithmetic. A pair is
 * registered in a store that knows the motions, its images are added, and calc then leaves one Q15
 * map per channel for each still. The plain form takes the same images and motions through the
 * same rounds, so a change to the corrector's rounding has to be made there too.
 */
#include "panorama/canvas/correction/color_corrector.h"

#include <array>
#include <cmath>
#include <vector>

#include "panorama/canvas/projection/homography.h"
#include "support/failing_allocation.h"
#include "test_store.h"

namespace {

constexpr PointInt32 kSize = {320, 240};

// Two stills of twice that size, the second one `shift` reduced pixels to the right.
struct Pair {
  // Declared first, because the store and the corrector are built with its address and are
  // destroyed before it.
  TestEnv env{8 << 20};
  TestStore store;
  Scoped<kvr_swp_Panorama4ColorCorrector> corrector{&env};

  explicit Pair(int32_t shift, int32_t shrinkFactor = 4)
      : store(&env, kSize * 2, {shiftBy(0, 0), shiftBy(-2 * shift, 0)}) {
    corrector.shrinkFactor = shrinkFactor;
    kvr_swp_Panorama4ColorCorrector_init(&corrector, &store, 2);
  }

  // The statuses are or-ed together, so the later calls run even after one has failed. The ids are
  // also the indices that setStatus takes, since the stills are added in the order 0, 1.
  LibraryStatus correct(const kvr_swp_Image& first, const kvr_swp_Image& second, bool secondIsFinal = false) {
    LibraryStatus status = kvr_swp_Panorama4ColorCorrector_addImage(&corrector, 0, &first);
    status |= kvr_swp_Panorama4ColorCorrector_addImage(&corrector, 1, &second);
    if (secondIsFinal) status |= kvr_swp_Panorama4ColorCorrector_setStatus(&corrector, 1, 1);
    return status | kvr_swp_Panorama4ColorCorrector_calc(&corrector);
  }

  // The correction in grey levels at a pixel of the unshrunk image. With a shrink factor of 4 the
  // map is 80 wide, so x = 300 reads column 75. The still must have maps: the getter returns null
  // for one whose format takes no part.
  double offset(uint32_t id, int32_t x, int32_t y = 120, int channel = 0) const {
    const kvr_swp_Image* maps = kvr_swp_Panorama4ColorCorrector_getColorCorrectMap(&corrector, id);
    return rowOf<int32_t>(&maps[channel], y * maps->height / kSize.y)[x * maps->width / kSize.x] / 32768.0;
  }
};

// Stays within 60 to 180, which leaves room for the exposure steps of the tests before a byte
// clips.
int32_t scenery(int32_t x, int32_t y, int channel) {
  return roundToInt32(120 + 60 * std::sin(x * 0.05 + channel) * std::cos(y * 0.04));
}

// The corrector written plainly: every pixel of every pair is sampled and checked on its own, every sum is kept in
// 64 bits, and the filter reads its whole window.
namespace plain {

using canvas::project, canvas::shrunk;

using Colour = std::array<int64_t, 3>;

// `reference` keeps the shrunk pixels as they came, three interleaved bytes each, while `working`
// is the reference with the current maps added. The maps hold one Q15 value per pixel, a plane for
// each channel.
struct Still {
  uint32_t id;
  bool isFinal;
  int32_t width, height;
  std::vector<uint8_t> reference, working;
  std::array<std::vector<int32_t>, 3> maps;
};

// Averages squares of `factor` pixels, rounding down. The factor must be at least 1. Columns and
// rows that do not fill a square are dropped: 113 rows shrunk by 4 give 28, and the last row goes
// unused.
Still shrunkStill(uint32_t id, const kvr_swp_Image& image, int32_t factor, bool isFinal) {
  Still still = {id, isFinal, image.width / factor, image.height / factor};
  for (int32_t y = 0; y < still.height; ++y) {
    for (int32_t x = 0; x < still.width; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        int32_t sum = 0;
        for (int32_t dy = 0; dy < factor; ++dy) {
          for (int32_t dx = 0; dx < factor; ++dx)
            sum += rowOf(&image, y * factor + dy)[3 * (x * factor + dx) + channel];
        }
        still.reference.push_back(static_cast<uint8_t>(sum / (factor * factor)));
      }
    }
  }
  still.working = still.reference;
  for (auto& map : still.maps) map.assign(still.reference.size() / 3, 0);
  return still;
}

// Each row, then each column: 31 taps with the centre twice, the edges repeated, rounded down in 32nds.
void boxFilter(std::vector<Colour>& map, int32_t width, int32_t height) {
  for (const bool isAcross : {true, false}) {
    // The pass overwrites the map while later pixels still need the old values of their
    // neighbours, so it reads from a copy.
    const std::vector<Colour> in = map;
    const int32_t length = isAcross ? width : height;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const auto at = [&](int32_t offset) {
          const int32_t i = std::clamp((isAcross ? x : y) + offset, 0, length - 1);
          return in[isAcross ? y * width + i : i * width + x];
        };
        for (int channel = 0; channel < 3; ++channel) {
          // The weights add up to 32, so a constant map passes unchanged: for -3 the sum is 16 -
          // 96 = -80, and the shift, which rounds towards minus infinity, gives -3 again.
          int64_t sum = 16 + at(0)[channel];
          for (int32_t offset = -15; offset <= 15; ++offset) sum += at(offset)[channel];
          map[y * width + x][channel] = sum >> 5;
        }
      }
    }
  }
}

// Adds what one neighbour asks of `still` to the sums, in half steps, and to the counts. A first
// pass samples the other still and gathers the mean and the variance of the differences; a second
// lets only differences near the mean count, so that things that moved between the stills do not.
void accumulatePair(const Still& still, const Still& other, const kvr_swp_Mvec8Real& motion, std::vector<Colour>& sums,
                    std::vector<Colour>& counts) {
  const size_t pixels = sums.size();
  std::vector<Colour> differences(pixels);
  std::vector<bool> isSeen(pixels);
  int64_t count = 0;
  Colour sum = {}, sumOfSquares = {};
  for (int32_t y = 0; y < still.height; ++y) {
    for (int32_t x = 0; x < still.width; ++x) {
      // The positions are those of the block's corners, interpolated in 256ths of the block's square.
      const int32_t left = x / 16 * 16, top = y / 16 * 16;
      // Corners are rounded to whole pixels before the interpolation. Those of a block that is cut
      // at the right or the bottom lie outside the still, but are mapped all the same.
      const auto corner = [&](int32_t dx, int32_t dy) {
        const PointInt32 mapped = project(motion, PointInt32{left + dx, top + dy}).rounded();
        return std::array<int64_t, 2>{mapped.x, mapped.y};
      };
      std::array<int32_t, 2> sample;
      for (int axis = 0; axis < 2; ++axis) {
        const int64_t origin = corner(0, 0)[axis], across = corner(16, 0)[axis] - origin;
        const int64_t down = corner(0, 16)[axis] - origin;
        const int64_t twist = corner(16, 16)[axis] - origin - across - down;
        // The 128 rounds to the nearest pixel. If a block's right corners map 17 pixels from its
        // left ones, with no other change, the pixel at 8 lies at 8.5: 17 * 16 * 8 + 128 = 2304,
        // which is 9 after the shift.
        const int64_t position =
            origin * 256 + 128 + down * 16 * (y - top) + (across * 16 + twist * (y - top)) * (x - left);
        // Saturating keeps a position that is far off outside the other still, where a plain
        // narrowing could wrap it back inside.
        sample[axis] = saturateToInt32(position >> 8);
      }
      const size_t i = size_t(y) * still.width + x;
      if (sample[0] < 0 || sample[1] < 0 || sample[0] >= other.width || sample[1] >= other.height) continue;
      isSeen[i] = true;
      ++count;
      for (int channel = 0; channel < 3; ++channel) {
        differences[i][channel] =
            other.working[3 * (size_t(sample[1]) * other.width + sample[0]) + channel] - still.working[3 * i + channel];
        sum[channel] += differences[i][channel];
        sumOfSquares[channel] += differences[i][channel] * differences[i][channel];
      }
    }
  }
  // Too few samples for a spread. The pair then adds neither sums nor counts, and the divisions
  // below never see a zero count.
  if (count < 3) return;
  // The mean may go further before the whole still is moved when the samples cover under a
  // hundredth of it: of 4800 pixels, 40 samples give a bound of 128 and 600 give 32.
  const double bound = double(pixels) * 0.01 > double(count) ? 128 : 32;
  // In half steps, a weight of 1 asks for half the difference and 2 for all of it. Stills of 100
  // and 140 so meet at 120, but if the brighter is final, the darker goes up the whole 40.
  const int64_t weight = other.isFinal ? 2 : 1;
  for (int channel = 0; channel < 3; ++channel) {
    const double mean = double(sum[channel]) / double(count);
    const double variance = double(sumOfSquares[channel]) / double(count) - mean * mean;
    // Two standard deviations, and one more because the limits are exclusive. With an even
    // difference of 40 the limits are 39 and 41, so 40 still counts. Rounding can push the
    // variance just below zero, hence the maximum.
    const int64_t reach = int64_t(2 * std::sqrt(std::max(variance, 0.0))) + 1;
    const int64_t above = int64_t(std::floor(mean)) - reach, below = int64_t(std::ceil(mean)) + reach;
    // Beyond the bound, the pixels that do not count each add the excess, in whole steps.
    const bool isFar = std::abs(mean) > bound;
    // A mean of 120 with a bound of 32 leaves an excess of 88, of which each still takes 44. That
    // is added as 88 half steps, whatever the weight.
    const int64_t fallback = isFar ? roundToInt32(mean > 0 ? mean - bound : mean + bound) / 2 : 0;
    for (size_t i = 0; i < pixels; ++i) {
      const int64_t difference = differences[i][channel];
      // Pixels without a sample hold a difference of zero, which could pass for a real one, so
      // `isSeen` has to be asked as well.
      if (isSeen[i] && difference > above && difference < below) {
        sums[i][channel] += difference * weight;
        ++counts[i][channel];
      } else if (isFar) {
        sums[i][channel] += fallback * 2;
        ++counts[i][channel];
      }
    }
  }
}

// Works out one still's step for this round from all neighbours that overlap it by at least a
// hundredth, smooths it and adds it to the maps. `stills` must be the state before the round, not
// the one being changed.
void refine(const std::vector<Still>& stills, Still& still, const TestStore& store, double scale, int32_t factor) {
  const size_t pixels = still.reference.size() / 3;
  std::vector<Colour> sums(pixels), counts(pixels);
  int neighbours = 0;
  for (const Still& other : stills) {
    if (other.id == still.id ||
        kvr_swp_Panorama4CorrespondenceManager_calcOverlapRatio(&store, still.id, other.id) < 0.01)
      continue;
    kvr_swp_Mvec8Real motion = kIdentityMotion;
    kvr_swp_Panorama4CorrespondenceManager_getMvec(&store, &motion, still.id, other.id);
    // The store's motions are for the full-size stills. They are brought to the size of the images
    // first, and then to that of the shrunk copies unless the factor is 0.
    motion = shrunk(motion, scale);
    accumulatePair(still, other, factor > 0 ? shrunk(motion, factor) : motion, sums, counts);
    ++neighbours;
  }
  if (neighbours == 0) return;
  // Each sum is in half steps; the mean keeps them, in Q15.
  std::vector<Colour> steps(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      const int64_t count = counts[i][channel];
      // A sum of 40 from one neighbour gives (40 + 512) * 32768 / 2 - 256 * 32768, which is 20 in
      // Q15. The added 256 steps keep the product positive, so both signs round the same way. The
      // reciprocal is cut to a whole number, 10922 for three neighbours, so reordering the
      // operations changes the result.
      if (count > 0) steps[i][channel] = (sums[i][channel] + 256 * 2 * count) * (32768 / count) / 2 - 256 * 32768;
    }
  }
  // Three passes carry a step up to 45 pixels beyond where it arose, fading it out instead of
  // leaving an edge.
  for (int pass = 0; pass < 3; ++pass) boxFilter(steps, still.width, still.height);
  for (size_t i = 0; i < pixels; ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      int32_t& map = still.maps[channel][i];
      // The limit leaves room for the rounding term that is added to the map in 32 bits
      // afterwards.
      map = int32_t(std::clamp<int64_t>(map + steps[i][channel], -(1 << 30) + 1, (1 << 30) - 1));
    }
  }
}

void correct(std::vector<Still>& stills, const TestStore& store, double scale, int32_t factor) {
  for (int round = 0; round < 10; ++round) {
    // Every still is refined against its neighbours as they stood when the round began, so the
    // order of the stills does not matter.
    std::vector<Still> before = stills;
    for (Still& still : stills) {
      if (!still.isFinal) refine(before, still, store, scale, factor);
    }
    for (Still& still : stills) {
      // Starting from the reference each time, and not from the last working copy, keeps rounding
      // and clipping from piling up over the rounds.
      for (size_t i = 0; i < still.reference.size(); ++i)
        still.working[i] = clampToByte(still.reference[i] + ((still.maps[i % 3][i / 3] + (1 << 14)) >> 15));
    }
  }
}

}  // namespace plain

TEST(ColorCorrector, StillsMeetHalfwayUnlessOneIsFinal) {
  const TestImage dark = paintGrey(kSize, 100), bright = paintGrey(kSize, 140);
  Pair both(0);
  ASSERT_EQ(both.correct(dark, bright), kOk);
  EXPECT_EQ(both.offset(0, 10), 20);
  EXPECT_EQ(both.offset(1, 300), -20);
  EXPECT_EQ(both.offset(1, 300, 0, 1), 0);

  Pair oneFinal(0);
  ASSERT_EQ(oneFinal.correct(dark, bright, true), kOk);
  EXPECT_EQ(oneFinal.offset(0, 10), 40);
  EXPECT_EQ(oneFinal.offset(1, 10), 0);
  // Making a still final writes its correction into its own pixels. The second time round shows
  // that repeating the call does not add the 40 again.
  for (int time = 0; time < 2; ++time) {
    ASSERT_EQ(kvr_swp_Panorama4ColorCorrector_setStatus(&oneFinal.corrector, 0, 1), kOk);
    EXPECT_NEAR(dark.at(3 * 77, 99), 140, 1);
  }

  // `dark` has been changed by now, so this case needs an image of its own. Without shrinking,
  // calc alone brings the still's pixels to the corrected values, with no setStatus for it.
  const TestImage own = paintGrey(kSize, 100);
  Pair unshrunk(0, 0);
  ASSERT_EQ(unshrunk.correct(own, bright, true), kOk);
  EXPECT_EQ(pixelsOf(own), pixelsOf(bright));
}

TEST(ColorCorrector, AStepInTheOverlapVanishesWhileAPasserByIsIgnored) {
  const int32_t steps[3] = {20, -6, 9};
  const TestImage first = paint(kSize, scenery);
  const TestImage second = paint(kSize, [&](int32_t x, int32_t y, int channel) {
    // Column x of the second still shows what column x + 160 of the first does. The passer-by
    // covers 1280 of the 38400 pixels that they share.
    return contains({40, 100, 72, 140}, x, y) ? 255 : scenery(x + 160, y, channel) + steps[channel];
  });
  Pair pair(160);
  ASSERT_EQ(pair.correct(first, second), kOk);
  for (int channel = 0; channel < 3; ++channel) {
    for (int32_t y = 0; y < kSize.y; y += 20) {
      for (int32_t x = 0; x < 160; x += 8) {
        // The first still goes up by what the second does not come down, so the two offsets differ
        // by the step: about 10 and -10 for a step of 20.
        ASSERT_NEAR(pair.offset(0, x + 160, y, channel) - pair.offset(1, x, y, channel), steps[channel], 1.5)
            << x << ", " << y;
      }
    }
  }
  EXPECT_LT(pair.offset(0, 0), 3);
}

TEST(ColorCorrector, OnlyALargeStepMovesThePartsOutsideTheOverlap) {
  Pair pair(280);
  ASSERT_EQ(pair.correct(paintGrey(kSize, 60), paintGrey(kSize, 180)), kOk);
  // The stills share 40 columns and differ by 120 there, well over the bound of 32. These are the
  // edges farthest from the overlap, which the smoothing alone would hardly move.
  EXPECT_GT(pair.offset(0, 0), 40);
  EXPECT_LT(pair.offset(1, 319), -40);
}

TEST(ColorCorrector, EquallyExposedNoisyStillsDoNotDrift) {
  Random random;
  const auto noisy = [&](int32_t x, int32_t y, int channel) {
    return scenery(x, y, channel) + roundToInt32(random.normal(8));
  };
  Pair pair(0);
  ASSERT_EQ(pair.correct(paint(kSize, noisy), paint(kSize, noisy)), kOk);
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(pair.offset(0, 160, 120, channel), 0, 0.5);
    // What one still gains the other loses, noise or not, so the offsets cancel far more closely
    // than each comes to zero.
    EXPECT_NEAR(pair.offset(0, 160, 120, channel) + pair.offset(1, 160, 120, channel), 0, 0.01);
  }
}

TEST(ColorCorrector, EquallyExposedStillsOfAGradientDoNotDriftTogether) {
  SimulatedCamera camera = {kSize.x, kSize.y};
  camera.scene = [](const Direction& d) {
    const uint8_t grey = clampToByte(roundToInt32(90 + 150 * std::atan2(d.x, d.z) + 150 * d.y));
    return SceneColour{grey, grey, grey};
  };
  // One pair alone also shows how the corners of its blocks happen to round.
  constexpr int kTurns = 8;
  double drift = 0;
  for (int index = 0; index < kTurns; ++index) {
    const Rotation turn = cameraRotation(0.4 + 0.013 * index, 0.007 * index, 0.01);
    Pair pair(0);
    // The store takes the motion at twice the size at which the camera shoots.
    pair.store.images[1].global = motionOfTurn({2 * kSize.x, 2 * kSize.y}, turn);
    const CameraFrame first = camera.shoot(cameraRotation(0, 0), kFormatYuv444Yuv);
    const CameraFrame second = camera.shoot(turn, kFormatYuv444Yuv);
    ASSERT_EQ(pair.correct(first, second), kOk);
    // Averages the offsets of both stills. On a gradient, a sampling position that is off to one
    // side makes each still see the other as brighter, so both move the same way and their
    // difference would not show it.
    drift += (pair.offset(0, 220) + pair.offset(1, 100)) / (2 * kTurns);
  }
  EXPECT_NEAR(drift, 0, 0.5);
}

// Stills that overlap their neighbours across every edge, turned, sized so that blocks are cut at the right and the
// bottom, with and without shrinking, one of them final and one exposed so differently that all of it moves.
TEST(ColorCorrector, MapsAreThoseOfThePlainForm) {
  // The images are 152 x 113. With blocks of 16 that leaves 8 columns and 1 row over unshrunk, and
  // 6 columns and 12 rows when shrunk by 4 to 38 x 28.
  const PointInt32 size = {2 * 150 + 4, 2 * 110 + 6};
  const kvr_swp_Mvec8Real turned = {{0.97, -0.2, 60, 0.21, 0.99, -40, 2e-5, -1e-5, 1}, {}};
  const std::initializer_list<kvr_swp_Mvec8Real> motions = {shiftBy(0, 0), shiftBy(-170, 35), shiftBy(140, -90), turned,
                                                            shiftBy(0, 200)};
  constexpr int32_t kExposures[] = {0, 9, -5, 50, 14};
  for (const int32_t factor : {0, 2, 4}) {
    TestEnv env{16 << 20};
    TestStore store(&env, size, motions);
    Scoped<kvr_swp_Panorama4ColorCorrector> corrector(&env);
    corrector.shrinkFactor = factor;
    kvr_swp_Panorama4ColorCorrector_init(&corrector, &store, 2);
    const PointInt32 imageSize = size / 2;
    std::vector<TestImage> images;
    // The corrector is given addresses inside this vector and changes pixels later, so the
    // elements must not move as it grows.
    images.reserve(motions.size());
    std::vector<plain::Still> stills;
    Random random;
    for (uint32_t id = 0; id < motions.size(); ++id) {
      images.push_back(paint(imageSize, [&](int32_t x, int32_t y, int channel) {
        return std::clamp(
            scenery(x + 40 * int32_t(id), y, channel) + kExposures[id] - 12 * channel + roundToInt32(random.normal(6)),
            0, 255);
      }));
      // Copied before calc runs, since without shrinking calc changes the images themselves.
      stills.push_back(plain::shrunkStill(id, images.back(), std::max(factor, 1), id == 2));
      ASSERT_EQ(kvr_swp_Panorama4ColorCorrector_addImage(&corrector, id, &images.back()), kOk);
    }
    ASSERT_EQ(kvr_swp_Panorama4ColorCorrector_setStatus(&corrector, 2, 1), kOk);
    ASSERT_EQ(kvr_swp_Panorama4ColorCorrector_calc(&corrector), kOk);
    plain::correct(stills, store, 2, factor);
    for (const plain::Still& still : stills) {
      const kvr_swp_Image* maps = kvr_swp_Panorama4ColorCorrector_getColorCorrectMap(&corrector, still.id);
      ASSERT_NE(maps, nullptr);
      int64_t moved = 0;
      for (int channel = 0; channel < 3; ++channel) {
        ASSERT_EQ(maps[channel].width, still.width);
        for (int32_t y = 0; y < still.height; ++y) {
          for (int32_t x = 0; x < still.width; ++x) {
            const int32_t expected = still.maps[channel][size_t(y) * still.width + x];
            EXPECT_EQ(rowOf<int32_t>(&maps[channel], y)[x], expected)
                << "factor " << factor << ", still " << still.id << ", channel " << channel << " at " << x << ", " << y;
            moved += expected != 0;
          }
        }
      }
      // Maps that were all zero on both sides would also agree, so each still must have moved,
      // except the final one, which must not have.
      EXPECT_EQ(moved > 0, !still.isFinal) << still.id;
    }
  }
}

TEST(ColorCorrector, StrangersAndOtherFormatsTakePartInNothing) {
  // A shift of 319 leaves one shared column of 320, about 0.3 percent, which is under the
  // hundredth that makes two stills neighbours.
  Pair apart(319), foreign(0);
  ASSERT_EQ(apart.correct(paintGrey(kSize, 60), paintGrey(kSize, 180)), kOk);
  EXPECT_EQ(apart.offset(0, 319), 0);
  ASSERT_EQ(foreign.correct(paintGrey(kSize, 60), TestImage(kSize.x, kSize.y, kFormatRgb888), true), kOk);
  EXPECT_EQ(foreign.offset(0, 10), 0);
  // A still of another format keeps its place in the order but gets no maps.
  EXPECT_EQ(kvr_swp_Panorama4ColorCorrector_getColorCorrectMap(&foreign.corrector, 1), nullptr);
  EXPECT_EQ(kvr_swp_Panorama4ColorCorrector_indexOf(&foreign.corrector, 1), 1);
  EXPECT_EQ(kvr_swp_Panorama4ColorCorrector_indexOf(&foreign.corrector, 7), -1);
  for (const int32_t index : {-1, 2})
    EXPECT_EQ(kvr_swp_Panorama4ColorCorrector_setStatus(&foreign.corrector, index, 1), kErrorArgument);
}

TEST(ColorCorrector, ReportsEveryFailedAllocation) {
  const TestImage small = paintGrey({16, 12}, 100);
  // Fails the first allocation, then the second, and so on, until a run ends before the chosen one
  // is reached. That last run must succeed. The pair is built before the failure is armed, so its
  // own set-up is not counted.
  for (int64_t index = 0, reached = true; reached; ++index) {
    Pair pair(0);
    const FailingAllocation failure(index);
    const LibraryStatus status = pair.correct(small, small);
    reached = failure.reached();
    EXPECT_EQ(status, reached ? kErrorMemory : kOk);
  }
}

}  // namespace
