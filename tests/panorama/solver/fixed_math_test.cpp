/*
 * Holds the fixed-point functions against the standard library over their working ranges, then
 * pins exact landmarks and the results at the extremes. Inputs and outputs are Q15 apart from the
 * integer square root, and tolerances are in units of 1/32768.
 */
#include "panorama/solver/fixed_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/numeric.h"
#include "support/random.h"

namespace {

int32_t cosine(int32_t angle) {
  int32_t sine, result;
  kvr_swp_mi_lsm_sincos(&sine, &result, angle);
  return result;
}

TEST(FixedMath, FollowsTheStandardLibrary) {
  const struct {
    const char* name;
    int32_t (*fixed)(int32_t);
    double (*exact)(double);
    int32_t first, last;
    // Allowed error in Q15 steps, so 2 is about 0.00006. The tangent has separate ranges because
    // its error grows towards the pole at 51472.
    double tolerance;
  } cases[] = {
      {"sin", kvr_swp_mi_lsm_sin, std::sin, -70 * kQ15One, 70 * kQ15One, 2},
      {"cos", cosine, std::cos, -2 * kQ15Pi, 2 * kQ15Pi, 2},
      {"tan", kvr_swp_mi_lsm_tan, std::tan, -36000, 36000, 3},
      {"steep tan", kvr_swp_mi_lsm_tan, std::tan, 36000, 51000, 20},
      {"folded tan", kvr_swp_mi_lsm_tan, std::tan, 70000, 135000, 4},
      {"tanh", kvr_swp_mi_lsm_tanh, std::tanh, -5 * kQ15One, 5 * kQ15One, 2.5},
      {"asin", kvr_swp_mi_lsm_asin, std::asin, -kQ15One, kQ15One, 10},
      {"small log", kvr_swp_mi_lsm_log, std::log, 1, 256, 0.5},
      {"log", kvr_swp_mi_lsm_log, std::log, 4096, 6 * kQ15One, 6},
      {"invsqrt", [](int32_t x) { return kvr_swp_mi_lsm_invsqrt(x); }, [](double x) { return 1 / std::sqrt(x); }, 1,
       200000, 0.6},
  };
  for (const auto& [name, fixed, exact, first, last, tolerance] : cases) {
    double worst = 0;
    // A range shorter than 70000 is tested at each value; the sine's, 4587520 wide, moves in steps
    // of 66.
    for (int32_t x = first; x <= last; x += 1 + (last - first) / 70000) {
      worst = std::max(worst, std::abs(fixed(x) - exact(static_cast<double>(x) / kQ15One) * kQ15One));
    }
    EXPECT_LE(worst, tolerance) << name;
  }
}

TEST(FixedMath, ArcTangentWorksAtEveryScale) {
  Random random;
  double worst = 0;
  for (int trial = 0; trial < 50000; ++trial) {
    // A random shift spreads the magnitudes: by 0 bits it keeps the full 32-bit range, by 31 it
    // leaves 0 or -1. The two coordinates are shifted independently, so very steep and very flat
    // ratios occur.
    const int32_t y = random.between(INT32_MIN, INT32_MAX) >> random.between(0, 31);
    const int32_t x = random.between(INT32_MIN, INT32_MAX) >> random.between(0, 31);
    worst = std::max(worst, std::abs(kvr_swp_mi_lsm_atan2(y, x) - std::atan2(y, x) * kQ15One));
  }
  EXPECT_LE(worst, 10);
}

TEST(FixedMath, SquareRootRoundsDown) {
  EXPECT_EQ(kvr_swp_mi_lsm_sqrt(UINT32_MAX), 65535);
  for (uint32_t root = 1; root <= 65535; ++root) {
    ASSERT_EQ(kvr_swp_mi_lsm_sqrt(root * root), root);
    // One below a perfect square must drop to the previous root. The largest square, 65535 *
    // 65535, still fits in uint32_t.
    ASSERT_EQ(kvr_swp_mi_lsm_sqrt(root * root - 1), root - 1);
  }
}

TEST(FixedMath, LandmarksAreExactAndExtremesSaturate) {
  EXPECT_EQ(kvr_swp_mi_lsm_sin(-kQ15HalfPi), -kQ15One);
  EXPECT_EQ(cosine(0), kQ15One);
  EXPECT_EQ(kvr_swp_mi_lsm_tan(kQ15QuarterPi), kQ15One);
  // 60000 + 42944 = 102944 is pi in Q15, and tan(pi - x) = -tan(x).
  EXPECT_EQ(kvr_swp_mi_lsm_tan(60000), -kvr_swp_mi_lsm_tan(42944));
  EXPECT_EQ(kvr_swp_mi_lsm_atan2(1, -1), 3 * kQ15QuarterPi);
  EXPECT_EQ(kvr_swp_mi_lsm_log(kQ15One), 0);

  EXPECT_EQ(kvr_swp_mi_lsm_tan(kQ15HalfPi), INT32_MAX);
  // The negative pole gives -INT32_MAX, the exact opposite of the positive one, and not INT32_MIN.
  EXPECT_EQ(kvr_swp_mi_lsm_tan(-kQ15HalfPi), -INT32_MAX);
  EXPECT_EQ(kvr_swp_mi_lsm_log(0), INT32_MIN);
  EXPECT_EQ(kvr_swp_mi_lsm_atan2(5, INT32_MIN), kQ15Pi);
  EXPECT_EQ(kvr_swp_mi_lsm_asin(INT32_MIN), -kQ15HalfPi);
  EXPECT_EQ(kvr_swp_mi_lsm_tanh(INT32_MIN), -kQ15One);
  // The input stands for about 131072, and 32768 / sqrt(131072) = 90.5 rounds up.
  EXPECT_EQ(kvr_swp_mi_lsm_invsqrt(UINT32_MAX), 91);
  EXPECT_NEAR(cosine(INT32_MAX), std::cos(65536.0) * kQ15One, 4);
}

}  // namespace
