/*
 * Checks the motion estimator that matches feature descriptors, mostly on two frames from a
 * simulated camera whose turn is known. The usual order is init, setBaseImage, then addImage; a
 * null image estimates again from the features already held, which lets a test change settings or
 * load stored sets in between. Other tests hand made-up features straight to the matching and
 * fitting steps. Poor input shows in failureCode while the call itself returns kOk, so the tests
 * look at both.
 */
#include <cmath>

#include "panorama/motion/descriptor/matching.h"
#include "panorama/motion/luma.h"
#include "panorama/solver/camera_rotation.h"
#include "panorama/solver/matrix3.h"
#include "support/failing_allocation.h"
#include "support/random.h"
#include "support/simulated_camera.h"
#include "support/test_env.h"

namespace {

using Match = MotionEstimator2Match;

const SimulatedCamera kCamera = {.width = 320, .height = 240, .viewAngle = 60, .noise = 2};
const Rotation kTurn = cameraRotation(0.15, 0, 0.3);

const CameraFrame& baseFrame() {
  // Shot on first use and then shared, so the tests see the same noise.
  static const CameraFrame frame = kCamera.shoot(cameraRotation(0), kFormatUint8);
  return frame;
}

const CameraFrame& turnedFrame() {
  static const CameraFrame frame = kCamera.shoot(kTurn, kFormatUint8);
  return frame;
}

class DescriptorEstimator : public testing::Test {
 protected:
  void start() {
    ASSERT_EQ(kvr_swp_MotionEstimator2_init(&estimator, kCamera.width, kCamera.height), kOk);
    ASSERT_EQ(kvr_swp_MotionEstimator2_setBaseImage(&estimator, &baseFrame()), kOk);
  }

  // The angle between the estimated rotation and that of a camera turned by `truth`, in radians.
  double errorAgainst(const Rotation& truth) {
    kvr_swp_Mvec8Real motion;
    kvr_swp_MotionEstimator2_outputMvecReal(&estimator, &motion);
    Matrix3 rotation;
    kvr_swp_Mvec8Real_estimateRotationMatrix(rotation, &motion, estimator.width, estimator.height, estimator.viewAngle);
    // The estimate undoes the camera's turn, so a perfect one makes this product the identity.
    // What is left is a small rotation, and half the length of its antisymmetric part is the sine
    // of its angle, close enough to the angle at the bounds used here.
    const Matrix3 rest = solver::product(rotation, truth);
    return std::hypot(rest[1] - rest[3], rest[2] - rest[6], rest[5] - rest[7]) / 2;
  }

  std::vector<uint8_t> dump(bool base) {
    int32_t size = 0;
    kvr_swp_MotionEstimator2_getDataSize(&estimator, &size, base);
    std::vector<uint8_t> block(size);
    EXPECT_EQ(kvr_swp_MotionEstimator2_getData(&estimator, block.data(), base), kOk);
    return block;
  }

