/*
 * Tests the panorama solver through its C interface by inventing image motions, feeding it point
 * pairs that those motions produce, and comparing what it returns with the invented truth. The
 * fixture shares one solver, one random source, the camera size and the true motions among its
 * helpers. A test starts a model, which also draws the truth, then links images, solves, and
 * measures the error in pixels; linking before starting would index an empty truth. The
 * parameterised tests run on six models, the others on models chosen by name. The last two check
 * that remembered reciprocal lengths and earlier points leave no trace in the results.
 */
#include <bit>
#include <cmath>
#include <limits>

#include "core/kvr_swp_raw_double.h"
#include "core/point.h"
#include "panorama/solver/models/affine_solvers.h"
#include "panorama/solver/models/fixed_rotation_solver.h"
#include "panorama/solver/models/homography_solvers.h"
#include "panorama/solver/models/rotation_solver.h"
#include "support/failing_allocation.h"
#include "support/random.h"
#include "support/test_env.h"

namespace {

using enum MILsmType;
using enum MILsmFailureCode;

constexpr double kAngleOfView = 60;

// Dividing by the third coordinate gives the same point for m and for any nonzero multiple of it,
// so matrices of different scale can be compared.
PointReal mapped(const Matrix3& m, PointReal point) {
  const Vector3 result = solver::transformed(m, {point.x, point.y, 1});
  return {result[0] / result[2], result[1] / result[2]};
}

// A solver, and images whose true motions its model can express.
class Fit : public testing::Test {
 protected:
  // The asserts leave this helper alone, not the test that called it. The truth gets five motions
  // whatever imageNum is, so a test may grow the solver to five images, but no further, without
  // drawing more.
  void start(MILsmType type, int32_t imageNum) {
    ASSERT_EQ(kvr_swp_MILsm_init(&lsm, type, imageNum), kOk);
    ASSERT_EQ(kvr_swp_MILsm_setCameraParam(&lsm, width, height, kAngleOfView), kOk);
    // Image 0 is the reference, so its true motion is the identity and the other motions are
    // relative to it.
    truth = {kIdentityMatrix};
    while (truth.size() < 5) truth.push_back(randomMotion(type));
  }

  // Depends on the current width and height, so a test that changes them has to do so before it
  // asks for a rotation.
  Matrix3 rotation(double pan, double tilt, double roll) const {
    kvr_swp_Mvec8Real motion{};
    kvr_swp_Mvec8Real_setRotationAngle(&motion, width, height, false, pan, tilt, roll, kAngleOfView);
    return motion.m;
  }

  // Relies on the order of the enum: from kRotation up the motion is a pure rotation, from
  // kHomography up to there a similarity with shear and perspective added, and below that a plain
  // similarity, whose scale is 1 for kRigid.
  Matrix3 randomMotion(MILsmType type) {
    const auto small = [&] { return random.uniform(-0.1, 0.1); };
    if (type >= kRotation) return rotation(small(), small(), small());
    const double angle = small();
    const double scale = type == kRigid ? 1 : 1 + small();
    const double a = scale * std::cos(angle), b = scale * std::sin(angle);
    Matrix3 m = {a, -b, 300 * small(), b, a, 300 * small(), 0, 0, 1};
    // The perspective terms stay within 0.0001, so over 640 by 480 pixels the divisor stays within
    // 1 ± (0.064 + 0.048) and cannot reach zero.
    if (type >= kHomography) m = solver::product(m, Matrix3{1, small(), 0, 0, 1, 0, small() / 1000, small() / 1000, 1});
    return m;
  }

  PointReal randomPoint() { return {random.uniform(0, width), random.uniform(0, height)}; }

  // Both ends of a pair are images of one random point in the reference frame, so without noise
  // they agree exactly with the truth, whatever their weights. Noise goes to the end in image j
  // alone.
  void link(int32_t i, int32_t j, double noise = 0, int count = 30) {
    for (int n = 0; n < count; ++n) {
      const PointReal point = randomPoint();
      const PointReal a = mapped(truth[i], point);
      const PointReal b = mapped(truth[j], point) + PointReal{random.normal(noise), random.normal(noise)};
      ASSERT_EQ(kvr_swp_MILsm_addReal(&lsm, i, j, a.x, a.y, b.x, b.y, random.uniform(0.5, 2)), kOk);
    }
  }

