// Quantisation tables, and the forward transform that applies them. All are in the layout of a CoefficientBlock.
#pragma once

#include "jpeg/block.h"

namespace jpeg {

using QuantisationTable = std::array<uint8_t, kBlockSize>;
// Reciprocals of the steps, with the transform's own scale folded in.
using DivisorTable = std::array<int32_t, kBlockSize>;

inline constexpr uint32_t kBaseQuality = 128;  // Gives the base tables.
inline constexpr uint32_t kBestQuality = 256;  // Gives tables of ones, as does anything above it.

QuantisationTable quantisationTable(bool isChroma, uint32_t quality);
DivisorTable divisorsOf(const QuantisationTable& table);

}  // namespace jpeg

// Transforms 64 samples in rows of 8. A quotient goes to the nearest integer, and a tie towards zero.
void kvr_sqc_JpegEncFunc_forwardDCT_SIMD(jpeg::CoefficientBlock* coefficients, const uint8_t* samples,
                                         const jpeg::DivisorTable& divisors);
