/*
 * Runs an encode in two steps that share the instance's job. startEncode completes the EXIF lists,
 * fixes the settings, begins the encoder and opens the output. runEncode then writes the
 * thumbnail, if one is due, and the main image, whose MCUs go through encodeBands, and records the
 * output's size and whether it is whole. closeOutput goes by that record to keep or discard a
 * file. An open output shows in job.outputStream, which is null or points at one of the instance's
 * two output streams, so openOutput can tell whether there is anything to do and closeOutput which
 * stream to destruct.
 */
#include "interface/kavrin_still_codec/encode_job.h"

#include "core/kvr_sqc_allocation.h"

namespace codec {
namespace {

constexpr int32_t kLargestUnbandedSide = 64;
// A floor for the count that is asked for. Whole rows can leave fewer: 5 MCU rows for 4 bands give
// 2 rows a band, and so 3 bands.
constexpr int64_t kFewestBands = 4;
constexpr int64_t kBandMcus = 32768;  // With one more row, this still fits a restart interval's 16 bits.
constexpr uint32_t kLeastOwnedOutput = 2048;

// The interval is a whole number of MCU rows, since encodeBands divides it by the columns to get
// the rows of a band. 120 columns by 68 rows are 8160 MCUs, so 4 bands are asked for: 17 rows
// each, an interval of 2040. A small image gets its whole MCU count, hence one band.
uint32_t restartIntervalFor(const jpeg::EncoderSettings& settings) {
  const int64_t columns = settings.mcuColumns(), rows = settings.mcuRows();
  const bool isSmall = std::max(settings.width, settings.height) <= kLargestUnbandedSide;
  const int64_t bands = isSmall ? 1 : std::max(kFewestBands, divideUp(columns * rows, kBandMcus));
  return columns * divideUp(rows, bands);
}

// A default that is not rational is stored as one 16-bit number from the numerator alone, and its
// denominator is not read.
LibraryStatus addDefault(ExifLists lists, const TagRule& rule) {
  const TagDefault& value = rule.value;
  if (value.isRational) {
    const uint32_t rational[] = {value.numerator, value.denominator};
    return kvr_sqc_Exif_setEntry(lists, rule.ifd, kvr_sqc_ExifDataType::kRational, rule.tag, rational, 1);
  }
  const auto number = static_cast<uint16_t>(value.numerator);
  return kvr_sqc_Exif_setEntry(lists, rule.ifd, kvr_sqc_ExifDataType::kShort, rule.tag, &number, 1);
}

// What a JPEG's EXIF must hold and the caller left out: in the 1st directory only beside a thumbnail.
LibraryStatus addRequiredTags(StillCodecInstance* instance) {
  if (instance->job.function != KAVRIN_FUNCTION_ENCODE_EXIF) return kOk;
  for (const TagRule& rule : kTagRules) {
    if (rule.role != TagRole::kRequired) continue;
    const kvr_sqc_Exif* list = &instance->lists[rule.ifd];
    const bool isWritten = rule.ifd == KAVRIN_IFD_0TH || hasThumbnail(instance->job);
    // The search gives the list's count when the tag is absent, so a tag that the caller has set
    // keeps its value.
    if (isWritten && kvr_sqc_Exif_find(list, rule.tag) == list->count) KVR_TRY(addDefault(instance->lists, rule));
  }
  return kOk;
}

LibraryStatus fetchMakerNote(StillCodecInstance* instance) {
  const kavrin_StillCodecCallback& callbacks = instance->env.callbacks;
  // A job without a maker note is no failure: its lists stay as they are.
  if (!instance->job.makerNoteWanted || !callbacks.makerNote) return kOk;
  const kvr_sqc_Scratch<uint8_t> note(&instance->env, kMaxSegmentLength);
  if (!note) return kErrorMemory;
  // Bytes that the callback counts in its size but does not write come out as 0, not as whatever
  // the memory held.
  std::fill(note.begin(), note.end(), 0);
  // Goes in as the room there is and comes back as the note's length.
  uint32_t size = note.size();
  callbacks.makerNote(callbacks.user, kvr_sqc_Exif_getMakerNoteOffset(instance->lists), note.data(), &size);
  // A size beyond the buffer is beyond the segment too, so it is refused before anything is copied.
  return kvr_sqc_Exif_setReEntry(instance->lists, KAVRIN_IFD_EXIF, kvr_sqc_ExifDataType::kUndefined, kTagMakerNote,
                                 note.data(), size);
}

LibraryStatus openMemoryOutput(StillCodecInstance* instance) {
  StillCodecJob& job = instance->job;
  kvr_sqc_construct_OStreamMemory(&instance->outputMemory, &instance->env);
  // Set before anything can fail, so that the unwinding in openOutput finds the stream and
  // destructs it.
  job.outputStream = &instance->outputMemory;
  uint8_t* block = job.outputData;
  if (!block) {
    if (job.function == KAVRIN_FUNCTION_ENCODE_THUMBNAIL) return kErrorArgument;
    const kvr_sqc_Image& image = instance->inputImage;
    // The codec's own block is as large as the raw image, with a floor for tiny ones: 16 x 16
    // pixels of 3 bytes are 768 bytes, so 2048 are taken. This replaces the capacity that came
    // with the null block.
    job.outputCapacity =
        std::max(kvr_sqc_Image_getSize(image.width, image.height, image.format, kImageSizeTotal), kLeastOwnedOutput);
    block = job.ownedOutput = kvr_sqc_allocate<uint8_t>(&instance->env, job.outputCapacity);
    if (!block) return kErrorMemory;
  }
  kvr_sqc_OStreamMemory_setMemory(&instance->outputMemory, block, block + job.outputCapacity);
  return kvr_sqc_OStreamMemory_open(&instance->outputMemory, kMemoryStreamName);
}

LibraryStatus openFileOutput(StillCodecInstance* instance) {
  kvr_sqc_construct_OStreamFile(&instance->outputFile, &instance->env);
  instance->job.outputStream = &instance->outputFile;
  return kvr_sqc_OStreamFile_open(&instance->outputFile, instance->outputPath);
}

// Leaves the job without a stream when it has no output yet, or when that cannot be opened.
LibraryStatus openOutput(StillCodecInstance* instance) {
  const StillCodecJob& job = instance->job;
  // runEncode calls this again after startEncode, so an output that is already open must be left
  // alone. One chosen in between is opened then.
  if (job.outputStream) return kOk;
  // Any early return below closes what was half opened, including a block that the codec
  // allocated.
  ScopeExit unwind([instance] { closeOutput(instance); });
  if (job.outputKind == StillCodecOutputKind::kFile) KVR_TRY(openFileOutput(instance));
  if (job.outputKind == StillCodecOutputKind::kMemory) KVR_TRY(openMemoryOutput(instance));
  unwind.dismiss();
  return kOk;
}

LibraryStatus encodeMainImage(StillCodecInstance* instance) {
  KVR_TRY(beginImage(instance, &instance->encoder, instance->job.settings));
  // With a thumbnail, encodeThumbnail has already written the start of the output, and the main
  // image's header must carry on from there.
  instance->encoder.headerWritten = hasThumbnail(instance->job);
  KVR_TRY(kvr_sqc_JpegEnc_header(&instance->encoder, instance->job.outputStream));
  return encodeBands(instance);
}

// A caller's block that is filled to its last byte counts as too small.
LibraryStatus measureOutput(StillCodecJob& job) {
  // Recorded before the verdict, so the size is there even for a job that fails.
  job.outputSize = job.outputStream->tell(job.outputStream);
  const bool isCallersBlock = job.outputKind == StillCodecOutputKind::kMemory && !job.ownedOutput;
  return isCallersBlock && job.outputSize >= job.outputCapacity ? kErrorData : job.outputStream->error;
}

}  // namespace

jpeg::EncoderSettings mainImageSettings(const StillCodecInstance* instance) {
  const kvr_sqc_Image& image = instance->inputImage;
  const kavrin_StillCodecEncodeParam& param = instance->encodeParam;
  jpeg::EncoderSettings settings = jpeg::withCodedMcuSize({.format = image.format,
                                                           .width = image.width,
                                                           .height = image.height,
                                                           .mcuWidth = static_cast<int32_t>(param.mcuWidth),
                                                           .mcuHeight = static_cast<int32_t>(param.mcuHeight),
                                                           .components = static_cast<int32_t>(param.components),
                                                           .quality = param.quality,
                                                           .appSegmentCount = instance->job.appSegmentCount});
  // Worked out last, because it counts MCUs of the size that the finished settings hold, not of
  // the size in the parameters.
  settings.restartInterval = restartIntervalFor(settings);
  return settings;
}

LibraryStatus beginImage(StillCodecInstance* instance, kvr_sqc_JpegEnc* encoder,
                         const jpeg::EncoderSettings& settings) {
  // An encode without EXIF gets an empty table, even if the lists hold entries.
  encoder->lists = instance->job.function == KAVRIN_FUNCTION_ENCODE_EXIF ? tableOf(instance->lists) : ExifListTable{};
  encoder->tiffOrder = instance->job.tiffOrder;
  KVR_TRY(kvr_sqc_JpegEnc_init(encoder));
  return kvr_sqc_JpegEnc_begin(encoder, settings);
}

// Opening a file empties it, so that comes last.
LibraryStatus startEncode(StillCodecInstance* instance) {
  StillCodecJob& job = instance->job;
  if (job.inputKind != StillCodecInputKind::kImage) return kErrorState;
  // The maker note's offset counts the tags before it.
  KVR_TRY(addRequiredTags(instance));
  KVR_TRY(fetchMakerNote(instance));
  // Kept in the job, so that runEncode codes with what start saw even if the parameters change
  // afterwards.
  job.settings = mainImageSettings(instance);
  // Settings that the encoder refuses fail here, before an existing file is touched.
  KVR_TRY(beginImage(instance, &instance->encoder, job.settings));
  return openOutput(instance);
}

LibraryStatus runEncode(StillCodecInstance* instance) {
  StillCodecJob& job = instance->job;
  KVR_TRY(openOutput(instance));
  // openOutput succeeds without a stream when no output has been chosen.
  if (!job.outputStream) return kErrorState;
  // Setting an image without area succeeds, so it is turned down here, before the state changes.
  if (isEmpty(boundsOf(&instance->inputImage))) return kErrorArgument;

  instance->state = StillCodecState::kEncoding;
  // A thumbnail that fails has written nothing, so the job stays as it is.
  if (hasThumbnail(job)) KVR_TRY(kvr_sqc_StillCodec_encodeThumbnail(instance));
  // For a thumbnail encode, the thumbnail just written is the whole output.
  const LibraryStatus status = job.function == KAVRIN_FUNCTION_ENCODE_THUMBNAIL ? kOk : encodeMainImage(instance);
  instance->state = StillCodecState::kEncodeDone;
  // Both count: the encoder's own status, and the output's, which may show an error that the
  // encoder did not report. The size is measured even after a failure.
  const LibraryStatus result = status | measureOutput(job);
  job.isWhole = result == kOk;
  return result;
}

LibraryStatus closeOutput(StillCodecInstance* instance) {
  StillCodecJob& job = instance->job;
  LibraryStatus status = kOk;
  // A job that was started but never run is not whole either, so its file goes too. Discarding
  // needs the stream, so it comes before the destruction.
  if (job.outputStream == &instance->outputFile) {
    // A failed job leaves no file of its own.
    if (!job.isWhole) status = kvr_sqc_OStreamFile_discard(&instance->outputFile);
    status |= kvr_sqc_destruct_OStreamFile(&instance->outputFile);
  }
  if (job.outputStream == &instance->outputMemory) status = kvr_sqc_destruct_OStreamMemory(&instance->outputMemory);
  // Lets a later openOutput open a new output. With no stream open, only the codec's own block is
  // left to release.
  job.outputStream = nullptr;
  return status | kvr_sqc_release(&instance->env, job.ownedOutput);
}

}  // namespace codec
