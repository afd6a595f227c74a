/*
 * Turns a block of coefficients into 8-bit samples, 8, 4, 2 or 1 to a side, and prepares the gain
 * and contrast tables. The sharpness gains scale the coefficients in place, so a second run on the
 * same block would apply them twice. Dequantisation follows, then one pass over the horizontal
 * frequencies, a transposition and the same pass over the vertical ones. As the block is stored
 * transposed, the samples come out upright. The gains must be made for the scale of the transform
 * that uses them.
 */
#include "jpeg/decoder/inverse_dct.h"

#include <initializer_list>

#include "core/kvr_sqc_raw_double.h"
#include "core/numeric.h"
#include "core/simd.h"

using namespace jpeg;

namespace {

// Signed values in unsigned lanes, so that sums and products wrap.
using Lanes = simd::U16x8;
using Rows = std::array<Lanes, kBlockSide>;

// Q15.
constexpr int16_t kCos4 = 23170;            // cos(pi / 4)
// An int16_t in Q15 cannot hold 1 or more, so the larger factors are stored as a half or a quarter
// and made up with twice(): 1.8478 is 2 x 0.9239.
constexpr int16_t kCos2 = 30274;            // cos(pi / 8)
constexpr int16_t kCos6TimesRoot2 = 17734;  // cos(3 pi / 8) sqrt(2)
constexpr int16_t kCos2OverRoot2 = 21407;   // cos(pi / 8) / sqrt(2)

constexpr int kGainShift = 8;
constexpr int32_t kUnitGain = 1 << kGainShift;
constexpr int kSampleShift = 5;  // The multipliers' two fractional bits, and the transform's factor of 8.

template <int16_t factor>
Lanes times(Lanes lanes) {
  return simd::as<Lanes>(simd::multiplyQ15<factor>(simd::as<simd::I16x8>(lanes)));
}

Lanes twice(Lanes lanes) {
  // Saturates instead of wrapping: 20000 becomes 32767, where a wrapped sum would turn into
  // -25536.
  const auto values = simd::as<simd::I16x8>(lanes);
  return simd::as<Lanes>(simd::addSaturated(values, values));
}

template <int side>
void applyGains(CoefficientBlock& block, const SharpnessGains& gains) {
  for (int u = 0; u < side; ++u) {
    for (int position = kBlockSide * u; position < kBlockSide * u + side; ++position) {
      block[position] = static_cast<int16_t>(roundShift(block[position] * gains.factors[position], kGainShift));
    }
  }
}

// Row u of the result holds horizontal frequency u.
template <int side>
[[gnu::always_inline]] inline Rows dequantise(CoefficientBlock& block, const DequantisationTable& table,
                                              const SharpnessGains& gains) {
  if (!gains.neutral) applyGains<side>(block, gains);
  Rows rows{};
  for (int u = 0; u < side; ++u) {
    // The load takes all eight columns, also for a smaller side. The surplus lanes become rows
    // beyond `side` after the transposition, where the smaller transforms do not look.
    rows[u] = simd::load<Lanes>(&block[kBlockSide * u]) * simd::load<Lanes>(&table[kBlockSide * u]);
  }
  return rows;
}

// The flow of Arai, Agui and Nakajima, in every lane at once.
[[gnu::always_inline]] inline Rows transform8(const Rows& t) {
  const Lanes z13 = t[5] + t[3], z10 = t[5] - t[3], z11 = t[1] + t[7], z12 = t[1] - t[7];
  const Lanes z5 = times<kCos2>(twice(z10 + z12));
  const Lanes odd0 = z11 + z13;
  const Lanes odd1 = z5 + twice(times<-kCos2OverRoot2>(twice(z10))) - odd0;
  const Lanes odd2 = times<kCos4>(twice(z11 - z13)) - odd1;
  const Lanes odd3 = z5 - times<kCos6TimesRoot2>(twice(z12)) - odd2;

  const Lanes sum = t[0] + t[4], difference = t[0] - t[4], outer = t[2] + t[6];
  const Lanes inner = times<kCos4>(twice(t[2] - t[6])) - outer;
  const Lanes even0 = sum + outer, even1 = difference + inner, even2 = difference - inner, even3 = sum - outer;
  return {even0 + odd0, even1 + odd1, even2 + odd2, even3 + odd3,
          even3 - odd3, even2 - odd2, even1 - odd1, even0 - odd0};
}

// The means of neighbouring pairs, from the four lowest frequencies.
[[gnu::always_inline]] inline Rows transform4(const Rows& t) {
  const Lanes even0 = t[0] + times<kCos4>(t[2]), even1 = t[0] - times<kCos4>(t[2]);
  // Sharing one product makes three multiplications do the work of four: odd0 is 0.9239 t[1] +
  // 0.3827 t[3], and odd1 is 0.3827 t[1] - 0.9239 t[3].
  const Lanes shared = times<kCos2>(t[1] - t[3]);
  const Lanes odd0 = shared + times<kCos2OverRoot2>(twice(t[3]));
  const Lanes odd1 = shared - times<kCos6TimesRoot2>(t[1]);
  return {even0 + odd0, even1 + odd1, even1 - odd1, even0 - odd0};
}

// The means of the two halves.
[[gnu::always_inline]] inline Rows transform2(const Rows& t) {
  // For t[1] alone, transform8 gives 1, 0.8478, 0.5664 and 0.1989 times its value in the first
  // half. Their mean is 0.6533, the factor used here.
  const Lanes odd = times<kCos2OverRoot2>(t[1]);
  return {t[0] + odd, t[0] - odd};
}

template <int side>
[[gnu::always_inline]] inline void storeSamples(uint8_t* samples, const Rows& rows) {
  // Take a DC coefficient of 10 with divisor 16 and nothing else: 160 is 640 with the two
  // fractional bits, the shift makes it 20, and the sample is 148.
  const auto level = [&](int y) { return (simd::as<simd::I16x8>(rows[y]) >> kSampleShift) + kMidGrey; };
  for (int y = 0; y < side; y += 2) {
    const auto pair = simd::as<simd::U64x2>(simd::narrow(level(y), level(y + 1)));
    const uint64_t upper = pair[0], lower = pair[1];
    // Copying just `side` bytes spares the neighbouring samples. The leftmost samples must be the
    // low bytes of the word, so this relies on little-endian order.
    std::memcpy(samples + y * kSamplePitch, &upper, side);
    if (side > 1) std::memcpy(samples + (y + 1) * kSamplePitch, &lower, side);
  }
}

template <int side, int frequencies, Rows transform(const Rows&)>
void inverseDct(uint8_t* samples, CoefficientBlock& block, const DequantisationTable& table,
                const SharpnessGains& gains) {
  storeSamples<side>(samples, transform(simd::transposed(transform(dequantise<frequencies>(block, table, gains)))));
}

// The gain of frequencies (u, v) and (v, u) grows by `slope` (Q15) for each step of sharpness.
struct Boost {
  int u, v;
  int32_t slope;
};

void fillGains(SharpnessGains* gains, uint32_t sharpness, int32_t base, std::initializer_list<Boost> boosts) {
  gains->factors.fill(kUnitGain);
  for (const auto [u, v, slope] : boosts) {
    // For a slope of 52429, 255 x 52429 >> 15 is 408, so full sharpness raises the gain from 256
    // to 664, about 2.6 times.
    gains->factors[kBlockSide * u + v] = gains->factors[kBlockSide * v + u] =
        base + (static_cast<int32_t>(sharpness) * slope >> kQ15Shift);
  }
  // The 1 x 1 gains have a base of 0 and must be applied even without sharpness, so the base
  // counts here too.
  gains->neutral = sharpness == 0 && base == kUnitGain;
}

// A power curve from mid-grey to white, mirrored for the dark half. `unit` is the value of one level.
void makeContrastTable(ContrastTable& table, uint32_t contrast, uint32_t unit) {
  constexpr int kSteps = UINT8_MAX - kMidGrey;
  constexpr double kExponentPerContrast = 1.0 / 512;
  // Contrast 255 gives an exponent of about 0.5, close to a square root, which moves levels away
  // from mid-grey: 160 becomes about 192, and its mirror 95 about 63.
  const double exponent = 1 - contrast * kExponentPerContrast;
  double x = 0;
  for (int step = 0; step <= kSteps; ++step, x += 1.0 / kSteps) {
    const double y = contrast == 0 ? x : kvr_sqc_RawDouble_incomplete_pow(x, exponent);
    table[kMidGrey + step] = roundToInt32((kSteps * y + kMidGrey) * unit);
    table[kSteps - step] = UINT8_MAX * unit - table[kMidGrey + step];
  }
}

}  // namespace

