// An instance from its work buffer to its end, and a job from start to stop.
#include <memory>

#include "interface/kavrin_still_codec/call_rules.h"
#include "interface/kavrin_still_codec/decode_job.h"
#include "interface/kavrin_still_codec/encode_job.h"
#include "jpeg/stream/std_files.h"

using namespace codec;

namespace {

constexpr int32_t kDecoderTables = 16;
constexpr int32_t kDecoderScans = 16;
// Copied into the instance at each decode start, so the dither of one job does not carry over into
// the next.
constexpr jpeg::DitherState kDitherSeed{0xDEADBEEF, 0xFEE1BAAD, 0xBAADF00D, 0xBADDCAFE};

// Used both for a new instance and at the end of each job. The statuses are joined with OR instead
// of returning early, so one list that fails to initialise does not keep the lists after it from
// being set up.
LibraryStatus resetJob(StillCodecInstance* instance) {
  instance->job = {};
  instance->state = State::kReady;
  LibraryStatus status = kOk;
  for (StillCodecIfd ifd = 0; ifd < kIfdCount; ++ifd)
    status |= kvr_sqc_Exif_init(&instance->lists[ifd], ifd, kIfdCapacity);
  return status;
}

// The environment must be constructed first, since each member takes its address. The encoder's
// constructor is the first step that can return early, and it stands after the other constructors
// on purpose: destroyMembers can then run after a failure here without meeting a member that was
// never constructed. Keep new members that cannot fail above that line.
LibraryStatus buildMembers(StillCodecInstance* instance) {
  kvr_sqc_Env* env = &instance->env;
  for (kvr_sqc_Exif& list : instance->lists) kvr_sqc_construct_Exif(&list, env);
  kvr_sqc_construct_Image(&instance->inputImage, env);
  kvr_sqc_construct_Image(&instance->outputImage, env);
  kvr_sqc_construct_JpegDec(&instance->decoder, env);
  kvr_sqc_construct_JpegDrawer(&instance->drawer, env);
  kvr_sqc_construct_Pel(&instance->pel, env);
  KVR_TRY(kvr_sqc_construct_JpegEnc(&instance->encoder, env));
  KVR_TRY(resetJob(instance));
  return kvr_sqc_Pel_init(&instance->pel);
}

// The environment goes last because the other members were constructed with a pointer to it. Its
// result is also the one returned; the members' own results are dropped.
LibraryStatus destroyMembers(StillCodecInstance* instance) {
  kvr_sqc_destruct_Pel(&instance->pel);
  kvr_sqc_destruct_JpegEnc(&instance->encoder);
  kvr_sqc_destruct_JpegDrawer(&instance->drawer);
  kvr_sqc_destruct_JpegDec(&instance->decoder);
  kvr_sqc_destruct_Image(&instance->outputImage);
  kvr_sqc_destruct_Image(&instance->inputImage);
  for (kvr_sqc_Exif& list : instance->lists) kvr_sqc_destruct_Exif(&list);
  return kvr_sqc_destruct_Env(&instance->env);
}

// The stream is constructed here, when a job starts, and not with the instance. An input kind
// other than file or memory, such as an image, gives kErrorState and leaves job.inputStream unset.
LibraryStatus openInput(StillCodecInstance* instance) {
  StillCodecJob& job = instance->job;
  if (job.inputKind == StillCodecInputKind::kFile) {
    kvr_sqc_construct_IStreamFile(&instance->inputFile, &instance->env);
    // Set before the open, because closeInput recognises the file stream by this pointer. If it
    // were set afterwards, a failed open would leave the stream without its destructor call.
    job.inputStream = &instance->inputFile;
    return kvr_sqc_IStreamFile_open(&instance->inputFile, instance->inputPath);
  }
  if (job.inputKind != StillCodecInputKind::kMemory) return kErrorState;
  kvr_sqc_construct_IStreamMemory(&instance->inputMemory, &instance->env);
  kvr_sqc_IStreamMemory_setMemory(&instance->inputMemory, job.inputData, job.inputData + job.inputSize);
  job.inputStream = &instance->inputMemory;
  return kvr_sqc_IStreamMemory_open(&instance->inputMemory, kMemoryStreamName);
}

// Reads as far as the head of the scan, so the picture's size and its EXIF tags can be asked for
// before process draws anything. The decoder gets the instance's tag lists only for the EXIF
// function; otherwise it gets an empty table.
LibraryStatus startDecode(StillCodecInstance* instance) {
  kvr_sqc_JpegDec* decoder = &instance->decoder;
  instance->ditherState = kDitherSeed;
  decoder->lists = instance->job.function == KAVRIN_FUNCTION_DECODE_EXIF ? tableOf(instance->lists) : ExifListTable{};
  decoder->tiffOrder = KAVRIN_TIFF_BIG_ENDIAN;
  KVR_TRY(kvr_sqc_JpegDec_init(decoder, kDecoderTables, kDecoderScans));
  KVR_TRY(openInput(instance));
  KVR_TRY(kvr_sqc_JpegDec_header(decoder, instance->job.inputStream));
  return kvr_sqc_JpegDec_moveToScanHead(decoder);
}

// A job whose output is not an image is turned away before the state changes. Past that test the
// state becomes kDecodeDone whether or not the decode succeeded.
LibraryStatus runDecode(StillCodecInstance* instance) {
  if (instance->job.outputKind != StillCodecOutputKind::kImage) return kErrorState;
  instance->state = State::kDecoding;
  const LibraryStatus status = kvr_sqc_StillCodec_decode(instance);
  instance->state = State::kDecodeDone;
  // The bytes that went missing under the job may have been anywhere in the picture.
  const bool isCutShort = instance->job.inputStream == &instance->inputFile && instance->inputFile.file.wasCutShort();
  // The OR keeps what the decode itself reported and adds kErrorData, so a decode that returned
  // kOk from a file cut short still counts as failed.
  return isCutShort ? status | kErrorData : status;
}

// The file stream goes after the decoder that was reading from it. Stop also comes here after a
// start that failed half way; if no stream was set by then, the comparison is false and the file
// is left alone.
LibraryStatus closeInput(StillCodecInstance* instance) {
  LibraryStatus status = kvr_sqc_JpegDrawer_end(&instance->drawer);
  status |= kvr_sqc_JpegDec_end(&instance->decoder);
  if (instance->job.inputStream == &instance->inputFile) status |= kvr_sqc_destruct_IStreamFile(&instance->inputFile);
  return status;
}

}  // namespace

