// One pixel between RGB, RGB565 and full-range BT.601 YUV, in two sets of fixed-point formulas that round differently.
#pragma once

#include "core/numeric.h"

namespace colour {

inline constexpr int32_t kNeutralChroma = 128;
inline constexpr uint8_t kOpaque = 255;

struct Rgb {
  int32_t r, g, b;

  constexpr Rgb operator+(const Rgb& other) const { return {r + other.r, g + other.g, b + other.b}; }
  bool operator==(const Rgb&) const = default;
};

struct Chroma {
  int32_t u, v;

  bool operator==(const Chroma&) const = default;
};

// Packing drops the low bits, and expansion leaves them zero.
constexpr uint16_t packRgb565(const Rgb& rgb) { return (rgb.r >> 3) << 11 | (rgb.g >> 2) << 5 | rgb.b >> 3; }
constexpr Rgb expandRgb565(uint16_t word) { return {word >> 8 & 0xF8, word >> 3 & 0xFC, word << 3 & 0xF8}; }

// The Q15 weights: from RGB to each of Y, Cb (U) and Cr (V), and from the chromas back.
inline constexpr Rgb kToLuma = {9798, 19235, 3735}, kToCb = {-5538, -10846, 16384}, kToCr = {16384, -13730, -2654};
inline constexpr int32_t kCrToRed = 45941, kCbToGreen = 11272, kCrToGreen = 23396, kCbToBlue = 58065;

// Added to those products, this centres chromas that run from 0 to 255. It is a hair off 128 times the weights, so a
// value is now and then one level above what Q15Formulas gives.
inline constexpr Rgb kChromaBias = {-5880414, 4437574, -7432307};

constexpr int32_t weigh(const Rgb& weights, const Rgb& rgb) {
  return weights.r * rgb.r + weights.g * rgb.g + weights.b * rgb.b;
}

// With those weights; every result is rounded down.
struct Q15Formulas {
  static constexpr int32_t luma(const Rgb& rgb) { return weigh(kToLuma, rgb) >> kQ15Shift; }

  // From the sum of 2^countShift pixels.
  static constexpr Chroma chroma(const Rgb& sum, int countShift = 0) {
    const int shift = kQ15Shift + countShift;
    return {(weigh(kToCb, sum) >> shift) + kNeutralChroma, (weigh(kToCr, sum) >> shift) + kNeutralChroma};
  }

  // What a chroma, given as its distance from neutral, adds to a grey.
  template <std::signed_integral T>
  static constexpr Rgb tint(T u, T v) {
    return {static_cast<int32_t>(kCrToRed * v >> kQ15Shift),
            static_cast<int32_t>(-((kCrToGreen * v + kCbToGreen * u) >> kQ15Shift)),
            static_cast<int32_t>(kCbToBlue * u >> kQ15Shift)};
  }

  static constexpr Rgb rgb(int32_t y, const Chroma& chroma) {
    const Rgb added = tint(chroma.u - kNeutralChroma, chroma.v - kNeutralChroma);
    return {clampToByte(y + added.r), clampToByte(y + added.g), clampToByte(y + added.b)};
  }
};

// Weights of eight bits, which suit 16-bit lanes; every result is rounded to the nearest.
struct ByteFormulas {
  static constexpr int32_t luma(const Rgb& rgb) { return roundShift(77 * rgb.r + 150 * rgb.g + 29 * rgb.b, 8); }

  // From the sum of 2^countShift pixels, whose mean is rounded first.
  static constexpr Chroma chroma(const Rgb& sum, int countShift = 0) {
    const auto mean = [countShift](int32_t value) { return roundShift(2 * value, countShift + 1); };
    const int32_t r = mean(sum.r), g = mean(sum.g), b = mean(sum.b);
    return {clampToByte(roundShift(-43 * r - 85 * g + 128 * b, 8) + kNeutralChroma),
            clampToByte(roundShift(128 * r - 107 * g - 21 * b, 8) + kNeutralChroma)};
  }

  static constexpr Rgb rgb(int32_t y, const Chroma& chroma) {
    const int32_t u = chroma.u - kNeutralChroma, v = chroma.v - kNeutralChroma;
    return {clampToByte(y + roundShift(179 * v, 7)), clampToByte(y + roundShift(-91 * v - 44 * u, 7)),
            clampToByte(y + roundShift(227 * u, 7))};
  }
};

}  // namespace colour
