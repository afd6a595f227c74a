/*
 * Validates a request to draw a scaled source, describes it as a resample job and hands that to a
 * routine chosen beforehand. The init call picks the routine from the format, the interpolation
 * and the dither strength, so the strength must be set before it. Each draw then builds a fresh
 * job from the owner's fields and the arguments, cuts its rectangle to the clip, the scaled source
 * and the frame, and checks the images last. Between draws the record holds only settings and
 * pointers.
 */
#include "image/resample/kvr_sqc_image_size_expander.h"

#include "image/kvr_sqc_component_order.h"
#include "image/resample/kvr_sqc_expand_routines.h"
#include "image/resample/kvr_sqc_frame.h"

using namespace resample;

namespace {

// Q15. Farther than any image reaches, and near enough for positions to stay within 64 bits.
constexpr int64_t kFarthest = int64_t{1} << 46;

// A frame pixel below 2^31 is under 2^46 in Q15, so its distance from such an offset is under
// 2^47. Multiplied by 2^15 in kvr_sqc_sourcePosition, that stays under 2^62.
constexpr bool isWithinReach(int64_t distance) { return distance > -kFarthest && distance < kFarthest; }

struct Routines {
  // Both are null for an unsupported format, which init reports.
  kvr_sqc_ResampleRoutine *nearest, *bilinear;
};

// Named so that expand2 can recognise a dithering routine by its address.
constexpr Routines kDithering{kvr_sqc_ImageSizeExpander_expandUint888WithDither,
                              kvr_sqc_ImageSizeExpander_expandUint888_BilinearWithDither};

Routines routinesFor(ImageFormat format, int32_t dither) {
  switch (familyOf(format)) {
    case Family::kGrey: return {kvr_sqc_ImageSizeExpander_expandUint8, kvr_sqc_ImageSizeExpander_expandUint8_Bilinear};
    case Family::kRgb565:
      return {kvr_sqc_ImageSizeExpander_expandRgb565, kvr_sqc_ImageSizeExpander_expandRgb565_Bilinear};
    case Family::kThreeBytes:
      if (format == kFormatRgb888 && dither > 0) return kDithering;
      return {kvr_sqc_ImageSizeExpander_expandUint888, kvr_sqc_ImageSizeExpander_expandUint888_Bilinear};
    case Family::kFourBytes:
      return {kvr_sqc_ImageSizeExpander_expandUint8888, kvr_sqc_ImageSizeExpander_expandUint8888_Bilinear};
    case Family::kSubsampled:
      return {kvr_sqc_ImageSizeExpander_expandYuv, kvr_sqc_ImageSizeExpander_expandYuv_Bilinear};
    case Family::kUnsupported: break;
  }
  return {};
}

// The frame pixels that the scaled source touches.
RectInt32 footprintOf(const kvr_sqc_ResampleJob& job) {
  // Start rounds down and end rounds up, so partly covered pixels count. With a scale of 1.5, an
  // offset of 0.5 and a source 4 wide, the edges 0.5 and 6.5 give columns 0 to 6. Far offsets can
  // pass 32 bits, hence the saturation. The image's full size is used here, not the owner's valid
  // extent.
  const auto end = [](const kvr_sqc_ResampleAxis& axis, int64_t size) {
    return saturateToInt32(ceilQ15(size * axis.scale + axis.offset));
  };
  return {saturateToInt32(job.x.offset >> kQ15Shift), saturateToInt32(job.y.offset >> kQ15Shift),
          end(job.x, job.source->width), end(job.y, job.source->height)};
}

}  // namespace

LibraryStatus kvr_sqc_construct_ImageSizeExpander(kvr_sqc_ImageSizeExpander* expander, kvr_sqc_Env* env) {
  clearRecord(expander);
  expander->env = env;
  return kOk;
}

// The record owns no memory; the dither state belongs to the owner.
LibraryStatus kvr_sqc_destruct_ImageSizeExpander(kvr_sqc_ImageSizeExpander*) { return kOk; }

