// The canonical Huffman codes of ITU T.81, arranged for each direction.
#pragma once

#include <array>

#include "core/kvr_sqc_env.h"

inline constexpr int kMaxCodeLength = 16;
inline constexpr int kHuffmanSymbols = 256;

// Element L - 1 is the number of codes of L bits, as in a DHT segment.
using HuffmanCounts = std::array<uint8_t, kMaxCodeLength>;

struct kvr_sqc_JpegHuffmanEnc {
  struct Code {
    uint16_t bits;
    uint16_t length;  // 0 for a symbol that is not in the table.
  };

  Code* codes;      // By symbol.
  uint8_t* sorted;  // The `count` symbols that have a code, by length and then by value.
  uint32_t count;
  kvr_sqc_Env* env;
};

LibraryStatus kvr_sqc_construct_JpegHuffmanEnc(kvr_sqc_JpegHuffmanEnc* table, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_JpegHuffmanEnc(kvr_sqc_JpegHuffmanEnc* table);
LibraryStatus kvr_sqc_JpegHuffmanEnc_init(kvr_sqc_JpegHuffmanEnc* table);
// Empties the table.
void kvr_sqc_JpegHuffmanEnc_begin(kvr_sqc_JpegHuffmanEnc* table);
// The example tables of T.81 Annex K.
void kvr_sqc_JpegHuffmanEnc_startLuminanceDC(kvr_sqc_JpegHuffmanEnc* table);
void kvr_sqc_JpegHuffmanEnc_startChrominanceDC(kvr_sqc_JpegHuffmanEnc* table);
void kvr_sqc_JpegHuffmanEnc_startLuminanceAC(kvr_sqc_JpegHuffmanEnc* table);
void kvr_sqc_JpegHuffmanEnc_startChrominanceAC(kvr_sqc_JpegHuffmanEnc* table);
// The table as a DHT segment holds it. `symbols` takes the table's count of bytes.
void kvr_sqc_JpegHuffmanEnc_getHuffmanTable(const kvr_sqc_JpegHuffmanEnc* table, HuffmanCounts* counts,
                                            uint8_t* symbols);

struct kvr_sqc_JpegHuffmanDec {
  static constexpr int kLookaheadBits = 8;
  static constexpr uint32_t kLookaheadEntries = 1 << kLookaheadBits;

  struct Entry {
    uint8_t length, symbol;
  };

  uint32_t entriesUsed;
  // Both are indexed by a code's length.
  std::array<uint32_t, kMaxCodeLength + 1> start;  // The entry of the first code of a length beyond the lookahead.
  std::array<uint32_t, kMaxCodeLength + 1> limit;  // One past the last code of a length.
  // First an entry for each value of the next bits, of length 0 when they start a longer code; then the longer codes.
  std::array<Entry, kLookaheadEntries + kHuffmanSymbols> entries;
  kvr_sqc_Env* env;
};

LibraryStatus kvr_sqc_construct_JpegHuffmanDec(kvr_sqc_JpegHuffmanDec* table, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_JpegHuffmanDec(kvr_sqc_JpegHuffmanDec* table);
// The counts may describe any code, even an impossible one, but must not add up to more than 256 symbols.
LibraryStatus kvr_sqc_JpegHuffmanDec_init(kvr_sqc_JpegHuffmanDec* table, const HuffmanCounts& counts,
                                          const uint8_t* symbols);