  TestEnv env;
  Scoped<kvr_swp_MotionEstimator2> estimator{&env};
};

TEST_F(DescriptorEstimator, RecoversAYawWithARollInEveryMode) {
  start();
  ASSERT_EQ(kvr_swp_MotionEstimator2_addImage(&estimator, &turnedFrame()), kOk);
  const uint32_t defaults = estimator.flags;
  for (const auto mode : {MotionEstimator2FitMode::kRandomSubsets, MotionEstimator2FitMode::kDirect}) {
    for (const uint32_t flags : {defaults, defaults & ~kEstimator2MatchAcrossLevels}) {
      estimator.fitMode = mode;
      estimator.flags = flags;
      // No new image: the features found above are matched and fitted again under each mode and
      // set of flags.
      ASSERT_EQ(kvr_swp_MotionEstimator2_addImage(&estimator, nullptr), kOk);
      EXPECT_EQ(estimator.failureCode, 0);
      EXPECT_GT(estimator.inlierCount, 40);
      EXPECT_LT(errorAgainst(kTurn), 0.01);
    }
  }
}

TEST_F(DescriptorEstimator, PyramidsPickTheMotionThatAlignsThePixels) {
  Scoped<kvr_swp_Image> baseHalf(&env), turnedHalf(&env);
  ASSERT_EQ(kvr_swp_ImageUint8_shrink2ForMvecDetect(&baseHalf, &baseFrame()), kOk);
  ASSERT_EQ(kvr_swp_ImageUint8_shrink2ForMvecDetect(&turnedHalf, &turnedFrame()), kOk);
  const kvr_swp_Image basePyramid[] = {baseFrame(), baseHalf}, turnedPyramid[] = {turnedFrame(), turnedHalf};
  start();
  estimator.baseLevelImages = basePyramid;
  estimator.curLevelImages = turnedPyramid;
  ASSERT_EQ(kvr_swp_MotionEstimator2_addImage(&estimator, &turnedFrame()), kOk);
  // Tighter than the 0.01 asked for without pyramids, as the pixels themselves now help to choose
  // the motion.
  EXPECT_LT(errorAgainst(kTurn), 0.003);
}

TEST_F(DescriptorEstimator, StoredSetsGiveTheSameMotionAndBadBlocksChangeNothing) {
  start();
  // Taken before the first estimate and put back before the second, so that both draw the same
  // random subsets and the matrices can be compared exactly.
  const uint32_t seed = estimator.seed;
  ASSERT_EQ(kvr_swp_MotionEstimator2_addImage(&estimator, &turnedFrame()), kOk);
  const Matrix3 expected = estimator.resultMvec.m;
  const std::vector<uint8_t> base = dump(true), current = dump(false);
  // One word, a word for each level and 680 bytes for each feature: 2 levels and 100 features
  // would take 4 + 8 + 68,000 = 68,012 bytes.
  EXPECT_EQ(base.size(), 4 + 4 * estimator.levelCount + 680u * estimator.baseCount);

  ASSERT_EQ(kvr_swp_MotionEstimator2_init(&estimator, kCamera.width, kCamera.height), kOk);
  // The sets go in the wrong way round on purpose, base as current and current as base, so that
  // the result is right only if the swap exchanges them.
  ASSERT_EQ(kvr_swp_MotionEstimator2_setData(&estimator, base.data(), false), kOk);
  ASSERT_EQ(kvr_swp_MotionEstimator2_setData(&estimator, current.data(), true), kOk);
  kvr_swp_MotionEstimator2_swap(&estimator);
  for (const auto& [word, value] : {std::pair(0, 9), {1, 1024}, {2, -1}}) {
    std::vector<uint8_t> damaged = current;
    storeUnaligned(&damaged[4 * word], value);
    // The damaged blocks are aimed at the base set, which by now holds the right features. Had one
    // replaced it, even in part, the last estimate would come out different.
    EXPECT_EQ(kvr_swp_MotionEstimator2_setData(&estimator, damaged.data(), true), kErrorGeneral);
  }
  estimator.seed = seed;
  ASSERT_EQ(kvr_swp_MotionEstimator2_addImage(&estimator, nullptr), kOk);
  EXPECT_EQ(estimator.resultMvec.m, expected);
}

TEST_F(DescriptorEstimator, TheInitialMotionNarrowsOneSearch) {
  // Set before start, since the base features are picked there.
  estimator.capacity = 100;
  estimator.searchRadius = 5;
  start();
  EXPECT_EQ(estimator.baseCount, 100);
  kvr_swp_Mvec8Real wrong = kIdentityMotion;
  // Moves the expected places a million pixels sideways, so that nothing lies within the search
  // radius of 5.
  wrong.m[2] = 1e6;
  kvr_swp_MotionEstimator2_setInitialMvec(&estimator, &wrong);
  ASSERT_EQ(kvr_swp_MotionEstimator2_addImage(&estimator, &baseFrame()), kOk);
  int32_t code = 0;
  EXPECT_EQ(kvr_swp_MotionEstimator2_getFailureCode(&estimator, &code), kOk);
  EXPECT_EQ(code, kEstimator2TooFewInliers);
  EXPECT_EQ(estimator.inlierCount, 0);

  // The initial motion was used up by the failed run. The same image now matches itself, with all
  // 100 features as inliers.
  ASSERT_EQ(kvr_swp_MotionEstimator2_addImage(&estimator, nullptr), kOk);
  EXPECT_EQ(estimator.inlierCount, 100);
  EXPECT_LT(errorAgainst(cameraRotation(0)), 1e-9);
}

TEST_F(DescriptorEstimator, AMatchIsClearMutualAndPastTheGate) {
  const auto feature = [](int32_t value, uint32_t firstWord = 0) {
    kvr_swp_FeatVector result{};
    result.value.back() = value;
    result.signature[0] = firstWord;
    return result;
  };
  const kvr_swp_FeatVector base[] = {feature(10), feature(20), feature(75), feature(200)};
  const kvr_swp_FeatVector current[] = {feature(0), feature(50), feature(100, 0x3FFF), feature(200, 0x7FFF)};
  Match matches[4];
  ASSERT_EQ(kvr_swp_MotionEstimator2_matchFeats(&estimator, base, current, matches), kOk);
  // The sums are 10 for the best and 40 for the next, and the score is 32768 (1 - 10 / 40) =
  // 24576.
  EXPECT_EQ(std::pair(matches[0].index, matches[0].score), std::pair(0, 3 * kQ15One / 4));
  // The nearest is current 0 at 20, but base 0 is closer to it at 10, so the choice is not mutual.
  EXPECT_EQ(std::pair(matches[1].index, matches[1].score), std::pair(0, Match::kUnmatched));
  // Current 1 and 2 are both 25 away, so neither is a clear winner. The index is filled in all the
  // same.
  EXPECT_EQ(std::pair(matches[2].index, matches[2].score), std::pair(1, Match::kUnmatched));
  // Current 3 has the same value, but its signature differs in 15 bits and the gate shuts it out.
  // Current 2 differs in 14 and is still let through, so it becomes the nearest.
  EXPECT_EQ(std::pair(matches[3].index, matches[3].score), std::pair(2, Match::kUnmatched));
}

// The second base feature's sum against the last current one stops early, at 50 of 22,850, and must not take the
// column from the first, at 100.
TEST_F(DescriptorEstimator, ASumCutShortClaimsNoColumn) {
  const auto feature = [](int32_t first, int32_t rest, int32_t last) {
    kvr_swp_FeatVector result{};
    result.value[0] = first;
    // The first cell holds nothing but `first`, so the difference of 100 and 150, the 50, is
    // complete after one cell and already above the 40 of the runner-up.
    std::fill(result.value.begin() + motion::kBinsPerCell, result.value.end(), rest);
    result.value.back() = last;
    return result;
  };
  const kvr_swp_FeatVector base[] = {feature(0, 0, 0), feature(150, 190, 190)};
  const kvr_swp_FeatVector current[] = {feature(150, 190, 190), feature(150, 190, 230), feature(100, 0, 0)};
  Match matches[2];
  ASSERT_EQ(kvr_swp_MotionEstimator2_matchFeats(&estimator, base, current, matches), kOk);
  EXPECT_EQ(std::pair(matches[0].index, matches[0].score), std::pair(2, 32625));  // 32768 (1 - 100 / 22950)
  // An exact match, 0 against 40 for the next, gets the full score.
  EXPECT_EQ(std::pair(matches[1].index, matches[1].score), std::pair(0, kQ15One));
}

// A clean subset is rare here, so the late rounds matter as much as the first.
TEST_F(DescriptorEstimator, SubsetsFindTheMotionAmongWrongMatches) {
  ASSERT_EQ(kvr_swp_MotionEstimator2_init(&estimator, kCamera.width, kCamera.height), kOk);
  const Rotation turn = cameraRotation(0.25, 0.2, 0.3);
  Random random;
  const auto anywhere = [&] { return PointReal{random.uniform(0, 320), random.uniform(0, 240)}; };
  const auto featureAt = [](PointReal p) {
    return kvr_swp_FeatVector{.x = roundToInt32(p.x * kQ15One), .y = roundToInt32(p.y * kQ15One)};
  };
  int found = 0;
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<Match> matches;
    for (int32_t i = 0; i < 100; ++i) {
      const PointReal point = anywhere();
      estimator.baseFeats[i] = featureAt(point);
      // The first 55 points are seen in the same direction by both cameras; the other 45 land
      // anywhere.
      estimator.curFeats[i] =
          featureAt(i < 55 ? kCamera.pixelOf(turn, kCamera.directionOf(cameraRotation(0), point)) : anywhere());
      matches.push_back({i, kQ15Half});
    }
    ASSERT_EQ(kvr_swp_MotionEstimator2_estimate(&estimator, matches), kOk);
    // A trial counts only if the fit keeps at least 55 matches and also marks more than 40 as
    // outliers, so a motion that accepts nearly everything does not pass.
    found += estimator.inlierCount >= 55 && std::ranges::count(matches, Match::kOutlier, &Match::score) > 40;
  }
  EXPECT_GE(found, 17);
}