LibraryStatus kvr_sqc_ImageSizeExpander_init(kvr_sqc_ImageSizeExpander* expander, ImageFormat format,
                                             uint32_t interpolation, ImageAlignKind alignKind) {
  const Routines routines = routinesFor(format, expander->dither);
  expander->format = format;
  expander->alignKind = alignKind;
  // Any value other than kInterpolationBilinear selects nearest. A failed init stores null here,
  // so later draws return kErrorState and cannot run the previous routine.
  expander->routine = interpolation == kInterpolationBilinear ? routines.bilinear : routines.nearest;
  return expander->routine ? kOk : kErrorUnsupported;
}

LibraryStatus kvr_sqc_ImageSizeExpander_expand2(kvr_sqc_ImageSizeExpander* expander, kvr_sqc_Image* destination,
                                                const kvr_sqc_Image* source, const RectInt32* clip, int32_t scaleX,
                                                int32_t scaleY, int64_t offsetX, int64_t offsetY, uint32_t mode) {
  const ImageRotation rotation = expander->rotation;
  if (rotation > kImageRotationRight) return kErrorArgument;
  if (!expander->routine) return kErrorState;
  // A scale of 0 would become a divisor in kvr_sqc_sourcePosition.
  if (scaleX < 1 || scaleY < 1 || !isWithinReach(offsetX) || !isWithinReach(offsetY)) return kErrorArgument;

  // The job's axes are the frame's, while the scales arrive along the destination's, so a quarter
  // turn exchanges them. The offsets are in the frame already.
  if (swapsAxes(rotation)) std::swap(scaleX, scaleY);
  kvr_sqc_ResampleJob job{.destination = destination,
                          .source = source,
                          .x = {scaleX, offsetX, validExtent(expander->sourceWidth, source->width)},
                          .y = {scaleY, offsetY, validExtent(expander->sourceHeight, source->height)},
                          .rotation = rotation,
                          .dither = expander->dither,
                          .ditherState = expander->ditherState,
                          .mode = mode};
  // Set after the rest of the job, because the footprint and the frame are computed from its axes,
  // images and rotation.
  job.rect = drawingRect(job, intersection(*clip, footprintOf(job)), expander->alignKind);
  // Nothing to draw counts as success, even if an image would fail the layout check below.
  if (isEmpty(job.rect)) return kOk;

  // Judged by the routine and not by expander->dither, which may be above 0 for a format that does
  // not dither or may have changed since init.
  const bool dithers = expander->routine == kDithering.nearest || expander->routine == kDithering.bilinear;
  return suitsRoutine(job, expander->format, dithers) ? expander->routine(job) : kErrorArgument;
}

LibraryStatus kvr_sqc_ImageSizeExpander_expand(kvr_sqc_ImageSizeExpander* expander, kvr_sqc_Image* destination,
                                               const kvr_sqc_Image* source, const RectInt32* clip, int32_t scale,
                                               int64_t offsetX, int64_t offsetY, uint32_t mode) {
  return kvr_sqc_ImageSizeExpander_expand2(expander, destination, source, clip, scale, scale, offsetX, offsetY, mode);
}

LibraryStatus kvr_sqc_ImageSizeExpander_adjustDrawRect(RectInt32* rect, int32_t destinationWidth,
                                                       int32_t destinationHeight, ImageRotation rotation,
                                                       ImageAlignKind alignKind) {
  // The left and top edges stay. For a two-row kind after a quarter turn, columns 3 to 4 become 3
  // to 5 if the frame has room.
  widenThinRect(*rect, frameOf(destinationWidth, destinationHeight, rotation), rotation, alignKind);
  return kOk;
}

LibraryStatus kvr_sqc_ImageSizeExpander_calcSrcXBeg(uint32_t* sourcePosition, int64_t distance, int32_t scale) {
  // On failure *sourcePosition is left as it was. A distance of 98304 (3 pixels) at a scale of
  // 65536 (double size) gives 49152, or 1.5 source pixels; results above UINT32_MAX are held
  // there.
  if (scale < 1 || !isWithinReach(distance)) return kErrorArgument;
  *sourcePosition = static_cast<uint32_t>(std::clamp<int64_t>(kvr_sqc_sourcePosition(distance, scale), 0, UINT32_MAX));
  return kOk;
}

LibraryStatus kvr_sqc_ImageSizeExpander_getUint8888Index(int32_t* b, int32_t* g, int32_t* r, int32_t* a,
                                                         ImageFormat format) {
  return kvr_sqc_ImageUint8888_getUint8888Index(b, g, r, a, format);
}
