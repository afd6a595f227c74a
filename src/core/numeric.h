// Small arithmetic that every floor needs: clamps, roundings and Q15.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

inline constexpr double kPi = std::numbers::pi;

inline constexpr int kQ15Shift = 15;
inline constexpr int32_t kQ15One = 1 << kQ15Shift;
inline constexpr int32_t kQ15Half = kQ15One / 2;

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
