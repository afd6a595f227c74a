// What the decoder keeps for each scan. All scans of a file advance side by side, one MCU at a time.
#pragma once

#include "jpeg/block.h"
#include "jpeg/decoder/bit_istream.h"

struct kvr_sqc_JpegDec;
struct kvr_sqc_JpegScanDec;

namespace jpeg {

struct DecodingTable;

struct ScanComponent {
  uint32_t index;  // Among the frame's components; 0 is luma.
  uint32_t dcTableId, acTableId;
};

struct ScanHeader {
  uint32_t componentCount;
  std::array<ScanComponent, kMaxComponents> components;
  uint32_t bandFirst, bandLast;  // Ss and Se: zigzag positions.
  uint32_t bitHigh, bitLow;      // Ah and Al.

  bool isRefinement() const { return bitHigh == bitLow + 1; }
};

// A place in a scan's data, with all it takes to go on from there.
struct ScanCursor {
  std::array<int32_t, kMaxComponents> dcPredictors;  // In the scan's order.
  uint32_t eobRun;
  uint32_t restartCountdown;  // MCUs, or blocks in a scan of one component.
  kvr_sqc_JpegBitIStream reader;
};

// Adds the scan's share to a block of its `slot`-th component. False for a code that is not in the table.
using EntropyDecoder = bool(CoefficientBlock& block, ScanCursor& cursor, const kvr_sqc_JpegScanDec& scan,
                            uint32_t slot);

}  // namespace jpeg

struct kvr_sqc_JpegScanDec {
  jpeg::ScanHeader header;
  std::array<const jpeg::DecodingTable*, jpeg::kMaxComponents> dcTables, acTables;
  jpeg::EntropyDecoder* decodeBlock;
  bool failedToRead;          // A bad code or the end of the input was met.
  uint32_t coefficientLimit;  // A scan whose band starts here or later is not needed at the output's scale.
  uint32_t restartInterval;
  // A scan of one component runs along whole block rows. When an MCU holds two of them, the lower has a cursor of its
  // own, one block row ahead.
  bool usesLowerCursor;
  jpeg::ScanCursor cursor, lowerCursor;
};

LibraryStatus kvr_sqc_construct_JpegScanDec(kvr_sqc_JpegScanDec* scan);
LibraryStatus kvr_sqc_destruct_JpegScanDec(kvr_sqc_JpegScanDec* scan);

// Starts at the position of the decoder's stream, with the tables now in force. A null header or decoder empties the
// record.
LibraryStatus kvr_sqc_JpegScanDec_init(kvr_sqc_JpegScanDec* scan, const jpeg::ScanHeader* header,
                                       const kvr_sqc_JpegDec* decoder);
// The source's scan for a clone of its decoder, starting at the position of the clone's stream.
LibraryStatus kvr_sqc_JpegScanDec_init_sub(kvr_sqc_JpegScanDec* scan, const kvr_sqc_JpegScanDec* source,
                                           const kvr_sqc_JpegDec* clone);
LibraryStatus kvr_sqc_JpegScanDec_setStreamPosition(kvr_sqc_JpegScanDec* scan, uint32_t bytePosition);
