// The vector transforms against their plain forms, and the curves around them.
#include <gtest/gtest.h>

#include <cmath>

#include "core/numeric.h"
#include "jpeg/decoder/inverse_dct.h"
#include "support/random.h"

using namespace jpeg;

namespace {

using Line = std::array<int16_t, kBlockSide>;

// The parameters wrap each sum to 16 bits.
int16_t times(int16_t x, int32_t factor) { return x * factor >> 15; }
// Doubling saturates where the sums wrap: 20000 becomes 32767. Doubling before times also keeps a
// bit: for x = 100 and factor 23170 it gives 141, while doubling afterwards would give 140.
int16_t twice(int16_t x) { return std::clamp(2 * x, -32768, 32767); }
// Values are cut to 16 bits, so 40000 becomes -25536. Places that are not listed become 0.
Line wrapped(std::array<int32_t, kBlockSide> values) {
  Line line;
  std::copy(values.begin(), values.end(), line.begin());
  return line;
}

// The fast AAN form of the eight-point transform, which expects each input to carry the scale
// factor of its position already. The order of operations matters, because every times rounds down
// and sums may wrap; a rearrangement that is equal on paper can change the bits.
Line plain8(const Line& t) {
  const int32_t z13 = t[5] + t[3], z10 = t[5] - t[3], z11 = t[1] + t[7], z12 = t[1] - t[7];
  const int32_t z5 = times(twice(z10 + z12), 30274), a7 = z11 + z13, a6 = z5 + twice(times(twice(z10), -21407)) - a7;
  const int32_t a5 = times(twice(z11 - z13), 23170) - a6, a4 = times(twice(z12), 17734) - z5 + a5;
  const int32_t b10 = t[0] + t[4], b11 = t[0] - t[4], b13 = t[2] + t[6], b12 = times(twice(t[2] - t[6]), 23170) - b13;
  const int32_t b0 = b10 + b13, b1 = b11 + b12, b2 = b11 - b12, b3 = b10 - b13;
  return wrapped({b0 + a7, b1 + a6, b2 + a5, b3 - a4, b3 + a4, b2 - a5, b1 - a6, b0 - a7});
}

// Reads only the first four inputs and gives four outputs. An input of 8 in t[0] alone gives 8 in
// each of them.
Line plain4(const Line& t) {
  const int32_t e0 = t[0] + times(t[2], 23170), e1 = t[0] - times(t[2], 23170), d = times(t[1] - t[3], 30274);
  const int32_t o0 = d + times(twice(t[3]), 21407), o1 = times(t[1], 17734) - d;
  return wrapped({e0 + o0, e1 - o1, e1 + o1, e0 - o0});
}

Line plain2(const Line& t) { return wrapped({t[0] + times(t[1], 21407), t[0] - times(t[1], 21407)}); }

struct Scale {
  int side;
  InverseDct* transform;
  void (*initGains)(SharpnessGains*, uint32_t);
  Line (*plain)(const Line&);
  // Index into the block: 27 is 3 * 8 + 3, the last position that the four-point form reads in
  // both directions.
  int sharpestPosition;
  int32_t sharpestGain;  // At sharpness 255.
};

const Scale kScales[] = {
    {8, kvr_sqc_JpegDecFunc_inverseDCT8x8NEON, kvr_sqc_JpegDecIDCTFunc8x8_initSharpnessGain, plain8, 63, 1148},
    {4, kvr_sqc_JpegDecFunc_inverseDCT4x4NEON, kvr_sqc_JpegDecIDCTFunc4x4_initSharpnessGain, plain4, 27, 1148},
    {2, kvr_sqc_JpegDecFunc_inverseDCT2x2NEON, kvr_sqc_JpegDecIDCTFunc2x2_initSharpnessGain, plain2, 9, 957},
    {1, kvr_sqc_JpegDecFunc_inverseDCT1x1NEON, kvr_sqc_JpegDecIDCTFunc1x1_initSharpnessGain, plain2, 8, 203},
};

SamplePlane plainTransform(const Scale& scale, CoefficientBlock block, const DequantisationTable& table,
                           const SharpnessGains& gains) {
  // The single sample is the corner of the two-point form without its diagonal term. The block is
  // a copy, so the caller's stays whole for the vector transform.
  if (scale.side == 1) block[9] = 0;
  std::array<Line, kBlockSide> columns;
  for (int v = 0; v < kBlockSide; ++v) {
    Line line;
    for (int u = 0, p = v; u < kBlockSide; ++u, p += kBlockSide) {
      // Gains are in 1/256: a coefficient of 10 with gain 1148 becomes (11480 + 128) >> 8 = 45.
      // The product with the table wraps when stored in 16 bits.
      line[u] = static_cast<int16_t>((block[p] * gains.factors[p] + 128) >> 8) * table[p];
    }
    line = scale.plain(line);
    // Stored transposed, so the second pass can use the same line function.
    for (int x = 0; x < kBlockSide; ++x) columns[x][v] = line[x];
  }
  SamplePlane samples{};
  for (int x = 0; x < scale.side; ++x) {
    const Line column = scale.plain(columns[x]);
    // A value of 320 gives (320 >> 5) + 128 = 138. Samples outside the side x side square stay 0.
    for (int y = 0; y < scale.side; ++y) samples[y * kSamplePitch + x] = clampToByte((column[y] >> 5) + 128);
  }
  return samples;
}

TEST(InverseDct, MatchesItsPlainFormEvenWhereItOverflows) {
  Random random;
  for (const Scale& scale : kScales) {
    SharpnessGains gains;
    scale.initGains(&gains, 255);
    EXPECT_EQ(gains.factors[scale.sharpestPosition], scale.sharpestGain);
    for (int round = 0; round < 300; ++round) {
      // The range grows from 2 to 16385 over fifteen rounds, so the larger ones overflow once
      // dequantised.
      const int32_t range = (1 << round % 15) + 1;
      CoefficientBlock block;
      DequantisationTable table;
      for (int p = 0; p < kBlockSize; ++p) {
        block[p] = random.between(-range, range);
        table[p] = dequantisationMultiplier(random.between(1, 12), p);
      }
      // Even rounds use sharpness 0 and odd ones a random sharpness.
      scale.initGains(&gains, round % 2 * random.between(0, 255));
      const SamplePlane expected = plainTransform(scale, block, table, gains);
      SamplePlane samples{};
      scale.transform(samples.data(), block, table, gains);
      // Compares the whole plane, so a write outside the square would show as well.
      ASSERT_TRUE(samples == expected) << "side " << scale.side << ", round " << round;
    }
  }
}

TEST(Contrast, IsAPowerCurveAboutMidGrey) {
  for (const uint32_t contrast : {0, 1, 100, 255}) {
    ContrastTable whole, fine;
    kvr_sqc_JpegDec_makeContrastTableYuv(&whole, contrast);
    kvr_sqc_JpegDec_makeContrastTableRgb(&fine, contrast);
    for (int level = 0; level < 256; ++level) {
      // Levels 0, 127, 128 and 255 stay put at any contrast, and the exponent falls from 1 to
      // about 0.5. At contrast 255, level 159 has (31.5 - 0.5) / 127 = 0.244, which becomes 0.493
      // and gives about 190.6.
      const double distance = 0.5 + 127 * std::pow((std::abs(level - 127.5) - 0.5) / 127, 1 - contrast / 512.0);
      const double expected = 127.5 + (level < 128 ? -distance : distance);
      ASSERT_NEAR(whole[level], expected, 0.501);
      // Without contrast the fine table must hold exactly level * kQ15One, since its entries may
      // not differ by even one unit.
      ASSERT_NEAR(fine[level], expected * kQ15One, contrast == 0 ? 0.1 : 1);
    }
  }
}

}  // namespace
