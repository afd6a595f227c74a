// Part of JpegDec (jpeg/decoder/decoder.h).
// Walks all scans of a file side by side, to gather the coefficients of one MCU after another.
#include "core/kvr_sqc_allocation.h"
#include "core/simd.h"
#include "jpeg/decoder/mcu.h"
#include "jpeg/map.h"
#include "jpeg/markers.h"

using namespace jpeg;

namespace {

bool isNeeded(const kvr_sqc_JpegScanDec& scan) { return scan.header.bandFirst < scan.coefficientLimit; }

// A scan of one component leaves out the blocks that lie wholly beyond the picture.
int32_t codedBlocks(int32_t pictureSide, int32_t mcuSide, int32_t blocksPerMcu) {
  return divideUp(pictureSide, mcuSide / blocksPerMcu);
}

// How many blocks of the component such a scan has in an MCU column, and in an MCU row.
int32_t codedAcross(const Frame& frame, const Component& component, int32_t column) {
  const int32_t across = component.blocksAcross;
  return column + 1 < frame.mcuColumns ? across : codedBlocks(frame.width, frame.mcuWidth, across) - column * across;
}

int32_t codedDown(const Frame& frame, const Component& component, int32_t row) {
  const int32_t down = component.blocksDown;
  return row + 1 < frame.mcuRows ? down : codedBlocks(frame.height, frame.mcuHeight, down) - row * down;
}

// A marker reads as one 0xFF. When it is missing, the next check tries the next byte.
void kvr_sqc_JpegDec_processRestartMarker(const kvr_sqc_JpegScanDec& scan, ScanCursor& cursor) {
  if (scan.restartInterval == 0) return;
  if (cursor.restartCountdown > 1) {
    --cursor.restartCountdown;
    return;
  }
  reserveBlock(cursor.reader);
  cursor.reader.position = roundUp(cursor.reader.position, 8);
  if (takeBits(cursor.reader, 8) != kMarkerPrefix) return;
  cursor.restartCountdown = scan.restartInterval;
  cursor.dcPredictors = {};
}

// This and the next two return whether all went well.
bool decodeBlock(const kvr_sqc_JpegScanDec& scan, ScanCursor& cursor, uint32_t slot, CoefficientBlock& block) {
  reserveBlock(cursor.reader);
  return scan.decodeBlock(block, cursor, scan, slot) && !isOverrun(cursor.reader);
}

bool decodeInterleaved(kvr_sqc_JpegDec* decoder, kvr_sqc_JpegScanDec& scan) {
  bool sound = true;
  for (uint32_t slot = 0; slot < scan.header.componentCount; ++slot) {
    const uint32_t index = scan.header.components[slot].index;
    const Component& component = decoder->frame.components[index];
    for (CoefficientBlock& block : std::span(decoder->coefficients[index]).first(component.blockCount())) {
      sound &= decodeBlock(scan, scan.cursor, slot, block);
    }
  }
  kvr_sqc_JpegDec_processRestartMarker(scan, scan.cursor);
  return sound;
}

bool decodeBlockRow(kvr_sqc_JpegDec* decoder, const kvr_sqc_JpegScanDec& scan, ScanCursor& cursor, int32_t column,
                    int32_t blockRow) {
  const uint32_t index = scan.header.components[0].index;
  const Component& component = decoder->frame.components[index];
  bool sound = true;
  for (CoefficientBlock& block :
       std::span(decoder->coefficients[index])
           .subspan(blockRow * component.blocksAcross, codedAcross(decoder->frame, component, column))) {
    sound &= decodeBlock(scan, cursor, 0, block);
    kvr_sqc_JpegDec_processRestartMarker(scan, cursor);
  }
  return sound;
}

bool looksAhead(const kvr_sqc_JpegScanDec& scan) { return scan.usesLowerCursor && isNeeded(scan); }

bool decodeScan(kvr_sqc_JpegDec* decoder, kvr_sqc_JpegScanDec& scan) {
  if (scan.header.componentCount > 1) return decodeInterleaved(decoder, scan);
  const bool isHeld = decoder->holdsUpperRow && looksAhead(scan);
  bool sound = isHeld || decodeBlockRow(decoder, scan, scan.cursor, decoder->mcuColumn, 0);
  if (scan.usesLowerCursor && codedDown(decoder->frame, decoder->frame.components[0], decoder->mcuRow) > 1) {
    sound &= decodeBlockRow(decoder, scan, scan.lowerCursor, decoder->mcuColumn, 1);
  }
  return sound;
}

void clearBlocks(kvr_sqc_JpegDec* decoder, uint32_t index) {
  for (CoefficientBlock& block :
       std::span(decoder->coefficients[index]).first(decoder->frame.components[index].blockCount())) {
    for (int u = 0; u < kBlockSide; ++u) simd::store(&block[kBlockSide * u], simd::I16x8{});
  }
}

// The luma's upper blocks of one MCU column, as the look-ahead leaves them.
std::span<CoefficientBlock> upperBlocksOf(kvr_sqc_JpegDec* decoder, int32_t column) {
  const Component& luma = decoder->frame.components[0];
  return std::span(decoder->upperRow + ptrdiff_t{column} * luma.blocksAcross,
                   codedAcross(decoder->frame, luma, column));
}

// The blocks are really decoded, since a refinement's length depends on what the earlier scans left in them. Damage is
// not recorded: the upper cursor will meet it too. Returns whether all went well.
bool advanceLowerCursors(kvr_sqc_JpegDec* decoder, bool keepsBlocks) {
  const int32_t columns = decoder->frame.mcuColumns;
  bool sound = true;
  for (int32_t step = 0; step < columns; ++step) {
    const int32_t column = (decoder->mcuColumn + step) % columns;
    clearBlocks(decoder, 0);
    for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
      if (looksAhead(scan)) sound &= decodeBlockRow(decoder, scan, scan.lowerCursor, column, 0);
    }
    if (keepsBlocks) {
      const std::span<CoefficientBlock> upper = upperBlocksOf(decoder, column);
      std::copy_n(decoder->coefficients[0].begin(), upper.size(), upper.begin());
    }
  }
  return sound;
}

