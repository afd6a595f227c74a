/*
 * Builds canonical Huffman codes from code lengths for encoding, and expands counts and symbols
 * into lookup entries for decoding. On the encoding side a successful init comes first; a start
 * function then sets the length of each symbol, sorts the coded symbols and numbers them in that
 * order. getHuffmanTable turns that order into counts and symbols, the form that the decoder's
 * init takes. Since the bits follow from lengths and order alone, both sides reach the same codes
 * without exchanging them.
 */
#include "jpeg/huffman_table.h"

#include <algorithm>
#include <initializer_list>

#include "core/kvr_sqc_allocation.h"
#include "core/scope.h"

namespace {

using CodeLengths = std::array<uint8_t, kHuffmanSymbols>;  // By symbol.

// An AC symbol is a run of zeros times 16 plus a size of 1 to 10, or one of two without a size. Each row lists the
// symbols of one length from 2 bits on, and all the rest have 16.
constexpr CodeLengths acLengths(std::initializer_list<std::initializer_list<uint8_t>> symbolsByLength) {
  CodeLengths lengths{};
  // Gives all 160 symbols with a size 16 bits first, so that the rows need to name only the
  // shorter ones. Symbols outside these runs, such as 0x0B, keep length 0 and so have no code,
  // unless a row names them, as it does 0x00 and 0xF0.
  for (int run = 0; run < 16; ++run) std::fill_n(&lengths[16 * run + 1], 10, kMaxCodeLength);
  uint8_t length = 2;
  for (const auto& symbols : symbolsByLength) {
    for (const uint8_t symbol : symbols) lengths[symbol] = length;
    // An empty row still uses up its length: in the luminance table, two of them put 0x82 at 15
    // bits.
    ++length;
  }
  return lengths;
}

// Tables K.3 to K.6.
constexpr CodeLengths kLuminanceDc{2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
// Only symbols 0 to 11 are listed. The rest of the array is 0, which leaves those symbols without
// a code.
constexpr CodeLengths kChrominanceDc{2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr CodeLengths kLuminanceAc = acLengths({{0x01, 0x02},
                                                {0x03},
                                                {0x00, 0x04, 0x11},
                                                {0x05, 0x12, 0x21},
                                                {0x31, 0x41},
                                                {0x06, 0x13, 0x51, 0x61},
                                                {0x07, 0x22, 0x71},
                                                {0x14, 0x32, 0x81, 0x91, 0xA1},
                                                {0x08, 0x23, 0x42, 0xB1, 0xC1},
                                                {0x15, 0x52, 0xD1, 0xF0},
                                                {0x24, 0x33, 0x62, 0x72},
                                                {},
                                                {},
                                                {0x82}});
constexpr CodeLengths kChrominanceAc = acLengths({{0x00, 0x01},
                                                  {0x02},
                                                  {0x03, 0x11},
                                                  {0x04, 0x05, 0x21, 0x31},
                                                  {0x06, 0x12, 0x41, 0x51},
                                                  {0x07, 0x61, 0x71},
                                                  {0x13, 0x22, 0x32, 0x81},
                                                  {0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1},
                                                  {0x09, 0x23, 0x33, 0x52, 0xF0},
                                                  {0x15, 0x62, 0x72, 0xD1},
                                                  {0x0A, 0x16, 0x24, 0x34},
                                                  {},
                                                  {0xE1},
                                                  {0x25, 0xF1}});

void kvr_sqc_JpegHuffmanEnc_makeCounts(kvr_sqc_JpegHuffmanEnc* table) {
  table->count = 0;
  // One pass for each length, in rising order, makes the list sorted by length and, within a
  // length, by symbol. Length 0 is never looked for, so unused symbols stay out of it.
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (int symbol = 0; symbol < kHuffmanSymbols; ++symbol) {
      if (table->codes[symbol].length == length) table->sorted[table->count++] = symbol;
    }
  }
}

// Needs `sorted` in order of length, or the shift below would go negative. For the luminance DC
// table, symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6 gets 1110.
void kvr_sqc_JpegHuffmanEnc_makeCodes(kvr_sqc_JpegHuffmanEnc* table) {
  uint32_t next = 0, length = 0;
  for (const uint8_t symbol : std::span(table->sorted, table->count)) {
    kvr_sqc_JpegHuffmanEnc::Code& code = table->codes[symbol];
    // Going to a longer code appends zeros to the next free number, so no shorter code is a prefix
    // of it: after 110 the next is 111, which becomes 1110 at 4 bits.
    next <<= code.length - length;
    length = code.length;
    code.bits = next++;
  }
}

// Overwrites every symbol's entry, so nothing is left of an earlier table and begin need not be
// called before it.
void start(kvr_sqc_JpegHuffmanEnc* table, const CodeLengths& lengths) {
  for (int symbol = 0; symbol < kHuffmanSymbols; ++symbol) table->codes[symbol] = {0, lengths[symbol]};
  kvr_sqc_JpegHuffmanEnc_makeCounts(table);
  kvr_sqc_JpegHuffmanEnc_makeCodes(table);
}

}  // namespace

// Takes no memory for the arrays. init has to succeed before begin or a start function writes to
// them.
LibraryStatus kvr_sqc_construct_JpegHuffmanEnc(kvr_sqc_JpegHuffmanEnc* table, kvr_sqc_Env* env) {
  clearRecord(table);
  table->env = env;
  return kOk;
}

LibraryStatus kvr_sqc_destruct_JpegHuffmanEnc(kvr_sqc_JpegHuffmanEnc* table) {
  // With no symbols counted, nothing goes on to read the released arrays through `sorted`.
  table->count = 0;
  return kvr_sqc_release(table->env, table->codes, table->sorted);
}

LibraryStatus kvr_sqc_JpegHuffmanEnc_init(kvr_sqc_JpegHuffmanEnc* table) {
  // Releases the arrays of an earlier init, so that calling init again does not leak them.
  KVR_TRY(kvr_sqc_destruct_JpegHuffmanEnc(table));
  table->codes = kvr_sqc_allocate<kvr_sqc_JpegHuffmanEnc::Code>(table->env, kHuffmanSymbols);
  table->sorted = kvr_sqc_allocate<uint8_t>(table->env, kHuffmanSymbols);
  // If only one allocation succeeds, its array stays in the table for destruct to release.
  return table->codes && table->sorted ? kOk : kErrorMemory;
}

void kvr_sqc_JpegHuffmanEnc_begin(kvr_sqc_JpegHuffmanEnc* table) {
  std::fill_n(table->codes, kHuffmanSymbols, kvr_sqc_JpegHuffmanEnc::Code{});
  table->count = 0;
}

void kvr_sqc_JpegHuffmanEnc_startLuminanceDC(kvr_sqc_JpegHuffmanEnc* table) { start(table, kLuminanceDc); }
void kvr_sqc_JpegHuffmanEnc_startChrominanceDC(kvr_sqc_JpegHuffmanEnc* table) { start(table, kChrominanceDc); }
void kvr_sqc_JpegHuffmanEnc_startLuminanceAC(kvr_sqc_JpegHuffmanEnc* table) { start(table, kLuminanceAc); }
void kvr_sqc_JpegHuffmanEnc_startChrominanceAC(kvr_sqc_JpegHuffmanEnc* table) { start(table, kChrominanceAc); }

void kvr_sqc_JpegHuffmanEnc_getHuffmanTable(const kvr_sqc_JpegHuffmanEnc* table, HuffmanCounts* counts,
                                            uint8_t* symbols) {
  counts->fill(0);
  for (const uint8_t symbol : std::span(table->sorted, table->count)) {
    // The index cannot fall below 0, since `sorted` holds only symbols with a length of at least
    // 1. The luminance DC table gives counts of 0, 1, 5, 1, 1, 1, 1, 1, 1 and then zeros.
    ++(*counts)[table->codes[symbol].length - 1];
    *symbols++ = symbol;
  }
}

LibraryStatus kvr_sqc_construct_JpegHuffmanDec(kvr_sqc_JpegHuffmanDec* table, kvr_sqc_Env* env) {
  clearRecord(table);
  table->env = env;
  return kOk;
}

// The entries lie inside the record, so there is no memory to release.
LibraryStatus kvr_sqc_destruct_JpegHuffmanDec(kvr_sqc_JpegHuffmanDec*) { return kOk; }

LibraryStatus kvr_sqc_JpegHuffmanDec_init(kvr_sqc_JpegHuffmanDec* table, const HuffmanCounts& counts,
                                          const uint8_t* symbols) {
  using Table = kvr_sqc_JpegHuffmanDec;
  *table = {.entriesUsed = Table::kLookaheadEntries, .env = table->env};
  uint32_t code = 0;
  // Doubling the code between lengths does the work of the encoder's shift, and also happens for
  // lengths without codes.
  for (uint8_t length = 1; length <= kMaxCodeLength; ++length, code *= 2) {
    table->start[length] = table->entriesUsed;
    // `code` ends one past the last code of this length, which is what `limit` records. `end` is
    // fixed before the loop because `code` moves.
    for (const uint32_t end = code + counts[length - 1]; code < end; ++code) {
      // The symbol is consumed even when its code is dropped below, which keeps later symbols
      // paired with their own lengths.
      const Table::Entry entry{length, *symbols++};
      if (length > Table::kLookaheadBits) {
        table->entries[table->entriesUsed++] = entry;
      } else if (code >> length == 0) {
        // A short code fills every lookahead value that begins with it. The 3-bit code 010 has 5
        // spare bits, so it fills the 32 entries from 64 to 95.
        const int spareBits = Table::kLookaheadBits - length;
        std::fill_n(&table->entries[code << spareBits], 1 << spareBits, entry);
      }
    }
    table->limit[length] = code;
  }
  return kOk;
}
