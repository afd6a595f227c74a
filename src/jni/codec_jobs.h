// The bridge's three uses of the codec. Each builds an instance of its own and gives the first status that fails.
#pragma once

#include "core/point.h"
#include "jni/exif_snapshot.h"
#include "jni/jpeg_target.h"

namespace bridge {

// The file when there is a path, else the bytes.
struct JpegSource {
  const char* path;
  std::span<const uint8_t> bytes;
};

// The picture is centred and not scaled. Pixels that it does not reach stay as they are.
LibraryStatus decodeJpegToImage(const kavrin_ImageData* image, const char* formatName, const JpegSource& source);

// The same for a JPEG that must be of the image's size. One of another size is not decoded: kErrorArgument, and `size`
// receives its width and height. `size` is left alone when the headers cannot be read.
LibraryStatus decodeJpegOfImageSize(const kavrin_ImageData* image, const char* formatName,
                                    std::span<const uint8_t> jpeg, PointInt32* size);

// Into a zeroed snapshot.
LibraryStatus readExifSnapshot(std::span<const uint8_t> jpeg, ExifSnapshot* snapshot);

struct JpegMetadata {
  uint16_t orientation;
  bool dcfThumbnail;
  const ExifSnapshot* snapshot;  // May be null.
};

// Writes a baseline 4:2:0 JPEG with the target's segments.
LibraryStatus encodeImageToJpeg(const kavrin_ImageData* image, const char* formatName, JpegTarget* target,
                                const JpegMetadata& metadata);
LibraryStatus encodeImageToJpeg(const kavrin_ImageDataEx* image, const char* formatName, JpegTarget* target,
                                const JpegMetadata& metadata);

}  // namespace bridge
