/*
 * Evaluates elementary functions on Q15 integers, mostly by interpolating in the constant tables
 * and in double precision where a table ends or grows too coarse. Odd functions are worked out for
 * magnitudes and get their sign back afterwards. The arctangent has no table: it improves a rough
 * guess with the sine and tangent defined here. The inverse square root likewise refines a seed,
 * by a short series. Nothing is kept between calls.
 */
#include "panorama/solver/fixed_math.h"

#include <bit>
#include <cstdlib>

#include "core/kvr_swp_raw_double.h"
#include "panorama/solver/fixed_math_tables.h"

using namespace solver;

namespace {

// The sine folds its angle in Q25, so that many turns add no error.
constexpr int kFoldShift = 25 - kQ15Shift;
constexpr int32_t kQ25HalfPi = 52707179;
constexpr int32_t kQ25Pi = 105414357;
constexpr int32_t kQ25TwoPi = 210828714;

// Above this angle the tangent is too steep to interpolate.
constexpr int32_t kLastTabulatedTan = 44917;
constexpr int kAtanNewtonSteps = 3;

constexpr int kResidualShift = 30;

int32_t throughDouble(double (*function)(double), int64_t x) {
  return roundToQ15(function(static_cast<double>(x) / kQ15One));
}

// Extends a function of magnitudes to negative arguments as an odd one.
int32_t odd(int64_t x, auto function) {
  // The argument is already 64 bits wide, so the magnitude of INT32_MIN can be represented.
  const int64_t value = function(std::abs(x));
  return saturateToInt32(x < 0 ? -value : value);
}

int32_t sineOf(int64_t angle) {
  // The remainder takes the sign of the angle, so a negative angle needs one more turn added
  // before folding.
  int32_t x = (angle << kFoldShift) % kQ25TwoPi;
  if (x < 0) x += kQ25TwoPi;
  const bool negative = x > kQ25Pi;
  if (negative) x = kQ25TwoPi - x;
  // Now x lies between 0 and kQ25HalfPi. At the upper end the slope index below is 105414358 >> 17
  // = 804, the last of the table's 805 entries.
  if (x > kQ25HalfPi) x = kQ25Pi - x;

  // The slope at an entry is the entry a quarter turn further on.
  constexpr int kIndexShift = kFoldShift + kSineStepShift;
  const int32_t beyondEntry = (x >> kFoldShift) & ((1 << kSineStepShift) - 1);
  const int32_t slope = kSineTable.values[(x + kQ25HalfPi) >> kIndexShift];
  const int32_t fine = kSineTable.values[x >> kIndexShift] + ((beyondEntry * slope) >> kQ15Shift);
  // The sine curve lies below its tangents in this quadrant, so the sum can slightly overshoot one
  // near the top and is capped.
  const int32_t sine = std::min(roundShift(fine, kSineTableShift - kQ15Shift), kQ15One);
  return negative ? -sine : sine;
}

int32_t firstQuadrantAngle(int64_t y, int64_t x) {
  // Scales both sides down together to at most 15 bits, which keeps their ratio: (65536, 65536)
  // becomes (16384, 16384). Short vectors are left as they are.
  const int excessBits = std::max<int>(std::bit_width(static_cast<uint64_t>(x | y)) - kQ15Shift, 0);
  x >>= excessBits;
  y >>= excessBits;
  // Tested before x, so the zero vector gets angle 0. The test of x then guards the divisions by
  // it below.
  if (y == 0) return 0;
  if (x == 0) return kQ15HalfPi;

  // A guess that is exact on both axes and on the diagonal. For y = 1 and x = 3 it starts at
  // 12868, where the true angle is about 10543.
  int32_t angle = kQ15QuarterPi - ((((x - y) << kQ15Shift) / (x + y) * kQ15QuarterPi) >> kQ15Shift);
  for (int step = 0; step < kAtanNewtonSteps; ++step) {
    const int64_t cosine = sineOf(angle + kQ15HalfPi);
    // Newton's method on y - x tan(angle), whose derivative is -x / cos^2(angle). That is why the
    // error is multiplied by the cosine twice and divided by x.
    const int64_t error = (y << kQ15Shift) - x * kvr_swp_mi_lsm_tan(angle);
    angle += ((cosine * ((cosine * error) >> kQ15Shift)) >> kQ15Shift) / x;
  }
  return angle;
}

// Multiplies an estimate of 1 / sqrt(x) by the binomial series of (1 - h)^(-1/2), where h = 1 - x root^2.
int64_t refineInverseRoot(int64_t root, int64_t x, int order) {
  constexpr int64_t kOne = int64_t{1} << kResidualShift;
  // Both x and root are Q15, so their product has 45 fraction bits, and the shift leaves 30.
  const int64_t residual = kOne - ((x * root * root) >> (3 * kQ15Shift - kResidualShift));
  int64_t factor = kOne;
  for (int64_t n = 1, term = kOne; n <= order; ++n) {
    term = ((term * residual) >> kResidualShift) * (2 * n - 1) / (2 * n);
    factor += term;
  }
  return roundShift(root * factor, kResidualShift);
}

}  // namespace