  // The fixed-point solver makes one step at a time.
  MILsmFailureCode solve() {
    for (int step = 0; step < (lsm.type == kRotationFixedPoint ? 6 : 1); ++step) {
      EXPECT_EQ(kvr_swp_MILsm_solve(&lsm), kOk);
    }
    // A solve that fails on its data still returns kOk, so the verdict has to be fetched
    // separately. Starting from kNeverSolved keeps a getter that writes nothing from looking like
    // success.
    MILsmFailureCode code = kNeverSolved;
    kvr_swp_MILsm_getFailureCode(&lsm, &code);
    return code;
  }

  void setStart(int32_t image, const Matrix3& m) {
    const kvr_swp_Mvec8Real motion = {m};
    ASSERT_EQ(kvr_swp_MILsm_setInitialMvecReal(&lsm, &motion, image), kOk);
  }

  kvr_swp_Mvec8Real output(int32_t image) {
    kvr_swp_Mvec8Real motion{};
    EXPECT_EQ(kvr_swp_MILsm_outputMvecReal(&lsm, &motion, image), kOk);
    return motion;
  }

  // In pixels, summed over the corners so that NaN shows.
  double distance(const Matrix3& a, const Matrix3& b) const {
    double sum = 0;
    for (const PointInt32 corner : {PointInt32{0, 0}, {width, 0}, {0, height}, {width, height}}) {
      const PointReal difference = mapped(a, toReal(corner)) - mapped(b, toReal(corner));
      // A NaN carries through the sum and makes EXPECT_LT fail, where a running maximum could drop
      // it.
      sum += std::hypot(difference.x, difference.y);
    }
    return sum / 4;
  }

  double errorOf(int32_t image) { return distance(output(image).m, truth[image]); }

