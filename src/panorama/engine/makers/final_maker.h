// Turns aligned stills into the panorama: bends them to meet, evens out their colours, cuts seams that keep off faces,
// and renders them. All but the last step work on small copies.
//
// One thread uses it, except that any thread may switch kMakerColourCorrection.
#pragma once

#include "panorama/canvas/correction/blend_mask_maker.h"
#include "panorama/canvas/correction/color_corrector.h"
#include "panorama/canvas/correction/deformer.h"
#include "panorama/engine/makers/face_search.h"
#include "panorama/engine/makers/maker_canvas.h"

enum Panorama4ImageMaker2Flags : uint32_t {
  kMakerDeferred = 0x1,  // Output renders the stills, not attach.
  kMakerDeform = 0x2,
  kMakerColourCorrection = 0x4,
  kMakerBlendMasks = 0x8,
  kMakerIncremental = 0x10,  // Each output renders one more of the deferred stills.
};

// Rectangles, in a still's pixels, that no seam should cross.
struct Panorama4Faces {
  static constexpr int32_t kCapacity = 20;

  int32_t count;
  std::array<RectInt32, kCapacity> rects;

  // kErrorArgument, and no change, for too many or missing rectangles. A negative count is 0.
  LibraryStatus assign(int32_t newCount, const RectInt32* newRects);
};

struct kvr_swp_Panorama4ImageMaker2 : engine::MakerCanvas {
  struct DeferredStill {
    uint32_t id;
    kvr_swp_Image image;  // The caller's pixels.
  };

  // The owner's to set.
  std::atomic<uint32_t> flags = kMakerDeform | kMakerColourCorrection | kMakerBlendMasks;
  kvr_swp_Pel* workQueue;    // Running, or null. It searches for faces, and renders the cells of incremental output.
  bool blanksInInit = true;  // Or else the owner calls blankOutput, which takes long, on a thread that has the time.
  // The most deferred stills for which the last two are corrected side by side. Beyond it they are corrected one at a
  // time, which draws the same bytes with less of the heap at once.
  int32_t sideBySideStills = INT32_MAX;
  void* progressContext;
  void (*progress)(void* context, int32_t q15);

  kvr_swp_Panorama4CorrespondenceManager* store;
  // Set by endAttaching, once no still is to be attached, which attach then refuses. Incremental output corrects the
  // next still while the one before is drawn.
  bool lastAttached;
  kvr_swp_Panorama4Deformer deformer;
  kvr_swp_Panorama4ColorCorrector colourCorrector;
  kvr_swp_Panorama4BlendMaskMaker blendMaskMaker;
  int32_t scale;  // Still pixels per pixel of the small copies.
  kvr_swp_List<kvr_swp_Image> reducedImages;
  kvr_swp_List<DeferredStill> deferred;
  int32_t renderedCount;   // Of the deferred stills.
  int32_t correctedCount;  // Of the deferred stills, at least renderedCount.
  Panorama4Faces faces;    // The caller's, for the next still.
  engine::FaceSearch faceSearch;
  uint32_t searchedId;
  // Heaps inside the instance's for what the corrections of one still need only while they run: the first for the
  // thread that calls output or attach, the second for the next still's corrections beside it. Made at init where
  // there is room, each is empty between two corrections.
  struct Scratch {
    void* block;
    kvr_swp_Env heap;
  } scratch[2];
  // The mesh of the next still to render, when it was built while the one before was corrected.
  struct {
    bool built;
    uint32_t id;
    LibraryStatus status;
    kvr_swp_Panorama4WarpMesh mesh;
  } nextMesh;
};

// What a maker for stills of this size, drawn into an output image of `output` pixels, takes of the heap at most, in
// bytes: its scratch heaps, its canvas over the output image with what drawing one still holds at once, for each still
// that it keeps, and beyond that for correcting the last two side by side rather than one at a time.
struct Panorama4MakerBudget {
  int64_t scratch, drawing, perStill, sideBySide;
};
Panorama4MakerBudget kvr_swp_Panorama4ImageMaker2_getBudget(int32_t width, int32_t height, PointInt32 output);
// Of the meshes through which a still of this size is drawn, at most at once.
int64_t kvr_swp_Panorama4ImageMaker2_getMeshBytes(int32_t width, int32_t height);

// A still as reduce reads it ahead of its attach, which takes its small copy. The owner hands `shrunk` to others in
// between, and destructs the record after the attach, which frees a copy that was not taken.
struct kvr_swp_Panorama4ReducedStill {
  kvr_swp_Image reduced;       // The maker's small copy of the still, or empty: attach then makes its own.
  motion::ShrunkFrame shrunk;  // The owner's luma of the still, which attach lends the deformer, or none.
};

