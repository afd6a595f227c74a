// The baseline Huffman coding of one block.
#pragma once

#include "jpeg/block.h"
#include "jpeg/encoder/bit_ostream.h"
#include "jpeg/huffman_table.h"

namespace jpeg {

// What 8-bit samples can give, and the tables have codes for. A DC coefficient may also be -1024.
inline constexpr int kMaxCoefficient = 1023;

}  // namespace jpeg

void kvr_sqc_JpegEncFunc_huffmanEncBaseline(kvr_sqc_JpegBitOStream* bits, int16_t* dcPredictor,
                                            const kvr_sqc_JpegHuffmanEnc& dcTable,
                                            const kvr_sqc_JpegHuffmanEnc& acTable, const jpeg::CoefficientBlock& block);
