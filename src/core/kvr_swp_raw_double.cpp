// Of <cmath> only the sign and class tests are used, which are bit operations.
#include "core/kvr_swp_raw_double.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/numeric.h"

namespace {

constexpr int kFractionBits = 52;
constexpr int kExponentBias = 1023;
constexpr int kLowestExponent = -1074;  // Of the smallest subnormal.
constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
constexpr uint64_t kQuietBit = uint64_t{1} << (kFractionBits - 1);
constexpr double kInfinity = kvr_swp_RawDouble_const_POSITIVE_INFINITY;
constexpr double kHalfPi = kPi / 2;

// Polynomial coefficients, lowest power first.
constexpr std::array kExp2 = {1.0000000000000002,     0.6931471805598729,     0.24022650696198009,
                              0.05550410862015973,    0.00961812946262613,    0.0013333541706066724,
                              0.00015404004101871477, 1.5243996624121435e-05, 1.3318412101751585e-06,
                              9.433920362359275e-08,  1.0006697217452461e-08};
// In powers of s * s, for log2((1 + s) / (1 - s)) / s.
constexpr std::array kLog2 = {2.8853900817779268, 0.9617966939259899, 0.5770780163454408,  0.41219858585711044,
                              0.3205985333399848, 0.2623344309522164, 0.22091114554609512, 0.2136777781712274};
// In powers of the squared angle.
constexpr std::array kCos = {1.0,
                             -0.5,
                             0.04166666666666666,
                             -0.001388888888888853,
                             2.4801587301492746e-05,
                             -2.7557319209666754e-07,
                             2.087675566742367e-09,
                             -1.1470670199182995e-11,
                             4.776872981008344e-14,
                             -1.5119893746599977e-16};
// In powers of t * t, for atan(t) / t with t from -1 to 1.
constexpr std::array kAtan = {
    0.9999999999999961,    -0.3333333333327423,    0.1999999999642143,     -0.14285714170762942,
    0.11111108844676319,   -0.09090879156425137,   0.07692027114124143,    -0.0666472335167253,
    0.05872109106447547,   -0.05221133894328429,   0.04625375758514148,    -0.039914685169369954,
    0.03243006170557842,   -0.023774517687559032,  0.015008370685651312,   -0.007764818061546401,
    0.0031126159637883295, -0.0008972802727697887, 0.00016434320345232596, -1.4296106976230644e-05};

// The order of the operations is part of the result: regrouping or fusing them can change the last
// bits.
template <size_t count>
double horner(const std::array<double, count>& coefficients, double x) {
  double sum = coefficients.back();
  for (size_t i = count - 1; i-- > 0;) sum = sum * x + coefficients[i];
  return sum;
}

uint64_t bitsOf(double x) { return std::bit_cast<uint64_t>(x); }
double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Zeros and subnormals give -kExponentBias.
int exponentOf(double x) { return static_cast<int>(bitsOf(std::fabs(x)) >> kFractionBits) - kExponentBias; }

// Takes exponents from -1074 to 1023. Down to -1022 they go into the exponent field; below that a
// single fraction bit stands for the power, bit 0 for -1074 and bit 51 for -1023.
double powerOfTwo(int exponent) {
  return exponent > -kExponentBias ? fromBits(static_cast<uint64_t>(exponent + kExponentBias) << kFractionBits)
                                   : fromBits(uint64_t{1} << (exponent - kLowestExponent));
}

double wholeNumber(double x, bool awayFromZero) {
  const int exponent = exponentOf(x);
  // Magnitudes below 1 have no unit bit to keep. The sign survives, so the ceiling of -0.3 is -0.
  if (exponent < 0) return std::copysign(awayFromZero && x != 0 ? 1.0 : 0.0, x);
  // Such a value is already whole, or is an infinity or NaN, whose exponent field is the largest.
  if (exponent >= kFractionBits) return x;
  const uint64_t belowUnits = kFractionMask >> exponent;
  // Adding ones below the units carries into them unless the fraction was zero, and the carry may
  // run on into the exponent: 2.5 becomes 3, 3.5 becomes 4 and 2 stays 2.
  return fromBits((bitsOf(x) + (awayFromZero ? belowUnits : 0)) & ~belowUnits);
}

}  // namespace

