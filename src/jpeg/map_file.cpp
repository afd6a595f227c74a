// Part of JpegMap (jpeg/map.h).
// A map's file form. Numbers are big-endian, and each group is stored as its difference from the one before.
#include <limits>
#include <utility>

#include "jpeg/map.h"

namespace {

using Group = kvr_sqc_JpegMap::Group;

// Numbers are written high byte first, so the letters appear in the file in this order.
constexpr uint32_t kIdentifier = 'J' << 24 | 'P' << 16 | 'M' << 8 | '1';

// A number takes the first of its types that holds it. One value of each narrower type says that a wider one follows.
template <class T>
constexpr T kEscape = std::is_signed_v<T> ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();

// Both pass over the stream once a call has failed.
struct Writer {
  kvr_sqc_OStream* stream;
  LibraryStatus status = kOk;

  // Writes in the narrowest type that fits. With uint8_t, uint16_t and uint32_t, 254 is the byte
  // FE, 300 is FF 01 2C, and 70000 is FF FF FF 00 01 11 70. The last type has no escape and takes
  // the value's low bytes.
  template <class T, class... Wider>
  void put(int64_t value) {
    if constexpr (sizeof...(Wider) != 0) {
      // A value equal to the escape must go wider too, or the reader would take it for the escape:
      // 255 becomes FF 00 FF.
      if (!std::in_range<T>(value) || value == kEscape<T>) {
        put<T>(kEscape<T>);
        return put<Wider...>(value);
      }
    }
    for (int byte = sizeof(T) - 1; byte >= 0 && status == kOk; --byte)
      status = kvr_sqc_OStream_write8(stream, value >> 8 * byte);
  }
};

struct Reader {
  kvr_sqc_IStream* stream;
  LibraryStatus status = kOk;

  // Must be given the same list of types as the matching put. Once a read has failed the result
  // means nothing, so check `status` before relying on it.
  template <class T, class... Wider>
  int64_t get() {
    uint32_t bits = 0;
    for (size_t index = 0; index < sizeof(T) && status == kOk; ++index) {
      uint8_t byte;
      status = kvr_sqc_IStream_read8(stream, &byte);
      bits = bits << 8 | byte;
    }
    // The cast restores the sign: the byte FB read as int8_t is -5.
    const T value = static_cast<T>(bits);
    if constexpr (sizeof...(Wider) != 0) {
      if (value == kEscape<T>) return get<Wider...>();
    }
    return value;
  }
};

// What a group's differences count from.
struct Baseline {
  const kvr_sqc_JpegMap* map;
  int32_t group;

