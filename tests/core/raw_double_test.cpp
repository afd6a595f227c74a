/*
 * Compares the library's own double functions with the standard library's and pins their exact
 * bits. One table drives the functions of one argument: each is sampled across its range, held to
 * a tolerance and mixed into a digest, and later given NaN. Functions of two arguments and special
 * values have tests of their own.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "core/kvr_swp_raw_double.h"

namespace {

constexpr double kInfinity = kvr_swp_RawDouble_const_POSITIVE_INFINITY;
constexpr double kNan = kvr_swp_RawDouble_const_NAN;

// A relative tolerance is multiplied by the size of the true result; an absolute one is used as it
// stands, so it still leaves room where the result is close to zero.
enum Error { kRelative, kAbsolute };

struct Function {
  const char* name;
  double (*ours)(double);
  long double (*truth)(long double);
  double low, high;
  Error error;
  double tolerance;
};

// A tolerance of 0 asks for the exact value, as for floor, ceil and round. The range of tan stops
// at 1.2, short of the pole near 1.57.
const Function kFunctions[] = {
    {"exp2", kvr_swp_RawDouble_exp2, exp2l, -1000, 1000, kRelative, 1e-15},
    {"log2", kvr_swp_RawDouble_log2, log2l, 0, 4, kRelative, 1e-15},
    {"log2 subnormal", kvr_swp_RawDouble_log2, log2l, 0, 1e-310, kRelative, 1e-15},
    {"sqrt small", kvr_swp_RawDouble_sqrt, sqrtl, 0x1p-40, 0x1p-36, kRelative, 4e-15},
    {"sqrt large", kvr_swp_RawDouble_sqrt, sqrtl, 0, 0x1p40, kRelative, 4e-15},
    {"cbrt", kvr_swp_RawDouble_cbrt, cbrtl, -100, 100, kRelative, 4e-15},
    {"exp", kvr_swp_RawDouble_exp, expl, -10, 10, kRelative, 4e-15},
    {"log", kvr_swp_RawDouble_log, logl, 0, 100, kRelative, 1e-15},
    {"sin", kvr_swp_RawDouble_sin, sinl, -7, 7, kAbsolute, 3e-15},
    {"cos", kvr_swp_RawDouble_cos, cosl, -7, 7, kAbsolute, 3e-15},
    {"tan", kvr_swp_RawDouble_tan, tanl, -1.2, 1.2, kAbsolute, 1e-14},
    {"atan", kvr_swp_RawDouble_atan, atanl, -5, 5, kAbsolute, 4e-15},
    {"asin", kvr_swp_RawDouble_asin, asinl, -0.99, 0.99, kAbsolute, 1e-14},
    {"acos", kvr_swp_RawDouble_acos, acosl, -0.99, 0.99, kAbsolute, 1e-14},
    {"sinh", kvr_swp_RawDouble_sinh, sinhl, -2, 2, kAbsolute, 1e-14},
    {"cosh", kvr_swp_RawDouble_cosh, coshl, -2, 2, kRelative, 2e-15},
    {"tanh", kvr_swp_RawDouble_tanh, tanhl, -400, 400, kAbsolute, 1e-15},
    {"floor", kvr_swp_RawDouble_floor, floorl, -5, 5, kAbsolute, 0},
    {"ceil", kvr_swp_RawDouble_ceil, ceill, -0x1p53, 0x1p53, kAbsolute, 0},
    {"round", kvr_swp_RawDouble_round, roundl, -5, 5, kAbsolute, 0},
};

TEST(RawDouble, AgreesWithTheStandardLibraryAndGivesTheSameBitsEverywhere) {
  uint64_t digest = 0;
  for (const Function& function : kFunctions) {
    constexpr int kSamples = 2003;
    // Both ends are left out, so the logarithms never see their low end of 0 here.
    for (int i = 1; i < kSamples; ++i) {
      const double x = function.low + (function.high - function.low) * i / kSamples;
      const long double truth = function.truth(x);
      const long double allowed = function.tolerance * (function.error == kRelative ? fabsl(truth) : 1);
      ASSERT_LE(fabsl(function.ours(x) - truth), allowed) << function.name << " of " << x;
      // The digest depends on the order of the results and wraps modulo 2^64. It takes in the bits
      // of the tested functions and not the reference's, so a new table row, another sample count
      // or one changed bit needs a new expected number.
      digest = digest * 1000003 + std::bit_cast<uint64_t>(function.ours(x));
    }
  }
  EXPECT_EQ(digest, 16300560692930285548u);
}

TEST(RawDouble, FunctionsOfTwoArgumentsAgreeInEveryQuadrantAndAtTheEnds) {
  const double values[] = {-kInfinity, -1e300, -3, -1, -0.0, 0.0, 0.25, 1, 4, 1e300, kInfinity};
  for (const double x : values) {
    for (const double y : values) {
      EXPECT_NEAR(kvr_swp_RawDouble_atan2(y, x), std::atan2(y, x), 4e-15) << y << ", " << x;
      // EXPECT_NEAR takes -0.0 and 0.0 as equal, so the sign of a zero result is checked apart.
      EXPECT_EQ(std::signbit(kvr_swp_RawDouble_atan2(y, x)), std::signbit(y));
      // The square of 1e300 overflows a double, so a plain root of the sum of squares would fail
      // here.
      EXPECT_DOUBLE_EQ(kvr_swp_RawDouble_hypot(x, y), std::hypot(x, y));
    }
  }
}

TEST(RawDouble, ExactValues) {
  // These are the bits the functions give, which need not be the nearest double: exp(1) is
  // 2.7182818284590446, while the double nearest to e prints as 2.718281828459045.
  const std::pair<double, double> cases[] = {
      {kvr_swp_RawDouble_sqrt(4), 2},
      {kvr_swp_RawDouble_sqrt(0), 0},
      {kvr_swp_RawDouble_sqrt(2), 1.414213562373095},
      {kvr_swp_RawDouble_exp(1), 2.7182818284590446},
      {kvr_swp_RawDouble_log2(3), 1.5849625007211563},
      {kvr_swp_RawDouble_cos(1), 0.5403023058681398},
      {kvr_swp_RawDouble_sin(0), 0},
      {kvr_swp_RawDouble_ceil(-0.5), -0.0},
      {kvr_swp_RawDouble_round(-2.5), -3},
      {kvr_swp_RawDouble_exp2(-1074.5), 0x1p-1074},
      {kvr_swp_RawDouble_exp2(-1075), 0},
      {kvr_swp_RawDouble_exp2(1024), kInfinity},
      {kvr_swp_RawDouble_log2(0x1p-1074), -1074},
      {kvr_swp_RawDouble_log2(0), kvr_swp_RawDouble_const_NEGATIVE_INFINITY},
      {kvr_swp_RawDouble_ulp(-1), 0x1p-52},
      {kvr_swp_RawDouble_ulp(0x1p-1000), 0x1p-1052},
      {kvr_swp_RawDouble_ulp(0), 0x1p-1074},
      {kvr_swp_RawDouble_hypot(kInfinity, kNan), kInfinity},
  };
  for (const auto& [actual, expected] : cases) {
    // Comparing bits tells -0.0 from 0.0, which == does not; ceil(-0.5) depends on it.
    EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected)) << actual << " for " << expected;
  }
  for (const Function& function : kFunctions) EXPECT_TRUE(std::isnan(function.ours(kNan))) << function.name;
  EXPECT_TRUE(std::isnan(kvr_swp_RawDouble_sqrt(-1)));
  // So large an argument has to give a value within the cosine's bounds; NaN would fail the
  // comparison as well.
  EXPECT_LE(std::fabs(kvr_swp_RawDouble_cos(1e300)), 1);
}

}  // namespace
