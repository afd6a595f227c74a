// The operations that have a NEON and an SSE form, against plain arithmetic up to the limits of their arguments.
#include "core/simd.h"

#include <gtest/gtest.h>

#include "support/random.h"

namespace {

using namespace simd;

class Simd : public testing::Test {
 protected:
  static constexpr int kRounds = 500;

  // Half of the lanes sit at an end of the range.
  template <class Vector>
  Vector lanesBetween(int32_t low, int32_t high) {
    Vector lanes{};
    for (size_t i = 0; i < sizeof lanes / sizeof lanes[0]; ++i) {
      // A lane is drawn from the whole range half of the time, and is the low or the high end a
      // quarter of the time each.
      lanes[i] = random.chance(0.5) ? random.between(low, high) : random.chance(0.5) ? low : high;
    }
    return lanes;
  }

  I16x8 anyWords() { return lanesBetween<I16x8>(INT16_MIN, INT16_MAX); }

  Random random;
};

// The braces around int64_t reject a lane type that could lose its value. A failed ASSERT leaves
// only this function, which is why the loops of the tests ask HasFailure before each round.
template <class Vector>
void expectLanes(const char* name, Vector lanes, auto expected) {
  for (int i = 0; i < static_cast<int>(sizeof lanes / sizeof lanes[0]); ++i)
    ASSERT_EQ(int64_t{lanes[i]}, int64_t{expected(i)}) << name << ", lane " << i;
}

TEST_F(Simd, Arithmetic) {
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    const I16x8 a = anyWords(), b = anyWords();
    // The narrower range keeps the Q15 product inside a lane: -32768 times itself, shifted by 15,
    // would be 32768, one more than int16_t holds.
    const auto small = lanesBetween<I16x8>(-kQ15Half, kQ15Half - 1), positive = lanesBetween<I16x8>(0, INT16_MAX);
    expectLanes("addSaturated", addSaturated(a, b),
                [&](int i) { return std::clamp(a[i] + b[i], INT16_MIN, INT16_MAX); });
    // The lanes are promoted to int before they are multiplied, and the shift rounds down: -1 * 1
    // >> 16 is -1.
    expectLanes("multiplyHigh", multiplyHigh(a, b), [&](int i) { return a[i] * b[i] >> 16; });
    expectLanes("multiplyQ15", multiplyQ15(small, b), [&](int i) { return small[i] * b[i] >> kQ15Shift; });
    expectLanes("by a half", multiplyQ15<kQ15Half>(a), [&](int i) { return a[i] >> 1; });
    expectLanes("by a negative", multiplyQ15<-30000>(a), [&](int i) { return a[i] * -30000 >> kQ15Shift; });
    expectLanes("rounded", multiplyQ15Rounded(a, positive),
                [&](int i) { return roundShift(a[i] * positive[i], kQ15Shift); });

    // With weights up to 63 a pair adds up to at most 2 * 255 * 63 = 32130, which still fits in 16
    // bits.
    const auto bytes = lanesBetween<U8x16>(0, 255), weights = lanesBetween<U8x16>(0, 63);
    const auto pairSums = [](auto x, auto y) {
      return [=](int i) { return x[2 * i] * y[2 * i] + x[2 * i + 1] * y[2 * i + 1]; };
    };
    // One factor is never negative: two products of -32768 with itself would add up to 2^31, one
    // past INT32_MAX.
    expectLanes("multiplyAddPairs", multiplyAddPairs(a, positive), pairSums(a, positive));
    expectLanes("weighBytePairs", weighBytePairs(bytes, weights), pairSums(bytes, weights));
    // The high halves of the sums are zero.
    expectLanes("sumHalves", as<U32x4>(sumHalves(bytes)), [&](int i) {
      int32_t total = 0;
      // Lane 0 sums bytes 0 to 7 and lane 2 bytes 8 to 15; for odd lanes the loop does not run and
      // the total stays 0.
      for (int byte = 4 * i; byte < 4 * i + 8 && i % 2 == 0; ++byte) total += bytes[byte];
      return total;
    });
  }
}

TEST_F(Simd, NarrowingAndMovingLanes) {
  // The first half of the result comes from low and the second from high, each clamped to the
  // narrower type.
  const auto clamped = [](auto low, auto high, int least, int most) {
    constexpr int kHalf = sizeof low / sizeof low[0];
    return [=](int i) { return std::clamp<int>(i < kHalf ? low[i] : high[i - kHalf], least, most); };
  };
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    const I16x8 a = lanesBetween<I16x8>(-300, 300), b = anyWords();
    const auto c = lanesBetween<I32x4>(-40000, 40000), d = lanesBetween<I32x4>(-40000, 40000);
    expectLanes("to bytes", narrow(a, b), clamped(a, b, 0, UINT8_MAX));
    expectLanes("to signed bytes", narrowSigned(a, b), clamped(a, b, INT8_MIN, INT8_MAX));
    expectLanes("to words", narrow(c, d), clamped(c, d, INT16_MIN, INT16_MAX));

    // The table holds no 0, so a 0 in the result can only come from kZeroIndex.
    const auto table = lanesBetween<U8x16>(1, 255);
    auto index = lanesBetween<U8x16>(0, 15);
    index[round % 16] = kZeroIndex;
    expectLanes("lookup", lookup(table, index), [&](int i) { return index[i] == kZeroIndex ? 0 : table[index[i]]; });

    std::array<U8x16, 4> flags{};
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
      if (random.chance(0.5)) continue;
      flags[i / 16][i % 16] = UINT8_MAX;
      // Byte i % 16 of vector i / 16 becomes bit i: i = 37 is byte 5 of vector 2. The 1 has to be
      // 64 bits wide for shifts past 31.
      bits |= uint64_t{1} << i;
    }
    EXPECT_EQ(bitMask(flags), bits);
  }
}

}  // namespace
