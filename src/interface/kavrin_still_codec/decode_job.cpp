#include "interface/kavrin_still_codec/decode_job.h"

#include "core/kvr_sqc_allocation.h"
#include "image/resample/kvr_sqc_frame.h"

using namespace jpeg;

namespace {

// Below this share of the MCUs (0.8), the drawer takes over, since it stops at the last row it needs.
constexpr uint32_t kLeastDirectRatio = 26213;
constexpr int32_t kMaxBands = 16;

// The target rectangle, unless it is unset, larger than the picture, or has no size to scale by.
RectInt32 chooseRegion(const StillCodecInstance* instance) {
  const RectInt32& target = instance->job.targetRect;
  const Frame& frame = instance->decoder.frame;
  const bool isUsable = target.right > 0 && target.bottom > 0 && target.left >= target.right - frame.width &&
                        target.top >= target.bottom - frame.height &&
                        (instance->decodeParam.fitMode == KAVRIN_FIT_NONE || !isEmpty(target));
  return isUsable ? target : RectInt32{0, 0, frame.width, frame.height};
}

// In 64 bits, since an output's side rounded up to its granule may be one past INT32_MAX.
struct WideRect {
  int64_t left, top, right, bottom;
};

// Where the drawer's rectangle, in the output turned back, lies in an output of this size.
WideRect turnedInto(ImageRotation rotation, const RectInt32& area, int64_t width, int64_t height) {
  switch (rotation) {
    case kImageRotationLeft: return {area.top, height - area.right, area.bottom, height - area.left};
    case kImageRotationHalf: return {width - area.right, height - area.bottom, width - area.left, height - area.top};
    case kImageRotationRight: return {width - area.bottom, area.left, width - area.top, area.right};
    default: return {area.left, area.top, area.right, area.bottom};
  }
}

// Puts the region's middle at the output's, on an even pixel.
AxisPlacement centre(int32_t scale, int64_t regionFirst, int64_t regionEnd, int32_t outputSize) {
  const int64_t middle = roundShift((regionFirst + regionEnd) * scale, kQ15Shift) >> 1;
  return {scale, ((outputSize / 2 - middle) & ~1) * kQ15One};
}

Placement placeRegion(const RectInt32& region, const RectInt32& clip, uint32_t fitMode) {
  const auto scaleTo = [](int64_t outputSize, int32_t regionSize) {
    return saturateToInt32(fitScale(outputSize, regionSize));
  };
  PointInt32 scale{kQ15One, kQ15One};
  if (fitMode != KAVRIN_FIT_NONE)
    scale = {scaleTo(clip.right, widthOf(region)), scaleTo(clip.bottom, heightOf(region))};
  if (fitMode == KAVRIN_FIT_INSIDE) scale.x = scale.y = std::min(scale.x, scale.y);
  return {centre(scale.x, region.left, region.right, clip.right),
          centre(scale.y, region.top, region.bottom, clip.bottom)};
}

// As far as the area ratio goes, a picture has its full size at every scale. The pixels under a fractional offset, or
// under a picture shrunk below a pixel, reach past its edge, where it has none of its `mcuCount` MCUs.
int64_t countMcusInClip(const AxisPlacement& axis, int32_t size, int32_t mcuSide, int32_t mcuCount, int32_t clipFirst,
                        int32_t clipEnd) {
  const int64_t first = std::max<int64_t>(ceilQ15(axis.offset), 0), end = ceilQ15(axis.outputAt(size));
  if (end <= clipFirst || first >= clipEnd) return 0;
  const McuSpan span = mcusUnder(axis, std::max<int64_t>(first, clipFirst),
                                 std::min<int64_t>(std::max(end, first + 1), clipEnd), mcuSide);
  const int64_t firstMcu = std::clamp<int64_t>(span.first, 0, mcuCount - 1);
  return std::clamp<int64_t>(span.end, firstMcu, mcuCount) - firstMcu;
}

// The share, in Q15, of the picture's MCUs that reach the clip.
uint32_t areaRatio(const kvr_sqc_JpegDec* decoder, const Placement& placement, const RectInt32& clip) {
  const Frame& frame = decoder->frame;
  const int64_t total = int64_t{frame.mcuColumns} * frame.mcuRows;
  if (total == 0 || isEmpty(clip)) return 0;
  const uint32_t scaleIndex = scaleIndexFor(placement);
  const auto [x, y] = atScaleIndex(placement, scaleIndex);
  const int64_t inside =
      countMcusInClip(x, frame.width, frame.mcuWidth >> scaleIndex, frame.mcuColumns, clip.left, clip.right) *
      countMcusInClip(y, frame.height, frame.mcuHeight >> scaleIndex, frame.mcuRows, clip.top, clip.bottom);
  return static_cast<uint32_t>((inside * kQ15One + total / 2) / total);
}

bool canDecodeDirectly(const StillCodecInstance* instance, const Placement& placement, const RectInt32& clip) {
  return instance->decodeParam.rotation == kImageRotationNone && placement.x.scale == placement.y.scale &&
         placement.x.scale == kQ15One >> scaleIndexFor(placement) &&
         areaRatio(&instance->decoder, placement, clip) >= kLeastDirectRatio;
}

// How a decode lays the picture out in an output of `outputSize`: the output turned back by the rotation, the picture's
// placement there, and whether the decoder writes it in place. The decode and getFitSize both ask it.
struct DecodeLayout {
  RectInt32 clip;
  Placement placement;
  bool direct;
};

DecodeLayout layoutFor(const StillCodecInstance* instance, PointInt32 outputSize) {
  const kavrin_StillCodecDecodeParam& param = instance->decodeParam;
  const RectInt32 clip = resample::frameOf(outputSize.x, outputSize.y, ImageRotation{param.rotation});
  const Placement placement = placeRegion(chooseRegion(instance), clip, param.fitMode);
  return {clip, placement, canDecodeDirectly(instance, placement, clip)};
}

LibraryStatus drawPicture(StillCodecInstance* instance, const Placement& placement, const RectInt32& clip) {
  kvr_sqc_JpegDrawer* drawer = &instance->drawer;
  kvr_sqc_Image* output = &instance->outputImage;
  drawer->rotation = ImageRotation{instance->decodeParam.rotation};
  drawer->dither = static_cast<int32_t>(instance->decodeParam.dither);
  drawer->ditherState = &instance->ditherState;
  KVR_TRY(kvr_sqc_JpegDrawer_init(drawer, output->format, instance->decoder.frame.width, kImageAlignNone));
  KVR_TRY(kvr_sqc_JpegDrawer_setExpAlgo(drawer, instance->decodeParam.interpolation));
  KVR_TRY(kvr_sqc_JpegDrawer_setOutputSize(drawer, boundsOf(output)));
  KVR_TRY(kvr_sqc_JpegDrawer_begin(drawer, {output->width, output->height}, &instance->decoder, placement, clip));
  while (drawer->progress < uint32_t{kQ15One}) KVR_TRY(kvr_sqc_JpegDrawer_run(drawer, output));
  return kOk;
}

// A clone of the decoder with its own way into the input.
struct BandDecoder {
  kvr_sqc_JpegDec decoder;
  kvr_sqc_IStreamFile file;
  kvr_sqc_IStreamMemory memory;
};

struct StillCodecDecodeBandTask {
  kvr_sqc_JpegDec* decoder;
  kvr_sqc_Image* output;
  PointInt32 offset;
  int32_t firstRow, endRow;  // In MCUs.
  uint32_t restartPosition;
  BandDecoder* clone;  // Null for the first band, which has the instance's decoder.
};

LibraryStatus kvr_sqc_StillCodec_decodeBandsSingle(void* tasks, int32_t index, const kvr_sqc_PelInfo*) {
  const StillCodecDecodeBandTask& task = static_cast<StillCodecDecodeBandTask*>(tasks)[index];
  KVR_TRY(kvr_sqc_JpegDec_setStreamPosition(task.decoder, task.restartPosition));
  for (int32_t row = task.firstRow; row < task.endRow; ++row) {
    KVR_TRY(kvr_sqc_JpegDec_readMCUScanlineAtPosition(task.decoder, task.output, task.offset, 0, row));
  }
  return kOk;
}

constexpr auto kvr_sqc_StillCodec_decodeBandsParallel = kvr_sqc_Pel_drain<kvr_sqc_StillCodec_decodeBandsSingle>;
constexpr kvr_sqc_PelKernel kDecodeKernel{kvr_sqc_StillCodec_decodeBandsParallel, kvr_sqc_StillCodec_decodeBandsSingle};

LibraryStatus openClone(StillCodecInstance* instance, StillCodecDecodeBandTask& task) {
  BandDecoder* clone = task.clone = kvr_sqc_allocateZeroed<BandDecoder>(&instance->env);
  if (!clone) return kErrorMemory;
  task.decoder = &clone->decoder;
  kvr_sqc_construct_JpegDec(task.decoder, &instance->env);
  const StillCodecJob& job = instance->job;
  if (job.inputKind == StillCodecInputKind::kFile) {
    // The file that start opened, even if its path now names another.
    KVR_TRY(kvr_sqc_IStreamFile_openBeside(&clone->file, &instance->inputFile));
    return kvr_sqc_JpegDec_makeJpegDecClone(task.decoder, &instance->decoder, &clone->file);
  }
  kvr_sqc_construct_IStreamMemory(&clone->memory, &instance->env);
  KVR_TRY(kvr_sqc_IStreamMemory_setMemory(&clone->memory, job.inputData, job.inputData + job.inputSize));
  return kvr_sqc_JpegDec_makeJpegDecClone(task.decoder, &instance->decoder, &clone->memory);
}

void closeClone(StillCodecInstance* instance, StillCodecDecodeBandTask& task) {
  if (!task.clone) return;
  kvr_sqc_JpegDec_closeJpegDecClone(&task.clone->decoder);
  if (instance->job.inputKind == StillCodecInputKind::kFile) kvr_sqc_destruct_IStreamFile(&task.clone->file);
  kvr_sqc_release(&instance->env, task.clone);
}

// A band whose decoder cannot be made fails the job, but the bands before it are still decoded.
LibraryStatus decodeInBands(StillCodecInstance* instance, PointInt32 offset, std::span<const uint32_t> restartPoints,
                            int32_t rowsPerPoint) {
  const auto pointCount = static_cast<int32_t>(restartPoints.size());
  const int32_t pointsPerBand = divideUp(pointCount, kMaxBands);
  std::array<StillCodecDecodeBandTask, kMaxBands> tasks{};
  int32_t taskCount = 0;
  Scoped<kvr_sqc_Lock> fileLock(&instance->env);
  jpeg::File& file = instance->inputFile.file;
  const bool readsFile = instance->job.inputKind == StillCodecInputKind::kFile;
  LibraryStatus status = readsFile ? kvr_sqc_Lock_init(&fileLock, kvr_sqc_kReentrantLock) : kOk;
  if (readsFile && status == kOk) file.share(&fileLock);
  const ScopeExit unshare([&] { file.share(nullptr); });
  for (int32_t point = 0; point < pointCount && status == kOk; point += pointsPerBand) {
    const int32_t endRow = std::min((point + pointsPerBand) * rowsPerPoint, instance->decoder.frame.mcuRows);
    tasks[taskCount] = {&instance->decoder,  &instance->outputImage, offset, point * rowsPerPoint, endRow,
                        restartPoints[point]};
    if (point > 0) status = openClone(instance, tasks[taskCount]);
    if (status == kOk) ++taskCount;
  }
  status |= kvr_sqc_Pel_execute(&instance->pel, &kDecodeKernel, tasks.data(), taskCount);
  for (StillCodecDecodeBandTask& task : tasks) closeClone(instance, task);
  return status;
}

// Bands need restart intervals of whole MCU rows, and every one of their markers.
LibraryStatus decodeDirectly(StillCodecInstance* instance, PointInt32 offset) {
  kvr_sqc_JpegDec* decoder = &instance->decoder;
  const Frame& frame = decoder->frame;
  const auto interval = static_cast<int32_t>(decoder->restartInterval);
  const int32_t rowsPerPoint = interval % frame.mcuColumns == 0 ? interval / frame.mcuColumns : 0;
  if (frame.sofKind == kJpegSofSingleScan && rowsPerPoint > 0 && rowsPerPoint < frame.mcuRows) {
    kvr_sqc_Scratch<uint32_t> points(&instance->env, divideUp(frame.mcuRows, rowsPerPoint));
    if (!points) return kErrorMemory;
    auto count = static_cast<int32_t>(points.size());
    kvr_sqc_JpegDec_scanRestartPoint(decoder, points.data(), &count);
    if (count == std::ssize(points)) return decodeInBands(instance, offset, points, rowsPerPoint);
  }
  return kvr_sqc_JpegDec_read(decoder, &instance->outputImage, offset);
}

}  // namespace

