/*
 * Checks a bit mask that packs 32 pixels to a word: which bit a pixel lands in, what happens
 * outside the mask, and that shifts agree with moving bits singly. The shift test fills three
 * masks alike, shifts two of them and compares every bit with the untouched third.
 */
#include "panorama/canvas/binary_image.h"

#include <gtest/gtest.h>

#include "support/random.h"
#include "support/test_env.h"

namespace {

using Mask = kvr_swp_Panorama4BinaryImage;

constexpr int32_t kWidth = 96, kHeight = 5;

// The bit at a place of a row as the horizontal shift reads it: each word from bit 31 down.
bool bitInShiftOrder(const Mask& mask, int64_t place, int64_t y) {
  if (place < 0 || place >= kWidth || y < 0 || y >= kHeight) return mask.fill;
  // Flipping the low five bits turns the order within a word round: place 0 reads x = 31 and place
  // 32 reads x = 63.
  return kvr_swp_Panorama4BinaryImage_get(&mask, static_cast<int32_t>(place ^ 31), static_cast<int32_t>(y));
}

void fillRandomly(Mask* mask, bool fill) {
  ASSERT_EQ(kvr_swp_Panorama4BinaryImage_init(mask, kWidth, kHeight, fill), kOk);
  // A new generator in each call gives all three masks the same bits, which the comparison with
  // `before` relies on.
  Random random;
  for (int32_t i = 0; i < kWidth * kHeight; ++i)
    kvr_swp_Panorama4BinaryImage_set(mask, i % kWidth, i / kWidth, random.chance(0.5));
}

TEST(BinaryImage, PacksPixelsFromTheLowBitAndIgnoresThoseOutside) {
  TestEnv env;
  Scoped<Mask> mask(&env);
  ASSERT_EQ(kvr_swp_Panorama4BinaryImage_init(&mask, 33, 2, true), kOk);
  kvr_swp_Panorama4BinaryImage_set(&mask, 32, 0, false);
  kvr_swp_Panorama4BinaryImage_set(&mask, 1, 1, false);
  kvr_swp_Panorama4BinaryImage_set(&mask, 33, 1, false);
  // Rows of 33 pixels take two words each. Pixel (32, 0) is bit 0 of word 1 and (1, 1) is bit 1 of
  // word 2; the write at x = 33 leaves word 3 whole.
  EXPECT_EQ(std::vector(mask.bits, mask.bits + 4), (std::vector{~0u, ~1u, ~2u, ~0u}));
  EXPECT_FALSE(kvr_swp_Panorama4BinaryImage_get(&mask, 0, 2));

  EXPECT_EQ(kvr_swp_Panorama4BinaryImage_init(&mask, 1 << 20, 1 << 20, true), kErrorMemory);
  EXPECT_FALSE(kvr_swp_Panorama4BinaryImage_get(&mask, 0, 0));
}

TEST(BinaryImage, ShiftsAgreeWithMovingBitByBit) {
  TestEnv env;
  Scoped<Mask> before(&env), across(&env), down(&env);
  for (const bool fill : {false, true}) {
    // Whole words, parts of words, the full width and beyond, and INT32_MIN, which has no positive
    // counterpart in 32 bits.
    for (const int32_t count : {INT32_MIN, -96, -65, -32, -4, -1, 0, 1, 5, 31, 32, 70, 96, INT32_MAX}) {
      for (Mask* mask : {&before, &across, &down}) fillRandomly(mask, fill);
      kvr_swp_Panorama4BinaryImage_shiftX(&across, count);
      kvr_swp_Panorama4BinaryImage_shiftY(&down, count);
      for (int64_t y = 0; y < kHeight; ++y) {
        for (int64_t x = 0; x < kWidth; ++x) {
          ASSERT_EQ(bitInShiftOrder(across, x, y), bitInShiftOrder(before, x + count, y)) << count;
          ASSERT_EQ(bitInShiftOrder(down, x, y), bitInShiftOrder(before, x, y + count)) << count;
        }
      }
    }
  }
}

}  // namespace
