// Part of JpegMap (jpeg/map.h).
#include "jpeg/map.h"

#include "core/kvr_sqc_allocation.h"
#include "core/numeric.h"

LibraryStatus kvr_sqc_construct_JpegMap(kvr_sqc_JpegMap* map, kvr_sqc_Env* env) {
  clearRecord(map);
  map->env = env;
  return kOk;
}

// A size of 0 makes init release the arrays and stop there. The offset and the environment
// survive, so the map can be set up again.
LibraryStatus kvr_sqc_destruct_JpegMap(kvr_sqc_JpegMap* map) { return kvr_sqc_JpegMap_init(map, 0, 0, 0, 0, 0); }

LibraryStatus kvr_sqc_JpegMap_init(kvr_sqc_JpegMap* map, int32_t width, int32_t height, int32_t mcuWidth,
                                   int32_t mcuHeight, int32_t components) {
  KVR_TRY(kvr_sqc_release(map->env, map->scanPositions, map->groups, map->groupStorage));
  *map = {.offset = map->offset, .env = map->env};
  // The width is still 0 here, which is how allocMCUGroup and the file reader recognise an empty
  // map.
  if (std::min({width, height, mcuWidth, mcuHeight}) <= 0) return kOk;
  map->width = width;
  map->height = height;
  map->mcuWidth = mcuWidth;
  map->mcuHeight = mcuHeight;
  map->components = components;
  return kOk;
}

// Affects only scan positions added from now on; those already recorded keep the offset they were
// given.
void kvr_sqc_JpegMap_setOffsetForEnc(kvr_sqc_JpegMap* map, uint32_t offset) { map->offset = offset; }

LibraryStatus kvr_sqc_JpegMap_allocScanPos(kvr_sqc_JpegMap* map, int32_t capacity) {
  // The groups go too, because their storage is laid out for the old number of scans.
  KVR_TRY(kvr_sqc_release(map->env, map->scanPositions, map->groups, map->groupStorage));
  map->scanCount = map->groupCount = 0;
  map->scanPositions = kvr_sqc_allocateZeroed<uint32_t>(map->env, capacity);
  // A failed allocation leaves a capacity of 0, so addScanPos refuses instead of writing through
  // null.
  map->scanCapacity = map->scanPositions ? capacity : 0;
  return map->scanPositions ? kOk : kErrorMemory;
}

LibraryStatus kvr_sqc_JpegMap_addScanPos(kvr_sqc_JpegMap* map, uint32_t position) {
  if (map->scanCount == map->scanCapacity || map->groupCount != 0) return kErrorState;
  map->scanPositions[map->scanCount++] = position + map->offset;
  return kOk;
}

uint32_t kvr_sqc_JpegMap_scanPos(const kvr_sqc_JpegMap* map, int32_t index) {
  return index >= 0 && index < map->scanCount ? map->scanPositions[index] : kNoScanPosition;
}

// Call it after init and after the last addScanPos, since the number of scans fixes the size of
// each group's storage.
LibraryStatus kvr_sqc_JpegMap_allocMCUGroup(kvr_sqc_JpegMap* map, int32_t groupSize) {
  if (map->scanCount == 0 || map->width == 0) return kErrorState;
  if (groupSize <= 0) return kErrorArgument;
  KVR_TRY(kvr_sqc_release(map->env, map->groups, map->groupStorage));
  map->groupCount = 0;
  map->groupSize = groupSize;
  // Partial MCUs at the right and bottom edges count: a width of 100 with MCUs of 16 gives 7 in a
  // row.
  map->mcusPerRow = divideUp<int64_t>(map->width, map->mcuWidth);
  map->mcuRows = divideUp<int64_t>(map->height, map->mcuHeight);

  // The product is taken in 64 bits. For 7 by 5 MCUs in groups of 10 there are 4 groups, the last
  // with 5 MCUs.
  const int64_t groupCount = divideUp(int64_t{map->mcusPerRow} * map->mcuRows, groupSize);
  map->groups = kvr_sqc_allocate<kvr_sqc_JpegMap::Group>(map->env, groupCount);
  if (!map->groups) return kErrorMemory;
  map->groupStorage = kvr_sqc_allocateZeroed<uint32_t>(map->env, 2 * groupCount * map->scanCount);
  if (!map->groupStorage) return kErrorMemory;

  for (int64_t index = 0; index < groupCount; ++index) {
    // Each group owns 2 * scanCount words, bit positions first and run states after. With 3 scans,
    // group 1 has words 6 to 8 and 9 to 11.
    uint32_t* storage = map->groupStorage + 2 * index * map->scanCount;
    map->groups[index] = {storage, storage + map->scanCount};
  }
  // Set last, so that after a failed allocation the count is 0 and the map passes for one without
  // groups.
  map->groupCount = groupCount;
  return kOk;
}

