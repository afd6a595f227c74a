// Evens out brightness and colour between overlapping stills. Each gets smooth maps of Y, U and V offsets, found in
// rounds in which every still moves part of the way towards its neighbours.
#pragma once

#include <atomic>

#include "image/kvr_swp_image.h"
#include "panorama/canvas/correction/correspondence_store.h"

struct kvr_swp_ParallelExecutor;
struct kvr_swp_Pel;

struct kvr_swp_Panorama4ColorCorrector {
  struct Still {
    uint32_t id;
    int32_t shrinkFactor;
    int32_t status;  // Not 0 once the still is final: it stays as it is, and its neighbours come the whole way.
    kvr_swp_Image reference;  // As it was added, after shrinking.
    kvr_swp_Image working;    // The reference with its correction. Without a shrink factor, the caller's own pixels.
    kvr_swp_Image full;       // With a shrink factor, the caller's pixels.
    kvr_swp_Image maps[3];    // INT32, Q15.
  };

  int32_t shrinkFactor;    // The owner's to set: how much further each image is reduced, or 0.
  kvr_swp_Pel* workQueue;  // The owner's to set: running, or null. The stills of a round are refined on it at once.
  // The owner's to set, or null: a heap of calc's own for its workspaces, when no other thread uses it and they fit.
  kvr_swp_Env* scratch;

  kvr_swp_Env* env;
  kvr_swp_List<Still> images;
  double scale;  // Still pixels per pixel of the images that are added.
  const kvr_swp_Panorama4CorrespondenceManager* store;
  std::atomic<uint32_t> storeLock;
};

LibraryStatus kvr_swp_construct_Panorama4ColorCorrector(kvr_swp_Panorama4ColorCorrector* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4ColorCorrector(kvr_swp_Panorama4ColorCorrector* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4ColorCorrector);
LibraryStatus kvr_swp_Panorama4ColorCorrector_memClear(kvr_swp_Panorama4ColorCorrector* self);
LibraryStatus kvr_swp_Panorama4ColorCorrector_init(kvr_swp_Panorama4ColorCorrector* self,
                                                   const kvr_swp_Panorama4CorrespondenceManager* store, double scale);

// The image's pixels are borrowed, and corrected in place; its record may move. One that is not YUV444_YUV, or for
// which there was no memory, takes part in nothing.
LibraryStatus kvr_swp_Panorama4ColorCorrector_addImage(kvr_swp_Panorama4ColorCorrector* self, uint32_t id,
                                                       const kvr_swp_Image* image);

// Refines the maps of every still that is not final. It runs on the calling thread, whatever the executor.
LibraryStatus kvr_swp_Panorama4ColorCorrector_calc(kvr_swp_Panorama4ColorCorrector* self,
                                                   kvr_swp_ParallelExecutor* executor = nullptr);

// The still's three maps, which hold until the next addImage, or null.
const kvr_swp_Image* kvr_swp_Panorama4ColorCorrector_getColorCorrectMap(const kvr_swp_Panorama4ColorCorrector* self,
                                                                        uint32_t id);

// The still's position in the order of addition, or -1.
int32_t kvr_swp_Panorama4ColorCorrector_indexOf(const kvr_swp_Panorama4ColorCorrector* self, uint32_t id);

// Making a shrunk still final also applies its maps to the caller's pixels. kErrorArgument for an index out of range.
LibraryStatus kvr_swp_Panorama4ColorCorrector_setStatus(kvr_swp_Panorama4ColorCorrector* self, int32_t index,
                                                        int32_t status);
