// Nearest or bilinear resampling into a rectangle of an image of the same format, with quarter turns. RGB888 can also
// become dithered RGB565. It allocates nothing, and serves one thread at a time.
#pragma once

#include "image/resample/kvr_sqc_resample_job.h"

inline constexpr uint32_t kInterpolationNearest = 0;
inline constexpr uint32_t kInterpolationBilinear = 1;

struct kvr_sqc_ImageSizeExpander {
  ImageFormat format;
  ImageAlignKind alignKind;
  kvr_sqc_ResampleRoutine* routine;

  // The owner's, set before a draw: the leading part of the source that holds data. 0, or too much, means all of it.
  int32_t sourceWidth, sourceHeight;
  ImageRotation rotation;

  // The owner's, set before init. A strength above 0 dithers RGB888; the state runs on from draw to draw.
  int32_t dither;
  uint32_t* ditherState;

  kvr_sqc_Env* env;
  int32_t widthOverride, heightOverride;  // The owner's account of the source pixels in use; no routine needs it.
};

LibraryStatus kvr_sqc_construct_ImageSizeExpander(kvr_sqc_ImageSizeExpander* expander, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_ImageSizeExpander(kvr_sqc_ImageSizeExpander* expander);
KVR_LIFE_CYCLE(kvr_sqc_, ImageSizeExpander);

// kErrorUnsupported for a format without a routine.
LibraryStatus kvr_sqc_ImageSizeExpander_init(kvr_sqc_ImageSizeExpander* expander, ImageFormat format,
                                             uint32_t interpolation, ImageAlignKind alignKind);

// Draws the part of the scaled source that lies in `clip`. The clip and the Q15 offsets are in the frame, but the Q15
// scales run along the destination's axes. Subsampled formats also fill the pixels that complete a chroma group.
// kErrorState before init; kErrorArgument for a bad rotation or scale, or an image that has not the format's layout.
LibraryStatus kvr_sqc_ImageSizeExpander_expand2(kvr_sqc_ImageSizeExpander* expander, kvr_sqc_Image* destination,
                                                const kvr_sqc_Image* source, const RectInt32* clip, int32_t scaleX,
                                                int32_t scaleY, int64_t offsetX, int64_t offsetY, uint32_t mode);
LibraryStatus kvr_sqc_ImageSizeExpander_expand(kvr_sqc_ImageSizeExpander* expander, kvr_sqc_Image* destination,
                                               const kvr_sqc_Image* source, const RectInt32* clip, int32_t scale,
                                               int64_t offsetX, int64_t offsetY, uint32_t mode);

// Widens a rectangle of the frame, even an empty one, to the least that the kind draws.
LibraryStatus kvr_sqc_ImageSizeExpander_adjustDrawRect(RectInt32* rect, int32_t destinationWidth,
                                                       int32_t destinationHeight, ImageRotation rotation,
                                                       ImageAlignKind alignKind);

// The Q15 source position, not below 0, of a Q15 frame distance from the source's edge.
LibraryStatus kvr_sqc_ImageSizeExpander_calcSrcXBeg(uint32_t* sourcePosition, int64_t distance, int32_t scale);
inline constexpr auto& kvr_sqc_ImageSizeExpander_calcSrcYBeg = kvr_sqc_ImageSizeExpander_calcSrcXBeg;

LibraryStatus kvr_sqc_ImageSizeExpander_getUint8888Index(int32_t* b, int32_t* g, int32_t* r, int32_t* a,
                                                         ImageFormat format);
