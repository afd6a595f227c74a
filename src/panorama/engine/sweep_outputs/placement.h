// Where the selected frames of a sweep lie, and which way they look.
#pragma once

#include "panorama/engine/sweep/sweep.h"

// The motion from the panorama to the first frame. With kSweepRecentre it puts the selected frames in the middle.
LibraryStatus kvr_swp_Panorama4_calcBaseMvec(const kvr_swp_Panorama4* self, kvr_swp_Mvec8Real* out);

// The camera-to-world rotation of a selected frame or, for a negative id, of the latest frame. With `relative` it is
// that of the latest frame as seen from the selected one. kErrorNotFound for an id that is not selected.
LibraryStatus kvr_swp_Panorama4_getRotationMatrix(const kvr_swp_Panorama4* self, Matrix3* rotation, int32_t id,
                                                  bool relative);

// The rotations of the sweep's own targets and then of the engine's, as many as fit.
LibraryStatus kvr_swp_Panorama4_getGuideRotationMatrix(const kvr_swp_Panorama4* self, int32_t* count,
                                                       std::span<Matrix3> out);

namespace engine {

// The global motion of an entry of `selected`, in the sweep's frame size, which may have grown past the engine's.
LibraryStatus frameMotionOf(const kvr_swp_Panorama4& self, Motion* out, int32_t index);

// Calls `visit(frame, motion)` for each selected frame with the motion from the panorama into it, until one call fails.
template <class Visit>
LibraryStatus forEachPlacedFrame(const kvr_swp_Panorama4& self, const Motion& base, Visit visit) {
  for (int32_t index = 0; index < self.selected.size; ++index) {
    Motion motion;
    KVR_TRY(frameMotionOf(self, &motion, index));
    KVR_TRY(visit(self.selected[index], normalisedProduct(motion, base)));
  }
  return kOk;
}

// A still in the sweep's format that is at least of its frame size. It must be handed back to the store unless this
// fails.
LibraryStatus borrowStill(kvr_swp_Panorama4* self, kvr_swp_Image** still, uint32_t id);

// Calls `use(still)` with such a still, and hands it back.
template <class Use>
LibraryStatus withStill(kvr_swp_Panorama4* self, uint32_t id, Use use) {
  kvr_swp_Image* still;
  KVR_TRY(borrowStill(self, &still, id));
  const LibraryStatus status = use(still);
  return status | kvr_swp_Panorama4ImageListManager_release(&self->fullImages, still, id);
}

}  // namespace engine
