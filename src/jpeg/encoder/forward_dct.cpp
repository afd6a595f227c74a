/*
 * Builds quantisation tables for a quality, turns them into fixed-point reciprocals, and uses
 * those to transform and quantise blocks of 8 by 8 samples. The transform runs down the columns,
 * transposes, and runs again. Its output is left unevenly scaled, and the reciprocals carry the
 * correction, so that scaling and dividing by the step take one multiplication. A divisor table
 * must therefore come from divisorsOf, and no state is kept between calls.
 */
#include "jpeg/encoder/forward_dct.h"

#include "core/numeric.h"
#include "core/simd.h"

using namespace jpeg;

namespace {

using simd::I16x8;
using Rows = std::array<I16x8, kBlockSide>;

// A step depends on the sum of the two frequencies, but for the exceptions below.
constexpr std::array<uint8_t, 2 * kBlockSide - 1> kLumaLadder{16, 12,  14,  16,  24,  40,  58, 72,
                                                              92, 109, 109, 121, 128, 160, 192};
// The corner of Table K.2 of T.81, whose other steps are all 99.
constexpr uint8_t kChromaCorner[4][4]{{17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};

// Here u is the horizontal frequency and v the vertical one. Luma at u = 2, v = 1 gives ladder
// entry 3, which is 16. Chroma uses the same ladder once the sum passes 8, so u = 7, v = 2 gives
// 109.
constexpr uint32_t baseStep(bool isChroma, int u, int v) {
  if (!isChroma) return u == 7 && v == 4 ? 112 : kLumaLadder[u + v];
  if (u + v > 8) return kLumaLadder[u + v];
  return u < 4 && v < 4 ? kChromaCorner[v][u] : 99;
}

// Samples enter the transform doubled, which halves its rounding errors. No value in it passes 26,000 even so.
constexpr int kGuardBits = 1;
constexpr int kDivisorBits = 29;
constexpr int kTransformGainBits = 3;
// Takes out the reciprocal's 29 bits, the transform's gain of 8 and the doubling of the samples.
// The scale bits of aanScale are in the divisor's denominator, so they count the other way.
constexpr int kQuotientShift = kDivisorBits - kAanScaleBits + kTransformGainBits + kGuardBits;

// Q14.
constexpr int16_t kOne = 1 << 14;
constexpr int16_t kCos4 = 11585;  // cos(pi / 4)
constexpr int16_t kCos6 = 6270;   // cos(3 pi / 8)
constexpr int16_t kCos6TimesRoot2 = 8867;
constexpr int16_t kCos2TimesRoot2 = 21407;  // cos(pi / 8) sqrt(2)

// A Q15 multiplier in 16 bits must stay below one, so a factor of one or more is split: 21407
// becomes the lanes themselves plus 5023 / 16384 of them.
template <int16_t factor>
I16x8 times(I16x8 lanes) {
  if constexpr (factor >= kOne) {
    return lanes + times<factor - kOne>(lanes);
  } else {
    return simd::multiplyQ15Rounded(lanes, I16x8{} + static_cast<int16_t>(2 * factor));
  }
}

// Arai, Agui and Nakajima's transform, down each lane.
[[gnu::always_inline]] inline Rows transform(const Rows& in) {
  const I16x8 sum07 = in[0] + in[7], sum16 = in[1] + in[6], sum25 = in[2] + in[5], sum34 = in[3] + in[4];
  const I16x8 outer = sum07 + sum34, inner = sum16 + sum25, evenStep = sum07 - sum34;
  const I16x8 evenTurn = times<kCos4>(sum16 - sum25 + evenStep);

  // The differences give the odd frequencies, as the sums above give the even ones. The shared
  // product lets the rotation of low and high do with three multiplications instead of four.
  const I16x8 step07 = in[0] - in[7], step16 = in[1] - in[6], step25 = in[2] - in[5], step34 = in[3] - in[4];
  const I16x8 low = step34 + step25, high = step16 + step07, shared = times<kCos6>(low - high);
  const I16x8 lowTurn = times<kCos6TimesRoot2>(low) + shared, highTurn = times<kCos2TimesRoot2>(high) + shared;
  const I16x8 middle = times<kCos4>(step25 + step16), plus = step07 + middle, minus = step07 - middle;

  return {outer + inner, plus + highTurn, evenStep + evenTurn, minus - lowTurn,
          outer - inner, minus + lowTurn, evenStep - evenTurn, plus - highTurn};
}

// Four coefficients, each in the high half of a lane.
simd::I32x4 quantise(I16x8 shiftedUp, const int32_t* divisors) {
  const simd::I32x4 product = (simd::as<simd::I32x4>(shiftedUp) >> 16) * simd::load<simd::I32x4>(divisors);
  // Adds just under half before the shift, and one more for a negative product. So 2.5 becomes 2
  // and -2.5 becomes -2, while -2.6 becomes -3.
  return (product + ((1 << (kQuotientShift - 1)) - 1) - (product >> 31)) >> kQuotientShift;
}

}  // namespace

QuantisationTable jpeg::quantisationTable(bool isChroma, uint32_t quality) {
  constexpr int kScaleBits = 8;
  quality = std::clamp(quality, 1u, kBestQuality);
  // The scale has 8 fraction bits. Quality 128 gives 256, or one; 64 gives 512, which doubles the
  // steps; 192 gives 128, which halves them; 256 gives 0, which the clamp below turns into steps
  // of 1.
  const uint32_t scale =
      quality <= kBaseQuality ? (kBaseQuality << kScaleBits) / quality : 2 * (kBestQuality - quality);
  QuantisationTable table;
  for (int position = 0; position < kBlockSize; ++position) {
    table[position] =
        std::clamp(baseStep(isChroma, position / kBlockSide, position % kBlockSide) * scale >> kScaleBits, 1u, 255u);
  }
  return table;
}

// The steps must not be zero, which quantisationTable ensures by its lower limit of 1.
DivisorTable jpeg::divisorsOf(const QuantisationTable& table) {
  DivisorTable divisors;
  for (int position = 0; position < kBlockSize; ++position)
    divisors[position] = (1 << kDivisorBits) / (table[position] * aanScale(position));
  return divisors;
}

void kvr_sqc_JpegEncFunc_forwardDCT_SIMD(CoefficientBlock* coefficients, const uint8_t* samples,
                                         const DivisorTable& divisors) {
  Rows rows;
#pragma GCC unroll 8
  for (int y = 0; y < kBlockSide; ++y) rows[y] = simd::widenLow(simd::loadLow(samples + kBlockSide * y)) << kGuardBits;
  rows = transform(rows);
  // Row 0 now holds the sum of each column's eight samples, so one subtraction of eight doubled
  // greys equals shifting all 64 samples beforehand.
  rows[0] -= static_cast<int16_t>(kBlockSide * kMidGrey << kGuardBits);  // The level shift touches no other row.
  // After this pass a row holds one horizontal frequency, which is already the transposed layout
  // of a CoefficientBlock, so nothing is transposed back.
  rows = transform(simd::transposed(rows));

#pragma GCC unroll 8
  for (int u = 0; u < kBlockSide; ++u) {
    const int32_t* rowDivisors = &divisors[kBlockSide * u];
    simd::store(&(*coefficients)[kBlockSide * u],
                simd::narrow(quantise(simd::zipLow(rows[u], rows[u]), rowDivisors),
                             quantise(simd::zipHigh(rows[u], rows[u]), rowDivisors + 4)));
  }
}
