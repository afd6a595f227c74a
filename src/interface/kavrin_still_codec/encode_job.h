// The steps of an encode.
#pragma once

#include "interface/kavrin_still_codec/instance.h"

namespace codec {

// What the job as it is now set up would encode, with each band of MCU rows as one restart interval.
jpeg::EncoderSettings mainImageSettings(const StillCodecInstance* instance);
// Hands an encoder the job's EXIF lists, if it has any, and begins an image.
LibraryStatus beginImage(StillCodecInstance* instance, kvr_sqc_JpegEnc* encoder, const jpeg::EncoderSettings& settings);

LibraryStatus startEncode(StillCodecInstance* instance);
LibraryStatus runEncode(StillCodecInstance* instance);
// Also releases a JPEG that the codec was keeping. kErrorData when a file is not complete.
LibraryStatus closeOutput(StillCodecInstance* instance);

// Codes the main image's MCUs behind its headers, and ends the encoder.
LibraryStatus encodeBands(StillCodecInstance* instance);

inline bool hasThumbnail(const StillCodecJob& job) {
  return job.function == KAVRIN_FUNCTION_ENCODE_THUMBNAIL ||
         (job.function == KAVRIN_FUNCTION_ENCODE_EXIF && job.thumbnailWanted);
}

// At the quality that is tried first.
jpeg::EncoderSettings thumbnailSettings(const jpeg::EncoderSettings& main, const kvr_sqc_Image* thumbnail);

}  // namespace codec

// Makes a constructed image the input image's thumbnail.
LibraryStatus kvr_sqc_StillCodec_makeThumbnailImage(StillCodecInstance* instance, kvr_sqc_Image* thumbnail);
// Writes the output from its start to the thumbnail's EOI, at the best quality at which that fits an APP1 segment.
LibraryStatus kvr_sqc_StillCodec_encodeThumbnail(StillCodecInstance* instance);