  // The solver is built on the address of env, so env must be declared first; members are
  // destroyed in reverse order, which ends the solver while env still exists.
  TestEnv env{1 << 20};
  Scoped<kvr_swp_MILsm> lsm{&env};
  Random random;
  // Read by start, rotation and randomPoint. Change the size before start, or the solver's camera
  // and the points disagree.
  int32_t width = 640;
  int32_t height = 480;
  std::vector<Matrix3> truth;
};

class EveryModel : public Fit, public testing::WithParamInterface<MILsmType> {
 protected:
  // In pixels: a tenth for the fixed-point model, next to nothing for those in floating point.
  double tolerance() const { return GetParam() == kRotationFixedPoint ? 0.1 : 1e-8; }
};

INSTANTIATE_TEST_SUITE_P(Solver, EveryModel,
                         testing::Values(kRigid, kSimilarity, kHomography, kRestrainedHomography, kRotation,
                                         kRotationFixedPoint));

TEST_P(EveryModel, RecoversExactMotions) {
  for (int trial = 0; trial < 20; ++trial) {
    start(GetParam(), 2);
    // Even trials link 0 to 1 and odd ones 1 to 0, so the solver has to cope with either order of
    // the pair.
    link(trial % 2, 1 - trial % 2);
    ASSERT_EQ(solve(), kSolved);
    EXPECT_LT(errorOf(1), tolerance());
    EXPECT_EQ(output(0).m, kIdentityMatrix);
    kvr_swp_Mvec8F32 fixed;
    ASSERT_EQ(kvr_swp_MILsm_outputMvec(&lsm, &fixed, 1), kOk);
    // Half a unit is the most that rounding to nearest can be off; truncation could miss by almost
    // a whole one.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(fixed.m[i], output(1).m[i] * kQ15One, 0.5);
  }
}

TEST_P(EveryModel, ClosesALoopOfFourImages) {
  for (const double noise : {0.0, 0.3}) {
    start(GetParam(), 4);
    // For i = 3 the partner is (3 + 1) % 4 = 0, the link that closes the loop. With noise of 0.3
    // pixels the error may grow by 0.6.
    for (int32_t i = 0; i < 4; ++i) link(i, (i + 1) % 4, noise, 100);
    ASSERT_EQ(solve(), kSolved);
    for (int32_t i = 1; i < 4; ++i) EXPECT_LT(errorOf(i), tolerance() + 2 * noise) << i;
  }
}

TEST_P(EveryModel, KeepsItsCorrespondencesThroughResizingAndCopying) {
  start(GetParam(), 4);
  link(0, 1);
  link(1, 2);
  // Noise of 50 pixels would spoil the result if this link survived. Shrinking to three images has
  // to drop it, and growing to five must not bring it back.
  link(0, 3, 50);
  ASSERT_EQ(kvr_swp_MILsm_changeImageNum(&lsm, 3), kOk);
  ASSERT_EQ(kvr_swp_MILsm_changeImageNum(&lsm, 5), kOk);
  link(2, 4);
  link(4, 3);

  Scoped<kvr_swp_MILsm> spare(&env);
  ASSERT_EQ(kvr_swp_MILsm_copy(&spare, &lsm), kOk);
  // Copying there and back means that whatever a copy loses is missing from the solve below.
  ASSERT_EQ(kvr_swp_MILsm_copy(&lsm, &spare), kOk);
  ASSERT_EQ(solve(), kSolved);
  // The links left form the chain 0, 1, 2, 4, 3, along which errors add up over as many as four
  // links, hence four times the tolerance.
  for (int32_t i = 1; i < 5; ++i) EXPECT_LT(errorOf(i), 4 * tolerance()) << i;
}

TEST_P(EveryModel, TakesWholeAndQ15NumbersOfAnySize) {
  width = 8000;
  height = 6000;
  std::vector<Matrix3> results;
  // Selects the entry point: 0 for real numbers, 1 for whole numbers and kQ15One for Q15. The
  // largest weight, 60000 * 32768 = 1966080000, still fits in 32 bits.
  for (const int32_t one : {0, 1, kQ15One}) {
    start(GetParam(), 2);
    // Built anew in each pass, so that the three passes draw the same points and the results can
    // be compared exactly.
    Random points;
    for (int n = 0; n < 20; ++n) {
      const int32_t x = points.between(0, width), y = points.between(0, height), weight = points.between(1, 60000);
      const int32_t u = x + points.between(8, 10), v = y - points.between(4, 6);
      if (one == 0) {
        kvr_swp_MILsm_addReal(&lsm, 0, 1, x, y, u, v, weight);
      } else {
        (one == 1 ? kvr_swp_MILsm_add : kvr_swp_MILsm_addF32)(&lsm, 1, u * one, v * one, 0, x * one, y * one,
                                                              weight * one);
      }
    }
    ASSERT_EQ(solve(), kSolved);
    results.push_back(output(1).m);
  }
  // u - x lies between 8 and 10 and v - y between -6 and -4, so the motion is close to a shift of
  // 9 and -5.
  EXPECT_LT(distance(results[0], {1, 0, 9, 0, 1, -5, 0, 0, 1}), 4);
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

TEST_P(EveryModel, FailsWithoutMovingOnMissingOrBrokenData) {
  for (const int32_t imageNum : {2, 3}) {
    start(GetParam(), imageNum);
    link(0, 1);
    link(0, imageNum - 1);
    // One NaN among sixty good pairs must be enough to stop the solve, and the images must stay at
    // the identity they began with.
    kvr_swp_MILsm_addReal(&lsm, 0, 1, std::nan(""), 1, 2, 3, 1);
    EXPECT_NE(solve(), kSolved);
    EXPECT_LT(distance(output(1).m, kIdentityMatrix), 1e-9);
  }
  start(GetParam(), 2);
  link(0, 1);
  kvr_swp_MILsm_clear(&lsm);
  // Without data the rotation models and the others fail for different reasons, so the expected
  // code depends on the model.
  EXPECT_EQ(solve(), GetParam() >= kRotation ? kSingular : kSmallPivot);
}

TEST_P(EveryModel, RefusesImagesItDoesNotHave) {
  start(GetParam(), 3);
  kvr_swp_Mvec8Real motion;
  // One image paired with itself, a negative index, and an index equal to the number of images.
  for (const auto& [i, j] : {std::pair(1, 1), {-1, 0}, {0, 3}}) {
    EXPECT_EQ(kvr_swp_MILsm_add(&lsm, i, 0, 0, j, 0, 0, 1), kErrorArgument);
  }
  EXPECT_EQ(kvr_swp_MILsm_outputMvecReal(&lsm, &motion, 3), kErrorArgument);
  EXPECT_EQ(kvr_swp_MILsm_changeImageNum(&lsm, 0), kErrorArgument);
  // An impossible count is reported as lack of memory, not as a bad argument, and the solver keeps
  // its three images.
  EXPECT_EQ(kvr_swp_MILsm_changeImageNum(&lsm, INT32_MAX), kErrorMemory);
  EXPECT_EQ(lsm.imageNum, 3);
  // The rotation models refuse a single image, and the refused init leaves no model behind, so the
  // solve that follows reports kErrorState. The others accept one image and have nothing to solve.
  EXPECT_EQ(kvr_swp_MILsm_init(&lsm, GetParam(), 1), GetParam() >= kRotation ? kErrorArgument : kOk);
  EXPECT_EQ(kvr_swp_MILsm_solve(&lsm), GetParam() >= kRotation ? kErrorState : kOk);
}

TEST_P(EveryModel, ReportsEveryFailedAllocation) {
  failEachAllocation([&](const FailingAllocation& failure) {
    LibraryStatus status = kvr_swp_MILsm_init(&lsm, GetParam(), 2);
    // The chain stops at the first call that fails, and each branch checks what that failure
    // leaves: no model after init, the old image count after a resize, and a recorded failure code
    // after a solve.
    if (failed(status)) {
      EXPECT_EQ(kvr_swp_MILsm_clear(&lsm), kErrorState);
    } else if (failed(status = kvr_swp_MILsm_changeImageNum(&lsm, 3))) {
      EXPECT_EQ(lsm.imageNum, 2);
    } else if (failed(status = kvr_swp_MILsm_solve(&lsm))) {
      EXPECT_EQ(lsm.variant->failureCode, kOutOfMemory);
    }
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
  });
}

TEST_F(Fit, AnUnknownModelLeavesNone) {
  for (const int32_t type : {-1, 6}) {
    start(kRigid, 2);
    // The rigid model that start made must be gone after the refused init, or the solve would
    // succeed.
    EXPECT_EQ(kvr_swp_MILsm_init(&lsm, static_cast<MILsmType>(type), 2), kErrorArgument);
    EXPECT_EQ(kvr_swp_MILsm_solve(&lsm), kErrorState);
  }
}

TEST_F(Fit, AStartOfAnyScaleComesBackAsTheOutput) {
  for (const MILsmType type : {kHomography, kRestrainedHomography, kRotation, kRotationFixedPoint}) {
    start(type, 2);
    // Nothing is solved here: the output is the start itself. The factor 0.577 cancels because
    // errorOf compares mapped points.
    setStart(1, solver::scaled(truth[1], 0.577));
    EXPECT_LT(errorOf(1), 1e-8);
  }
  start(kHomography, 2);
  const kvr_swp_Mvec8F32 shift = solver::toQ15({1, 0, 2, 0, 1, -3, 0, 0, 1});
  kvr_swp_MILsm_setInitialMvec(&lsm, &shift, 1);
  // The first two rows are (1, 2, 0) and (2, 4, 0), so the matrix is singular. It is accepted with
  // kOk but ignored, and the shift set before stays.
  setStart(1, {1, 2, 0, 2, 4, 0, 0, 0, 1});
  EXPECT_EQ(output(1).m, solver::toReal(shift).m);
  EXPECT_EQ(kvr_swp_MILsm_setInitialMvec(&lsm, &shift, 0), kErrorArgument);
}

TEST_F(Fit, ClearingABlockDropsOnlyThatPair) {
  for (const MILsmType type : {kRigid, kHomography, kRestrainedHomography, kSimilarity, kRotation}) {
    start(type, 3);
    link(0, 1);
    link(1, 2);
    // Noise of 5 pixels contradicts the exact links through image 1. Where the pair can be
    // cleared, image 2 comes out exact again; where it cannot, the error has to remain, so a model
    // that refused yet dropped the data would fail too.
    link(0, 2, 5);
    const bool supported = type != kSimilarity && type != kRotation;
    EXPECT_EQ(kvr_swp_MILsm_clearBlock(&lsm, 2, 0), supported ? kOk : kErrorUnsupported);
    ASSERT_EQ(solve(), kSolved);
    EXPECT_EQ(errorOf(2) < 1e-8, supported);
  }
}

TEST_F(Fit, ASimilarityOutlivesAClearAndMayCollapse) {
  start(kSimilarity, 2);
  link(0, 1);
  solve();
  // Clearing drops the correspondences but keeps the last solution, which is read below as two
  // rows of Q15 numbers.
  kvr_swp_MILsm_clear(&lsm);
  auto* model = static_cast<kvr_swp_MILsm4*>(lsm.variant);
  std::array<int32_t, 6> rows{};
  ASSERT_EQ(kvr_swp_MILsm4_outputMvec(model, rows, 1), kOk);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(rows[i], truth[1][i] * kQ15One, 0.51);

  // Points (0, 0) and (100, 0) of image 1 both match (7, 7) in image 0. The best similarity from
  // image 1 to image 0 has scale 0, so it can be solved but not inverted, and the output fails.
  for (const int32_t x : {0, 100}) kvr_swp_MILsm_add(&lsm, 0, 7, 7, 1, x, 0, 1);
  ASSERT_EQ(solve(), kSolved);
  EXPECT_EQ(kvr_swp_MILsm4_outputMvec(model, rows, 1), kErrorGeneral);
}

TEST_F(Fit, TheRestrainedSolutionMinimisesTheRestrainedCost) {
  start(kRestrainedHomography, 2);
  auto* model = static_cast<kvr_swp_MILsm8St*>(lsm.variant);
  const solver::HomographyParameters spread = {0.02, 0.02, 50, 0.02, 0.02, 50, 1e-5, 1e-5};
  ASSERT_EQ(kvr_swp_MILsm8St_setRestraint(model, spread, 1), kOk);
  setStart(1, {1, 0, 4, 0, 1, 2, 0, 0, 1});
  std::vector<std::pair<PointReal, PointReal>> pairs;
  for (int n = 0; n < 12; ++n) {
    const PointReal a = randomPoint();
    const auto& [from, to] = pairs.emplace_back(a, a * 1.005 + PointReal{5 + random.normal(2), random.normal(2)});
    kvr_swp_MILsm_addReal(&lsm, 0, 1, from.x, from.y, to.x, to.y, 1);
  }
  ASSERT_EQ(solve(), kSolved);

  // The parameters take points p of image 1 to points q of image 0, with the ninth fixed at 1.
  // Squared residuals, multiplied by the divisor w, are scaled by the exponential of the squared
  // distance from the target in units of spread: a parameter one spread away multiplies the cost
  // by e.
  const auto costOf = [&](const solver::HomographyParameters& h) {
    double residuals = 0, exponent = 0;
    for (const auto& [q, p] : pairs) {
      const double w = h[6] * p.x + h[7] * p.y + 1;
      residuals += square(h[0] * p.x + h[1] * p.y + h[2] - q.x * w) + square(h[3] * p.x + h[4] * p.y + h[5] - q.y * w);
    }
    for (int p = 0; p < 8; ++p) exponent += square((h[p] - model->param[1].target[p]) / spread[p]);
    return residuals * std::exp(exponent);
  };
  // Nudges each of eight parameters both ways by a ten-thousandth of its spread: p = 5 adds 0.005
  // to parameter 2. At a minimum, all sixteen neighbours cost more.
  for (int p = 0; p < 16; ++p) {
    solver::HomographyParameters nudged = model->param[1].value;
    nudged[p / 2] += spread[p / 2] * (p % 2 ? 1e-4 : -1e-4);
    EXPECT_GT(costOf(nudged), costOf(model->param[1].value)) << p;
  }
}

TEST_F(Fit, HeldAnglesAndUnlinkedImagesKeepTheirStart) {
  start(kRotation, 3);
  truth[1] = rotation(0.1, 0.05, -0.2);
  // Set once, before the loop, so it must survive the clear in both passes; otherwise the second
  // solve would pull the tilt back to the true 0.05.
  kvr_swp_MILsm_getRotationSolver(&lsm)->param[1].held[solver::kTilt] = true;
  for (const double tilt : {0.05, 0.04}) {
    kvr_swp_MILsm_clear(&lsm);
    setStart(1, rotation(0, tilt, 0));
    setStart(2, truth[2]);
    link(0, 1);
    ASSERT_EQ(solve(), kSolved);
    const Vector3 angles = output(1).angle;
    EXPECT_NEAR(angles[solver::kTilt], tilt, 1e-12);
    // Held at the true tilt, the pan comes out exact. Held at 0.04, the fit has to compromise and
    // the pan is only close.
    EXPECT_NEAR(angles[solver::kPan], 0.1, tilt == 0.05 ? 1e-10 : 0.01);
    EXPECT_LT(errorOf(2), 1e-8);
  }
}

TEST_F(Fit, StartsAndOutputsAreReferredToTheFirstImage) {
  const Matrix3 world = rotation(0.7, 0.3, -0.1);
  for (const bool absolute : {false, true}) {
    start(kRotation, 3);
    kvr_swp_MILsm8R* model = kvr_swp_MILsm_getRotationSolver(&lsm);
    model->absoluteOrientation = absolute;
    // Every start carries the same extra turn. Referred to image 0 it cancels, since truth[0] is
    // the identity: (truth[2] * world) * (world inverse) = truth[2].
    for (int32_t i = 0; i < 3; ++i) setStart(i, solver::product(truth[i], world));
    EXPECT_LT(errorOf(2), 1e-8);
    // With absolute orientation the stored pan includes the world's 0.7, here with a negative
    // sign; otherwise it holds just the small relative pan.
    EXPECT_EQ(model->param[1].value[solver::kPan] < -0.5, absolute);
    link(0, 1);
    link(1, 2);
    ASSERT_EQ(solve(), kSolved);
    EXPECT_LT(errorOf(2), 1e-8);

    kvr_swp_MILsm_clear(&lsm);
    link(0, 1);
    ASSERT_EQ(solve(), kSolved);
    EXPECT_LT(errorOf(1), 1e-8);
  }
}

// The first image's start is given in the frame of the world, and a copy takes it whole to a solver that was cleared.
TEST_F(Fit, ACopyKeepsTheFrameOfAnAbsoluteStart) {
  const Matrix3 world = rotation(0.7, 0.3, -0.1);
  start(kRotation, 3);
  kvr_swp_MILsm_getRotationSolver(&lsm)->absoluteOrientation = true;
  for (int32_t i = 0; i < 3; ++i) setStart(i, solver::product(truth[i], world));
  Scoped<kvr_swp_MILsm> spare(&env);
  ASSERT_EQ(kvr_swp_MILsm_copy(&spare, &lsm), kOk);
  // Draws a new truth, so the starts copied back belong to the old motions, and the links below
  // have to carry the solver from there to the new ones.
  start(kRotation, 3);
  ASSERT_EQ(kvr_swp_MILsm_copy(&lsm, &spare), kOk);
  kvr_swp_MILsm_getRotationSolver(&lsm)->absoluteOrientation = true;
  link(0, 1);
  link(1, 2);
  ASSERT_EQ(solve(), kSolved);
  EXPECT_LT(errorOf(2), 1e-8);
}

TEST_F(Fit, TheRotationBehindAMotionKeepsItsScale) {
  start(kRotation, 2);
  const kvr_swp_MILsm8R* model = kvr_swp_MILsm_getRotationSolver(&lsm);
  Matrix3 turn, found;
  kvr_swp_Mvec8Real_rotationFromAngles(turn, false, 0.3, -0.2, 0.1);
  // The factor 2 passes through to the rotation found, so the result is a rotation times 2, not an
  // orthonormal matrix.
  const Matrix3 motion = solver::scaled(solver::motionOf(model->camera, turn), 2);
  ASSERT_EQ(kvr_swp_MILsm8R_calcRotMat(model, &found, &motion), kOk);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(found[i], 2 * turn[i], 1e-12);
}

TEST_F(Fit, AnUnreachableThresholdEndsWithoutConvergence) {
  start(kRotation, 2);
  kvr_swp_MILsm8R* model = kvr_swp_MILsm_getRotationSolver(&lsm);
  // No convergence is reported although the motion is accurate to 1e-8: the code tells that the
  // threshold was missed, not that the output is useless.
  model->convergenceThreshold = 0;
  link(0, 1);
  EXPECT_EQ(solve(), kNoConvergence);
  EXPECT_LT(errorOf(1), 1e-8);
}

TEST_F(Fit, SmallCamerasAreSolvedFromIntegerMoments) {
  width = 80;
  height = 60;
  start(kRotationFixedPoint, 4);
  auto* model = static_cast<kvr_swp_MILsm8RFixedPoint*>(lsm.variant);
  ASSERT_TRUE(model->integerMode);
  // Enough to overflow sums of 32 bits.
  for (int32_t i = 0; i < 4; ++i) link(i, (i + 1) % 4, 0, 2000);
  ASSERT_EQ(solve(), kSolved);
  for (int32_t i = 1; i < 4; ++i) EXPECT_LT(errorOf(i), 0.02);

  std::array<int32_t, 6> sums = {1, 0, 0, 0, 0, INT32_MAX};
  kvr_swp_MILsm8RFixedPoint_accumDiagF32(model, sums, 41 * kQ15One, 28 * kQ15One, kQ15One);
  // From the centre (40, 30) the point (41, 28) lies at (1, -2). Products are scaled by 128: 1 +
  // 128 * 1 = 129, 128 * -2 = -256 and 128 * 4 = 512. The last sum is already full and must stay
  // at its limit instead of wrapping.
  EXPECT_EQ(sums, (std::array{129, -256, 4 * model->focalQ5, 512, -8 * model->focalQ5, INT32_MAX}));

  // Setting the camera again decides the mode anew on the live model. A width of 64 is below 80
  // and still turns it off, so being small is not enough.
  for (const int32_t side : {81, 64}) {
    kvr_swp_MILsm_setCameraParam(&lsm, side, 48, kAngleOfView);
    EXPECT_FALSE(model->integerMode);
  }
}

// The memo's answers are the bits that the sum works out, for lengths it has and has not seen, and for those that no
// ray has; more of them than it holds, so that it forgets some.
TEST(RayLengthMemo, GivesTheBitsOfTheSum) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  solver::RayLengthMemo memo;
  Random random;
  // The values passed are squared lengths, as the expected result takes their root. Zeros of both
  // signs, infinity, NaN and the smallest positive double are the edge cases.
  std::vector<double> lengths = {0.0, -0.0, 1.0, kInfinity, std::numeric_limits<double>::quiet_NaN(), 5e-324};
  while (lengths.size() < 3000) lengths.push_back(random.uniform(1e4, 1e6));
  for (int pass = 0; pass < 3; ++pass) {
    // The passes take every entry, then every second, then every third, so the later ones ask
    // again for lengths already met.
    for (size_t i = 0; i < lengths.size(); i += pass + 1) {
      const double expected = 1 / kvr_swp_RawDouble_sqrt(lengths[i]);
      // Compared as bits because == calls NaN unequal to itself and cannot tell 0 from -0.
      ASSERT_EQ(std::bit_cast<uint64_t>(memo.reciprocalLength(lengths[i])), std::bit_cast<uint64_t>(expected))
          << "pass " << pass << ", length " << lengths[i];
    }
  }
}

// A tracker brings the same points in every frame. Whatever the solver met before, they give the same moments.
TEST_F(Fit, RotationMomentsDoNotDependOnEarlierPoints) {
  const auto momentsAfter = [&](int earlierPoints) {
    // The first seed gives the same truth in each call. Reseeding after the earlier points gives
    // the same pairs, however many numbers those points used up.
    random = Random(7);
    start(kRotation, 2);
    for (int n = 0; n < earlierPoints; ++n) {
      const PointReal a = randomPoint(), b = randomPoint();
      EXPECT_EQ(kvr_swp_MILsm_addF32(&lsm, 0, truncateToInt32(a.x * kQ15One), truncateToInt32(a.y * kQ15One), 1,
                                     truncateToInt32(b.x * kQ15One), truncateToInt32(b.y * kQ15One), kQ15One),
                kOk);
    }
    EXPECT_EQ(kvr_swp_MILsm_clear(&lsm), kOk);
    random = Random(8);
    link(0, 1, 0.5, 200);
    const auto* model = static_cast<const kvr_swp_MILsm8R*>(lsm.variant);
    return std::pair(model->param[1].moment, model->blockOf(0, 1));
  };
  const auto fresh = momentsAfter(0);
  EXPECT_EQ(momentsAfter(200), fresh);
  EXPECT_EQ(momentsAfter(5000), fresh);
}

}  // namespace
