#include "panorama/canvas/correction/color_corrector.h"

#include <cmath>

#include "support/failing_allocation.h"
#include "test_store.h"

namespace {

constexpr PointInt32 kSize = {320, 240};

// Two stills of twice that size, the second one `shift` reduced pixels to the right.
struct Pair {
  TestEnv env{8 << 20};
  TestStore store;
  Scoped<kvr_swp_Panorama4ColorCorrector> corrector{&env};

  explicit Pair(int32_t shift, int32_t shrinkFactor = 4)
      : store(&env, kSize * 2, {shiftBy(0, 0), shiftBy(-2 * shift, 0)}) {
    corrector.shrinkFactor = shrinkFactor;
    kvr_swp_Panorama4ColorCorrector_init(&corrector, &store, 2);
  }

  LibraryStatus correct(const kvr_swp_Image& first, const kvr_swp_Image& second, bool secondIsFinal = false) {
    LibraryStatus status = kvr_swp_Panorama4ColorCorrector_addImage(&corrector, 0, &first);
    status |= kvr_swp_Panorama4ColorCorrector_addImage(&corrector, 1, &second);
    if (secondIsFinal) status |= kvr_swp_Panorama4ColorCorrector_setStatus(&corrector, 1, 1);
    return status | kvr_swp_Panorama4ColorCorrector_calc(&corrector);
  }

  double offset(uint32_t id, int32_t x, int32_t y = 120, int channel = 0) const {
    const kvr_swp_Image* maps = kvr_swp_Panorama4ColorCorrector_getColorCorrectMap(&corrector, id);
    return rowOf<int32_t>(&maps[channel], y * maps->height / kSize.y)[x * maps->width / kSize.x] / 32768.0;
  }
};

int32_t scenery(int32_t x, int32_t y, int channel) {
  return roundToInt32(120 + 60 * std::sin(x * 0.05 + channel) * std::cos(y * 0.04));
}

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
  for (int time = 0; time < 2; ++time) {
    ASSERT_EQ(kvr_swp_Panorama4ColorCorrector_setStatus(&oneFinal.corrector, 0, 1), kOk);
    EXPECT_NEAR(dark.at(3 * 77, 99), 140, 1);
  }

  const TestImage own = paintGrey(kSize, 100);
  Pair unshrunk(0, 0);
  ASSERT_EQ(unshrunk.correct(own, bright, true), kOk);
  EXPECT_EQ(pixelsOf(own), pixelsOf(bright));
}

TEST(ColorCorrector, AStepInTheOverlapVanishesWhileAPasserByIsIgnored) {
  const int32_t steps[3] = {20, -6, 9};
  const TestImage first = paint(kSize, scenery);
  const TestImage second = paint(kSize, [&](int32_t x, int32_t y, int channel) {
    return contains({40, 100, 72, 140}, x, y) ? 255 : scenery(x + 160, y, channel) + steps[channel];
  });
  Pair pair(160);
  ASSERT_EQ(pair.correct(first, second), kOk);
  for (int channel = 0; channel < 3; ++channel) {
    for (int32_t y = 0; y < kSize.y; y += 20) {
      for (int32_t x = 0; x < 160; x += 8) {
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
    pair.store.images[1].global = motionOfTurn({2 * kSize.x, 2 * kSize.y}, turn);
    const CameraFrame first = camera.shoot(cameraRotation(0, 0), kFormatYuv444Yuv);
    const CameraFrame second = camera.shoot(turn, kFormatYuv444Yuv);
    ASSERT_EQ(pair.correct(first, second), kOk);
    drift += (pair.offset(0, 220) + pair.offset(1, 100)) / (2 * kTurns);
  }
  EXPECT_NEAR(drift, 0, 0.5);
}

TEST(ColorCorrector, StrangersAndOtherFormatsTakePartInNothing) {
  Pair apart(319), foreign(0);
  ASSERT_EQ(apart.correct(paintGrey(kSize, 60), paintGrey(kSize, 180)), kOk);
  EXPECT_EQ(apart.offset(0, 319), 0);
  ASSERT_EQ(foreign.correct(paintGrey(kSize, 60), TestImage(kSize.x, kSize.y, kFormatRgb888), true), kOk);
  EXPECT_EQ(foreign.offset(0, 10), 0);
  EXPECT_EQ(kvr_swp_Panorama4ColorCorrector_getColorCorrectMap(&foreign.corrector, 1), nullptr);
  EXPECT_EQ(kvr_swp_Panorama4ColorCorrector_indexOf(&foreign.corrector, 1), 1);
  EXPECT_EQ(kvr_swp_Panorama4ColorCorrector_indexOf(&foreign.corrector, 7), -1);
  for (const int32_t index : {-1, 2})
    EXPECT_EQ(kvr_swp_Panorama4ColorCorrector_setStatus(&foreign.corrector, index, 1), kErrorArgument);
}

TEST(ColorCorrector, ReportsEveryFailedAllocation) {
  const TestImage small = paintGrey({16, 12}, 100);
  for (int64_t index = 0, reached = true; reached; ++index) {
    Pair pair(0);
    const FailingAllocation failure(index);
    const LibraryStatus status = pair.correct(small, small);
    reached = failure.reached();
    EXPECT_EQ(status, reached ? kErrorMemory : kOk);
  }
}

}  // namespace
