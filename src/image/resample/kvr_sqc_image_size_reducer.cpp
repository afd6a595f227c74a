/*
 * Validates a request to shrink a source, describes it as a resample job in Q12 and hands that to
 * an averaging routine. The init call picks the routine and allocates the line of sums that it
 * works in, so it must come before any drawing and again when the width, the format or the
 * dithering changes. Each reduction lends that one line to its job, which is why two reductions
 * must not share a reducer at the same time. Destruction is an init with no format, which releases
 * the line.
 */
#include "image/resample/kvr_sqc_image_size_reducer.h"

#include "core/kvr_sqc_allocation.h"
#include "core/numeric.h"
#include "image/resample/kvr_sqc_frame.h"
#include "image/resample/kvr_sqc_reduce_routines.h"

using namespace resample;

namespace {

struct Routine {
  kvr_sqc_ResampleRoutine* run;
  // How many 32-bit sums init allocates for each column of width; 100 columns of RGB take 300.
  int32_t sumsPerPixel;
};

Routine routineFor(ImageFormat format, int32_t dither) {
  switch (familyOf(format)) {
    case Family::kGrey: return {kvr_sqc_ImageSizeReducer_reduceUint8, 1};
    case Family::kRgb565: return {kvr_sqc_ImageSizeReducer_reduceRgb565, 3};
    case Family::kThreeBytes:
      if (format == kFormatRgb888 && dither > 0) return {kvr_sqc_ImageSizeReducer_reduceUint888WithDither, 3};
      return {kvr_sqc_ImageSizeReducer_reduceUint888, 3};
    case Family::kFourBytes: return {kvr_sqc_ImageSizeReducer_reduceUint8888, 4};
    // The components take turns in the line, so this leaves room for a run that is rounded up to even.
    case Family::kSubsampled: return {kvr_sqc_ImageSizeReducer_reduceYuv, 2};
    case Family::kUnsupported: break;
  }
  return {};
}

// Drops three fraction bits with rounding, so 32768 becomes 4096.
constexpr int32_t toQ12(int64_t q15) { return static_cast<int32_t>(roundShift(q15, kQ15Shift - kQ12Shift)); }

// A scale of 4 rounds to 1 in Q12, while 3 would round to 0 and make the scaled source vanish.
constexpr bool isReducingScale(int32_t scale) { return scale <= kQ15One && toQ12(scale) >= 1; }

// Stricter than suitsRoutine, which compares only layouts.
bool haveOwnFormat(const kvr_sqc_ImageSizeReducer* reducer, const kvr_sqc_Image* a, const kvr_sqc_Image* b) {
  return a->format == reducer->format && b->format == reducer->format;
}

// The frame pixels that start inside the scaled source.
RectInt32 footprintOf(const kvr_sqc_ResampleJob& job) {
  // Both edges round up, so a pixel belongs to the source only if its own start lies inside. With
  // a scale of 0.5, an offset of 0.25 and a source 5 wide, the edges 0.25 and 2.75 become 1 and 3,
  // which leaves columns 1 and 2.
  const auto edge = [](const kvr_sqc_ResampleAxis& axis, int64_t pixels) {
    return saturateToInt32((pixels * axis.scale + axis.offset + kQ12One - 1) >> kQ12Shift);
  };
  return {edge(job.x, 0), edge(job.y, 0), edge(job.x, job.source->width), edge(job.y, job.source->height)};
}

}  // namespace

LibraryStatus kvr_sqc_construct_ImageSizeReducer(kvr_sqc_ImageSizeReducer* reducer, kvr_sqc_Env* env) {
  clearRecord(reducer);
  reducer->env = env;
  return kOk;
}

LibraryStatus kvr_sqc_destruct_ImageSizeReducer(kvr_sqc_ImageSizeReducer* reducer) {
  return kvr_sqc_ImageSizeReducer_init(reducer, kFormatNone, 0, kImageAlignNone);
}

