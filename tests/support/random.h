/*
 * Draws every value from one seeded engine, so a test repeats its values only if it makes the same
 * calls in the same order.
 */
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Seeded random values for tests.
class Random {
 public:
  explicit Random(uint32_t seed = 1) : engine_(seed) {}

  // Both ends are included.
  int32_t between(int32_t low, int32_t high) { return std::uniform_int_distribution(low, high)(engine_); }
  double uniform(double low, double high) { return std::uniform_real_distribution(low, high)(engine_); }
  double normal(double sigma) { return sigma * normal_(engine_); }
  bool chance(double probability) { return uniform(0, 1) < probability; }

  std::vector<uint8_t> bytes(size_t count) {
    std::vector<uint8_t> result(count);
    // Each byte is the low eight bits of a whole draw, so `count` bytes advance the engine `count`
    // times.
    for (uint8_t& byte : result) byte = static_cast<uint8_t>(engine_());
    return result;
  }

 private:
  std::mt19937 engine_;
  // Has a deviation of 1, which normal() scales. It may keep a value between calls.
  std::normal_distribution<double> normal_;
};
