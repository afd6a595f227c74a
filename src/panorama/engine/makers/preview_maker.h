// Draws the live preview: the frames at which stills were taken, and the current frame over them. One thread uses it.
#pragma once

#include "panorama/engine/makers/maker_canvas.h"

struct kvr_swp_Panorama4ImageMaker : engine::MakerCanvas {
  static constexpr RectInt32 kWholeFrame = {-1, -1, -1, -1};

  // The owner's to set.
  bool useRefreshMaps;  // Copy only the cells that have changed or that the current frame was drawn over.
  bool drawCurrent = true;

  kvr_swp_Mvec8Real initialMotion = kIdentityMotion;  // From the canvas to the first frame.
  RectInt32 currentRect = kWholeFrame;                // The part of each frame that is drawn.
  const kvr_swp_Image* currentFrame;
  kvr_swp_Mvec8Real currentMotion = kIdentityMotion;  // From the canvas.
  kvr_swp_Panorama4BinaryImage shownCells, shownRows;
};

LibraryStatus kvr_swp_construct_Panorama4ImageMaker(kvr_swp_Panorama4ImageMaker* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4ImageMaker(kvr_swp_Panorama4ImageMaker* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4ImageMaker);
LibraryStatus kvr_swp_Panorama4ImageMaker_memClear(kvr_swp_Panorama4ImageMaker* self);

// In window mode the output image and rectangle are set first, and the image turns black.
inline constexpr auto kvr_swp_Panorama4ImageMaker_setOutputImage = engine::setOutputImage;
inline constexpr auto kvr_swp_Panorama4ImageMaker_setOutputParam = engine::setOutputParam;
LibraryStatus kvr_swp_Panorama4ImageMaker_init(kvr_swp_Panorama4ImageMaker* self, int32_t width, int32_t height,
                                               ImageFormat format, Panorama4ProjectionType projectionType,
                                               int32_t rotation, double fovDegrees);

// Null stands for the identity, and for the whole frame.
LibraryStatus kvr_swp_Panorama4ImageMaker_setInitialMvec(kvr_swp_Panorama4ImageMaker* self,
                                                         const kvr_swp_Mvec8Real* motion);
LibraryStatus kvr_swp_Panorama4ImageMaker_setCurrentRect(kvr_swp_Panorama4ImageMaker* self, const RectInt32* rect);

// Motions lead from the first frame to the given one.
LibraryStatus kvr_swp_Panorama4ImageMaker_attach(kvr_swp_Panorama4ImageMaker* self, const kvr_swp_Image* frame,
                                                 const kvr_swp_Mvec8Real* motion);
// The frame is borrowed until another, or null, is set. A null motion keeps the last.
LibraryStatus kvr_swp_Panorama4ImageMaker_setCurrentFrame(kvr_swp_Panorama4ImageMaker* self, const kvr_swp_Image* frame,
                                                          const kvr_swp_Mvec8Real* motion);
LibraryStatus kvr_swp_Panorama4ImageMaker_output(kvr_swp_Panorama4ImageMaker* self);

// From a frame's pixels to the output image's, both in Q15.
LibraryStatus kvr_swp_Panorama4ImageMaker_transform(const kvr_swp_Panorama4ImageMaker* self, PointInt32* out,
                                                    const kvr_swp_Mvec8Real* motion, PointInt32 point);

inline constexpr auto kvr_swp_Panorama4ImageMaker_getBoundingRect = engine::getBoundingRect;
inline constexpr auto kvr_swp_Panorama4ImageMaker_getClippingRect = engine::getClippingRect;

// The preview has no rectangles in canvas pixels, and nothing to reset.
inline LibraryStatus kvr_swp_Panorama4ImageMaker_getPImageBoundingRect(kvr_swp_Panorama4ImageMaker*, RectInt32*) {
  return kErrorUnsupported;
}
inline constexpr auto kvr_swp_Panorama4ImageMaker_getPImageClippingRect =
    kvr_swp_Panorama4ImageMaker_getPImageBoundingRect;
inline LibraryStatus kvr_swp_Panorama4ImageMaker_clear(kvr_swp_Panorama4ImageMaker*) { return kOk; }
inline constexpr auto kvr_swp_Panorama4ImageMaker_reflesh = kvr_swp_Panorama4ImageMaker_clear;
