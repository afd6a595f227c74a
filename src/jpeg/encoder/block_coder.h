// The baseline Huffman coding of an MCU's blocks.
#pragma once

#include <span>

#include "jpeg/block.h"
#include "jpeg/encoder/bit_ostream.h"
#include "jpeg/encoder/encoder.h"

namespace jpeg {

// What 8-bit samples can give, and the tables have codes for. A DC coefficient may also be -1024.
inline constexpr int kMaxCoefficient = 1023;

}  // namespace jpeg

// Codes `lumaBlocks` blocks of the first component and then one of each other, each with its component's tables and DC
// prediction.
void kvr_sqc_JpegEncFunc_huffmanEncMcu(kvr_sqc_JpegBitOStream* bits, const std::array<jpeg::EncoderTables, 2>& tables,
                                       std::span<int16_t, jpeg::kMaxComponents> dcPredictors,
                                       std::span<const jpeg::CoefficientBlock> blocks, int32_t lumaBlocks);
