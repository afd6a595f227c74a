// The libraries' own double-precision maths, which gives the same bits on every platform.
// Results are good to a few units in the last place. Even sqrt is not correctly rounded: it goes through exp2 and log2.
#pragma once

#include <limits>

inline constexpr double kvr_swp_RawDouble_const_POSITIVE_INFINITY = std::numeric_limits<double>::infinity();
inline constexpr double kvr_swp_RawDouble_const_NEGATIVE_INFINITY = -std::numeric_limits<double>::infinity();
inline constexpr double kvr_swp_RawDouble_const_NAN = std::numeric_limits<double>::quiet_NaN();

double kvr_swp_RawDouble_ceil(double x);
double kvr_swp_RawDouble_floor(double x);
// Halves go away from zero.
double kvr_swp_RawDouble_round(double x);
// The distance from |x| to the next larger double.
double kvr_swp_RawDouble_ulp(double x);

double kvr_swp_RawDouble_exp2(double x);
double kvr_swp_RawDouble_log2(double x);
double kvr_swp_RawDouble_exp(double x);
double kvr_swp_RawDouble_log(double x);
// Meaningful for x > 0 only.
double kvr_swp_RawDouble_incomplete_pow(double x, double y);
double kvr_swp_RawDouble_sqrt(double x);
double kvr_swp_RawDouble_cbrt(double x);
double kvr_swp_RawDouble_hypot(double x, double y);

double kvr_swp_RawDouble_cos(double x);
double kvr_swp_RawDouble_sin(double x);
double kvr_swp_RawDouble_tan(double x);
double kvr_swp_RawDouble_atan(double x);
double kvr_swp_RawDouble_atan2(double y, double x);
double kvr_swp_RawDouble_asin(double x);
double kvr_swp_RawDouble_acos(double x);

double kvr_swp_RawDouble_sinh(double x);
double kvr_swp_RawDouble_cosh(double x);
double kvr_swp_RawDouble_tanh(double x);
