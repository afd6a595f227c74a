// Measures what misalignment is left between overlapping stills, and bends each still towards its neighbours: fully
// from the line halfway between their centres, and less and less before it.
#pragma once

#include "panorama/canvas/correction/correspondence_store.h"
#include "panorama/motion/estimator.h"

enum Panorama4DeformStatus : int32_t { kDeformPending, kDeformDone, kDeformJustDone };

struct kvr_swp_Panorama4Deformer {
  struct Neighbour {
    int32_t index;                 // In `images`.
    kvr_swp_Mvec8Real measured;    // From the still to the neighbour, as their pixels say.
    kvr_swp_Mvec8Real placedBack;  // From the neighbour to the still, as their global motions say.
    kvr_swp_Mvec8Real residual;    // The first and then the second.
    // The neighbour's weight is 0.5 at the midpoint and grows along the direction.
    PointReal midpoint, direction;
    double rampDivisor;
  };

  struct Still {
    uint32_t id;
    bool enabled;
    Panorama4DeformStatus status;
    kvr_swp_Mvec8Real global;
    kvr_swp_List<Neighbour> neighbours;
    kvr_swp_List<kvr_swp_Image> pyramid;  // Empty for a still that cannot be measured.
    kvr_swp_Panorama4WarpMesh mesh;
    kvr_swp_List<RectInt32> solidRects;
  };

  bool compareWithAll;     // The owner's to set. Otherwise a still is compared only with those added before it.
  kvr_swp_Pel* workQueue;  // The owner's to set: running, or null. It shares out the rows of the meshes.

  kvr_swp_Env* env;
  kvr_swp_MotionEstimator estimator;
  kvr_swp_Panorama4CorrespondenceManager* store;
  kvr_swp_List<Still> images;
  int32_t width, height;
};

LibraryStatus kvr_swp_construct_Panorama4Deformer(kvr_swp_Panorama4Deformer* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4Deformer(kvr_swp_Panorama4Deformer* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4Deformer);
LibraryStatus kvr_swp_Panorama4Deformer_memClear(kvr_swp_Panorama4Deformer* self);

// The store is borrowed, and knows the stills' size already. Stills too small to measure are accepted and never bent.
LibraryStatus kvr_swp_Panorama4Deformer_init(kvr_swp_Panorama4Deformer* self,
                                             kvr_swp_Panorama4CorrespondenceManager* store);

// The still is in the store already, and its pixels are not needed afterwards. One whose pyramid could not be made is
// reported, kept and never bent. The still's luma, shrunk by the owner for others too, is read in its place when it is
// the estimator's level 0.
LibraryStatus kvr_swp_Panorama4Deformer_addImage(kvr_swp_Panorama4Deformer* self, uint32_t id,
                                                 const kvr_swp_Image* still, const motion::ShrunkFrame& shrunk = {});

// These two ignore an unknown id. calcDeform passes over a still that is not enabled, but compares others with it.
LibraryStatus kvr_swp_Panorama4Deformer_addSolidRect(kvr_swp_Panorama4Deformer* self, uint32_t id,
                                                     const RectInt32* rect);
void kvr_swp_Panorama4Deformer_setEnabled(kvr_swp_Panorama4Deformer* self, uint32_t id, bool enabled);

// Deforms each enabled still once, and gives the store the measured motions and the mesh. After kErrorMemory some
// neighbours are left out, and everything stays usable.
LibraryStatus kvr_swp_Panorama4Deformer_calcDeform(kvr_swp_Panorama4Deformer* self);

// Where one point of a still moves to, on its own: getWarpMesh gives every vertex of a mesh the same, a row at a time.
std::optional<PointInt32> kvr_swp_Panorama4Deformer_meshPointFunc(const kvr_swp_Panorama4Deformer* self,
                                                                  const kvr_swp_Panorama4Deformer::Still& still,
                                                                  PointInt32 point);

// Fills a mesh, initialised over the still's pixels, with where they move to. An unknown id leaves it unchanged.
LibraryStatus kvr_swp_Panorama4Deformer_getWarpMesh(const kvr_swp_Panorama4Deformer* self,
                                                    kvr_swp_Panorama4WarpMesh* mesh, uint32_t id);
