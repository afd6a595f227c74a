// Each restart interval is a band of MCU rows. The caller's thread codes the first straight into the output, so that no
// output callback ever runs on a worker, while the workers code the others into blocks, which are then joined to it.
#include "core/kvr_sqc_allocation.h"
#include "interface/kavrin_still_codec/encode_job.h"

namespace {

struct StillCodecEncodeBandTask {
  kvr_sqc_JpegEnc encoder;  // A clone.
  kvr_sqc_OStreamMemory stream;
  uint8_t* block;
  const kvr_sqc_Image* image;
  int32_t band;
  bool isReady;  // It has all its memory.
  bool isCoded;  // The block holds the whole band.
};

using Tasks = std::span<StillCodecEncodeBandTask>;

int32_t rowsPerBand(const jpeg::EncoderSettings& settings) { return settings.restartInterval / settings.mcuColumns(); }
int32_t bandCount(const jpeg::EncoderSettings& settings) { return divideUp(settings.mcuRows(), rowsPerBand(settings)); }

// All of the band is in the encoder's stream afterwards.
LibraryStatus encodeBand(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int32_t band) {
  const int32_t rows = rowsPerBand(encoder->settings), allRows = encoder->settings.mcuRows();
  const int32_t endRow = std::min((band + 1) * rows, allRows);
  KVR_TRY(kvr_sqc_JpegEnc_writeMCURows(encoder, image, band * rows, endRow));
  return endRow < allRows ? kvr_sqc_JpegEnc_writeRST(encoder, band) : kvr_sqc_JpegBitOStream_fill_code(&encoder->bits);
}

// A band that outgrows its block is no failure: the join codes it again.
LibraryStatus kvr_sqc_StillCodec_encodeBandsSingle(void* tasks, int32_t index, const kvr_sqc_PelInfo*) {
  StillCodecEncodeBandTask& task = static_cast<StillCodecEncodeBandTask*>(tasks)[index];
  task.isCoded = task.isReady && encodeBand(&task.encoder, task.image, task.band) == kOk;
  return kOk;
}

constexpr kvr_sqc_PelRunner kvr_sqc_StillCodec_encodeBandsParallel =
    kvr_sqc_Pel_drain<kvr_sqc_StillCodec_encodeBandsSingle>;
constexpr kvr_sqc_PelKernel kEncodeKernel{kvr_sqc_StillCodec_encodeBandsParallel, kvr_sqc_StillCodec_encodeBandsSingle};

LibraryStatus prepareTask(StillCodecInstance* instance, StillCodecEncodeBandTask& task, uint32_t blockSize) {
  task.block = kvr_sqc_allocate<uint8_t>(&instance->env, blockSize);
  if (!task.block) return kErrorMemory;
  kvr_sqc_OStreamMemory_setMemory(&task.stream, task.block, task.block + blockSize);
  char name[] = "00000.tmp";
  for (int32_t digit = 4, rest = task.band; rest != 0; --digit, rest /= 10) name[digit] = '0' + rest % 10;
  KVR_TRY(kvr_sqc_OStreamMemory_open(&task.stream, name));
  KVR_TRY(kvr_sqc_JpegEnc_makeJpegEncClone(&task.encoder, &instance->encoder, &task.stream));
  task.isReady = true;
  return kOk;
}

// Every task is fit to be released afterwards, whatever the status.
LibraryStatus prepareTasks(StillCodecInstance* instance, Tasks tasks) {
  const kvr_sqc_Image& image = instance->inputImage;
  const uint32_t blockSize =
      kvr_sqc_Image_getSize(image.width, image.height, image.format, kImageSizeTotal) / (tasks.size() + 1);
  LibraryStatus status = kOk;
  int32_t band = 0;
  for (StillCodecEncodeBandTask& task : tasks) {
    clearRecord(&task);
    task.encoder.env = &instance->env;
    kvr_sqc_construct_OStreamMemory(&task.stream, &instance->env);
    task.image = &image;
    task.band = ++band;
    if (status == kOk) status = prepareTask(instance, task, blockSize);
  }
  return status;
}

void releaseTasks(kvr_sqc_Env* env, Tasks tasks) {
  for (StillCodecEncodeBandTask& task : tasks) {
    kvr_sqc_JpegEnc_closeJpegEncClone(&task.encoder);
    kvr_sqc_destruct_OStreamMemory(&task.stream);
    kvr_sqc_release(env, task.block);
  }
}

// Tasks that the pool does not run are left to the join too.
LibraryStatus encodeSideBySide(StillCodecInstance* instance, Tasks tasks) {
  if (!tasks.empty())
    kvr_sqc_Pel_enqueueKernel(&instance->pel, &kEncodeKernel, tasks.data(), tasks.size(), 0, nullptr, nullptr);
  const LibraryStatus status = encodeBand(&instance->encoder, &instance->inputImage, 0);
  kvr_sqc_Pel_persist(kvr_sqc_Pel_finish, &instance->pel);
  return status;
}

// Puts the bands in order: into the output stream or, when the codec keeps the JPEG, into the table of segments.
class Join {
 public:
  explicit Join(StillCodecInstance* instance) : instance_(instance), job_(instance->job) { listStreamedBytes(); }

  LibraryStatus add(StillCodecEncodeBandTask& task) {
    if (!task.isCoded) {
      KVR_TRY(encodeBand(&instance_->encoder, task.image, task.band));
      listStreamedBytes();
      return kOk;
    }
    const uint32_t size = kvr_sqc_OStreamMemory_tell(&task.stream);
    if (!job_.ownedOutput) return kvr_sqc_OStream_writeExactly(job_.outputStream, task.block, size);
    job_.segments[job_.segmentCount++] = {std::exchange(task.block, nullptr), size, true};
    return kOk;
  }

  LibraryStatus end() {
    KVR_TRY(kvr_sqc_JpegEnc_end(&instance_->encoder));
    listStreamedBytes();
    return kOk;
  }

 private:
  void listStreamedBytes() {
    if (!job_.ownedOutput) return;
    const uint32_t position = job_.outputStream->tell(job_.outputStream);
    job_.segments[job_.segmentCount++] = {job_.ownedOutput + listed_, position - listed_, false};
    listed_ = position;
  }

  StillCodecInstance* instance_;
  StillCodecJob& job_;
  uint32_t listed_ = 0;
};

}  // namespace

LibraryStatus codec::encodeBands(StillCodecInstance* instance) {
  StillCodecJob& job = instance->job;
  const int32_t bands = bandCount(job.settings);
  if (job.ownedOutput) {
    job.segments = kvr_sqc_allocate<StillCodecOutputSegment>(&instance->env, bands + 1);
    if (!job.segments) return kErrorMemory;
  }
  const kvr_sqc_Scratch<StillCodecEncodeBandTask> tasks(&instance->env, bands - 1);
  if (!tasks) return kErrorMemory;

  const ScopeExit release([&] { releaseTasks(&instance->env, tasks); });
  // The work buffer is sized for the bands' blocks or for an output block of the codec's, not for both.
  if (const LibraryStatus status = prepareTasks(instance, tasks); !job.ownedOutput) KVR_TRY(status);
  KVR_TRY(encodeSideBySide(instance, tasks));

  Join join(instance);
  for (StillCodecEncodeBandTask& task : tasks) KVR_TRY(join.add(task));
  return join.end();
}
