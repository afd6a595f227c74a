#include "jpeg/encoder/block_coder.h"

#include <bit>

#include "jpeg/zigzag_mask.h"

using namespace jpeg;

namespace {

using Code = kvr_sqc_JpegHuffmanEnc::Code;

constexpr int kEndOfBlock = 0x00;
constexpr int kSixteenZeros = 0xF0;
constexpr int kRunShift = 4;
constexpr uint32_t kLongestRun = 15;

// The bits that follow a symbol, by value: those of the value, or of one less when it is negative.
constexpr int kMaxDifference = 2 * kMaxCoefficient + 1;
constexpr auto kValueCodes = [] {
  std::array<Code, 2 * kMaxDifference + 1> codes{};
  for (int value = -kMaxDifference; value <= kMaxDifference; ++value) {
    const uint16_t size = std::bit_width(static_cast<uint32_t>(value < 0 ? -value : value));
    codes[kMaxDifference + value] = {static_cast<uint16_t>(value < 0 ? value - 1 + (1 << size) : value), size};
  }
  return codes;
}();

// At most 27 bits, which are put but not stored.
[[gnu::always_inline]] inline void putValue(BitCursor& cursor, const Code* codes, size_t run, ptrdiff_t value) {
  const Code& tail = kValueCodes[kMaxDifference + value];
  const Code& symbol = codes[(run << kRunShift) + tail.length];
  cursor.put(uint32_t{symbol.bits} << tail.length | tail.bits, symbol.length + tail.length);
}

// The symbols of the next coefficient that is not zero, put after up to 33 pending bits. Each 16 zeros before it are
// stored at once, and settle the cursor for it.
[[gnu::always_inline]] inline void putNext(BitCursor& cursor, const Code* acCodes, const CoefficientBlock& block,
                                           uint64_t remaining, uint32_t& next) {
  const uint32_t k = std::countr_zero(remaining);
  uint32_t run = k - next;
  for (; run > kLongestRun; run -= kLongestRun + 1) {
    [[unlikely]] cursor.settle();
    cursor.append(acCodes[kSixteenZeros].bits, acCodes[kSixteenZeros].length);
  }
  putValue(cursor, acCodes, run, block[kTransposedZigzag[k]]);
  next = k + 1;
}

// One block, on the caller's cursor. Two coefficients fit the accumulator between stores.
[[gnu::always_inline]] inline void kvr_sqc_JpegEncFunc_huffmanEncBaseline(BitCursor& cursor, int16_t& dcPredictor,
                                                                          const Code* dcCodes, const Code* acCodes,
                                                                          const CoefficientBlock& block) {
  uint64_t remaining = findNonZero(block) & ~uint64_t{1};
  putValue(cursor, dcCodes, 0, block[0] - dcPredictor);
  cursor.settle();
  dcPredictor = block[0];

  uint32_t next = 1;  // The first position that no symbol covers yet.
  while (remaining != 0) {
    putNext(cursor, acCodes, block, remaining, next);
    remaining &= remaining - 1;
    if (remaining == 0) break;
    putNext(cursor, acCodes, block, remaining, next);
    remaining &= remaining - 1;
    cursor.settle();
  }
  if (next < kBlockSize) cursor.put(acCodes[kEndOfBlock].bits, acCodes[kEndOfBlock].length);
  cursor.settle();
}

}  // namespace

void kvr_sqc_JpegEncFunc_huffmanEncMcu(kvr_sqc_JpegBitOStream* bits, const std::array<EncoderTables, 2>& tables,
                                       std::span<int16_t, kMaxComponents> dcPredictors,
                                       std::span<const CoefficientBlock> blocks, int32_t lumaBlocks) {
  kvr_sqc_JpegBitOStream_makeRoom(bits);
  BitCursor cursor = bits->cursor;
  const Code *lumaDc = tables[0].dc.codes, *lumaAc = tables[0].ac.codes;
  for (int32_t index = 0; index < lumaBlocks; ++index)
    kvr_sqc_JpegEncFunc_huffmanEncBaseline(cursor, dcPredictors[0], lumaDc, lumaAc, blocks[index]);
  const Code *chromaDc = tables[1].dc.codes, *chromaAc = tables[1].ac.codes;
  for (size_t index = lumaBlocks; index < blocks.size(); ++index)
    kvr_sqc_JpegEncFunc_huffmanEncBaseline(cursor, dcPredictors[index - lumaBlocks + 1], chromaDc, chromaAc,
                                           blocks[index]);
  bits->cursor = cursor;
}
