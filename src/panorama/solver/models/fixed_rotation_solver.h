// The camera-rotation solver in fixed point, for small images. An image's rotation is Rz(roll) Rx(tilt) Ry(pan), the
// opposite order to the double solver's. It holds no angles.
#pragma once

#include "panorama/solver/models/rotation_model.h"

struct kvr_swp_MILsm8RFixedPoint : solver::RotationModel {
  // Whether rays are integers, and not of unit length. A camera of more than 80 pixels a side ends this for good.
  bool integerMode = true;
  int32_t focalQ5;
  int32_t centreXQ5;
  int32_t centreYQ5;
};

namespace solver {
void accumulate(kvr_swp_MILsm8RFixedPoint* self, const Correspondence<double>& correspondence);
}

LibraryStatus kvr_swp_MILsm8RFixedPoint_copy(kvr_swp_MILsm8RFixedPoint* self, const kvr_swp_MILsm8RFixedPoint* source);
LibraryStatus kvr_swp_MILsm8RFixedPoint_setCameraParam(kvr_swp_MILsm8RFixedPoint* self, int32_t width, int32_t height,
                                                       double angleOfView);
// Makes one Gauss-Newton step. Call it again for more.
LibraryStatus kvr_swp_MILsm8RFixedPoint_solve(kvr_swp_MILsm8RFixedPoint* self);
// The angles of `out` are minus the image's.
LibraryStatus kvr_swp_MILsm8RFixedPoint_outputMvecReal(const kvr_swp_MILsm8RFixedPoint* self, kvr_swp_Mvec8Real* out,
                                                       int32_t image);
// Ignores a start for the reference.
LibraryStatus kvr_swp_MILsm8RFixedPoint_setInitialMvecReal(kvr_swp_MILsm8RFixedPoint* self,
                                                           const kvr_swp_Mvec8Real* motion, int32_t image);
// Adds the upper triangle of a Q15 point's integer moment to `sums`, which saturate.
LibraryStatus kvr_swp_MILsm8RFixedPoint_accumDiagF32(const kvr_swp_MILsm8RFixedPoint* self, std::span<int32_t, 6> sums,
                                                     int32_t x, int32_t y, int32_t weight);

inline constexpr auto kvr_swp_construct_MILsm8RFixedPoint = solver::construct<kvr_swp_MILsm8RFixedPoint>;
inline constexpr auto kvr_swp_destruct_MILsm8RFixedPoint = solver::memClear<kvr_swp_MILsm8RFixedPoint>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_memClear = solver::memClear<kvr_swp_MILsm8RFixedPoint>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_init = solver::init<kvr_swp_MILsm8RFixedPoint>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_clear = solver::clearRotations;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_changeImageNum = solver::changeImageNum<kvr_swp_MILsm8RFixedPoint>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_add = solver::add<kvr_swp_MILsm8RFixedPoint, 1>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_addF32 = solver::add<kvr_swp_MILsm8RFixedPoint, kQ15One>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_addReal = solver::addReal<kvr_swp_MILsm8RFixedPoint>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_outputMvec =
    solver::outputQ15<kvr_swp_MILsm8RFixedPoint, kvr_swp_MILsm8RFixedPoint_outputMvecReal>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_setInitialMvec =
    solver::ignoreStart<kvr_swp_MILsm8RFixedPoint, kvr_swp_Mvec8F32>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_getFailureCode = solver::getFailureCode<kvr_swp_MILsm8RFixedPoint>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_clearBlock = solver::refuseClearBlock<kvr_swp_MILsm8RFixedPoint>;
inline constexpr auto kvr_swp_MILsm8RFixedPoint_calcRotMat = solver::calcRotMat;
