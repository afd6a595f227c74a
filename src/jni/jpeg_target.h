// JpegTarget: where an encode of the bridge writes, a path or a descriptor that Java opened, with the callbacks that
// reach it and its APP segments.
#pragma once

#include <array>
#include <span>

#include "kavrin/still_codec.h"

namespace bridge {

// Whole segments, marker and length included.
struct AppSegmentList {
  std::array<std::span<const uint8_t>, 2> entries;
  int32_t count = 0;
};

// Where an encode writes. Without a path it is the descriptor, which is then closed whether or not the job gets as far
// as writing: the caller could not tell from a status.
struct JpegTarget {
  JpegTarget(const char* pathOrNull, int fileDescriptor);
  ~JpegTarget();
  JpegTarget(const JpegTarget&) = delete;
  JpegTarget& operator=(const JpegTarget&) = delete;

  const char* path;       // For the codec.
  int descriptor;         // Negative when there is none, and once a stream owns it.
  bool writesDescriptor;  // Made without a path.
  AppSegmentList segments;
};

// The target, which is null for a decode, must outlast the codec's instance.
kavrin_StillCodecCallback makeCallbackTable(JpegTarget* target);

}  // namespace bridge
