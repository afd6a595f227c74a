// Shrinking by area averaging into a rectangle of an image of the same format, with quarter turns. RGB888 can also
// become dithered RGB565. It allocates in init only, and serves one thread at a time.
#pragma once

#include "image/resample/kvr_sqc_resample_job.h"

struct kvr_sqc_ImageSizeReducer {
  ImageFormat format;
  uint32_t* accumulators;
  int32_t accumulatorWidth;  // The widest rectangle that can be drawn.
  ImageAlignKind alignKind;
  kvr_sqc_ResampleRoutine* routine;

  ImageRotation rotation;  // The owner's, set before a reduction.

  // The owner's, set before init. A strength above 0 dithers RGB888; the state runs on from call to call.
  int32_t dither;
  uint32_t* ditherState;

  // The owner's, set before a reduction: the leading part of the source that holds data. 0, or too much, means all of
  // it.
  int32_t sourceWidth, sourceHeight;

  kvr_sqc_Env* env;
};

LibraryStatus kvr_sqc_construct_ImageSizeReducer(kvr_sqc_ImageSizeReducer* reducer, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_ImageSizeReducer(kvr_sqc_ImageSizeReducer* reducer);
KVR_LIFE_CYCLE(kvr_sqc_, ImageSizeReducer);

// Prepares for rectangles up to `width` wide. kErrorUnsupported for a format without a routine.
LibraryStatus kvr_sqc_ImageSizeReducer_init(kvr_sqc_ImageSizeReducer* reducer, ImageFormat format, int32_t width,
                                            ImageAlignKind alignKind);

// Draws the part of the scaled source that lies in `clip`. The clip, the scales and the offsets are all in the frame;
// the last two are Q15, and are rounded to Q12. Subsampled formats also fill the pixels that complete a chroma group.
// kErrorArgument for a scale outside 4 to 32768, a bad rotation, another format, or a rectangle wider than init's.
LibraryStatus kvr_sqc_ImageSizeReducer_reduce2(kvr_sqc_ImageSizeReducer* reducer, kvr_sqc_Image* destination,
                                               const kvr_sqc_Image* source, const RectInt32* clip, int32_t scaleX,
                                               int32_t scaleY, int32_t offsetX, int32_t offsetY, uint32_t mode);
// Insists on the reducer's own format in both images, so it cannot dither.
LibraryStatus kvr_sqc_ImageSizeReducer_reduce(kvr_sqc_ImageSizeReducer* reducer, kvr_sqc_Image* destination,
                                              const kvr_sqc_Image* source, const RectInt32* clip, int32_t scale,
                                              int32_t offsetX, int32_t offsetY, uint32_t mode);

// Widens a rectangle of the frame, even an empty one, to the least that the kind draws.
LibraryStatus kvr_sqc_ImageSizeReducer_adjustDrawRect(RectInt32* rect, const kvr_sqc_Image* destination,
                                                      ImageRotation rotation, ImageAlignKind alignKind);
