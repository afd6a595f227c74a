// The EXIF tags of a source photograph, kept until the panorama is saved.
#pragma once

#include <array>

#include "core/status.h"
#include "jpeg/exif/tags.h"

namespace bridge {

// Records back to back, unaligned: a directory, a kavrin_StillCodecTagInfo, and the values in host order. The zeros
// behind the last one read as a record of no type. A tag of 0 is no end mark, since GPSVersionID has it.
struct ExifSnapshot {
  std::array<uint8_t, 0x11000> bytes;
};

// From a started KAVRIN_FUNCTION_DECODE_EXIF job into a zeroed snapshot; of a tag that is repeated, only the first.
// Offsets into the source's own file, such as its strips or its SubIFDs, are left out with the links.
// After a failure, such as kErrorData for tags that did not fit, the snapshot still holds all the others.
LibraryStatus captureExifTags(kavrin_StillCodec* codec, ExifSnapshot* snapshot);

// Into an encode that has not started, with the size tags rewritten. A tag that the encoder refuses is left out, and so
// is one that would take the place of the orientation or the thumbnail.
void restoreExifTags(kavrin_StillCodec* codec, const ExifSnapshot* snapshot, uint32_t width, uint32_t height);

}  // namespace bridge
