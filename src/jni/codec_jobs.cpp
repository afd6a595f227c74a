/*
 * Runs one codec job per call, for decoding, reading EXIF tags or encoding. An entry point
 * describes its job by function, format and size, and passes its own steps to runJob, which
 * allocates the work buffer, initializes an instance in it, runs the steps, stops and finalizes.
 * The steps keep an order: input is set before start, and process comes last where pixels are
 * wanted. No instance outlives its call.
 */
#include "jni/codec_jobs.h"

#include <algorithm>
#include <string_view>

#include "core/numeric.h"
#include "jni/allocation.h"

namespace bridge {
namespace {

// A decode's work buffer is sized before the JPEG is seen, for this width or that of the image if it is larger.
constexpr int32_t kWidestExpectedJpeg = 8192;
// Reading tags yields no pixels, so this side and format serve only to size the buffer and to give
// the instance an image format.
constexpr int32_t kExifJobSide = 16;
constexpr const char* kExifJobFormat = "YUV420_SEMIPLANAR";
// Units of 16 by 16 pixels with three components mean chroma halved in both directions, which is
// 4:2:0.
constexpr kavrin_StillCodecEncodeParam kEncodeParam{.mcuWidth = 16, .mcuHeight = 16, .components = 3, .quality = 242};

struct JobKind {
  StillCodecFunction function;
  const char* formatName;
  int32_t width, height;
};

// Runs `steps` on a new instance that is set up for the job, and then stops it. The instance's threads are gone before
// its buffer.
template <class Steps>
LibraryStatus runJob(const JobKind& job, const kavrin_StillCodecCallback* callbacks, Steps steps) {
  const uint32_t size =
      kavrin_StillCodec_getBufferSize(job.formatName, job.width, job.height, job.width, job.height, job.function);
  // The size is unsigned but initialize takes an int, so one above INT32_MAX would turn negative
  // in the cast. It is treated as a failed allocation instead.
  const Block buffer = size <= INT32_MAX ? allocateBlock(size) : nullptr;
  if (!buffer) return kErrorMemory;
  kavrin_StillCodec codec{};
  // A failure here returns before the part that finalizes, and only the buffer is given back.
  KVR_TRY(kavrin_StillCodec_initialize(&codec, buffer.get(), static_cast<int>(size), callbacks));

  // KVR_TRY returns from this lambda, not from runJob, so a failed step skips the later ones and
  // stop, but finalize still runs.
  const LibraryStatus status = [&] {
    KVR_TRY(kavrin_StillCodec_setImageFormat(&codec, job.formatName));
    KVR_TRY(kavrin_StillCodec_setFunction(&codec, job.function));
    KVR_TRY(steps(&codec));
    return kavrin_StillCodec_stop(&codec);
  }();
  const LibraryStatus finalStatus = kavrin_StillCodec_finalize(&codec);
  // The first failure wins. The status of finalize counts only when the steps and stop succeeded.
  return status != kOk ? status : finalStatus;
}

// Counts bytes up to the NUL, so the path must not be null.
int lengthOf(const char* path) { return saturateToInt32(std::ssize(std::string_view(path))); }

LibraryStatus startDecode(kavrin_StillCodec* codec, const JpegSource& source) {
  // A path takes precedence, and the bytes are then ignored.
  KVR_TRY(source.path ? kavrin_StillCodec_setInputFile(codec, source.path, lengthOf(source.path))
                      : kavrin_StillCodec_setInputData(codec, source.bytes.data(), source.bytes.size()));
  return kavrin_StillCodec_start(codec);
}

// Both kinds of image descriptor share this body, which reads only their width and height. The
// setter that fits the descriptor comes in as `setInput`.
template <auto setInput, class Image>
LibraryStatus encode(const Image* image, const char* formatName, JpegTarget* target, const JpegMetadata& metadata) {
  // The table offers the segment callback only if the target already has segments, so these must
  // be filled in before this call.
  const kavrin_StillCodecCallback callbacks = makeCallbackTable(target);
  const JobKind job{KAVRIN_FUNCTION_ENCODE_EXIF, formatName, image->width, image->height};
  return runJob(job, &callbacks, [&](kavrin_StillCodec* codec) {
    KVR_TRY(kavrin_StillCodec_setEncodeParam(codec, &kEncodeParam));
    // Returns no status: a tag that cannot be restored does not fail the encode.
    if (metadata.snapshot) restoreExifTags(codec, metadata.snapshot, image->width, image->height);
    if (metadata.dcfThumbnail) KVR_TRY(kavrin_StillCodec_setDcfThumbnail(codec));
    KVR_TRY(setInput(codec, image));
    KVR_TRY(kavrin_StillCodec_setOutputFile(codec, target->path, lengthOf(target->path)));
    if (target->segments.count > 0) KVR_TRY(kavrin_StillCodec_setAppSegment(codec, target->segments.count));
    // The snapshot holds no orientation of its own, and restoreExifTags keeps an entry free in the
    // first directory for this one.
    KVR_TRY(kavrin_StillCodec_setExifTagUint16(codec, KAVRIN_IFD_0TH, kTagOrientation, &metadata.orientation, 1));
    KVR_TRY(kavrin_StillCodec_start(codec));
    return kavrin_StillCodec_process(codec);
  });
}

// A new instance's decode parameters already ask for no scaling and no rotation. `size`, unless null, receives the
// JPEG's width and height, and one that differs from the image's is not decoded.
LibraryStatus decode(const kavrin_ImageData* image, const char* formatName, const JpegSource& source,
                     PointInt32* size) {
  const kavrin_StillCodecCallback callbacks = makeCallbackTable(nullptr);
  // The job is square: an image 12000 wide asks for 12000 by 12000, one 4000 wide for 8192 by
  // 8192.
  const int32_t side = std::max(image->width, kWidestExpectedJpeg);
  return runJob({KAVRIN_FUNCTION_DECODE, formatName, side, side}, &callbacks, [&](kavrin_StillCodec* codec) {
    // Starting before the output is set lets the JPEG's size be compared while the image is still
    // untouched.
    KVR_TRY(startDecode(codec, source));
    if (size) {
      uint32_t width, height;
      KVR_TRY(kavrin_StillCodec_getImageSize(codec, &width, &height));
      // The codec reads no side above 65,535.
      *size = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
      // `size` is written before the test, so the caller learns the real size on a mismatch. A
      // 1920 by 1080 JPEG for a 4000 by 3000 image gives {1920, 1080} and kErrorArgument.
      if (*size != PointInt32{image->width, image->height}) return kErrorArgument;
    }
    KVR_TRY(kavrin_StillCodec_setOutputImage(codec, image));
    return kavrin_StillCodec_process(codec);
  });
}

}  // namespace

LibraryStatus decodeJpegToImage(const kavrin_ImageData* image, const char* formatName, const JpegSource& source) {
  return decode(image, formatName, source, nullptr);
}

LibraryStatus decodeJpegOfImageSize(const kavrin_ImageData* image, const char* formatName,
                                    std::span<const uint8_t> jpeg, PointInt32* size) {
  // The path is left null, which makes startDecode take the bytes.
  return decode(image, formatName, {.bytes = jpeg}, size);
}

LibraryStatus readExifSnapshot(std::span<const uint8_t> jpeg, ExifSnapshot* snapshot) {
  const JobKind job{KAVRIN_FUNCTION_DECODE_EXIF, kExifJobFormat, kExifJobSide, kExifJobSide};
  // No callbacks are needed, as the input is in memory and nothing is written. The tags are read
  // after start, without a call to process.
  return runJob(job, nullptr, [&](kavrin_StillCodec* codec) {
    KVR_TRY(startDecode(codec, {.bytes = jpeg}));
    return captureExifTags(codec, snapshot);
  });
}

LibraryStatus encodeImageToJpeg(const kavrin_ImageData* image, const char* formatName, JpegTarget* target,
                                const JpegMetadata& metadata) {
  return encode<kavrin_StillCodec_setInputImage>(image, formatName, target, metadata);
}

LibraryStatus encodeImageToJpeg(const kavrin_ImageDataEx* image, const char* formatName, JpegTarget* target,
                                const JpegMetadata& metadata) {
  return encode<kavrin_StillCodec_setInputImageEx>(image, formatName, target, metadata);
}

}  // namespace bridge
