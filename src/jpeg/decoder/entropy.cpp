#include "jpeg/decoder/entropy.h"

#include <bit>

#include "jpeg/zigzag_mask.h"

using namespace jpeg;

namespace {

using Code = kvr_sqc_JpegHuffmanDec::Entry;
using Reader = kvr_sqc_JpegBitIStream;

constexpr uint32_t kMaxValueBits = 15;
constexpr uint32_t kSixteenZeros = 15;  // As the run of a symbol without value bits. Any other run ends the band.
constexpr uint32_t kLastPosition = kBlockSize - 1;

// One window serves two coefficients and the look-up of a third.
constexpr int kMaxShortcutBitCount = (kWindowBits - DecodingTable::kShortcutBits) / 2;

constexpr uint32_t runOf(Code code) { return code.symbol >> 4; }
constexpr uint32_t valueBitsOf(Code code) { return code.symbol & kMaxValueBits; }
constexpr bool endsBand(Code code) { return valueBitsOf(code) == 0 && runOf(code) != kSixteenZeros; }

// The code at the top of the window. Its length is 0 when the table has none.
Code findCode(const kvr_sqc_JpegHuffmanDec& table, uint64_t window) {
  constexpr int kLookaheadBits = kvr_sqc_JpegHuffmanDec::kLookaheadBits;
  if (const Code code = table.entries[window >> (64 - kLookaheadBits)]; code.length != 0) return code;
  for (int length = kLookaheadBits + 1; length <= kMaxCodeLength; ++length) {
    const auto bits = static_cast<uint32_t>(window >> (64 - length));
    if (bits < table.limit[length]) return table.entries[table.start[length] + bits - 2 * table.limit[length - 1]];
  }
  return {};
}

Code takeCode(Reader& reader, const DecodingTable& table) {
  const Code code = findCode(table.codes, windowAt(reader, reader.position));
  reader.position += code.length;
  return code;
}

// The lower half of the bit patterns stands for the negative values (T.81 F.2.2.1).
constexpr int32_t extend(uint32_t bits, uint32_t mask) {
  return static_cast<int32_t>(bits - (mask & static_cast<int32_t>(2 * bits - mask) >> 31));
}

int32_t takeValue(Reader& reader, uint32_t bitCount) {
  return extend(takeBits(reader, bitCount), (1u << bitCount) - 1);
}

CodedCoefficient describe(Code code, TableClass tableClass) {
  if (code.length == 0 || (tableClass == TableClass::kDc && code.symbol > kMaxValueBits)) return {};
  return {code.length + valueBitsOf(code), endsBand(code) ? kBlockSize : runOf(code) + 1,
          (1u << valueBitsOf(code)) - 1};
}

[[gnu::noinline]] CodedCoefficient describeLongCode(const DecodingTable& table, TableClass tableClass,
                                                    uint64_t window) {
  return describe(findCode(table.codes, window), tableClass);
}

// A reader's place while a sequential block is decoded, held in registers. From one coefficient to the next there is
// only a look-up and a rotation; the value is worked out on the side, without a branch.
class BlockReader {
 public:
  explicit BlockReader(Reader& reader) : reader_(reader), position_(reader.position) { reload(); }
  ~BlockReader() { reader_.position = position_; }

  bool isSound() const { return sound_; }

  void reload() { window_ = windowAt(reader_, position_); }

  CodedCoefficient lookUp(const DecodingTable& table) const {
    return table.shortcuts[window_ >> (64 - DecodingTable::kShortcutBits)];
  }

  struct Coefficient {
    uint32_t advance;
    int32_t value;
  };

  // Takes what lookUp found. A code that is not in the table reads as a zero that ends the block.
  [[gnu::always_inline]] Coefficient take(CodedCoefficient found, const DecodingTable& table, TableClass tableClass) {
    if (found.bitCount() != 0) [[likely]]
      return take(found);
    reload();
    const CodedCoefficient coded = describeLongCode(table, tableClass, window_);
    if (coded.bitCount() == 0) {
      sound_ = false;
      return {kBlockSize, 0};
    }
    const Coefficient coefficient = take(coded);
    reload();
    return coefficient;
  }

 private:
  Coefficient take(CodedCoefficient coded) {
    window_ = std::rotl(window_, coded.bitCount() % 64);
    position_ += coded.bitCount();
    return {coded.advance(), extend(window_ & coded.valueMask(), coded.valueMask())};
  }

