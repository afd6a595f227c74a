// The inverse DCT at four scales, with the sharpness gains that precede it and the contrast curves that follow it.
#pragma once

#include "jpeg/block.h"
#include "jpeg/output/writer.h"

namespace jpeg {

// A quantisation table times the scale factors of Arai, Agui and Nakajima's transform, with two fractional bits.
using DequantisationTable = std::array<uint16_t, kBlockSize>;

// The entry for a divisor at a position of the block.
uint16_t dequantisationMultiplier(uint16_t divisor, int position);

struct SharpnessGains {
  std::array<int32_t, kBlockSize> factors;  // Q8.
  bool neutral;                             // All are 1.
};

// Writes n rows of n samples, kSamplePitch apart. It reads only the n x n lowest frequencies (2 x 2 for n = 1), and
// leaves the gains in the block.
using InverseDct = void(uint8_t* samples, CoefficientBlock& block, const DequantisationTable& table,
                        const SharpnessGains& gains);

}  // namespace jpeg

jpeg::InverseDct kvr_sqc_JpegDecFunc_inverseDCT8x8NEON;
jpeg::InverseDct kvr_sqc_JpegDecFunc_inverseDCT4x4NEON;
jpeg::InverseDct kvr_sqc_JpegDecFunc_inverseDCT2x2NEON;
jpeg::InverseDct kvr_sqc_JpegDecFunc_inverseDCT1x1NEON;

// Sharpness and contrast run from 0, which changes nothing, to 255.

void kvr_sqc_JpegDecIDCTFunc8x8_initSharpnessGain(jpeg::SharpnessGains* gains, uint32_t sharpness);
void kvr_sqc_JpegDecIDCTFunc4x4_initSharpnessGain(jpeg::SharpnessGains* gains, uint32_t sharpness);
void kvr_sqc_JpegDecIDCTFunc2x2_initSharpnessGain(jpeg::SharpnessGains* gains, uint32_t sharpness);
void kvr_sqc_JpegDecIDCTFunc1x1_initSharpnessGain(jpeg::SharpnessGains* gains, uint32_t sharpness);

void kvr_sqc_JpegDec_makeContrastTableRgb(jpeg::ContrastTable* table, uint32_t contrast);
void kvr_sqc_JpegDec_makeContrastTableYuv(jpeg::ContrastTable* table, uint32_t contrast);