uint16_t jpeg::dequantisationMultiplier(uint16_t divisor, int position) {
  constexpr int kFractionBits = 2;
  // Multiplying the transform's scale in here, once for each table entry, saves doing it for each
  // block.
  return static_cast<uint16_t>(roundShift(int64_t{divisor} * aanScale(position), kAanScaleBits - kFractionBits));
}

void kvr_sqc_JpegDecFunc_inverseDCT8x8NEON(uint8_t* samples, CoefficientBlock& block, const DequantisationTable& table,
                                           const SharpnessGains& gains) {
  inverseDct<8, 8, transform8>(samples, block, table, gains);
}

void kvr_sqc_JpegDecFunc_inverseDCT4x4NEON(uint8_t* samples, CoefficientBlock& block, const DequantisationTable& table,
                                           const SharpnessGains& gains) {
  inverseDct<4, 4, transform4>(samples, block, table, gains);
}

void kvr_sqc_JpegDecFunc_inverseDCT2x2NEON(uint8_t* samples, CoefficientBlock& block, const DequantisationTable& table,
                                           const SharpnessGains& gains) {
  inverseDct<2, 2, transform2>(samples, block, table, gains);
}

// The top-left sample of the 2 x 2 transform. Its gains leave only the mean, and a little detail when sharpening.
void kvr_sqc_JpegDecFunc_inverseDCT1x1NEON(uint8_t* samples, CoefficientBlock& block, const DequantisationTable& table,
                                           const SharpnessGains& gains) {
  // The gains for this scale set only (0, 1) and (1, 0). The diagonal coefficient has a gain of 1
  // and would get through, so it is cleared.
  block[kBlockSide + 1] = 0;
  inverseDct<1, 2, transform2>(samples, block, table, gains);
}

