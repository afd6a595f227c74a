// The calls that answer with a size.
#include "interface/kavrin_still_codec/sizes.h"
#include "core/kvr_sqc_integer.h"
#include "interface/kavrin_still_codec/call_rules.h"
#include "interface/kavrin_still_codec/decode_job.h"
#include "interface/kavrin_still_codec/encode_job.h"

using namespace codec;

namespace {

// Answers for a format that no job takes, and is also the cap for sizes that do not fit in 32
// bits.
constexpr uint32_t kNoBufferSize = 0xFFFFFFFF;

// The drawer's band holds RGB565 as RGB888.
int64_t bandBytesPerPixel(ImageFormat format) {
  if (kvr_sqc_Image_isRgb(format) || format == kFormatYuv444Yuv) return 3;
  if (kvr_sqc_Image_isUint8888(format) || format == kFormatInt32) return 4;
  // Formats that none of the tests above caught count as two bytes, except the single-byte
  // kFormatUint8.
  return format == kFormatUint8 ? 1 : 2;
}

// Takes bytes only to count them.
struct CountingStream : kvr_sqc_OStream {
  uint32_t position = 0;

  // Stream members not set here stay zeroed, so this serves only code that calls `tell` and
  // `write`.
  CountingStream() : kvr_sqc_OStream{} {
    tell = [](kvr_sqc_OStream* self) { return static_cast<CountingStream*>(self)->position; };
    // Reports the full count as written, so the encoder never sees a short write.
    write = [](kvr_sqc_OStream* self, const void*, uint32_t count) {
      static_cast<CountingStream*>(self)->position += count;
      return count;
    };
  }
};

// One MCU in eleven, but from 5 to 128 of them and no more than there are: 3 MCUs give 3, 30 give
// 5, 1100 give 100 and 5000 give 128. `mcus` must be at least 1, because addEstimate divides by
// the result.
int32_t sampleCountFor(int64_t mcus) {
  constexpr int64_t kFewest = 5, kMost = 128, kMcusPerSample = 11;
  return std::min(mcus, std::clamp(mcus / kMcusPerSample, kFewest, kMost));
}

// Codes an even grid of MCUs behind the headers, and adds what the whole image would take to `total`.
LibraryStatus addEstimate(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int64_t* total) {
  constexpr int32_t kUnit = 16;  // The grid's spacing is in sixteenths of an MCU.
  const jpeg::EncoderSettings& settings = encoder->settings;
  const int32_t columns = settings.mcuColumns(), rows = settings.mcuRows();
  const int64_t mcus = int64_t{columns} * rows;
  const int32_t samples = sampleCountFor(mcus);
  // Spreads the samples evenly over the area. For 100 by 50 MCUs there are 128 samples, and the
  // step is the root of 5000 * 256 / 128, which is 100, or 6.25 MCUs.
  const int32_t step = kvr_sqc_isqrt(mcus * square(kUnit) / samples);
  const auto positionOf = [step](int32_t index, int32_t count) {
    // Starts half a step in. With a step of 100 the columns are 3, 9, 15 and so on; index 16 would
    // give 103 and is held to the last column, 99.
    return std::min(step / (2 * kUnit) + index * step / kUnit, count - 1);
  };

  // Read before the first MCU, so the headers are counted once and not scaled up with the samples.
  const uint32_t headerBytes = kvr_sqc_JpegEnc_getWriteSize(encoder);
  const int32_t across = columns * kUnit / step + 1, down = rows * kUnit / step + 1;
  for (int32_t index = 0; index < std::min(samples, across * down); ++index) {
    encoder->mcuColumn = positionOf(index % across, columns);
    encoder->mcuRow = positionOf(index / across, rows);
    KVR_TRY(kvr_sqc_JpegEnc_writeMCU(encoder, image, encoder->mcuColumn * settings.mcuWidth,
                                     encoder->mcuRow * settings.mcuHeight));
  }
  // Ends the image before the size is read again, so that bytes written by the end are counted. If
  // 128 samples of 5000 MCUs took 2560 bytes, the whole is put at 2560 * 5000 / 128, or 100000,
  // plus headers and APP segments.
  KVR_TRY(kvr_sqc_JpegEnc_end(encoder));
  *total +=
      headerBytes + encoder->appSegmentBytes + (kvr_sqc_JpegEnc_getWriteSize(encoder) - headerBytes) * mcus / samples;
  return kOk;
}

// With an encoder of its own, so that a started job is not disturbed.
LibraryStatus estimateOutput(StillCodecInstance* instance, int64_t* total) {
  const jpeg::EncoderSettings settings = mainImageSettings(instance);
  CountingStream stream;
  Scoped<kvr_sqc_JpegEnc> encoder(&instance->env);
  // The segments are not written here; addEstimate adds their bytes from appSegmentBytes.
  encoder.writeAppSegments = false;
  if (hasThumbnail(instance->job)) {
    Scoped<kvr_sqc_Image> thumbnail(&instance->env);
    KVR_TRY(kvr_sqc_StillCodec_makeThumbnailImage(instance, &thumbnail));
    KVR_TRY(beginImage(instance, &encoder, thumbnailSettings(settings, &thumbnail)));
    KVR_TRY(kvr_sqc_JpegEnc_headerWithThumb(&encoder, &stream));
    KVR_TRY(addEstimate(&encoder, &thumbnail, total));
    if (instance->job.function == KAVRIN_FUNCTION_ENCODE_THUMBNAIL) return kOk;
  }
  KVR_TRY(beginImage(instance, &encoder, settings));
  // With a thumbnail, the head has already gone out through headerWithThumb above, and the flag
  // tells the encoder so before the main image's header call.
  encoder.headerWritten = hasThumbnail(instance->job);
  KVR_TRY(kvr_sqc_JpegEnc_header(&encoder, &stream));
  return addEstimate(&encoder, &instance->inputImage, total);
}

}  // namespace

