// The Huffman decoding of one block: the sequential process of ITU T.81 (F.2.2) and the progressive ones (G.1.2).
#pragma once

#include "jpeg/decoder/scan_decoder.h"
#include "jpeg/huffman_table.h"

namespace jpeg {

// All that the sequential decoder needs to know of a code and the value bits after it, in one load.
class CodedCoefficient {
 public:
  CodedCoefficient() = default;
  CodedCoefficient(uint32_t bitCount, uint32_t advance, uint32_t valueMask)
      : word_(bitCount | advance << 8 | valueMask << 16) {}

  // Of both. 0 for no code.
  uint8_t bitCount() const { return static_cast<uint8_t>(word_); }
  // Zigzag positions from the previous coefficient. An end of block goes beyond the last.
  uint8_t advance() const { return static_cast<uint8_t>(word_ >> 8); }
  // A one for each value bit.
  uint32_t valueMask() const { return word_ >> 16; }

 private:
  uint32_t word_ = 0;
};

enum class TableClass { kDc, kAc };

struct DecodingTable {
  static constexpr int kShortcutBits = 11;

  std::array<CodedCoefficient, 1 << kShortcutBits> shortcuts;  // By the next bits. A long code has none.
  kvr_sqc_JpegHuffmanDec codes;
};

void initDecodingTable(DecodingTable* table, TableClass tableClass, const HuffmanCounts& counts, const uint8_t* symbols,
                       kvr_sqc_Env* env);

}  // namespace jpeg

// The block is zero before its first scan.
jpeg::EntropyDecoder kvr_sqc_JpegDecHuffmanFuncBaseline_decodeHuffman;
jpeg::EntropyDecoder kvr_sqc_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman;
jpeg::EntropyDecoder kvr_sqc_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman;