// The look-ahead's blocks stand for what the upper cursors would decode when the two are the only source of the luma's
// AC coefficients, and its own scans add no DC, so that the order in which the scans add to a block does not matter.
// A map keeps the upper cursors' positions, so it needs them decoded.
bool mayHoldUpperRow(const kvr_sqc_JpegDec* decoder) {
  if (decoder->mode != kModeWritePixels) return false;
  bool isUsed = false;
  for (const kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
    if (!isNeeded(scan)) continue;
    if (scan.failedToRead) return false;
    const ScanHeader& header = scan.header;
    const bool addsAc = header.bandLast > 0, addsDc = header.bandFirst == 0;
    const bool hasLuma = std::ranges::any_of(std::span(header.components).first(header.componentCount),
                                             [](const ScanComponent& component) { return component.index == 0; });
    if (looksAhead(scan) ? addsDc : addsAc && hasLuma) return false;
    isUsed |= looksAhead(scan);
  }
  return isUsed;
}

// Room for a row of the luma's blocks, taken once the decode has begun so that it cannot crowd out what the job needs
// to start. Without it, the upper cursors decode their rows themselves.
bool reserveUpperRow(kvr_sqc_JpegDec* decoder) {
  const int32_t blocks = decoder->frame.mcuColumns * decoder->frame.components[0].blocksAcross;
  if (decoder->upperRowCapacity >= blocks) return true;
  kvr_sqc_release(decoder->env, decoder->upperRow);
  decoder->upperRow = kvr_sqc_allocate<CoefficientBlock>(decoder->env, blocks);
  decoder->upperRowCapacity = decoder->upperRow ? blocks : 0;
  return decoder->upperRow != nullptr;
}

