// Part of JpegDec (jpeg/decoder/decoder.h).
// The decoder's life cycle, and its clones.
#include "jpeg/decoder/decoder.h"

#include "core/kvr_sqc_allocation.h"
#include "jpeg/decoder/entropy.h"
#include "jpeg/decoder/marker_finder.h"

using namespace jpeg;

namespace {

LibraryStatus kvr_sqc_JpegDec_free_sub(kvr_sqc_JpegDec* decoder) {
  // With the counts at zero, scansOf gives an empty span, so nothing walks the released scans.
  decoder->tableCapacity = decoder->tableCount = decoder->scanCapacity = decoder->scanCount = 0;
  return kvr_sqc_release(decoder->env, decoder->tablePool, decoder->scans);
}

// A clone goes on pointing into the pool of its decoder, and has none of its own.
void kvr_sqc_JpegDec_init_huffman(kvr_sqc_JpegDec* clone) {
  // The copied pointer is the decoder's; without this, closing the clone would release the
  // decoder's pool.
  clone->tablePool = nullptr;
  clone->tableCapacity = clone->tableCount = 0;
}

// Gives a copy of the decoder scans of its own, which read the stream.
LibraryStatus kvr_sqc_JpegDec_init_sub(kvr_sqc_JpegDec* clone, const kvr_sqc_JpegDec* decoder,
                                       kvr_sqc_IStream* stream) {
  clone->stream = stream;
  clone->scanCapacity = clone->scanCount = 0;
  // This replaces the decoder's pointer even when the allocation fails, so closing the clone
  // leaves the decoder's scans alone.
  clone->scans = kvr_sqc_allocate<kvr_sqc_JpegScanDec>(clone->env, decoder->scanCount);
  if (!clone->scans) return kErrorMemory;
  for (const kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
    kvr_sqc_JpegScanDec_init_sub(&clone->scans[clone->scanCount++], &scan, clone);
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_sqc_construct_JpegDec(kvr_sqc_JpegDec* decoder, kvr_sqc_Env* env) {
  clearRecord(decoder);
  decoder->env = env;
  return kOk;
}

// With both counts zero, init releases everything and returns before it allocates.
LibraryStatus kvr_sqc_destruct_JpegDec(kvr_sqc_JpegDec* decoder) { return kvr_sqc_JpegDec_init(decoder, 0, 0); }

LibraryStatus kvr_sqc_JpegDec_init(kvr_sqc_JpegDec* decoder, int32_t huffmanCount, int32_t scanCount) {
  // This must come before free_sub, since it destructs the scans while their array and count still
  // stand.
  kvr_sqc_JpegDec_resetState(decoder);
  kvr_sqc_JpegDec_setMode(decoder, kModeWritePixels, nullptr, 0);
  // resetState leaves the APP records as they are, so init clears them itself.
  decoder->appSegments = {};
  KVR_TRY(kvr_sqc_JpegDec_free_sub(decoder));
  if (huffmanCount == 0 && scanCount == 0) return kOk;

  // Each table and scan is constructed when the file defines it.
  decoder->tablePool = kvr_sqc_allocate<DecodingTable>(decoder->env, huffmanCount);
  decoder->scans = kvr_sqc_allocate<kvr_sqc_JpegScanDec>(decoder->env, scanCount);
  // The capacities are still zero here. If just one allocation succeeded, its pointer stays in the
  // decoder for the next free_sub.
  if (!decoder->tablePool || !decoder->scans) return kErrorMemory;
  decoder->tableCapacity = huffmanCount;
  decoder->scanCapacity = scanCount;
  return kOk;
}

LibraryStatus kvr_sqc_JpegDec_setMode(kvr_sqc_JpegDec* decoder, uint32_t mode, kvr_sqc_JpegMap* map, uint32_t group) {
  // Mode 5 (write pixels and use map) without a map gives 5 & 6 = 4 and is refused, before any
  // field changes.
  if (mode & (kModeRecordMap | kModeUseMap) && !map) return kErrorArgument;
  decoder->mode = mode;
  decoder->map = map;
  decoder->mapGroup = group;
  // Dithering chosen earlier is lost, so set it after this call.
  decoder->ditherAmount = 0;
  decoder->ditherState = nullptr;
  return kOk;
}

// Readies the decoder for another file within the same capacities. Mode, map, sharpness and EXIF
// lists stay as they were.
void kvr_sqc_JpegDec_resetState(kvr_sqc_JpegDec* decoder) {
  kvr_sqc_JpegDec_end(decoder);
  decoder->thumbnail = {};
  decoder->app0Position = decoder->app0Length = 0;
  decoder->frame = {};
  decoder->restartInterval = 0;
  decoder->dequantisationTables = {};
  decoder->dcTables = decoder->acTables = {};
  decoder->tableCount = 0;
  decoder->output = {};
  decoder->mcuColumn = decoder->mcuRow = 0;
}

// The scan array and its capacity stay. A second call finds no scans to destruct.
LibraryStatus kvr_sqc_JpegDec_end(kvr_sqc_JpegDec* decoder) {
  for (kvr_sqc_JpegScanDec& scan : scansOf(decoder)) kvr_sqc_destruct_JpegScanDec(&scan);
  decoder->scanCount = 0;
  decoder->stream = nullptr;
  decoder->headerRead = false;
  decoder->holdsUpperRow = false;
  decoder->upperRowCapacity = 0;
  return kvr_sqc_release(decoder->env, decoder->upperRow);
}

LibraryStatus kvr_sqc_JpegDec_scanRestartPoint(kvr_sqc_JpegDec* decoder, uint32_t* table, int32_t* count) {
  const int32_t capacity = std::exchange(*count, 0);
  // A capacity below 1 must return here, as the next step writes table[0].
  if (decoder->restartInterval == 0 || capacity < 1) return kOk;

  MarkerFinder finder(decoder->stream);
  table[0] = finder.position();
  int64_t found = 1;
  std::optional<uint8_t> marker;
  while ((marker = finder.nextMarker()) && marker != kMarkerEoi) {
    // Restarts beyond the capacity are counted but not stored. With capacity 3, two restarts fill
    // table[1] and table[2] and give 3; a third makes it 4, and the count stays 0.
    if (isRestart(*marker) && found++ < capacity) table[found - 1] = finder.position();
  }
  decoder->stream->seek(decoder->stream, table[0]);
  if (found <= capacity) *count = static_cast<int32_t>(found);
  // The marker is empty when the input ran out before the end marker. The table and count are
  // filled in even then.
  return marker ? kOk : kErrorData;
}

LibraryStatus kvr_sqc_JpegDec_setStreamPosition(kvr_sqc_JpegDec* decoder, uint32_t bytePosition) {
  // There is no scan to move until moveToScanHead has read one.
  if (decoder->scanCount == 0) return kErrorState;
  return kvr_sqc_JpegScanDec_setStreamPosition(&decoder->scans[0], bytePosition);
}

LibraryStatus kvr_sqc_JpegDec_makeJpegDecClone(kvr_sqc_JpegDec* clone, const kvr_sqc_JpegDec* decoder,
                                               kvr_sqc_IStream* stream) {
  *clone = *decoder;
  kvr_sqc_JpegDec_init_huffman(clone);
  clone->upperRow = nullptr;  // A clone takes its own.
  clone->upperRowCapacity = 0;
  clone->holdsUpperRow = false;
  if (decoder->ditherState) {
    clone->cloneDitherState = *decoder->ditherState;
    // Both pointers must move to the copy, or the clone would still refer to the decoder's dither
    // state.
    clone->ditherState = clone->samples.ditherState = &clone->cloneDitherState;
  }
  // The step that can fail comes last, when the pool and upper row are no longer the decoder's, so
  // a failed clone can be closed.
  return kvr_sqc_JpegDec_init_sub(clone, decoder, stream);
}

LibraryStatus kvr_sqc_JpegDec_closeJpegDecClone(kvr_sqc_JpegDec* clone) {
  clone->upperRowCapacity = 0;
  // The single | runs both releases, whatever the first returns, and merges their statuses.
  return kvr_sqc_release(clone->env, clone->upperRow) | kvr_sqc_JpegDec_free_sub(clone);
}