// Takes the larger of the two directions' shares, then adds a reserve for each direction asked
// for. A plain decode 640 wide at three bytes per pixel needs 262144 + 44 * 640 * 3 + 2097152 =
// 2443776 bytes. The height matters only for an encode, which adds room for a whole image.
uint32_t kavrin_StillCodec_getBufferSize(const char* formatName, int width, int height, int, int,
                                         uint32_t functionBits) {
  const ImageFormat format = kvr_sqc_Image_getImageFormat(formatName);
  if (!isJobFormat(format)) return kNoBufferSize;
  const auto jobBytes = [functionBits](uint32_t plain, uint32_t withExif) {
    // The EXIF bit wins when both are set. Zero means that the direction was not asked for, and
    // the sums below test for that.
    return functionBits & withExif ? kExifJobBytes : functionBits & plain ? kPlainJobBytes : 0;
  };
  const int64_t decode = jobBytes(KAVRIN_FUNCTION_DECODE, KAVRIN_FUNCTION_DECODE_EXIF);
  const int64_t encode = jobBytes(KAVRIN_FUNCTION_ENCODE, KAVRIN_FUNCTION_ENCODE_EXIF);

  int64_t size = std::max(decode ? decode + kDrawerRows * width * bandBytesPerPixel(format) : 0, encode);
  if (encode) size += kvr_sqc_Image_getSize(width, height, format, kImageSizeTotal) + kDirectionReserve;
  if (decode) size += kDirectionReserve;
  return std::min<int64_t>(size, kNoBufferSize);
}

LibraryStatus kavrin_StillCodec_getImageSize(kavrin_StillCodec* codec, uint32_t* width, uint32_t* height) {
  KVR_TRY(admit(codec, kGetFrame, require(width && height)));
  const kvr_sqc_JpegDec& decoder = codec->instance->decoder;
  // The frame's fields mean something only once a header has been read, which being admitted does
  // not prove.
  if (!decoder.headerRead) return kErrorState;
  *width = decoder.frame.width;
  *height = decoder.frame.height;
  return kOk;
}

LibraryStatus kavrin_StillCodec_getFitSize(kavrin_StillCodec* codec, int width, int height, uint32_t* outWidth,
                                           uint32_t* outHeight, uint32_t* offsetX, uint32_t* offsetY) {
  KVR_TRY(admit(codec, kGetFrame, require(width > 0 && height > 0 && outWidth && outHeight && offsetX && offsetY)));
  if (!codec->instance->decoder.headerRead) return kErrorState;
  const RectInt32 drawn = kvr_sqc_StillCodec_drawnRect(codec->instance, {width, height});
  *outWidth = widthOf(drawn);
  *outHeight = heightOf(drawn);
  *offsetX = drawn.left;
  *offsetY = drawn.top;
  return kOk;
}

LibraryStatus kavrin_StillCodec_getExpectedOutputSize(kavrin_StillCodec* codec, uint32_t* size) {
  KVR_TRY(admit(codec, kAnyTime, require(size)));
  StillCodecInstance* instance = codec->instance;
  // An empty image has to be stopped here, as it would give no MCUs and addEstimate would divide
  // by zero.
  if (instance->job.inputKind != StillCodecInputKind::kImage || isEmpty(boundsOf(&instance->inputImage)))
    return kErrorArgument;
  // Gathers the thumbnail's and the main image's bytes in 64 bits, and is capped only when handed
  // out.
  int64_t total = 0;
  KVR_TRY(estimateOutput(instance, &total));
  *size = std::min<int64_t>(total, UINT32_MAX);
  return kOk;
}

LibraryStatus kavrin_StillCodec_getOutputSize(kavrin_StillCodec* codec, uint32_t* size) {
  KVR_TRY(admit(codec, kGetOutput, require(size)));
  *size = codec->instance->job.outputSize;
  return kOk;
}