void kvr_sqc_JpegDecIDCTFunc8x8_initSharpnessGain(SharpnessGains* gains, uint32_t sharpness) {
  fillGains(gains, sharpness, kUnitGain,
            {{2, 7, 52429},
             {3, 7, 58982},
             {4, 7, 75367},
             {5, 7, 91750},
             {6, 7, 114688},
             {5, 6, 62260},
             {6, 6, 96027},
             {7, 7, 114688}});
}

void kvr_sqc_JpegDecIDCTFunc4x4_initSharpnessGain(SharpnessGains* gains, uint32_t sharpness) {
  fillGains(gains, sharpness, kUnitGain, {{0, 3, 45875}, {1, 3, 58982}, {2, 3, 91750}, {2, 2, 32768}, {3, 3, 114688}});
}

void kvr_sqc_JpegDecIDCTFunc2x2_initSharpnessGain(SharpnessGains* gains, uint32_t sharpness) {
  fillGains(gains, sharpness, kUnitGain, {{0, 1, 49152}, {1, 1, 90112}});
}

void kvr_sqc_JpegDecIDCTFunc1x1_initSharpnessGain(SharpnessGains* gains, uint32_t sharpness) {
  // At sharpness 0 both detail gains are 0 and the sample is the plain mean. At 255 they reach 203
  // of 256.
  fillGains(gains, sharpness, 0, {{0, 1, 26214}});
}

void kvr_sqc_JpegDec_makeContrastTableRgb(ContrastTable* table, uint32_t contrast) {
  makeContrastTable(*table, contrast, kQ15One);
}

void kvr_sqc_JpegDec_makeContrastTableYuv(ContrastTable* table, uint32_t contrast) {
  makeContrastTable(*table, contrast, 1);
}