const char* kavrin_StillCodec_getVersion() { return "Kavrin Still Codec Ver1.0.0 2015/07/30"; }

const kavrin_StillCodecCallback kavrin_StillCodec_defaultCallback = kvr_sqc_IF_StillCodec_STD_CALLBACK;

// The new table is put together aside with the reserved part of `dst`, so what `src` holds there
// is not taken over, and passing the same table twice does no harm.
LibraryStatus kavrin_StillCodec_setCallback(kavrin_StillCodecCallback* dst, const kavrin_StillCodecCallback* src) {
  if (!dst || !src) return kErrorArgument;
  kavrin_StillCodecCallback table = *src;
  std::memcpy(table.reserved, dst->reserved, sizeof table.reserved);
  *dst = table;
  return kOk;
}

// The instance lives inside the caller's buffer, which therefore has to stay in place until
// finalize. `codec->instance` is written only after each step has succeeded, so a failed call
// leaves the handle as it was.
LibraryStatus kavrin_StillCodec_initialize(kavrin_StillCodec* codec, void* buffer, int size,
                                           const kavrin_StillCodecCallback* callbacks) {
  if (!codec) return kErrorArgument;
  // A negative size would turn into a huge unsigned number; here it becomes 0, and std::align then
  // refuses the buffer.
  size_t room = std::max(size, 0);
  if (!buffer || !std::align(alignof(StillCodecInstance), sizeof(StillCodecInstance), buffer, room))
    return kErrorSystem;

  auto* instance = static_cast<StillCodecInstance*>(buffer);
  clearRecord(instance);
  // std::align has moved `buffer` up and taken the skipped bytes off `room`. If 5 bytes were
  // skipped, `room` is `size` less 5, and what follows the instance goes to the environment as its
  // memory.
  if (failed(kvr_sqc_construct_Env(&instance->env, instance + 1, room - sizeof *instance))) return kErrorSystem;
  kavrin_StillCodec_setCallback(&instance->env.callbacks, callbacks ? callbacks : &kavrin_StillCodec_defaultCallback);
  if (buildMembers(instance) != kOk) {
    destroyMembers(instance);
    return kErrorSystem;
  }
  codec->instance = instance;
  return kOk;
}

