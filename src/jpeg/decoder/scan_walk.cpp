// Part of JpegDec (jpeg/decoder/decoder.h).
// Walks all scans of a file side by side, to gather the coefficients of one MCU after another.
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

bool decodeScan(kvr_sqc_JpegDec* decoder, kvr_sqc_JpegScanDec& scan) {
  if (scan.header.componentCount > 1) return decodeInterleaved(decoder, scan);
  bool sound = decodeBlockRow(decoder, scan, scan.cursor, decoder->mcuColumn, 0);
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

bool looksAhead(const kvr_sqc_JpegScanDec& scan) { return scan.usesLowerCursor && isNeeded(scan); }

// The blocks are really decoded, since a refinement's length depends on what the earlier scans left in them. Damage is
// not recorded: the upper cursor will meet it too.
void advanceLowerCursors(kvr_sqc_JpegDec* decoder) {
  const int32_t columns = decoder->frame.mcuColumns;
  for (int32_t step = 0; step < columns; ++step) {
    clearBlocks(decoder, 0);
    for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
      if (looksAhead(scan)) decodeBlockRow(decoder, scan, scan.lowerCursor, (decoder->mcuColumn + step) % columns, 0);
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
  for (uint32_t index = 0; index < decoder->frame.componentCount; ++index) clearBlocks(decoder, index);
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
  if (std::ranges::none_of(scansOf(decoder), looksAhead)) return kOk;
  for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
    if (!looksAhead(scan)) continue;
    if (restart) {
      scan.lowerCursor = scan.cursor;
    } else {
      scan.cursor = scan.lowerCursor;
    }
  }
  advanceLowerCursors(decoder);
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