int32_t kvr_swp_mi_lsm_sin(int32_t angle) { return sineOf(angle); }

void kvr_swp_mi_lsm_sincos(int32_t* sine, int32_t* cosine, int32_t angle) {
  *sine = sineOf(angle);
  *cosine = sineOf(int64_t{angle} + kQ15HalfPi);
}

int32_t kvr_swp_mi_lsm_tan(int32_t angle) {
  // The inner fold brings the angle to within a quarter turn of zero. Three quarters of pi, 77208,
  // becomes 25736 - 51472 = -25736, whose tangent is minus one.
  return odd(angle, [](int64_t unfolded) {
    return odd((unfolded + kQ15HalfPi) % kQ15Pi - kQ15HalfPi, [](int64_t x) {
      return x > kLastTabulatedTan ? throughDouble(kvr_swp_RawDouble_tan, x) : kTanTable.interpolate(x);
    });
  });
}

int32_t kvr_swp_mi_lsm_tanh(int32_t x) {
  return odd(x, [](int64_t v) {
    return kTanhTable.covers(v) ? kTanhTable.interpolate(v) : throughDouble(kvr_swp_RawDouble_tanh, v);
  });
}

int32_t kvr_swp_mi_lsm_asin(int32_t x) {
  return odd(x, [](int64_t v) {
    // The arcsine steepens towards one, so the step between entries shrinks from 128 to 8 at
    // 32000, and to 1 from 32750 on.
    if (kCoarseAsinTable.covers(v)) return kCoarseAsinTable.interpolate(v);
    if (v < kSteepestAsin) return kFineAsinTable.interpolate(v);
    return kFinestAsinTable.values[std::min<int64_t>(v, kQ15One) - kSteepestAsin];
  });
}

int32_t kvr_swp_mi_lsm_atan2(int32_t y, int32_t x) {
  return odd(y, [x](int64_t height) {
    const int32_t angle = firstQuadrantAngle(height, std::abs(int64_t{x}));
    return x < 0 ? kQ15Pi - angle : angle;
  });
}

int32_t kvr_swp_mi_lsm_log(int32_t x) {
  if (kLogTable.covers(x)) return kLogTable.interpolate(x);
  return x > 0 ? throughDouble(kvr_swp_RawDouble_log, x) : INT32_MIN;
}

int32_t kvr_swp_mi_lsm_sqrt(uint32_t n) { return static_cast<int32_t>(floorSqrt(n)); }

// Argument and result are both Q15: 131072, which stands for four, gives 16384, which is a half.
int32_t kvr_swp_mi_lsm_invsqrt(uint32_t x) {
  if (x == 0) return INT32_MAX;
  // The seed of the nearest power of two leaves a residual of at most a third.
  const int64_t seed = kInverseRootSeeds[std::bit_width(uint64_t{x} + x / 2)];
  // The first pass brings the residual down to a few hundredths, small enough for the second to
  // finish with five terms.
  return refineInverseRoot(refineInverseRoot(seed, x, 2), x, 5);
}
