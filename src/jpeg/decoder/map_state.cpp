// Part of JpegDec (jpeg/decoder/decoder.h), for JpegMap (jpeg/map.h).
// Saves the scans' state into a map, and brings it back.
#include "jpeg/decoder/decoder.h"
#include "jpeg/map.h"

namespace {

// The run state of a scan after the first. A scan that codes DC values has no end-of-band run, and keeps the predictors
// of its one or two components there: a coefficient has only 16 bits.
uint32_t packRunState(const kvr_sqc_JpegScanDec& scan) {
  const auto& predictors = scan.cursor.dcPredictors;
  if (scan.header.bandFirst > 0) return scan.cursor.eobRun;
  return uint32_t{static_cast<uint16_t>(predictors[1])} << 16 | static_cast<uint16_t>(predictors[0]);
}

void unpackRunState(kvr_sqc_JpegScanDec& scan, uint32_t state) {
  if (scan.header.bandFirst > 0) {
    scan.cursor.eobRun = state;
  } else {
    scan.cursor.dcPredictors = {static_cast<int16_t>(state), static_cast<int16_t>(state >> 16)};
  }
}

void restoreGroup(const kvr_sqc_JpegMap* map, int32_t groupIndex) {
  const kvr_sqc_JpegMap::Group& group = map->groups[groupIndex];
  for (int32_t index = 0; index < map->scanCount; ++index) {
    kvr_sqc_JpegScanDec& scan = map->decoder->scans[index];
    kvr_sqc_JpegBitIStream_setPos(&scan.cursor.reader, group.bitPositions[index]);
    if (index == 0) {
      scan.cursor.dcPredictors = group.dcPredictors;
    } else {
      unpackRunState(scan, group.runStates[index]);
    }
  }
  const int32_t firstMcu = groupIndex * map->groupSize;
  kvr_sqc_JpegDec_resumeAt(map->decoder, firstMcu % map->mcusPerRow, firstMcu / map->mcusPerRow);
}

// A map that was read from a file may be that of another picture.
bool fitsDecoder(const kvr_sqc_JpegMap* map) {
  const kvr_sqc_JpegDec* decoder = map->decoder;
  return decoder && map->groups && map->scanCount == decoder->scanCount &&
         map->mcusPerRow == decoder->frame.mcuColumns && map->mcuRows == decoder->frame.mcuRows;
}

}  // namespace

LibraryStatus kvr_sqc_JpegMap_saveState(kvr_sqc_JpegMap* map) {
  if (!fitsDecoder(map)) return kErrorState;
  kvr_sqc_JpegMap::Group* group = kvr_sqc_JpegMap_countMCU(map);
  for (int32_t index = 0; group && index < map->scanCount; ++index) {
    kvr_sqc_JpegScanDec& scan = map->decoder->scans[index];
    group->bitPositions[index] = kvr_sqc_JpegBitIStream_pos(&scan.cursor.reader) + 8 * map->offset;
    if (index == 0) {
      group->dcPredictors = scan.cursor.dcPredictors;
    } else {
      group->runStates[index] = packRunState(scan);
    }
  }
  return kOk;
}

LibraryStatus kvr_sqc_JpegMap_loadState(kvr_sqc_JpegMap* map, int32_t mcuX, int32_t mcuY) {
  if (!fitsDecoder(map)) return kErrorState;
  if (!contains({0, 0, map->mcusPerRow, map->mcuRows}, mcuX, mcuY)) return kErrorArgument;
  const int32_t target = mcuY * map->mcusPerRow + mcuX;
  map->currentGroup = target / map->groupSize;
  const int32_t firstOfGroup = map->currentGroup * map->groupSize;

  // The decoder goes on from where it stands when that is on the way from the group's first MCU.
  int32_t next = map->lastMcu + 1;
  if (map->lastMcu < 0 || next < firstOfGroup || next > target) {
    restoreGroup(map, map->currentGroup);
    next = firstOfGroup;
  }
  for (; next < target; ++next) kvr_sqc_JpegDec_skipMCU(map->decoder);
  map->lastMcu = target;
  return kOk;
}