  Reader& reader_;
  uint32_t position_;
  uint64_t window_;
  bool sound_ = true;
};

// Damaged data can drive the prediction anywhere, so it wraps.
int16_t predictDc(int32_t& predictor, int32_t difference) {
  predictor = static_cast<int32_t>(static_cast<uint32_t>(predictor) + difference);
  return static_cast<int16_t>(predictor);
}

bool decodeFirstDc(CoefficientBlock& block, ScanCursor& cursor, const kvr_sqc_JpegScanDec& scan, uint32_t slot) {
  const Code code = takeCode(cursor.reader, *scan.dcTables[slot]);
  const bool sound = code.length != 0 && code.symbol <= kMaxValueBits;
  const int32_t difference = sound ? takeValue(cursor.reader, code.symbol) : 0;
  block[0] = predictDc(cursor.dcPredictors[slot], difference << scan.header.bitLow);
  return sound;
}

// How many blocks, from the current one on, have no further new coefficient in the band.
uint32_t takeEobRun(Reader& reader, Code code) { return (1u << runOf(code)) + takeBits(reader, runOf(code)); }

// The flags of zigzag positions `first` to 63, and of those below `end`; both run from 0 to 64.
constexpr uint64_t positionsFrom(uint32_t first) { return first < kBlockSize ? ~uint64_t{0} << first : 0; }
constexpr uint64_t positionsBelow(uint32_t end) { return ~positionsFrom(end); }

// Element [n][byte] is the position of the byte's set bit that follows `n` others, or 8.
constexpr auto kSetBitInByte = [] {
  std::array<std::array<uint8_t, 256>, 8> positions{};
  for (uint32_t n = 0; n < 8; ++n) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      uint32_t position = 0;
      for (uint32_t others = 0; position < 8; ++position) {
        if ((byte >> position & 1) != 0 && others++ == n) break;
      }
      positions[n][byte] = static_cast<uint8_t>(position);
    }
  }
  return positions;
}();

// The position of the set bit that follows `n` others, or 64. Without a branch, as `n` is the run of a code: halves
// down to a byte, and then the table.
uint32_t findSetBit(uint64_t bits, uint32_t n) {
  if (static_cast<uint32_t>(std::popcount(bits)) <= n) return kBlockSize;
  uint32_t position = 0;
  for (int width = kBlockSize / 2; width >= 8; width /= 2) {
    const auto below = static_cast<uint32_t>(std::popcount(bits & ((uint64_t{1} << width) - 1)));
    const bool isAbove = n >= below;
    n -= isAbove ? below : 0;
    bits >>= isAbove ? width : 0;
    position += isAbove ? width : 0;
  }
  return position + kSetBitInByte[n][bits & 0xFF];
}

// Gives each coefficient of the flags its next bit, in zigzag order. They were not zero before the scan.
void refine(CoefficientBlock& block, const Reader& reader, uint32_t& position, uint64_t flags, int32_t step) {
  while (flags != 0) {
    uint64_t bits = windowAt(reader, position);
    const auto count = std::min(std::popcount(flags), kWindowBits);
    position += count;
    for (int taken = 0; taken < count; ++taken, flags &= flags - 1, bits <<= 1) {
      // Away from zero, without a branch on the sign: the step, or none, negated where the coefficient is negative.
      int16_t& coefficient = block[kTransposedZigzag[std::countr_zero(flags)]];
      const int32_t sign = coefficient >> 15, added = static_cast<int32_t>(bits >> 63) * step;
      coefficient = static_cast<int16_t>(coefficient + ((added ^ sign) - sign));
    }
  }
}

}  // namespace

void jpeg::initDecodingTable(DecodingTable* table, TableClass tableClass, const HuffmanCounts& counts,
                             const uint8_t* symbols, kvr_sqc_Env* env) {
  kvr_sqc_construct_JpegHuffmanDec(&table->codes, env);
  kvr_sqc_JpegHuffmanDec_init(&table->codes, counts, symbols);
  for (uint64_t bits = 0; bits < table->shortcuts.size();) {
    const Code code = findCode(table->codes, bits << (64 - DecodingTable::kShortcutBits));
    const CodedCoefficient coded = describe(code, tableClass);
    const bool fits = code.length <= DecodingTable::kShortcutBits && coded.bitCount() <= kMaxShortcutBitCount;
    const uint64_t lastOfCode = fits && code.length != 0 ? bits | (table->shortcuts.size() - 1) >> code.length : bits;
    while (bits <= lastOfCode) table->shortcuts[bits++] = fits ? coded : CodedCoefficient{};
  }
}

bool kvr_sqc_JpegDecHuffmanFuncBaseline_decodeHuffman(CoefficientBlock& block, ScanCursor& cursor,
                                                      const kvr_sqc_JpegScanDec& scan, uint32_t slot) {
  const DecodingTable &dcTable = *scan.dcTables[slot], &acTable = *scan.acTables[slot];
  BlockReader bits(cursor.reader);
  block[0] = predictDc(cursor.dcPredictors[slot], bits.take(bits.lookUp(dcTable), dcTable, TableClass::kDc).value);

  // An end of block and a run of sixteen store a zero over a zero, which spares them a branch of their own.
  size_t k = 0;
  const auto store = [&](BlockReader::Coefficient coefficient) {
    k += coefficient.advance;
    block[kTransposedZigzag[k]] = static_cast<int16_t>(coefficient.value);
    return k < kLastPosition;
  };
  while (store(bits.take(bits.lookUp(acTable), acTable, TableClass::kAc))) {
    // Looked up in the old window, so that it need not wait for the new one.
    const CodedCoefficient next = bits.lookUp(acTable);
    bits.reload();
    if (!store(bits.take(next, acTable, TableClass::kAc))) break;
  }
  return bits.isSound();
}