double kvr_swp_RawDouble_ceil(double x) { return wholeNumber(x, !std::signbit(x)); }

double kvr_swp_RawDouble_floor(double x) { return wholeNumber(x, std::signbit(x)); }

double kvr_swp_RawDouble_round(double x) {
  return x < 0 ? kvr_swp_RawDouble_ceil(x - 0.5) : kvr_swp_RawDouble_floor(x + 0.5);
}

double kvr_swp_RawDouble_ulp(double x) {
  if (!std::isfinite(x)) return std::fabs(x);
  // Zeros and subnormals would come to -1075; the clamp gives them the spacing they really have,
  // the smallest subnormal.
  return powerOfTwo(std::max(exponentOf(x) - kFractionBits, kLowestExponent));
}

double kvr_swp_RawDouble_exp2(double x) {
  if (std::isnan(x)) return x;
  // The range tests come first because the cast to int and powerOfTwo both need a limited
  // exponent. Results between half the smallest subnormal and that subnormal round up to it.
  if (x <= kLowestExponent - 1) return 0;
  if (x <= kLowestExponent) return powerOfTwo(kLowestExponent);
  if (x >= kExponentBias + 1) return kInfinity;

  int whole = static_cast<int>(x);
  // The cast cuts towards zero, so negative fractions need one more step down: -1.5 gives -2 with
  // 0.5 left over.
  if (x < whole) --whole;
  // Whole powers skip the polynomial, whose first coefficient is slightly above 1, and so stay
  // exact.
  return x == whole ? powerOfTwo(whole) : horner(kExp2, x - whole) * powerOfTwo(whole);
}

double kvr_swp_RawDouble_log2(double x) {
  if (x == 0) return -kInfinity;
  // Negative infinity becomes a NaN once its quiet bit is set; positive infinity is returned as it
  // is.
  if (!std::isfinite(x)) return std::signbit(x) ? fromBits(bitsOf(x) | kQuietBit) : x;
  if (x < 0) return -kvr_swp_RawDouble_const_NAN;

  // A subnormal has no implicit leading one, so it is first scaled by 2^52: 2^-1074 becomes
  // 2^-1022, and taking 52 off again restores the exponent.
  const int subnormalShift = exponentOf(x) == -kExponentBias ? kFractionBits : 0;
  x *= powerOfTwo(subnormalShift);
  int exponent = exponentOf(x) - subnormalShift;
  double mantissa = fromBits((bitsOf(x) & kFractionMask) | bitsOf(1.0));
  // Centring the mantissa around 1 keeps |s| below 0.172. It also avoids cancellation just under
  // 1: 0.99 starts as 1.98 with exponent -1 and becomes 0.99 with exponent 0.
  if (mantissa >= std::numbers::sqrt2) {
    mantissa /= 2;
    ++exponent;
  }
  const double s = (mantissa - 1) / (mantissa + 1);
  return exponent + s * horner(kLog2, s * s);
}

double kvr_swp_RawDouble_exp(double x) { return kvr_swp_RawDouble_exp2(x * std::numbers::log2e); }

double kvr_swp_RawDouble_log(double x) { return kvr_swp_RawDouble_log2(x) * std::numbers::ln2; }

double kvr_swp_RawDouble_incomplete_pow(double x, double y) {
  // For x = 0 the logarithm is -infinity, which a positive y leaves so and exp2 turns into 0; the
  // square root of 0 depends on this.
  return kvr_swp_RawDouble_exp2(kvr_swp_RawDouble_log2(x) * y);
}

double kvr_swp_RawDouble_sqrt(double x) { return kvr_swp_RawDouble_incomplete_pow(x, 0.5); }

double kvr_swp_RawDouble_cbrt(double x) {
  // The logarithm of a negative number is NaN, so the sign is taken off first and put back.
  return x < 0 ? -kvr_swp_RawDouble_cbrt(-x) : kvr_swp_RawDouble_exp2(kvr_swp_RawDouble_log2(x) / 3);
}

