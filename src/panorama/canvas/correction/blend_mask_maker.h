// Decides where each still gives way to those before it: along the seam on which the two agree best, away from
// protected rectangles such as faces. It works on reduced copies.
#pragma once

#include <utility>

#include "concurrent/kvr_swp_pel.h"
#include "image/kvr_swp_image.h"
#include "panorama/canvas/correction/correspondence_store.h"

struct kvr_swp_Panorama4BlendMaskMaker {
  struct Still {
    uint32_t id;
    bool enabled;
    bool done;
    bool prepared;          // Its cuts are in `cuts`.
    int32_t cutCount;       // Of the stills before it: those that it has been cut against, or that it does not overlap.
    kvr_swp_Image source;   // The caller's pixels.
    kvr_swp_Image mask;     // UINT8: 128 on the still's own side, 0 where an earlier one shows, and a ramp between.
    kvr_swp_Image blurred;  // The source's blur, kept by prepare once the still is done and its source stays.
    kvr_swp_List<RectInt32> solidRects;  // In reduced pixels.
    // The source and mask as they were before cutBefore, with the count of solid rectangles then, and the box of the
    // pixels to which its cuts gave a cost. Empty otherwise.
    kvr_swp_Image uncutSource, uncutMask;
    int32_t uncutRects;
    RectInt32 uncutReach;
  };

  // A pair to cut, with what the store says of it.
  struct Cut {
    int32_t still, earlier;  // In `images`.
    LibraryStatus status;    // Of reading the store. The pair is passed over if it failed.
    kvr_swp_Mvec8Real motion;
    kvr_swp_Panorama4WarpMesh mesh;
  };

  kvr_swp_Pel* workQueue;  // The owner's to set: running, or null. It shares out the rows of the costs and blends.
  // The owner's to set, or null for `env`: heaps for what a cut needs only while it is made (its costs, blurs and
  // marks, and the seam search's nodes and queue), and for the memory that keeping a blur needs meanwhile. One is for
  // calc and prepare, the other for cutBefore, since the two may run at once. Each is empty again after every cut, so
  // that these large requests never meet a heap that later small ones have split.
  kvr_swp_Env* calcScratch;
  kvr_swp_Env* cutBeforeScratch;
  kvr_swp_Env* env;
  double scale;  // Still pixels per reduced pixel.
  const kvr_swp_Panorama4CorrespondenceManager* store;
  kvr_swp_List<Still> images;
  kvr_swp_List<Cut> cuts;  // Those of the prepared stills, in the order of calc.
};

// Work of the owner's that calc starts once, on its own thread, as its first seam search begins: the search runs on one
// thread, so that work runs beside it and not in front of the shared loops that measure the costs. Not started when
// calc searches no seam; the owner's second call starts it then.
struct kvr_swp_Panorama4BesideTheSearch {
  void (*start)(void* context) = nullptr;
  void* context = nullptr;

  void startOnce() {
    if (start) std::exchange(start, nullptr)(context);
  }
};

LibraryStatus kvr_swp_construct_Panorama4BlendMaskMaker(kvr_swp_Panorama4BlendMaskMaker* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4BlendMaskMaker(kvr_swp_Panorama4BlendMaskMaker* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4BlendMaskMaker);
LibraryStatus kvr_swp_Panorama4BlendMaskMaker_memClear(kvr_swp_Panorama4BlendMaskMaker* self);
LibraryStatus kvr_swp_Panorama4BlendMaskMaker_init(kvr_swp_Panorama4BlendMaskMaker* self,
                                                   const kvr_swp_Panorama4CorrespondenceManager* store, double scale);

// The image's pixels are borrowed, and calc blends the earlier stills into them; its record may move. One that is not
// YUV444_YUV is left out.
LibraryStatus kvr_swp_Panorama4BlendMaskMaker_addImage(kvr_swp_Panorama4BlendMaskMaker* self, uint32_t id,
                                                       const kvr_swp_Image* image);

// These two ignore an unknown id. The rectangle is in the still's full-size pixels, and is cut to the still. calc
// passes over a still that is not enabled.
LibraryStatus kvr_swp_Panorama4BlendMaskMaker_addSolidRect(kvr_swp_Panorama4BlendMaskMaker* self, uint32_t id,
                                                           const RectInt32* rect);
void kvr_swp_Panorama4BlendMaskMaker_setEnabled(kvr_swp_Panorama4BlendMaskMaker* self, uint32_t id, bool enabled);

// Reads from the store what calc needs for the stills that it would cut now, so that the store may change while calc
// runs.
LibraryStatus kvr_swp_Panorama4BlendMaskMaker_prepare(kvr_swp_Panorama4BlendMaskMaker* self);

// Cuts each enabled still, once, against every earlier one that it overlaps, as the store stood at prepare, or else as
// it stands now. After kErrorMemory some pairs are not cut, and the masks stay usable. `beside` may be null.
LibraryStatus kvr_swp_Panorama4BlendMaskMaker_calc(kvr_swp_Panorama4BlendMaskMaker* self,
                                                   kvr_swp_Panorama4BesideTheSearch* beside = nullptr);

// Cuts a still that is not done, enabled or not, against those that it overlaps before the still `laterId`, so that
// calc then cuts it against the rest. Those must be done. It reads the store and their pixels, and writes only this
// still's, so it may run while calc cuts stills that are prepared and not among those. A solid rectangle added to the
// still afterwards where those cuts measured costs makes prepare or calc cut it again from the start. An unknown id, or
// a later one that does not lie before it, is ignored, and a still whose copies there is no memory for is left to calc.
LibraryStatus kvr_swp_Panorama4BlendMaskMaker_cutBefore(kvr_swp_Panorama4BlendMaskMaker* self, uint32_t id,
                                                        uint32_t laterId);

// Of a heap that holds what one cut of small copies of this size needs at once, with room for the seam search's
// queue, in bytes.
int64_t kvr_swp_Panorama4BlendMaskMaker_getCutScratchSize(int32_t width, int32_t height);

// Null for an unknown id. The record holds until the next addImage.
const kvr_swp_Image* kvr_swp_Panorama4BlendMaskMaker_getMask(const kvr_swp_Panorama4BlendMaskMaker* self, uint32_t id);
