// The calls that say what a job reads and writes, and how.
#include <string_view>

#include "image/kvr_sqc_image_data.h"
#include "interface/kavrin_still_codec/call_rules.h"
#include "interface/kavrin_still_codec/encode_job.h"

using namespace codec;
using InputKind = StillCodecInputKind;
using OutputKind = StillCodecOutputKind;

namespace {

// `length` is only compared. The copy made later runs to the terminator, so the string's own size
// must fit too: 511 characters at most, which leaves one byte for the terminator.
LibraryStatus checkPath(const char* path, int length) {
  if (!path) return kErrorArgument;
  return require(length < kPathCapacity && std::string_view(path).size() < kPathCapacity, kErrorGeneral);
}

// The two overloads let the templates below serve both kinds of descriptor.
LibraryStatus initImage(kvr_sqc_Image* image, const kavrin_ImageData* data, ImageFormat format) {
  return kvr_sqc_IF_initImage(image, data, format);
}
LibraryStatus initImage(kvr_sqc_Image* image, const kavrin_ImageDataEx* data, ImageFormat format) {
  return kvr_sqc_IF_initImageEx(image, data, format);
}

// Leaves `image` as it was unless the descriptor has every plane, with rows that do not overlap. A
// decode fills whole pairs of pixels where they share their chroma, so an odd width needs room for one more.
template <class Descriptor>
LibraryStatus describe(kvr_sqc_Image* image, const Descriptor* data, ImageFormat format) {
  const FormatLayout& layout = layoutOf(format);
  // An image without area passes with null planes and any pitch. runEncode refuses such an input.
  const bool hasArea = data->width > 0 && data->height > 0;
  if (hasArea && std::count(data->plane, data->plane + layout.planeCount, nullptr) != 0) return kErrorArgument;
  // Everything is tried on a temporary record, so that a failure leaves the image set earlier in
  // use.
  Scoped<kvr_sqc_Image> view(image->env);
  KVR_TRY(initImage(&view, data, format));
  for (int plane = 0; hasArea && plane < layout.planeCount; ++plane) {
    // A negative pitch is judged by its size, so -400 counts as 400. It is widened first because
    // the lowest 32-bit value has no positive counterpart.
    if (std::abs(int64_t{view.pitch[plane]}) < layout.minimalPitch(plane, view.width)) return kErrorArgument;
  }
  // The type is spelled out because the two arguments differ in type, which would defeat
  // deduction.
  std::swap<kvr_sqc_Image>(*image, view);
  return kOk;
}

template <class Descriptor>
LibraryStatus setInputImage(kavrin_StillCodec* codec, const Descriptor* data) {
  KVR_TRY(admit(codec, kSetEncodeInput, require(data)));
  // The codec's format is read now, so it has to be set before the image. The input kind changes
  // only once the descriptor has passed, so a refused one leaves the former input in force.
  KVR_TRY(describe(&codec->instance->inputImage, data, codec->instance->format));
  codec->instance->job.inputKind = InputKind::kImage;
  return kOk;
}

template <class Descriptor>
LibraryStatus setOutputImage(kavrin_StillCodec* codec, const Descriptor* data) {
  KVR_TRY(admit(codec, kSetDecodeOutput, require(data)));
  // As for the input, a refused descriptor leaves both the former image and the output kind as
  // they were.
  KVR_TRY(describe(&codec->instance->outputImage, data, codec->instance->format));
  codec->instance->job.outputKind = OutputKind::kImage;
  return kOk;
}

// An output that start has opened already is given up, and process opens the new one.
void chooseEncodeOutput(StillCodecInstance* instance, OutputKind kind) {
  // The status is dropped, since the output being closed is no longer wanted. A file that
  // startEncode opened is discarded, as the job is not whole.
  closeOutput(instance);
  instance->job.outputKind = kind;
}

}  // namespace

LibraryStatus kavrin_StillCodec_setFunction(kavrin_StillCodec* codec, StillCodecFunction function) {
  // The function is checked before it is stored, so the job keeps its former one after an error.
  KVR_TRY(admit(codec, kChooseJob, require(setOf(function) != kNoFunction, kErrorUnsupported)));
  codec->instance->job.function = function;
  codec->instance->state = State::kFunctionChosen;
  return kOk;
}

LibraryStatus kavrin_StillCodec_setImageFormat(kavrin_StillCodec* codec, const char* formatName) {
  const ImageFormat format = kvr_sqc_Image_getImageFormat(formatName);
  // A null name gives kErrorArgument, a name whose format no job can use kErrorUnsupported. Images
  // that were set earlier keep their own format.
  KVR_TRY(admit(codec, kChooseJob, formatName ? require(isJobFormat(format), kErrorUnsupported) : kErrorArgument));
  codec->instance->format = format;
  return kOk;
}

LibraryStatus kavrin_StillCodec_getImageFormat(kavrin_StillCodec* codec, char* out, int size) {
  KVR_TRY(admit(codec, kAnyTime, require(out)));
  const char* name = kvr_sqc_Image_getImageFormatStr(codec->instance->format);
  // The count takes in the terminator, so a name of 6 letters needs a size of 7 to arrive whole.
  std::copy_n(name, std::min<int>(std::strlen(name) + 1, size), out);
  return kOk;
}

LibraryStatus kavrin_StillCodec_setInputImage(kavrin_StillCodec* codec, const kavrin_ImageData* image) {
  return setInputImage(codec, image);
}

LibraryStatus kavrin_StillCodec_setInputImageEx(kavrin_StillCodec* codec, const kavrin_ImageDataEx* image) {
  return setInputImage(codec, image);
}

