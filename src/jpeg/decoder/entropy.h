// The Huffman decoding of one block: the sequential process of ITU T.81 (F.2.2) and the progressive ones (G.1.2).
#pragma once

#include "jpeg/decoder/scan_decoder.h"
#include "jpeg/huffman_table.h"

namespace jpeg {

// All that the sequential decoder needs to know of a code and the value bits after it.
struct CodedCoefficient {
  uint8_t bitCount;    // Of both. 0 for no code.
  uint8_t advance;     // Zigzag positions from the previous coefficient. An end of block goes beyond the last.
  uint16_t valueMask;  // A one for each value bit.
};

enum class TableClass { kDc, kAc };

struct DecodingTable {
  static constexpr int kShortcutBits = 11;

  kvr_sqc_JpegHuffmanDec codes;
  std::array<CodedCoefficient, 1 << kShortcutBits> shortcuts;  // By the next bits. A long code has none.
};

void initDecodingTable(DecodingTable* table, TableClass tableClass, const HuffmanCounts& counts, const uint8_t* symbols,
                       kvr_sqc_Env* env);

}  // namespace jpeg

// The block is zero before its first scan.
jpeg::EntropyDecoder kvr_sqc_JpegDecHuffmanFuncBaseline_decodeHuffman;
jpeg::EntropyDecoder kvr_sqc_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman;
jpeg::EntropyDecoder kvr_sqc_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman;
