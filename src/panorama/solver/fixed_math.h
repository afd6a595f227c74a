// Trigonometry and roots on Q15 numbers, from tables. Angles are Q15 radians. Results that do not fit saturate.
#pragma once

#include <cstdint>

inline constexpr int32_t kQ15QuarterPi = 25736;
inline constexpr int32_t kQ15HalfPi = 2 * kQ15QuarterPi;
inline constexpr int32_t kQ15Pi = 2 * kQ15HalfPi;

// Within 2 of the exact value.
int32_t kvr_swp_mi_lsm_sin(int32_t angle);
void kvr_swp_mi_lsm_sincos(int32_t* sine, int32_t* cosine, int32_t angle);
int32_t kvr_swp_mi_lsm_tan(int32_t angle);
int32_t kvr_swp_mi_lsm_tanh(int32_t x);

// An argument beyond one counts as one.
int32_t kvr_swp_mi_lsm_asin(int32_t x);
// The angle of the vector (x, y), which may have any scale, from -kQ15Pi to kQ15Pi.
int32_t kvr_swp_mi_lsm_atan2(int32_t y, int32_t x);

// INT32_MIN for an argument that is not positive.
int32_t kvr_swp_mi_lsm_log(int32_t x);

// Of a plain integer, rounded down.
int32_t kvr_swp_mi_lsm_sqrt(uint32_t n);
int32_t kvr_swp_mi_lsm_invsqrt(uint32_t x);