LibraryStatus kavrin_StillCodec_setInputFile(kavrin_StillCodec* codec, const char* path, int length) {
  KVR_TRY(admit(codec, kSetDecodeInput, checkPath(path, length)));
  // Fits, because checkPath has measured the string. The file itself is not opened here, so a path
  // that leads nowhere passes this call.
  std::strcpy(codec->instance->inputPath, path);
  codec->instance->job.inputKind = InputKind::kFile;
  return kOk;
}

LibraryStatus kavrin_StillCodec_setInputData(kavrin_StillCodec* codec, const uint8_t* data, uint32_t size) {
  KVR_TRY(admit(codec, kSetDecodeInput, require(data)));
  StillCodecJob& job = codec->instance->job;
  // Only the pointer is kept, so the caller's block must stay in place and unchanged until the
  // decode has read it.
  job.inputData = data;
  job.inputSize = size;
  job.inputKind = InputKind::kMemory;
  return kOk;
}

LibraryStatus kavrin_StillCodec_setOutputImage(kavrin_StillCodec* codec, const kavrin_ImageData* image) {
  return setOutputImage(codec, image);
}

LibraryStatus kavrin_StillCodec_setOutputImageEx(kavrin_StillCodec* codec, const kavrin_ImageDataEx* image) {
  return setOutputImage(codec, image);
}

LibraryStatus kavrin_StillCodec_setOutputFile(kavrin_StillCodec* codec, const char* path, int length) {
  KVR_TRY(admit(codec, kSetEncodeOutput, checkPath(path, length)));
  chooseEncodeOutput(codec->instance, OutputKind::kFile);
  // An earlier output file was opened with a pointer to this same buffer, so it is closed above
  // before the path changes.
  std::strcpy(codec->instance->outputPath, path);
  return kOk;
}

LibraryStatus kavrin_StillCodec_setOutputData(kavrin_StillCodec* codec, uint8_t* data, uint32_t capacity) {
  // The next check reads the job's function while its arguments are formed, before its own admit
  // runs. This first one makes sure that there is a codec to read it from.
  KVR_TRY(admit(codec, kAnyTime));
  StillCodecJob& job = codec->instance->job;
  // Null data asks the codec to allocate the block itself, which openMemoryOutput does for every
  // function but the thumbnail encode.
  KVR_TRY(admit(codec, kSetEncodeOutput, require(data || job.function != KAVRIN_FUNCTION_ENCODE_THUMBNAIL)));
  // Comes before the new block is stored, since it closes the old stream and releases a block of
  // the codec's own.
  chooseEncodeOutput(codec->instance, OutputKind::kMemory);
  job.outputData = data;
  job.outputCapacity = capacity;
  return kOk;
}

LibraryStatus kavrin_StillCodec_setTargetRect(kavrin_StillCodec* codec, const RectInt32* rect) {
  KVR_TRY(admit(codec, kSetTarget));
  // A null rectangle takes back an earlier one, as all 0 stands for none. The rectangle is not
  // compared with any image here.
  codec->instance->job.targetRect = rect ? *rect : RectInt32{};
  return kOk;
}

// Each field is judged by itself. One that is out of range is passed over without an error and
// keeps its former value: a dither of 300 with a contrast of 40 changes the contrast alone.
LibraryStatus kavrin_StillCodec_setDecodeParam(kavrin_StillCodec* codec, const kavrin_StillCodecDecodeParam* param) {
  KVR_TRY(admit(codec, kSetParam, require(param)));
  kavrin_StillCodecDecodeParam& kept = codec->instance->decodeParam;
  if (param->fitMode <= KAVRIN_FIT_STRETCH) kept.fitMode = param->fitMode;
  if (param->rotation <= kImageRotationRight) kept.rotation = param->rotation;
  if (param->interpolation <= kInterpolationBilinear) kept.interpolation = param->interpolation;
  if (param->dither <= UINT8_MAX) kept.dither = param->dither;
  if (param->sharpness <= UINT8_MAX) kept.sharpness = param->sharpness;
  if (param->contrast <= UINT8_MAX) kept.contrast = param->contrast;
  return kOk;
}

LibraryStatus kavrin_StillCodec_getDecodeParam(kavrin_StillCodec* codec, kavrin_StillCodecDecodeParam* out) {
  KVR_TRY(admit(codec, kAnyTime, require(out)));
  *out = codec->instance->decodeParam;
  return kOk;
}

// Job settings that startEncode has already fixed are not touched by a later change here.
LibraryStatus kavrin_StillCodec_setEncodeParam(kavrin_StillCodec* codec, const kavrin_StillCodecEncodeParam* param) {
  KVR_TRY(admit(codec, kSetParam, require(param)));
  // An MCU side is one or two blocks, so 8 or 16 pixels. Width and height are judged apart, so 16
  // x 8 is possible.
  const auto isMcuSide = [](uint32_t side) { return side == jpeg::kBlockSide || side == 2 * jpeg::kBlockSide; };
  kavrin_StillCodecEncodeParam& kept = codec->instance->encodeParam;
  if (isMcuSide(param->mcuWidth)) kept.mcuWidth = param->mcuWidth;
  if (isMcuSide(param->mcuHeight)) kept.mcuHeight = param->mcuHeight;
  // One component or the full set. A count of 2 leaves the former value.
  if (param->components == 1 || param->components == jpeg::kMaxComponents) kept.components = param->components;
  // Unlike the other fields, the quality is pulled into range and not passed over: 0 becomes 1,
  // and anything above the best becomes the best.
  kept.quality = std::clamp(param->quality, 1u, jpeg::kBestQuality);
  return kOk;
}

LibraryStatus kavrin_StillCodec_getEncodeParam(kavrin_StillCodec* codec, kavrin_StillCodecEncodeParam* out) {
  KVR_TRY(admit(codec, kAnyTime, require(out)));
  *out = codec->instance->encodeParam;
  return kOk;
}