  // Group 0 counts from 0, so its values are stored whole. Later groups look at the one before in
  // the map itself, which must therefore be filled in already when reading.
  uint32_t bitPosition(int32_t scan) const { return group == 0 ? 0 : map->groups[group - 1].bitPositions[scan]; }
  int64_t dcPredictor(int32_t component) const {
    return group == 0 ? 0 : map->groups[group - 1].dcPredictors[component];
  }
};

// The order in the file is, for the first scan, its bit position and then the DC predictors; for
// each later scan, its bit position and then its run.
void writeGroup(Writer& writer, const kvr_sqc_JpegMap* map, int32_t index) {
  const Group& group = map->groups[index];
  const Baseline baseline{map, index};
  for (int32_t scan = 0; scan < map->scanCount; ++scan) {
    // The difference is unsigned and wraps at 32 bits. The addition in readGroup wraps back, so
    // even a position lower than the previous one is restored exactly.
    writer.put<uint16_t, uint32_t>(group.bitPositions[scan] - baseline.bitPosition(scan));
    if (scan != 0) writer.put<uint8_t, uint16_t, uint32_t>(group.runStates[scan]);
    for (int32_t component = 0; scan == 0 && component < map->components; ++component) {
      writer.put<int8_t, int16_t, int32_t>(group.dcPredictors[component] - baseline.dcPredictor(component));
    }
  }
}

// Mirrors writeGroup field by field; a change of order or types in one has to be made in both.
void readGroup(Reader& reader, kvr_sqc_JpegMap* map, int32_t index) {
  Group& group = map->groups[index];
  const Baseline baseline{map, index};
  for (int32_t scan = 0; scan < map->scanCount; ++scan) {
    group.bitPositions[scan] = baseline.bitPosition(scan) + reader.get<uint16_t, uint32_t>();
    if (scan != 0) group.runStates[scan] = reader.get<uint8_t, uint16_t, uint32_t>();
    for (int32_t component = 0; scan == 0 && component < map->components; ++component) {
      group.dcPredictors[component] = baseline.dcPredictor(component) + reader.get<int8_t, int16_t, int32_t>();
    }
  }
}

LibraryStatus readBody(Reader& reader, kvr_sqc_JpegMap* map) {
  const int32_t width = reader.get<int32_t>(), height = reader.get<int32_t>();
  const int32_t mcuWidth = reader.get<uint8_t>(), mcuHeight = reader.get<uint8_t>(), components = reader.get<uint8_t>();
  const int32_t scanCount = reader.get<int32_t>();
  // Ends here if the header was cut short, before its numbers reach the map.
  KVR_TRY(reader.status);
  KVR_TRY(kvr_sqc_JpegMap_init(map, width, height, mcuWidth, mcuHeight, components));
  // init leaves the width at 0 when a side or MCU side is not positive. More than 3 components
  // would overrun a group's predictors.
  if (map->width == 0 || components > std::ssize(Group().dcPredictors) || scanCount <= 0) return kErrorData;

  KVR_TRY(kvr_sqc_JpegMap_allocScanPos(map, scanCount));
  while (map->scanCount < scanCount && reader.status == kOk)
    KVR_TRY(kvr_sqc_JpegMap_addScanPos(map, reader.get<uint32_t>()));

  // Read only after the scans, because allocMCUGroup needs the final number of them.
  const int32_t groupSize = reader.get<int32_t>();
  if (reader.status != kOk || groupSize <= 0) return kErrorData;
  KVR_TRY(kvr_sqc_JpegMap_allocMCUGroup(map, groupSize));
  // Groups go in rising order since each builds on the last. Their number is not in the file:
  // allocMCUGroup derived it from the sizes.
  for (int32_t index = 0; index < map->groupCount && reader.status == kOk; ++index) readGroup(reader, map, index);
  return reader.status;
}

}  // namespace

LibraryStatus kvr_sqc_JpegMap_read(kvr_sqc_JpegMap* map, kvr_sqc_IStream* stream) {
  Reader reader{stream};
  // Checked before the map is touched, so a foreign file leaves it unchanged, although the stream
  // has been read from.
  if (reader.get<uint32_t>() != kIdentifier) return kErrorArgument;
  const LibraryStatus status = readBody(reader, map);
  // Drops a half-filled map but returns the first error, not the outcome of the cleanup.
  if (status != kOk) kvr_sqc_destruct_JpegMap(map);
  return status;
}

// The fields must follow the order in which readBody takes them. MCU sides and components get one
// byte each, so they must not exceed 255.
LibraryStatus kvr_sqc_JpegMap_write(const kvr_sqc_JpegMap* map, kvr_sqc_OStream* stream) {
  Writer writer{stream};
  writer.put<uint32_t>(kIdentifier);
  for (const int32_t side : {map->width, map->height}) writer.put<uint32_t>(side);
  for (const int32_t small : {map->mcuWidth, map->mcuHeight, map->components}) writer.put<uint8_t>(small);
  writer.put<uint32_t>(map->scanCount);
  for (int32_t scan = 0; scan < map->scanCount; ++scan) writer.put<uint32_t>(map->scanPositions[scan]);
  writer.put<uint32_t>(map->groupSize);
  for (int32_t index = 0; index < map->groupCount; ++index) writeGroup(writer, map, index);
  return writer.status;
}