LibraryStatus kvr_sqc_ImageSizeReducer_init(kvr_sqc_ImageSizeReducer* reducer, ImageFormat format, int32_t width,
                                            ImageAlignKind alignKind) {
  const Routine routine = routineFor(format, reducer->dither);
  // Comes before the early return, so a changed dither strength takes effect even when the rest is
  // the same. The sums still fit, as both RGB888 routines use 3 per pixel. An unsupported format
  // leaves the old routine in place.
  if (routine.run) reducer->routine = routine.run;
  if (format == reducer->format && width == reducer->accumulatorWidth && alignKind == reducer->alignKind) return kOk;

  reducer->format = format;
  // Zeroed before any step that can fail. After a failed init, reduce2 then refuses every
  // rectangle that has a width, and a repeated init with a valid width does not take the shortcut
  // above.
  reducer->accumulatorWidth = 0;
  reducer->alignKind = alignKind;
  if (reducer->accumulators) KVR_TRY(kvr_sqc_release(reducer->env, reducer->accumulators));
  // With no format or no width there is nothing to allocate, and the call has only released the
  // old sums. This is the path that destruction takes.
  if (format == kFormatNone || width < 1) return kOk;
  if (!routine.run) return kErrorUnsupported;

  // The product is formed in 64 bits, since four sums for each column of a large width could
  // overflow 32.
  reducer->accumulators = kvr_sqc_allocate<uint32_t>(reducer->env, int64_t{routine.sumsPerPixel} * width);
  if (!reducer->accumulators) return kErrorMemory;
  // Recorded only once the sums exist, because reduce2 takes this width as proof of them.
  reducer->accumulatorWidth = width;
  return kOk;
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduce2(kvr_sqc_ImageSizeReducer* reducer, kvr_sqc_Image* destination,
                                               const kvr_sqc_Image* source, const RectInt32* clip, int32_t scaleX,
                                               int32_t scaleY, int32_t offsetX, int32_t offsetY, uint32_t mode) {
  if (!isReducingScale(scaleX) || !isReducingScale(scaleY) || reducer->rotation > kImageRotationRight)
    return kErrorArgument;
  // With dithering set the two formats may differ, so the check is left to the layouts in
  // suitsRoutine.
  if (reducer->dither == 0 && !haveOwnFormat(reducer, destination, source)) return kErrorArgument;

  // The scales are not exchanged for a quarter turn, because here they run along the frame's axes
  // already.
  kvr_sqc_ResampleJob job{.destination = destination,
                          .source = source,
                          .x = {toQ12(scaleX), toQ12(offsetX), validExtent(reducer->sourceWidth, source->width)},
                          .y = {toQ12(scaleY), toQ12(offsetY), validExtent(reducer->sourceHeight, source->height)},
                          .rotation = reducer->rotation,
                          .dither = reducer->dither,
                          .ditherState = reducer->ditherState,
                          .mode = mode,
                          .accumulators = reducer->accumulators};
  job.rect = drawingRect(job, intersection(*clip, footprintOf(job)), reducer->alignKind);
  // Tested after widening, which can add a column: with a two-column kind, columns 7 to 8 may
  // become 7 to 9, and an init width of 1 is then refused.
  if (int64_t{job.rect.right} - job.rect.left > reducer->accumulatorWidth) return kErrorArgument;
  if (isEmpty(job.rect)) return kOk;

  // The routine that init chose decides whether the destination must be RGB565 and a dither state
  // must be present.
  const bool dithers = reducer->routine == kvr_sqc_ImageSizeReducer_reduceUint888WithDither;
  return suitsRoutine(job, reducer->format, dithers) ? reducer->routine(job) : kErrorArgument;
}

LibraryStatus kvr_sqc_ImageSizeReducer_reduce(kvr_sqc_ImageSizeReducer* reducer, kvr_sqc_Image* destination,
                                              const kvr_sqc_Image* source, const RectInt32* clip, int32_t scale,
                                              int32_t offsetX, int32_t offsetY, uint32_t mode) {
  // Repeated here because reduce2 skips this test when dithering is set.
  if (!haveOwnFormat(reducer, destination, source)) return kErrorArgument;
  return kvr_sqc_ImageSizeReducer_reduce2(reducer, destination, source, clip, scale, scale, offsetX, offsetY, mode);
}

LibraryStatus kvr_sqc_ImageSizeReducer_adjustDrawRect(RectInt32* rect, const kvr_sqc_Image* destination,
                                                      ImageRotation rotation, ImageAlignKind alignKind) {
  // Only the destination's size is read. The caller can learn here how wide a rectangle will
  // become before choosing the width for init.
  widenThinRect(*rect, frameOf(destination->width, destination->height, rotation), rotation, alignKind);
  return kOk;
}
