// Draws a JPEG at any scale, position and quarter turn. The decoder runs at the coarsest of its own scales that is fine
// enough, into a band of a few rows, and the expander takes the picture from there.
#pragma once

#include "image/resample/kvr_sqc_image_size_expander.h"
#include "image/resample/kvr_sqc_image_size_reducer.h"
#include "jpeg/decoder/decoder.h"

namespace jpeg {

// Where a picture lies along one axis of the output, before any rotation. Both are Q15.
struct AxisPlacement {
  int32_t scale;   // Output pixels per picture pixel.
  int64_t offset;  // The output position of the picture's first edge.

  int64_t outputAt(int64_t picturePosition) const { return offset + scale * picturePosition; }
};

using Placement = Point<AxisPlacement>;

struct McuSpan {
  int64_t first, end;
};

// The decoder's coarsest scale that keeps the resolution of both axes.
uint32_t scaleIndexFor(const Placement& placement);
// The placement of a picture that is decoded at that scale.
Placement atScaleIndex(const Placement& placement, uint32_t scaleIndex);
// The MCUs under the output pixels from `first` up to `end`.
McuSpan mcusUnder(const AxisPlacement& axis, int64_t first, int64_t end, int32_t mcuSide);
// The output pixels that a picture of `decodedSize` covers at that placement, cut to the output and to `clip`: at
// least one along each axis, unless it lies outside. All is in the output turned back by the rotation.
RectInt32 drawnArea(const Placement& decoded, PointInt32 decodedSize, PointInt32 outputSize, const RectInt32& clip);

}  // namespace jpeg

struct kvr_sqc_JpegDrawer {
  // The owner's, set before init.
  ImageRotation rotation;
  int32_t dither;
  jpeg::DitherState* ditherState;

  ImageFormat format;
  ImageAlignKind kind;
  uint32_t interpolation;
  uint32_t pictureMode;
  RectInt32 outputRect;

  kvr_sqc_JpegDec* decoder;
  jpeg::Placement placement;  // Of the decoded pixels.
  RectInt32 destination;      // In the expander's frame.
  RectInt32 mcus;             // Those that reach it.
  int32_t currentRow;         // The next of the destination.
  uint32_t progress;          // Q15.

  kvr_sqc_Image band;           // Its first column is that of the first MCU.
  int32_t bandTop, bandBottom;  // The decoded rows it holds.
  kvr_sqc_ImageSizeReducer reducer;
  kvr_sqc_ImageSizeExpander expander;
};

LibraryStatus kvr_sqc_construct_JpegDrawer(kvr_sqc_JpegDrawer* drawer, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_JpegDrawer(kvr_sqc_JpegDrawer* drawer);
KVR_LIFE_CYCLE(kvr_sqc_, JpegDrawer);

constexpr bool kvr_sqc_JpegDrawer_isSubsampledYuv(ImageFormat format) {
  return isBetween(format, kFormatYuv422Yuyv, kFormatYvu420Semiplanar);
}

// `bandWidth` is the JPEG's width. kErrorUnsupported for a format that is neither RGB nor YUV.
LibraryStatus kvr_sqc_JpegDrawer_init(kvr_sqc_JpegDrawer* drawer, ImageFormat format, int32_t bandWidth,
                                      ImageAlignKind kind);
LibraryStatus kvr_sqc_JpegDrawer_setExpAlgo(kvr_sqc_JpegDrawer* drawer, uint32_t interpolation);
LibraryStatus kvr_sqc_JpegDrawer_setOutputSize(kvr_sqc_JpegDrawer* drawer, const RectInt32& rect);

// Starts a picture whose headers the decoder has read. `placement` is that of its full-size pixels; it and `clip` are
// in the output turned back by the rotation.
LibraryStatus kvr_sqc_JpegDrawer_begin(kvr_sqc_JpegDrawer* drawer, PointInt32 outputSize, kvr_sqc_JpegDec* decoder,
                                       const jpeg::Placement& placement, const RectInt32& clip);
LibraryStatus kvr_sqc_JpegDrawer_begin_mpf(kvr_sqc_JpegDrawer* drawer, PointInt32 outputSize, kvr_sqc_JpegDec* decoder,
                                           const jpeg::Placement& placement, const RectInt32& clip,
                                           uint32_t pictureMode);
// Keeps the picture mode.
LibraryStatus kvr_sqc_JpegDrawer_beginForReencode(kvr_sqc_JpegDrawer* drawer, PointInt32 outputSize,
                                                  kvr_sqc_JpegDec* decoder, const jpeg::Placement& placement,
                                                  const RectInt32& clip);

// Draws the rows that one band can serve. Call it until the progress is 1.
LibraryStatus kvr_sqc_JpegDrawer_run(kvr_sqc_JpegDrawer* drawer, kvr_sqc_Image* output);
// Gives the band back, so that the next job has the whole heap.
LibraryStatus kvr_sqc_JpegDrawer_end(kvr_sqc_JpegDrawer* drawer);
