/*
 * Measures the panorama that the sweep's stills make, or draws it at full size. The three public
 * functions each build a temporary canvas and stitcher and walk the stills through forEachStill.
 * They differ in what they feed the stitcher: no image for the bounds, a blank one for the
 * clipping rectangle, and the stored pixels for the output.
 */
#include "panorama/engine/sweep/outputs.h"

#include "panorama/canvas/tiles/read_out.h"
#include "panorama/engine/sweep/placement.h"

namespace {

using Sweep = kvr_swp_Panorama4;
using engine::Motion;

constexpr int32_t kClippingCellSide = 32;

// A canvas without pixels of its own, for the sweep's frames at their full size.
struct Panorama {
  explicit Panorama(kvr_swp_Env* env) : canvas(env), stitcher(env) {}

  LibraryStatus init(const Sweep& sweep, int32_t cellSide, Panorama4StitchRenderMode renderMode) {
    // The stitcher is given the canvas's address, so the canvas is initialised first and a
    // Panorama must not move afterwards.
    KVR_TRY(kvr_swp_Panorama4Image_init(&canvas, cellSide, sweep.format, true, sweep.rotation));
    return kvr_swp_Panorama4Stitcher_init(&stitcher, sweep.projectionType, &canvas, sweep.frameWidth, sweep.frameHeight,
                                          renderMode, sweep.alphaMode, kSamplingBilinear, sweep.rotation,
                                          sweep.param.angleOfView);
  }

  // Declared ahead of the stitcher and so destroyed after it.
  Scoped<kvr_swp_Panorama4Image> canvas;
  Scoped<kvr_swp_Panorama4Stitcher> stitcher;
};

// Calls `visit(id, motion)` for each frame of the panorama.
template <class Visit>
LibraryStatus forEachStill(Sweep* self, Visit visit) {
  self->initialMotion = motionOfRotation(cameraOf(*self), self->initialRotation);  // The frame size may have changed.
  Motion base;
  KVR_TRY(kvr_swp_Panorama4_calcBaseMvec(self, &base));
  return engine::forEachPlacedFrame(*self, base, [&](const Panorama4SelectedFrame& frame, const Motion& motion) {
    // Selected frames without a requested still are passed over with kOk, so that the walk goes
    // on.
    return frame.stillRequested ? visit(frame.id, motion) : kOk;
  });
}

// The image must be handed back to the store unless this fails.
LibraryStatus borrowStill(Sweep* self, kvr_swp_Image** still, uint32_t id) {
  KVR_TRY(engine::getPixels(&self->fullImages, still, id));
  // A larger image passes, a smaller one does not: for 4000 x 3000 frames, 4016 x 3000 is accepted
  // and 3999 x 3000 refused.
  if ((*still)->format == self->format && contains(boundsOf(*still), {0, 0, self->frameWidth, self->frameHeight}))
    return kOk;
  return kErrorArgument | kvr_swp_Panorama4ImageListManager_release(&self->fullImages, *still, id);
}

LibraryStatus render(Sweep* self, kvr_swp_Image* out, const RectInt32& rect) {
  Panorama panorama(self->env);
  KVR_TRY(panorama.init(*self, self->cellSide, kStitchImmediate));
  KVR_TRY(kvr_swp_Panorama4Image_setOutputImage(&panorama.canvas, out, rect.left, rect.top, true));
  // Limits the drawing to the cells that the wanted rectangle touches.
  panorama.stitcher.clipRect = canvas::cellsUnder(&panorama.canvas, rect);
  return forEachStill(self, [&](uint32_t id, const Motion& motion) {
    kvr_swp_Image* still;
    KVR_TRY(borrowStill(self, &still, id));
    // The status is held rather than returned at once, so that the still goes back to the store
    // even when stitching fails. Immediate rendering fits this, as the pixels are only on loan
    // during the call.
    const LibraryStatus status = kvr_swp_Panorama4Stitcher_stitch(&panorama.stitcher, still, &motion, true);
    return status | kvr_swp_Panorama4ImageListManager_release(&self->fullImages, still, id);
  });
}

}  // namespace

LibraryStatus kvr_swp_Panorama4_getBoundingRect(Sweep* self, RectInt32* rect) {
  *rect = {};
  Panorama panorama(self->env);
  KVR_TRY(panorama.init(*self, self->cellSide, kStitchDeferred));
  KVR_TRY(forEachStill(self, [&](uint32_t, const Motion& motion) {
    // No pixels are needed to learn which cells a frame reaches. The result is made of whole cells
    // and can extend past the outermost frame edges.
    return kvr_swp_Panorama4Stitcher_stitch(&panorama.stitcher, nullptr, &motion, false);
  }));
  *rect = canvas::cellsToPixels(&panorama.canvas, panorama.canvas.cellBounds);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_getClippingRect(Sweep* self, RectInt32* rect) {
  *rect = {};
  Panorama panorama(self->env);
  Scoped<kvr_swp_Image> blank(self->env);
  KVR_TRY(panorama.init(*self, kClippingCellSide, kStitchCoverageOnly));
  // Stands in for every still, since only the coverage counts, and so the store need not supply
  // any pixels.
  KVR_TRY(kvr_swp_Image_init(&blank, self->frameWidth, self->frameHeight, nullptr, self->format));
  KVR_TRY(forEachStill(self, [&](uint32_t, const Motion& motion) {
    return kvr_swp_Panorama4Stitcher_stitch(&panorama.stitcher, &blank, &motion, true);
  }));
  return kvr_swp_Panorama4Image_getClippingRect(&panorama.canvas, rect);
}

LibraryStatus kvr_swp_Panorama4_outputImage(Sweep* self, kvr_swp_Image* out, const RectInt32* rect) {
  if (out->format != self->format || !hasPlanes(out)) return kErrorArgument;
  // The worker stops before the stills are placed and borrowed. An error from it is reported, but
  // does not prevent the drawing.
  const LibraryStatus status = kvr_swp_Panorama4_stopWorker(self);
  RectInt32 bounds;
  // The bounds are worked out, and later read, only when no rectangle was given.
  if (!rect) KVR_TRY(kvr_swp_Panorama4_getBoundingRect(self, &bounds));
  return status | render(self, out, rect ? *rect : bounds);
}
