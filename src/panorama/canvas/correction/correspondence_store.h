// What the final render knows of where the stills lie: each one's motions and deformation, and the motions measured
// between pairs. It has no lock. An id that is not in the store gives kErrorGeneral; of two equal ids the first counts.
#pragma once

#include <functional>

#include "collection/kvr_swp_array_list.h"
#include "panorama/canvas/projection/warp_mesh.h"
#include "panorama/solver/mvec8_real.h"

struct kvr_swp_Panorama4CorrespondenceManager {
  struct Still {
    uint32_t id;
    // In still pixels. Its place in the panorama, from the canvas's view to its preview frame, and its alignment, from
    // that frame to the still itself.
    kvr_swp_Mvec8Real global;
    kvr_swp_Mvec8Real calibrated;
    // Its deformation, in whole pixels. Both are empty, or neither is, except that a still deformed while it was the
    // newest has no inverse: nothing is mapped into it but by later stills.
    kvr_swp_Panorama4WarpMesh forward, inverse;
  };

  struct Correspondence {
    uint32_t from, to;
    kvr_swp_Mvec8Real motion;  // From the pixels of still `from` to those of still `to`.
  };

  kvr_swp_Env* env;
  int32_t width, height;  // Of the stills.
  int32_t kind;
  double fovDegrees;  // Diagonal.
  kvr_swp_List<Still> images;
  kvr_swp_List<Correspondence> correspondences;
};

LibraryStatus kvr_swp_construct_Panorama4CorrespondenceManager(kvr_swp_Panorama4CorrespondenceManager* self,
                                                               kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4CorrespondenceManager(kvr_swp_Panorama4CorrespondenceManager* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4CorrespondenceManager);
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_memClear(kvr_swp_Panorama4CorrespondenceManager* self);
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_init(kvr_swp_Panorama4CorrespondenceManager* self, int32_t width,
                                                          int32_t height, int32_t kind, double fovDegrees);

// The calibrated motion starts as the identity.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_add(kvr_swp_Panorama4CorrespondenceManager* self, uint32_t id,
                                                         const kvr_swp_Mvec8Real* global);
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_addCorrespondence(kvr_swp_Panorama4CorrespondenceManager* self,
                                                                       uint32_t from, uint32_t to,
                                                                       const kvr_swp_Mvec8Real* motion);

// The motion from still `from` to still `to` as a sweep measured it: back by the alignment of `from`, which the store
// has, to its preview frame, back by that frame's motion to the sweep's first frame, on by `toFrame` to the frame of
// `to`, and by `toAlignment` to that still.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_addMeasured(kvr_swp_Panorama4CorrespondenceManager* self,
                                                                 uint32_t from, const kvr_swp_Mvec8Real* fromFrame,
                                                                 uint32_t to, const kvr_swp_Mvec8Real* toFrame,
                                                                 const kvr_swp_Mvec8Real* toAlignment);
// The same from each of the earlier stills, whose ids and frame motions the projections give, in their order.
template <class Stills, class Id, class Frame>
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_addMeasuredFrom(kvr_swp_Panorama4CorrespondenceManager* self,
                                                                     const Stills& earlier, Id id, Frame frame,
                                                                     uint32_t to, const kvr_swp_Mvec8Real* toFrame,
                                                                     const kvr_swp_Mvec8Real* toAlignment) {
  for (const auto& still : earlier)
    KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_addMeasured(self, std::invoke(id, still), &std::invoke(frame, still),
                                                               to, toFrame, toAlignment));
  return kOk;
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_updateMvec(kvr_swp_Panorama4CorrespondenceManager* self,
                                                                uint32_t id, const kvr_swp_Mvec8Real* global);
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_updateCalibratedMvec(kvr_swp_Panorama4CorrespondenceManager* self,
                                                                          uint32_t id,
                                                                          const kvr_swp_Mvec8Real* calibrated);
// Keeps a copy of the mesh and, unless the still is the newest, its inverse. A null mesh, and any failure, leaves the
// still without either. The rows of the inverse are shared out over the work queue, if it is not null.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_updateWarpMesh(kvr_swp_Panorama4CorrespondenceManager* self,
                                                                    uint32_t id, const kvr_swp_Panorama4WarpMesh* mesh,
                                                                    kvr_swp_Pel* workQueue = nullptr);

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getGlobalMvec(const kvr_swp_Panorama4CorrespondenceManager* self,
                                                                   kvr_swp_Mvec8Real* out, uint32_t id,
                                                                   bool withCalibration);
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getCalibratedMvec(
    const kvr_swp_Panorama4CorrespondenceManager* self, kvr_swp_Mvec8Real* out, uint32_t id);
// kErrorUnsupported for every still in the store.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getGlobalWarpMesh(
    const kvr_swp_Panorama4CorrespondenceManager* self, kvr_swp_Panorama4WarpMesh* out, uint32_t id);

// The newest correspondence of the pair in either direction, or else what their calibrated global motions imply.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getMvec(const kvr_swp_Panorama4CorrespondenceManager* self,
                                                             kvr_swp_Mvec8Real* out, uint32_t from, uint32_t to);
// The share of one still that lies inside the other, and 0 when the store cannot relate them.
double kvr_swp_Panorama4CorrespondenceManager_calcOverlapRatio(const kvr_swp_Panorama4CorrespondenceManager* self,
                                                               uint32_t from, uint32_t to);
// From the pixels of one still to those of the other, through their deformations when both have one, with its rows
// shared out over the work queue if it is not null. Into a still that was the newest when it was deformed, the
// inverse is made for the call, and where it cannot be, the stills map as if neither were deformed.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getWarpMesh(const kvr_swp_Panorama4CorrespondenceManager* self,
                                                                 kvr_swp_Panorama4WarpMesh* out, uint32_t from,
                                                                 uint32_t to, kvr_swp_Pel* workQueue = nullptr);

namespace canvas {

// The first record with this id, or null.
template <class Record>
Record* findById(const kvr_swp_List<Record>& records, uint32_t id) {
  Record* found = std::ranges::find(records, id, &Record::id);
  return found == records.end() ? nullptr : found;
}

}  // namespace canvas
