// Small arithmetic that every floor needs: clamps, roundings and Q15.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <numbers>

inline constexpr double kPi = std::numbers::pi;

constexpr double toRadians(double degrees) { return degrees * kPi / 180; }
constexpr double toDegrees(double radians) { return radians * 180 / kPi; }

inline constexpr int kQ15Shift = 15;
inline constexpr int32_t kQ15One = 1 << kQ15Shift;
inline constexpr int32_t kQ15Half = kQ15One / 2;
inline constexpr int32_t kQ15FractionMask = kQ15One - 1;
// The longest side of an image whose Q15 positions fit 32 bits.
inline constexpr int32_t kLargestQ15Side = INT32_MAX / kQ15One;

template <class T>
constexpr T square(T value) {
  return value * value;
}

constexpr uint8_t clampToByte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

constexpr int32_t saturateToInt32(std::signed_integral auto value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Toward zero, as a cast would, but defined for every value: the ends saturate and NaN gives 0.
constexpr int32_t truncateToInt32(double value) {
  return value != value ? 0 : static_cast<int32_t>(std::clamp<double>(value, INT32_MIN, INT32_MAX));
}

// Halves go away from zero. Saturates like truncateToInt32.
constexpr int32_t roundToInt32(double value) { return truncateToInt32(value < 0 ? value - 0.5 : value + 0.5); }

constexpr int32_t truncateToQ15(double value) { return truncateToInt32(value * kQ15One); }
constexpr int32_t roundToQ15(double value) { return roundToInt32(value * kQ15One); }

// The first whole number at or above a Q15 value.
constexpr int64_t ceilQ15(int64_t value) { return (value + kQ15One - 1) >> kQ15Shift; }

// value / 2^shift, halves going up.
template <std::integral T>
constexpr T roundShift(T value, int shift) {
  return (value + (T{1} << (shift - 1))) >> shift;
}

// For a value that is not negative and a positive divisor.
template <std::integral T>
constexpr T divideUp(T value, std::type_identity_t<T> divisor) {
  return (value + divisor - 1) / divisor;
}

template <std::integral T>
constexpr T roundUp(T value, std::type_identity_t<T> multiple) {
  return divideUp(value, multiple) * multiple;
}

constexpr uint32_t floorSqrt(uint32_t n) {
  if (n == 0) return 0;
  // Newton's iteration falls towards the root from any start above it.
  uint32_t root = 1u << (std::bit_width(n) + 1) / 2;
  for (uint32_t next; (next = (root + n / root) / 2) < root;) root = next;
  return root;
}

// One step of the generator behind the random subsets and shuffles.
constexpr uint32_t nextSeed(uint32_t seed) { return seed * seed + seed + 1; }

template <class T>
T loadUnaligned(const void* address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

template <class T>
void storeUnaligned(void* address, T value) {
  std::memcpy(address, &value, sizeof value);
}