double kvr_swp_RawDouble_hypot(double x, double y) {
  if (std::isinf(x) || std::isinf(y)) return kInfinity;
  if (x == 0 && y == 0) return 0;
  // With the larger magnitude in x the ratio is at most 1 and its square cannot overflow. For 3
  // and 4 this is 4 * sqrt(0.5625 + 1), about 5.
  if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
  return std::fabs(x) * kvr_swp_RawDouble_sqrt(square(y / x) + 1);
}

double kvr_swp_RawDouble_cos(double x) {
  if (!std::isfinite(x)) return kvr_swp_RawDouble_const_NAN;
  // Cosine is even, so the sign can go. The loop takes off whole turns until at most pi is left: 7
  // becomes about 0.717. Past pi / 2, -cos(pi - angle) keeps the polynomial's argument small.
  double angle = std::fabs(x);
  while (angle > kPi) angle = std::fabs(angle - kvr_swp_RawDouble_ceil((angle - kPi) / (2 * kPi)) * (2 * kPi));
  return angle > kHalfPi ? -horner(kCos, square(kPi - angle)) : horner(kCos, square(angle));
}

double kvr_swp_RawDouble_sin(double x) { return kvr_swp_RawDouble_cos(x - kHalfPi); }

double kvr_swp_RawDouble_tan(double x) { return kvr_swp_RawDouble_sin(x) / kvr_swp_RawDouble_cos(x); }

double kvr_swp_RawDouble_atan(double x) {
  const auto series = [](double t) { return t * horner(kAtan, t * t); };
  // Beyond 1 the reciprocal brings the argument back into the series' range: 2 gives atan(-0.5) +
  // pi / 2, about 1.107.
  return std::fabs(x) > 1 ? series(-1 / x) + std::copysign(kHalfPi, x) : series(x);
}

double kvr_swp_RawDouble_atan2(double y, double x) {
  const double across = std::fabs(x), up = std::fabs(y);
  // Equal magnitudes are taken apart because 0 / 0 and infinity / infinity are NaN. Otherwise the
  // smaller is divided by the larger.
  const double acute = across == up  ? (up == 0 ? 0 : kPi / 4)
                       : across < up ? kHalfPi - kvr_swp_RawDouble_atan(across / up)
                                     : kvr_swp_RawDouble_atan(up / across);
  // The sign bits choose the quadrant, so -0 counts as negative. For y = 1 and x = -1, pi / 4
  // becomes 3 * pi / 4.
  const double angle = std::signbit(x) ? kPi - acute : acute;
  return std::signbit(y) ? -angle : angle;
}

double kvr_swp_RawDouble_asin(double x) {
  // Uses tan(a / 2) = sin(a) / (1 + cos(a)): for 1 this is 2 * atan2(1, 1), or pi / 2. Outside -1
  // to 1 the root is NaN, and so is the result.
  return 2 * kvr_swp_RawDouble_atan2(x, kvr_swp_RawDouble_sqrt(1 - x * x) + 1);
}

double kvr_swp_RawDouble_acos(double x) { return kHalfPi - kvr_swp_RawDouble_asin(x); }

double kvr_swp_RawDouble_sinh(double x) {
  const double t = x * std::numbers::log2e;
  // Taking 1 off the exponent halves each power before it can overflow, so the result may be
  // finite where e^x is not.
  return kvr_swp_RawDouble_exp2(t - 1) - kvr_swp_RawDouble_exp2(-t - 1);
}

double kvr_swp_RawDouble_cosh(double x) {
  const double t = x * std::numbers::log2e;
  return kvr_swp_RawDouble_exp2(t - 1) + kvr_swp_RawDouble_exp2(-t - 1);
}

double kvr_swp_RawDouble_tanh(double x) {
  const double u = kvr_swp_RawDouble_exp2(x * (2 * std::numbers::log2e));
  // An infinite u would make the quotient NaN. At the other end u falls to 0, which gives -1.
  return std::isinf(u) ? 1 : (u - 1) / (u + 1);
}