bool kvr_sqc_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman(CoefficientBlock& block, ScanCursor& cursor,
                                                              const kvr_sqc_JpegScanDec& scan, uint32_t slot) {
  const ScanHeader& header = scan.header;
  const bool sound = header.bandFirst > 0 || decodeFirstDc(block, cursor, scan, slot);
  if (cursor.eobRun > 0) {
    --cursor.eobRun;
    return sound;
  }
  const DecodingTable* table = scan.acTables[slot];  // Null in a scan of DC alone.
  Reader& reader = cursor.reader;
  for (uint32_t k = std::max(header.bandFirst, 1u); k <= header.bandLast; ++k) {
    // A short code with its value bits is looked up in one go; the end of a band and a long code take the long way.
    const uint64_t window = windowAt(reader, reader.position);
    const CodedCoefficient found = table->shortcuts[window >> (64 - DecodingTable::kShortcutBits)];
    int32_t value;
    if (found.bitCount() != 0 && found.advance() != kBlockSize) [[likely]] {
      reader.position += found.bitCount();
      k += found.advance() - 1;
      value = extend(static_cast<uint32_t>(window >> (64 - found.bitCount())) & found.valueMask(), found.valueMask());
    } else {
      const Code code = takeCode(reader, *table);
      if (code.length == 0) return false;
      if (endsBand(code)) {
        cursor.eobRun = takeEobRun(reader, code) - 1;
        break;
      }
      k += runOf(code);
      value = takeValue(reader, valueBitsOf(code));
    }
    int16_t& coefficient = block[kTransposedZigzag[k]];
    coefficient = static_cast<int16_t>(coefficient + (value << header.bitLow));
  }
  return sound;
}

bool kvr_sqc_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman(CoefficientBlock& block, ScanCursor& cursor,
                                                               const kvr_sqc_JpegScanDec& scan, uint32_t slot) {
  const ScanHeader& header = scan.header;
  Reader& reader = cursor.reader;
  if (header.bandFirst == 0) block[0] = static_cast<int16_t>(block[0] | takeBits(reader, 1) << header.bitLow);
  if (header.bandLast == 0) return true;  // A scan of DC alone has nothing more.

  // Taken before the scan adds to the block: only the coefficients that are not zero yet get a bit, and those that it
  // makes lie behind the position.
  uint32_t k = std::max(header.bandFirst, 1u);
  const uint64_t band = positionsFrom(k) & positionsBelow(header.bandLast + 1);
  const uint64_t nonZero = findNonZero(block) & band;
  const int32_t step = 1 << header.bitLow;
  const DecodingTable* table = scan.acTables[slot];  // Null in a scan of DC alone.
  uint32_t position = reader.position;
  bool sound = true;
  while (cursor.eobRun == 0 && k <= header.bandLast) {
    // A short code with its value bit is looked up in one go. The end of a band, a long code and a value of more than
    // one bit, which only damage gives, take the long way.
    const uint64_t window = windowAt(reader, position);
    const CodedCoefficient found = table->shortcuts[window >> (64 - DecodingTable::kShortcutBits)];
    uint32_t run;
    int32_t value;
    if (found.bitCount() != 0 && found.advance() != kBlockSize && found.valueMask() <= 1) [[likely]] {
      sound = true;
      position += found.bitCount();
      const uint32_t bits = static_cast<uint32_t>(window >> (64 - found.bitCount())) & found.valueMask();
      run = found.advance() - 1;
      value = extend(bits, found.valueMask()) << header.bitLow;
    } else {
      reader.position = position;
      const Code code = takeCode(reader, *table);
      sound = code.length != 0;
      if (endsBand(code)) {  // As a code that is not in the table does.
        cursor.eobRun = takeEobRun(reader, code);
        position = reader.position;
        break;
      }
      run = runOf(code);
      value = takeValue(reader, valueBitsOf(code) != 0) << header.bitLow;
      position = reader.position;
    }
    // The new coefficient goes to the zero that follows `run` others; past the band, it is dropped.
    const uint32_t next = std::min(findSetBit(band & ~nonZero & positionsFrom(k), run), header.bandLast + 1);
    refine(block, reader, position, nonZero & positionsFrom(k) & positionsBelow(next), step);
    k = next;
    if (k <= header.bandLast) block[kTransposedZigzag[k++]] = static_cast<int16_t>(value);
  }
  if (cursor.eobRun > 0) {
    refine(block, reader, position, nonZero & positionsFrom(k), step);
    --cursor.eobRun;
  }
  reader.position = position;
  return sound;
}
