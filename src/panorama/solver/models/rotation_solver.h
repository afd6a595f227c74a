// The camera-rotation solver. An image's rotation is Ry(pan) Rx(tilt) Rz(roll).
#pragma once

#include "panorama/solver/models/rotation_model.h"

// The owner holds an angle with `param[image].held[solver::kTilt] = true`.
struct kvr_swp_MILsm8R : solver::RotationModel {
  double convergenceThreshold = 1e-12;  // Radians; relative for an angle above one.
  // Whether the angles are those of the frame that the starting motions are given in, and not relative to image 0.
  // The outputs are relative to image 0 either way.
  bool absoluteOrientation;
  kvr_swp_Mvec8Real referenceMotion = kIdentityMotion;  // Image 0's start, which must be set before the others'.
  Matrix3 referenceRotation = kIdentityMatrix;          // Of the inverse of that.
};

namespace solver {
void accumulate(kvr_swp_MILsm8R* self, const Correspondence<double>& correspondence);
}

LibraryStatus kvr_swp_MILsm8R_init(kvr_swp_MILsm8R* self, int32_t imageNum);
LibraryStatus kvr_swp_MILsm8R_clear(kvr_swp_MILsm8R* self);
// The hold flags, the threshold and the orientation switch are not copied; the first image's start is, with its
// rotation.
LibraryStatus kvr_swp_MILsm8R_copy(kvr_swp_MILsm8R* self, const kvr_swp_MILsm8R* source);
// Among more than two images, one without correspondences keeps its starting angles.
LibraryStatus kvr_swp_MILsm8R_solve(kvr_swp_MILsm8R* self);
// The angles of `out` are minus the image's.
LibraryStatus kvr_swp_MILsm8R_outputMvecReal(const kvr_swp_MILsm8R* self, kvr_swp_Mvec8Real* out, int32_t image);
LibraryStatus kvr_swp_MILsm8R_setInitialMvecReal(kvr_swp_MILsm8R* self, const kvr_swp_Mvec8Real* motion, int32_t image);

inline constexpr auto kvr_swp_construct_MILsm8R = solver::construct<kvr_swp_MILsm8R>;
inline constexpr auto kvr_swp_destruct_MILsm8R = solver::memClear<kvr_swp_MILsm8R>;
inline constexpr auto kvr_swp_MILsm8R_memClear = solver::memClear<kvr_swp_MILsm8R>;
inline constexpr auto kvr_swp_MILsm8R_changeImageNum = solver::changeImageNum<kvr_swp_MILsm8R>;
inline constexpr auto kvr_swp_MILsm8R_add = solver::add<kvr_swp_MILsm8R, 1>;
inline constexpr auto kvr_swp_MILsm8R_addF32 = solver::add<kvr_swp_MILsm8R, kQ15One>;
inline constexpr auto kvr_swp_MILsm8R_addReal = solver::addReal<kvr_swp_MILsm8R>;
inline constexpr auto kvr_swp_MILsm8R_outputMvec = solver::outputQ15<kvr_swp_MILsm8R, kvr_swp_MILsm8R_outputMvecReal>;
inline constexpr auto kvr_swp_MILsm8R_setInitialMvec = solver::ignoreStart<kvr_swp_MILsm8R, kvr_swp_Mvec8F32>;
inline constexpr auto kvr_swp_MILsm8R_setCameraParam = solver::setCameraParam;
inline constexpr auto kvr_swp_MILsm8R_getFailureCode = solver::getFailureCode<kvr_swp_MILsm8R>;
inline constexpr auto kvr_swp_MILsm8R_clearBlock = solver::refuseClearBlock<kvr_swp_MILsm8R>;
inline constexpr auto kvr_swp_MILsm8R_calcRotMat = solver::calcRotMat;