// A scan has failed in a held row, so that the later scans must be left out from here on: the upper cursors of the
// scans that look ahead are brought from the row's start to the current MCU, as they would have decoded.
void releaseUpperRow(kvr_sqc_JpegDec* decoder) {
  decoder->holdsUpperRow = false;
  for (int32_t column = 0; column < decoder->mcuColumn; ++column) {
    clearBlocks(decoder, 0);
    for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
      if (looksAhead(scan)) decodeBlockRow(decoder, scan, scan.cursor, column, 0);
    }
  }
}

// How many MCUs, or blocks of a scan of one component, come before the decoder's position.
int64_t unitsBefore(const kvr_sqc_JpegDec* decoder, const kvr_sqc_JpegScanDec& scan) {
  const Frame& frame = decoder->frame;
  if (scan.header.componentCount > 1) return int64_t{decoder->mcuRow} * frame.mcuColumns + decoder->mcuColumn;
  const Component& component = frame.components[scan.header.components[0].index];
  return int64_t{decoder->mcuRow} * component.blocksDown *
             codedBlocks(frame.width, frame.mcuWidth, component.blocksAcross) +
         decoder->mcuColumn * component.blocksAcross;
}

}  // namespace

void jpeg::decodeCoefficients(kvr_sqc_JpegDec* decoder) {
  if (decoder->mcuColumn == 0) kvr_sqc_JpegDec_nextMCULine(decoder, false);
  if (decoder->mode & kModeRecordMap) kvr_sqc_JpegMap_saveState(decoder->map);
  if (decoder->holdsUpperRow && std::ranges::any_of(scansOf(decoder), &kvr_sqc_JpegScanDec::failedToRead))
    releaseUpperRow(decoder);
  for (uint32_t index = 0; index < decoder->frame.componentCount; ++index) clearBlocks(decoder, index);
  if (decoder->holdsUpperRow) {
    const std::span<const CoefficientBlock> upper = upperBlocksOf(decoder, decoder->mcuColumn);
    std::ranges::copy(upper, decoder->coefficients[0].begin());
  }
  for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
    if (!isNeeded(scan)) continue;
    if (scan.failedToRead) break;  // The later scans build on this one.
    scan.failedToRead = !decodeScan(decoder, scan);
  }
  if (++decoder->mcuColumn == decoder->frame.mcuColumns) {
    decoder->mcuColumn = 0;
    ++decoder->mcuRow;
  }
}

LibraryStatus kvr_sqc_JpegDec_skipMCU(kvr_sqc_JpegDec* decoder) {
  decodeCoefficients(decoder);
  return kOk;
}

LibraryStatus kvr_sqc_JpegDec_nextMCULine(kvr_sqc_JpegDec* decoder, bool restart) {
  if (!restart && decoder->preparedRow == decoder->mcuRow) return kOk;
  decoder->preparedRow = decoder->mcuRow;
  decoder->holdsUpperRow = false;
  if (std::ranges::none_of(scansOf(decoder), looksAhead)) return kOk;
  for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
    if (!looksAhead(scan)) continue;
    if (restart) {
      scan.lowerCursor = scan.cursor;
    } else {
      scan.cursor = scan.lowerCursor;
    }
  }
  const bool keepsBlocks = !restart && decoder->mcuColumn == 0 && mayHoldUpperRow(decoder) && reserveUpperRow(decoder);
  decoder->holdsUpperRow = advanceLowerCursors(decoder, keepsBlocks) && keepsBlocks;
  return kOk;
}

void kvr_sqc_JpegDec_resumeAt(kvr_sqc_JpegDec* decoder, int32_t column, int32_t row) {
  decoder->mcuColumn = column;
  decoder->mcuRow = row;
  for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
    const uint32_t interval = scan.restartInterval;
    if (interval != 0) scan.cursor.restartCountdown = interval - unitsBefore(decoder, scan) % interval;
  }
  kvr_sqc_JpegDec_nextMCULine(decoder, true);
}

LibraryStatus kvr_sqc_JpegDec_clearFailsToRead(kvr_sqc_JpegDec* decoder) {
  for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) scan.failedToRead = false;
  return kOk;
}
