// An index of one JPEG stream for random access: where each scan starts and, for every group of MCUs, the state that
// a decoder needs to resume there. A decoder or an encoder fills it; its file form begins with "JPM1".
#pragma once

#include <array>

#include "core/kvr_sqc_env.h"
#include "core/scope.h"
#include "jpeg/stream/stream.h"

struct kvr_sqc_JpegDec;

struct kvr_sqc_JpegMap {
  // The state before a group's first MCU.
  struct Group {
    uint32_t* bitPositions;               // One for each scan.
    uint32_t* runStates;                  // The end-of-band run of each scan after the first.
    std::array<int32_t, 3> dcPredictors;  // Of the first scan.
  };

  uint32_t offset;  // Bytes added to the scan positions and to the decoder's bit positions as they are recorded.
  int32_t width, height, mcuWidth, mcuHeight, components;

  int32_t scanCapacity, scanCount;
  uint32_t* scanPositions;

  int32_t groupSize, mcusPerRow, mcuRows, groupCount;
  Group* groups;
  uint32_t* groupStorage;  // What the groups point into.

  int32_t currentGroup;
  int32_t countdown;  // While saving: the MCUs until the next group.
  int32_t lastMcu;    // While loading: the MCU asked for last, or -1.
  kvr_sqc_JpegDec* decoder;
  kvr_sqc_Env* env;
};

inline constexpr uint32_t kNoScanPosition = 0xFFFFFFFF;
inline constexpr uint32_t kEndOfJpeg = 0x7FFFFFFF;

LibraryStatus kvr_sqc_construct_JpegMap(kvr_sqc_JpegMap* map, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_JpegMap(kvr_sqc_JpegMap* map);
KVR_LIFE_CYCLE(kvr_sqc_, JpegMap);

// Empties the map but for its offset. With a size of 0 it stays empty.
LibraryStatus kvr_sqc_JpegMap_init(kvr_sqc_JpegMap* map, int32_t width, int32_t height, int32_t mcuWidth,
                                   int32_t mcuHeight, int32_t components);
void kvr_sqc_JpegMap_setOffsetForEnc(kvr_sqc_JpegMap* map, uint32_t offset);

LibraryStatus kvr_sqc_JpegMap_allocScanPos(kvr_sqc_JpegMap* map, int32_t capacity);
// kErrorState when the positions are full, or the groups have been laid out for the scans so far.
LibraryStatus kvr_sqc_JpegMap_addScanPos(kvr_sqc_JpegMap* map, uint32_t position);
// kNoScanPosition for an index out of range.
uint32_t kvr_sqc_JpegMap_scanPos(const kvr_sqc_JpegMap* map, int32_t index);
// kErrorState for an empty map or one without scans.
LibraryStatus kvr_sqc_JpegMap_allocMCUGroup(kvr_sqc_JpegMap* map, int32_t groupSize);

// Goes to the first MCU, for saving or for loading. An encoder passes no decoder.
void kvr_sqc_JpegMap_begin(kvr_sqc_JpegMap* map, kvr_sqc_JpegDec* decoder);
// Counts one MCU. Returns the group to fill when that MCU is the first of one, else null.
kvr_sqc_JpegMap::Group* kvr_sqc_JpegMap_countMCU(kvr_sqc_JpegMap* map);
// Before each MCU of an encode. `runStates` has an element for each scan, and may be null when there is only one.
void kvr_sqc_JpegMap_saveState4Enc(kvr_sqc_JpegMap* map, uint32_t bitPosition,
                                   const std::array<int16_t, 3>& dcPredictors, const uint32_t* runStates);

// These two work on the decoder's scans, and are defined beside it.
// Before each MCU of a decode.
LibraryStatus kvr_sqc_JpegMap_saveState(kvr_sqc_JpegMap* map);
// Brings the decoder to just before the MCU.
LibraryStatus kvr_sqc_JpegMap_loadState(kvr_sqc_JpegMap* map, int32_t mcuX, int32_t mcuY);

// The bytes of the stream that are needed to decode a rectangle of pixels. `end` may be kEndOfJpeg.
LibraryStatus kvr_sqc_JpegMap_getPosition(const kvr_sqc_JpegMap* map, const RectInt32& rect, uint32_t* start,
                                          uint32_t* end);

// kErrorArgument, and the map as it was, for another identifier; kErrorData, and an empty map, for a damaged file.
LibraryStatus kvr_sqc_JpegMap_read(kvr_sqc_JpegMap* map, kvr_sqc_IStream* stream);
LibraryStatus kvr_sqc_JpegMap_write(const kvr_sqc_JpegMap* map, kvr_sqc_OStream* stream);
