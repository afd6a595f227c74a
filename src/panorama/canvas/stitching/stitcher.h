// Puts frames onto a canvas. Only the corners of the cells go through the projection or the mesh; the kernels
// interpolate between them.
#pragma once

#include "panorama/canvas/projection/projector.h"
#include "panorama/canvas/tiles/alpha_calculator.h"
#include "panorama/canvas/tiles/canvas.h"

struct kvr_swp_ParallelExecutor;
struct kvr_swp_Pel;

enum Panorama4StitchRenderMode : int32_t {
  kStitchImmediate,
  kStitchDeferred,      // The frame's pixels must last until stitchPartial or stitchAll has rendered its cells.
  kStitchCoverageOnly,  // Marks the cells that a frame fills, and writes no pixel.
};

struct kvr_swp_Panorama4Stitcher {
  struct PendingCell {
    kvr_swp_Panorama4ImageCell* cell;
    PendingCell* next;
  };

  // The owner's to set before init, which makes an empty rectangle the whole frame and the reduction at least 1.
  RectInt32 sourceRect;    // The pixels of the frame that may be used.
  RectInt32 countedRect;   // The pixels of the frame whose newly covered cells are counted.
  int32_t reduction;       // Frame pixels per canvas pixel.
  double longitudeCentre;  // Radians, for kvr_swp_Panorama4Projector_setLongitudeCentre.

  // The owner's to set at any time.
  RectInt32 clipRect;  // In cells. Unless it is empty, no cell outside it is touched.
  bool skipZeroMask;   // stitch2 leaves alone a cell whose four mask weights are 0.
  // stitch leaves alone a cell that takes no pixel of the rectangle it draws from. Such a cell is not rendered, so its
  // state and coverage stay as they were: for a canvas that is only drawn through, not kept.
  bool skipUnsampledCells;

  int32_t newCellCount;  // Of the last stitch or stitch2: the cells that no frame had covered whole.

  Panorama4ProjectionType projectionType;
  int32_t frameWidth, frameHeight;
  double fovDegrees;  // Diagonal.
  kvr_swp_Panorama4Image* canvas;
  Panorama4StitchRenderMode renderMode;
  kvr_swp_Panorama4ImageFunc table;
  kvr_swp_Panorama4AlphaValueCalculator alphaCalculator;
  RectInt32 currentRect;  // What stitch draws in place of the source rectangle, unless its left is negative.

  // Newest first. Cells that still have holes are rendered before those that were full already.
  kvr_swp_Panorama4BlockAllocator pendingPool;
  PendingCell* pendingPartial;
  PendingCell* pendingFull;

  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4Stitcher(kvr_swp_Panorama4Stitcher* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4Stitcher(kvr_swp_Panorama4Stitcher* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4Stitcher);

// The canvas is borrowed, and is initialised already. Frames must have its pixel format.
LibraryStatus kvr_swp_Panorama4Stitcher_init(kvr_swp_Panorama4Stitcher* self, Panorama4ProjectionType projectionType,
                                             kvr_swp_Panorama4Image* canvas, int32_t frameWidth, int32_t frameHeight,
                                             Panorama4StitchRenderMode renderMode, Panorama4AlphaMode alphaMode,
                                             Panorama4SamplingMode samplingMode, int32_t rotation, double fovDegrees);

// Both empty the pending lists. The cells keep their render infos.
LibraryStatus kvr_swp_Panorama4Stitcher_memClear(kvr_swp_Panorama4Stitcher* self);
inline constexpr auto kvr_swp_Panorama4Stitcher_clear = kvr_swp_Panorama4Stitcher_memClear;

// Null goes back to the source rectangle.
LibraryStatus kvr_swp_Panorama4Stitcher_setCurrentRect(kvr_swp_Panorama4Stitcher* self, const RectInt32* rect);

// The motion maps the canvas to the full frame. Without `addFrame` the frame may be null, and the cells under it are
// only created.
LibraryStatus kvr_swp_Panorama4Stitcher_stitch(kvr_swp_Panorama4Stitcher* self, const kvr_swp_Image* frame,
                                               const kvr_swp_Mvec8Real* motion, bool addFrame);

// The frame that stitch2 is to draw next through its own mesh and mask, with addFrame, in kStitchImmediate mode and
// with no other frame in between. A cell that it will draw whole and opaque, with every corner inside the source
// rectangle and its margin and every mask weight kOpaque, ends with its bytes whatever was drawn there before, so the
// frame before it may leave such a cell alone. The cells under the box of its mesh are the ones that it may reach.
struct kvr_swp_Panorama4StitchCover {
  const kvr_swp_Panorama4WarpMesh* mesh;
  const kvr_swp_Image* frame;
  // Its mask as final as it will be drawn with, or null while that is not known: then no cell is left alone.
  const kvr_swp_Image* mask;
  bool under;  // Only the cells that it may reach are stitched; otherwise only the others.
};

// The mesh lies over the canvas and holds frame positions with kRenderMeshFractionBits. The mask (UINT8 alphas) and the
// three colour maps (INT32, Q15 offsets of Y, U and V) span the frame at any size, and may be null. With a cover the
// frame's cells are stitched in two calls, one of each side; the cells that the cover hides are found and counted as
// usual, but not rendered.
//
// With a work queue or else an executor the cells are rendered there, and this call does not wait. Before the canvas is
// used again, also after a failure, wait with canvas::RenderSink::finish on a sink over the same two.
LibraryStatus kvr_swp_Panorama4Stitcher_stitch2(kvr_swp_Panorama4Stitcher* self, const kvr_swp_Panorama4WarpMesh* mesh,
                                                const kvr_swp_Image* frame, const kvr_swp_Image* mask,
                                                const kvr_swp_Image* colourMaps, bool addFrame,
                                                kvr_swp_ParallelExecutor* executor, kvr_swp_Pel* pel,
                                                const kvr_swp_Panorama4StitchCover* cover = nullptr);

// Renders every cell. kErrorState when the canvas lacks a row between its first and its last.
LibraryStatus kvr_swp_Panorama4Stitcher_stitchAll(kvr_swp_Panorama4Stitcher* self);
// Renders pending cells until `budget` render infos are drawn. A negative budget has no limit.
LibraryStatus kvr_swp_Panorama4Stitcher_stitchPartial(kvr_swp_Panorama4Stitcher* self, int32_t budget);

// The canvas box of a rectangle of the reduced frame.
LibraryStatus kvr_swp_Panorama4Stitcher_getBoundaryRect(const kvr_swp_Panorama4Stitcher* self, RectInt32* out,
                                                        const kvr_swp_Mvec8Real* motion, RectInt32 frameRect);