LibraryStatus kavrin_StillCodec_finalize(kavrin_StillCodec* codec) {
  KVR_TRY(admit(codec, kAnyTime));
  // The result is dropped, so finalize goes on whether or not there was a job to close.
  kavrin_StillCodec_stop(codec);
  if (failed(destroyMembers(codec->instance))) return kErrorSystem;
  // The memory belongs to the caller, so it is cleared and not freed.
  std::memset(static_cast<void*>(codec->instance), 0, sizeof *codec->instance);
  codec->instance = nullptr;
  return kOk;
}

// Admitted twice. The first check shows that the instance can be used, so the error detail of an
// earlier job is cleared even when the second check refuses the start.
LibraryStatus kavrin_StillCodec_start(kavrin_StillCodec* codec) {
  KVR_TRY(admit(codec, kAnyTime));
  StillCodecInstance* instance = codec->instance;
  instance->decoder.errorDetail = 0;
  KVR_TRY(admit(codec, kStart));
  if (instance->job.inputKind == StillCodecInputKind::kNone) return kErrorState;

  // The state moves on even if a step fails, so that stop can close what was opened.
  instance->state = isEncode(instance->job) ? State::kEncodeStarted : State::kDecodeStarted;
  KVR_TRY(isEncode(instance->job) ? startEncode(instance) : startDecode(instance));
  // Process tests this flag because the state alone cannot tell a finished start from one that
  // failed part way.
  instance->job.started = true;
  return kOk;
}

LibraryStatus kavrin_StillCodec_process(kavrin_StillCodec* codec) {
  KVR_TRY(admit(codec, kProcess));
  StillCodecInstance* instance = codec->instance;
  if (!instance->job.started) return kErrorState;
  return isEncode(instance->job) ? runEncode(instance) : runDecode(instance);
}

LibraryStatus kavrin_StillCodec_stop(kavrin_StillCodec* codec) {
  KVR_TRY(admit(codec, kStop));
  StillCodecInstance* instance = codec->instance;
  instance->state = State::kStopping;
  const LibraryStatus status = isEncode(instance->job) ? closeOutput(instance) : closeInput(instance);
  // The job is cleared even if closing failed, so the instance is ready again while the caller
  // still sees the error. Closing has to come first, because it reads the job to choose its path.
  return status | resetJob(instance);
}

LibraryStatus kavrin_StillCodec_getErrorStatus(kavrin_StillCodec* codec, uint32_t* detail) {
  KVR_TRY(admit(codec, kAnyTime, require(detail)));
  *detail = codec->instance->decoder.errorDetail;
  return kOk;
}

// Before process the kept block holds no JPEG yet, and stays for process to fill.
LibraryStatus kavrin_StillCodec_getOutputData(kavrin_StillCodec* codec, uint8_t* dst) {
  KVR_TRY(admit(codec, kGetOutput, require(dst)));
  const StillCodecJob& job = codec->instance->job;
  // With no kept block the call succeeds and leaves `dst` untouched. Otherwise `dst` must have
  // room for the size that kavrin_StillCodec_getOutputSize gives.
  if (!job.ownedOutput) return kOk;
  std::copy_n(job.ownedOutput, job.outputSize, dst);
  return closeOutput(codec->instance);
}
