// Colours and noise for painting a scene.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// From 0 to 255.
struct Color {
  double r, g, b;

  constexpr Color operator+(Color other) const { return {r + other.r, g + other.g, b + other.b}; }
  constexpr Color operator*(double factor) const { return {r * factor, g * factor, b * factor}; }
};

constexpr Color mix(Color from, Color to, double share) {
  share = std::clamp(share, 0.0, 1.0);
  return from * (1 - share) + to * share;
}

// From 0 to 1, and the same for the same two numbers.
constexpr double pick(int a, int b) {
  uint32_t bits = a * 0x9E3779B1u + b * 0x85EBCA77u;
  bits = (bits ^ bits >> 15) * 0x2C1B3C6Du;
  bits = (bits ^ bits >> 13) * 0x297A2D39u;
  return (bits ^ bits >> 16) / 0x1p32;
}

inline int cellOf(double position) { return static_cast<int>(std::floor(position)); }
inline double fraction(double position) { return position - std::floor(position); }

// From -0.5 to 0.5, with bumps about 1 apart and finer ones for each further octave.
inline double noise(double x, double y, int octaves = 1) {
  const auto blend = [](double a, double b, double t) { return a + (b - a) * t * t * (3 - 2 * t); };
  const int column = cellOf(x), row = cellOf(y);
  const auto along = [&](int at) { return blend(pick(column, at), pick(column + 1, at), x - column); };
  const double coarse = blend(along(row), along(row + 1), y - row) - 0.5;
  return octaves == 1 ? coarse : coarse + noise(2.03 * x + 7.1, 2.03 * y + 3.7, octaves - 1) / 2;
}