void kvr_sqc_JpegMap_begin(kvr_sqc_JpegMap* map, kvr_sqc_JpegDec* decoder) {
  // A countdown of 0 makes the very first countMCU return group 0.
  map->currentGroup = map->countdown = 0;
  map->lastMcu = -1;
  map->decoder = decoder;
}

// With a group size of 3, calls 1, 4 and 7 return groups 0, 1 and 2. Without groups it returns
// null, so saving does nothing.
kvr_sqc_JpegMap::Group* kvr_sqc_JpegMap_countMCU(kvr_sqc_JpegMap* map) {
  if (--map->countdown > 0 || map->currentGroup >= map->groupCount) return nullptr;
  map->countdown = map->groupSize;
  return &map->groups[map->currentGroup++];
}

void kvr_sqc_JpegMap_saveState4Enc(kvr_sqc_JpegMap* map, uint32_t bitPosition,
                                   const std::array<int16_t, 3>& dcPredictors, const uint32_t* runStates) {
  kvr_sqc_JpegMap::Group* group = kvr_sqc_JpegMap_countMCU(map);
  if (!group) return;
  // All scans get the same bit position, stored as passed: the map's offset is not added here.
  std::fill_n(group->bitPositions, map->scanCount, bitPosition);
  std::copy(dcPredictors.begin(), dcPredictors.end(), group->dcPredictors.begin());
  for (int32_t scan = 1; scan < map->scanCount; ++scan) group->runStates[scan] = runStates[scan];
}

LibraryStatus kvr_sqc_JpegMap_getPosition(const kvr_sqc_JpegMap* map, const RectInt32& rect, uint32_t* start,
                                          uint32_t* end) {
  if (map->groupCount == 0) return kErrorState;
  *end = kEndOfJpeg;
  // With several scans the rectangle does not narrow the range. It runs from the lowest position
  // in the first group to the end of the stream.
  if (map->scanCount > 1) {
    *start = *std::min_element(map->groups[0].bitPositions, map->groups[0].bitPositions + map->scanCount) / 8;
    return kOk;
  }

  const auto positive = [](int32_t value) { return std::max<int64_t>(value, 0); };
  // MCUs are numbered row by row, and negative edges count as 0. With 7 MCUs of 16 by 16 in a row,
  // a corner at (20, 20) lies in MCU 1 + 1 * 7 = 8.
  const int64_t first = positive(rect.left) / map->mcuWidth + positive(rect.top) / map->mcuHeight * map->mcusPerRow;
  const int64_t last =
      divideUp(positive(rect.right), map->mcuWidth) + divideUp(positive(rect.bottom), map->mcuHeight) * map->mcusPerRow;
  // `last` is a generous bound, as the bottom row is already rounded up before the column is
  // added. For right 50 and bottom 40 it is 4 + 3 * 7 = 25; groups of 4 then make endGroup 8.
  const int64_t endGroup = divideUp(last, map->groupSize) + 1;
  *start = map->groups[std::min<int64_t>(first / map->groupSize, map->groupCount - 1)].bitPositions[0] / 8;
  // Otherwise the range reaches past the last group's start, and `end` stays kEndOfJpeg.
  if (endGroup < map->groupCount) *end = map->groups[endGroup].bitPositions[0] / 8;
  return kOk;
}