LibraryStatus kavrin_StillCodec_calcDecodeAreaRatio(int outWidth, int outHeight, const kvr_sqc_JpegDec* decoder,
                                                    int scaleX, int scaleY, int offsetX, int offsetY, int angle,
                                                    const RectInt32* clip, uint32_t* ratio) {
  if (!decoder || !clip || !ratio || scaleX < 0 || scaleY < 0) return kErrorArgument;
  if (angle % 180 != 0) std::swap(outWidth, outHeight);
  *ratio = areaRatio(decoder, {{scaleX, offsetX}, {scaleY, offsetY}}, intersection(*clip, {0, 0, outWidth, outHeight}));
  return kOk;
}

RectInt32 kvr_sqc_StillCodec_drawnRect(const StillCodecInstance* instance, PointInt32 outputSize) {
  const auto rotation = ImageRotation{instance->decodeParam.rotation};
  const auto [clip, placement, direct] = layoutFor(instance, outputSize);
  const uint32_t scaleIndex = scaleIndexFor(placement);
  const Placement decoded = atScaleIndex(placement, scaleIndex);
  const Frame& frame = instance->decoder.frame;
  // Decoded in place, the edge MCUs are written whole, beyond the picture as far as the output goes.
  const PointInt32 size = direct
                              ? PointInt32{frame.mcuColumns * scaledSide(frame.mcuWidth, scaleIndex),
                                           frame.mcuRows * scaledSide(frame.mcuHeight, scaleIndex)}
                              : PointInt32{scaledSide(frame.width, scaleIndex), scaledSide(frame.height, scaleIndex)};
  const RectInt32 drawn = drawnArea(decoded, size, {clip.right, clip.bottom}, clip);
  if (isEmpty(drawn)) return {};

  // Pixels that share their chroma are written together, and a turn counts the spare line of an odd size.
  const FormatLayout& layout = layoutOf(instance->format);
  const int32_t granuleX = 1 << layout.granuleShiftX, granuleY = 1 << layout.granuleShiftY;
  const WideRect turned =
      turnedInto(rotation, drawn, roundUp<int64_t>(outputSize.x, granuleX), roundUp<int64_t>(outputSize.y, granuleY));
  // Cut to the output. Only the rounding could pass its end, and the turned rectangle starts inside it.
  const auto cut = [](int64_t value, int32_t end) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, end)); };
  return {cut(turned.left / granuleX * granuleX, outputSize.x), cut(turned.top / granuleY * granuleY, outputSize.y),
          cut(roundUp<int64_t>(turned.right, granuleX), outputSize.x),
          cut(roundUp<int64_t>(turned.bottom, granuleY), outputSize.y)};
}

LibraryStatus kvr_sqc_StillCodec_decode(StillCodecInstance* instance) {
  const kavrin_StillCodecDecodeParam& param = instance->decodeParam;
  const auto [clip, placement, direct] =
      layoutFor(instance, {instance->outputImage.width, instance->outputImage.height});

  kvr_sqc_JpegDec* decoder = &instance->decoder;
  decoder->sharpness = param.sharpness;
  decoder->contrast = param.contrast;
  decoder->ditherAmount = param.dither;
  decoder->ditherState = &instance->ditherState;
  decoder->direct = direct;
  if (!decoder->direct) return drawPicture(instance, placement, clip);

  KVR_TRY(kvr_sqc_JpegDec_begin(decoder, instance->outputImage.format, scaleIndexFor(placement), 0));
  return decodeDirectly(instance, {static_cast<int32_t>(placement.x.offset >> kQ15Shift),
                                   static_cast<int32_t>(placement.y.offset >> kQ15Shift)});
}