LibraryStatus kvr_swp_construct_Panorama4ReducedStill(kvr_swp_Panorama4ReducedStill* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4ReducedStill(kvr_swp_Panorama4ReducedStill* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4ReducedStill);

LibraryStatus kvr_swp_construct_Panorama4ImageMaker2(kvr_swp_Panorama4ImageMaker2* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4ImageMaker2(kvr_swp_Panorama4ImageMaker2* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4ImageMaker2);
LibraryStatus kvr_swp_Panorama4ImageMaker2_memClear(kvr_swp_Panorama4ImageMaker2* self);

// In window mode the output image and rectangle are set first, and the image turns black. The store is borrowed.
inline constexpr auto kvr_swp_Panorama4ImageMaker2_setOutputImage = engine::setOutputImage;
inline constexpr auto kvr_swp_Panorama4ImageMaker2_setOutputParam = engine::setOutputParam;
LibraryStatus kvr_swp_Panorama4ImageMaker2_init(kvr_swp_Panorama4ImageMaker2* self,
                                                kvr_swp_Panorama4CorrespondenceManager* store, int32_t width,
                                                int32_t height, ImageFormat format,
                                                Panorama4ProjectionType projectionType, int32_t rotation,
                                                double fovDegrees);

// Turns the output image black, on the work queue if there is one.
LibraryStatus kvr_swp_Panorama4ImageMaker2_blankOutput(kvr_swp_Panorama4ImageMaker2* self);

// Makes the small copy of a still ahead of its attach, and in the same pass `luma`, unless that is null: the still's
// luma as kvr_swp_Image_toYUint8Shrink reduces it by `scale`, which `out->shrunk` then lends. A still that attach would
// refuse is left to attach, with kErrorArgument; after any failure `out` holds neither.
LibraryStatus kvr_swp_Panorama4ImageMaker2_reduce(kvr_swp_Panorama4ImageMaker2* self, const kvr_swp_Image* still,
                                                  kvr_swp_Image* luma, kvr_swp_Panorama4ReducedStill* out);

// For the next attach, which protects them together with the faces that it finds.
LibraryStatus kvr_swp_Panorama4ImageMaker2_setFaceRect(kvr_swp_Panorama4ImageMaker2* self, int32_t count,
                                                       const RectInt32* rects);

// The still is in the store already. The pixels of a deferred one must last until it is rendered. A still for which a
// correction failed is reported and goes on without it: `kept`, unless it is null, says whether the maker holds the
// still's pixels. The face search of a deferred still is reported by the next attach or output. `ahead`, if not null,
// is what reduce made of this still: attach takes its small copy, and borrows its luma for the call.
LibraryStatus kvr_swp_Panorama4ImageMaker2_attach(kvr_swp_Panorama4ImageMaker2* self, uint32_t id,
                                                  const kvr_swp_Image* still,
                                                  kvr_swp_Panorama4ReducedStill* ahead = nullptr, bool* kept = nullptr);

// No still is to be attached any more.
void kvr_swp_Panorama4ImageMaker2_endAttaching(kvr_swp_Panorama4ImageMaker2* self);

// Renders deferred stills, which count as rendered even after a failure. Outside window mode it then copies the canvas
// into the output image. No thread is working on the stills that it rendered when it returns; the face search of one
// that is left may go on. An output that corrects the next still beside it may leave the cells that the next will draw
// opaque to the next output, so the flags but kMakerColourCorrection must stay as they are until then.
LibraryStatus kvr_swp_Panorama4ImageMaker2_output(kvr_swp_Panorama4ImageMaker2* self);

// Initialises the mesh over the still's part of the canvas, with the still's positions in 1/64 pixel.
LibraryStatus kvr_swp_Panorama4ImageMaker2_buildWarpMesh(const kvr_swp_Panorama4ImageMaker2* self,
                                                         kvr_swp_Panorama4WarpMesh* mesh, uint32_t id);

inline constexpr auto kvr_swp_Panorama4ImageMaker2_getBoundingRect = engine::getBoundingRect;
inline constexpr auto kvr_swp_Panorama4ImageMaker2_getClippingRect = engine::getClippingRect;

// The same in canvas pixels.
inline LibraryStatus kvr_swp_Panorama4ImageMaker2_getPImageBoundingRect(kvr_swp_Panorama4ImageMaker2* self,
                                                                        RectInt32* rect) {
  return kvr_swp_Panorama4Image_getBoundingRect(&self->canvas, rect);
}
inline LibraryStatus kvr_swp_Panorama4ImageMaker2_getPImageClippingRect(kvr_swp_Panorama4ImageMaker2* self,
                                                                        RectInt32* rect) {
  return kvr_swp_Panorama4Image_getClippingRect(&self->canvas, rect);
}

// There is nothing to reset short of init.
inline LibraryStatus kvr_swp_Panorama4ImageMaker2_clear(kvr_swp_Panorama4ImageMaker2*) { return kOk; }
inline constexpr auto kvr_swp_Panorama4ImageMaker2_reflesh = kvr_swp_Panorama4ImageMaker2_clear;
