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

[[gnu::always_inline]] inline void appendValue(BitCursor& cursor, const Code* codes, size_t run, ptrdiff_t value) {
  const Code& tail = kValueCodes[kMaxDifference + value];
  const Code& symbol = codes[(run << kRunShift) + tail.length];
  cursor.append(uint32_t{symbol.bits} << tail.length | tail.bits, symbol.length + tail.length);
}

}  // namespace

void kvr_sqc_JpegEncFunc_huffmanEncBaseline(kvr_sqc_JpegBitOStream* bits, int16_t* dcPredictor,
                                            const kvr_sqc_JpegHuffmanEnc& dcTable,
                                            const kvr_sqc_JpegHuffmanEnc& acTable, const CoefficientBlock& block) {
  kvr_sqc_JpegBitOStream_makeRoom(bits);
  BitCursor cursor = bits->cursor;
  const Code* acCodes = acTable.codes;
  uint64_t remaining = findNonZero(block) & ~uint64_t{1};

  appendValue(cursor, dcTable.codes, 0, block[0] - *dcPredictor);
  *dcPredictor = block[0];

  size_t next = 1;  // The first position that no symbol covers yet.
  for (; remaining != 0; remaining &= remaining - 1) {
    const size_t k = std::countr_zero(remaining);
    size_t run = k - next;
    for (; run > kLongestRun; run -= kLongestRun + 1)
      [[unlikely]] cursor.append(acCodes[kSixteenZeros].bits, acCodes[kSixteenZeros].length);
    appendValue(cursor, acCodes, run, block[kTransposedZigzag[k]]);
    next = k + 1;
  }
  if (next < kBlockSize) cursor.append(acCodes[kEndOfBlock].bits, acCodes[kEndOfBlock].length);
  bits->cursor = cursor;
}
