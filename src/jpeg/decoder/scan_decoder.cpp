/*
 * Prepares the record from which one scan is decoded. For a new scan, init copies the header,
 * takes the decoder's current tables, picks the entropy decoder and opens the cursor on the
 * stream. For a clone, init_sub copies a finished record and opens it on the clone's stream. The
 * tables are held by pointer, so they must outlive the scan.
 */
#include "jpeg/decoder/scan_decoder.h"

#include "jpeg/decoder/decoder.h"
#include "jpeg/decoder/entropy.h"

using namespace jpeg;

namespace {

LibraryStatus takeTables(kvr_sqc_JpegScanDec* scan, const kvr_sqc_JpegDec* decoder) {
  const ScanHeader& header = scan->header;
  for (uint32_t slot = 0; slot < header.componentCount; ++slot) {
    scan->dcTables[slot] = decoder->dcTables[header.components[slot].dcTableId];
    scan->acTables[slot] = decoder->acTables[header.components[slot].acTableId];
    // A table is demanded only if the band uses it: a DC scan of 0 to 0 passes without an AC
    // table, and an AC scan of 1 to 63 without a DC table.
    if ((header.bandFirst == 0 && !scan->dcTables[slot]) || (header.bandLast > 0 && !scan->acTables[slot])) {
      return kErrorData;
    }
  }
  return kOk;
}

EntropyDecoder* chooseEntropyDecoder(const Frame& frame, const ScanHeader& header) {
  if (!frame.progressive) return kvr_sqc_JpegDecHuffmanFuncBaseline_decodeHuffman;
  return header.isRefinement() ? kvr_sqc_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman
                               : kvr_sqc_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman;
}

// A scan without data is no error here: it fails at its first block.
void openCursors(kvr_sqc_JpegScanDec* scan, kvr_sqc_IStream* stream) {
  kvr_sqc_JpegBitIStream_open(&scan->cursor.reader, stream);
  // Copied after the open, so both cursors start at the same place; nextMCULine later sends the
  // lower one ahead.
  if (scan->usesLowerCursor) scan->lowerCursor = scan->cursor;
}

}  // namespace

LibraryStatus kvr_sqc_construct_JpegScanDec(kvr_sqc_JpegScanDec* scan) {
  clearRecord(scan);
  return kOk;
}

LibraryStatus kvr_sqc_destruct_JpegScanDec(kvr_sqc_JpegScanDec* scan) {
  // The single | runs both destructors even when one reports an error.
  return kvr_sqc_destruct_JpegBitIStream(&scan->cursor.reader) |
         kvr_sqc_destruct_JpegBitIStream(&scan->lowerCursor.reader);
}

LibraryStatus kvr_sqc_JpegScanDec_init(kvr_sqc_JpegScanDec* scan, const ScanHeader* header,
                                       const kvr_sqc_JpegDec* decoder) {
  kvr_sqc_construct_JpegScanDec(scan);
  if (!header || !decoder) return kOk;
  scan->header = *header;
  KVR_TRY(takeTables(scan, decoder));
  scan->decodeBlock = chooseEntropyDecoder(decoder->frame, *header);
  scan->restartInterval = scan->cursor.restartCountdown = decoder->restartInterval;
  if (header->componentCount == 1) {
    // Only the luma can have a second cursor, and nothing a third.
    const uint32_t index = header->components[0].index;
    const int32_t blockRows = decoder->frame.components[index].blocksDown;
    if (blockRows > (index == 0 ? 2 : 1)) return kErrorData;
    // In 4:2:0, a scan of luma alone has two block rows per MCU and gets the lower cursor.
    scan->usesLowerCursor = blockRows == 2;
  }
  openCursors(scan, decoder->stream);
  return kOk;
}

LibraryStatus kvr_sqc_JpegScanDec_init_sub(kvr_sqc_JpegScanDec* scan, const kvr_sqc_JpegScanDec* source,
                                           const kvr_sqc_JpegDec* clone) {
  *scan = *source;
  // Decoding progress does not carry over to the clone; the tables, limit and decode function do.
  scan->failedToRead = false;
  scan->cursor.dcPredictors = {};
  scan->cursor.eobRun = 0;
  openCursors(scan, clone->stream);
  return kOk;
}

LibraryStatus kvr_sqc_JpegScanDec_setStreamPosition(kvr_sqc_JpegScanDec* scan, uint32_t bytePosition) {
  // The lower cursor stays behind until resumeAt, through nextMCULine, copies this one to it.
  return kvr_sqc_JpegBitIStream_setBytePos(&scan->cursor.reader, bytePosition);
}