TEST_F(DescriptorEstimator, BlankTinyAndThinFramesFailCleanly) {
  EXPECT_EQ(kvr_swp_MotionEstimator2_init(&estimator, 16, 12), kErrorArgument);
  // The refused init leaves nothing to work with, so this is an error of state and not of the
  // image.
  EXPECT_EQ(kvr_swp_MotionEstimator2_addImage(&estimator, &baseFrame()), kErrorState);
  // An odd size, and two frames so thin that they have hardly any room for features.
  for (const auto& [width, height] : {std::pair(97, 75), {6000, 4}, {2, 3000}}) {
    Scoped<kvr_swp_MotionEstimator2> fresh(&env);
    const CameraFrame blank(width, height, kFormatUint8, 90);
    ASSERT_EQ(kvr_swp_MotionEstimator2_init(&fresh, width, height), kOk);
    ASSERT_EQ(kvr_swp_MotionEstimator2_setBaseImage(&fresh, &blank), kOk);
    ASSERT_EQ(kvr_swp_MotionEstimator2_addImage(&fresh, &blank), kOk);
    EXPECT_EQ(fresh.failureCode, kEstimator2TooFewInliers);
  }
}

TEST_F(DescriptorEstimator, ReportsEveryFailedAllocation) {
  const CameraFrame frame = SimulatedCamera{.width = 64, .height = 48, .viewAngle = 20}.shoot(cameraRotation(0));
  estimator.fitMode = MotionEstimator2FitMode::kDirect;
  // The same estimator goes through each round, so init also has to cope with what a failed round
  // left behind.
  failEachAllocation([&](const FailingAllocation& failure) {
    LibraryStatus status = kvr_swp_MotionEstimator2_init(&estimator, frame.width, frame.height);
    if (!failed(status)) status = kvr_swp_MotionEstimator2_setBaseImage(&estimator, &frame);
    if (!failed(status)) {
      status = kvr_swp_MotionEstimator2_addImage(&estimator, &frame);
      // If addImage runs out of memory, the failure code must be set as well as the status;
      // without a failure it must stay 0.
      EXPECT_EQ(estimator.failureCode != 0, failure.reached());
    }
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
  });
}

}  // namespace
