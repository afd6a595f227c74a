// The homography solver, free or restrained.
#pragma once

#include "panorama/solver/models/plane_model.h"

namespace solver {

// A matrix without its last coefficient, which is one.
using HomographyParameters = std::array<double, 8>;

inline constexpr HomographyParameters kIdentityParameters = {1, 0, 0, 0, 1, 0, 0, 0};

struct HomographyImage {
  HomographyParameters value = kIdentityParameters;
  // The restraint. By default it leaves the translation free, and holds the linear part loosely and the perspective
  // tightly.
  HomographyParameters target = kIdentityParameters;
  HomographyParameters spread = {1, 1, 1e10, 1, 1, 1e10, 0.001, 0.001};
};

}  // namespace solver

struct kvr_swp_MILsm8 : solver::PlaneModel<solver::HomographyImage> {};

// Two images need no start. More are iterated from their current parameters.
LibraryStatus kvr_swp_MILsm8_solve(kvr_swp_MILsm8* self);
// Parameters that cannot be inverted give the identity.
LibraryStatus kvr_swp_MILsm8_outputMvecReal(const kvr_swp_MILsm8* self, kvr_swp_Mvec8Real* out, int32_t image);
// The reference takes no start. A motion that cannot be inverted leaves the parameters as they are.
LibraryStatus kvr_swp_MILsm8_setInitialMvec(kvr_swp_MILsm8* self, const kvr_swp_Mvec8F32* motion, int32_t image);
LibraryStatus kvr_swp_MILsm8_setInitialMvecReal(kvr_swp_MILsm8* self, const kvr_swp_Mvec8Real* motion, int32_t image);

inline constexpr auto kvr_swp_construct_MILsm8 = solver::construct<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_destruct_MILsm8 = solver::memClear<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_MILsm8_memClear = solver::memClear<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_MILsm8_init = solver::init<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_MILsm8_clear = solver::clear<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_MILsm8_changeImageNum = solver::changeImageNum<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_MILsm8_copy = solver::copy<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_MILsm8_add = solver::add<kvr_swp_MILsm8, 1>;
inline constexpr auto kvr_swp_MILsm8_addF32 = solver::add<kvr_swp_MILsm8, kQ15One>;
inline constexpr auto kvr_swp_MILsm8_addReal = solver::addReal<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_MILsm8_outputMvec = solver::outputQ15<kvr_swp_MILsm8, kvr_swp_MILsm8_outputMvecReal>;
inline constexpr auto kvr_swp_MILsm8_getFailureCode = solver::getFailureCode<kvr_swp_MILsm8>;
inline constexpr auto kvr_swp_MILsm8_clearBlock = solver::clearBlock<kvr_swp_MILsm8>;

// The same solver, with each image pulled towards its start: a parameter one spread away from there multiplies the
// cost of every pair that it takes part in by e.
using kvr_swp_MILsm8St = kvr_swp_MILsm8;

LibraryStatus kvr_swp_MILsm8St_solve(kvr_swp_MILsm8St* self);
// The spreads last until the next clear.
LibraryStatus kvr_swp_MILsm8St_setRestraint(kvr_swp_MILsm8St* self, std::span<const double, 8> spread, int32_t image);

inline constexpr auto kvr_swp_construct_MILsm8St = kvr_swp_construct_MILsm8;
inline constexpr auto kvr_swp_destruct_MILsm8St = kvr_swp_destruct_MILsm8;
inline constexpr auto kvr_swp_MILsm8St_memClear = kvr_swp_MILsm8_memClear;
inline constexpr auto kvr_swp_MILsm8St_init = kvr_swp_MILsm8_init;
inline constexpr auto kvr_swp_MILsm8St_clear = kvr_swp_MILsm8_clear;
inline constexpr auto kvr_swp_MILsm8St_changeImageNum = kvr_swp_MILsm8_changeImageNum;
inline constexpr auto kvr_swp_MILsm8St_copy = kvr_swp_MILsm8_copy;
inline constexpr auto kvr_swp_MILsm8St_add = kvr_swp_MILsm8_add;
inline constexpr auto kvr_swp_MILsm8St_addF32 = kvr_swp_MILsm8_addF32;
inline constexpr auto kvr_swp_MILsm8St_addReal = kvr_swp_MILsm8_addReal;
inline constexpr auto kvr_swp_MILsm8St_outputMvec = kvr_swp_MILsm8_outputMvec;
inline constexpr auto kvr_swp_MILsm8St_outputMvecReal = kvr_swp_MILsm8_outputMvecReal;
inline constexpr auto kvr_swp_MILsm8St_setInitialMvec = kvr_swp_MILsm8_setInitialMvec;
inline constexpr auto kvr_swp_MILsm8St_setInitialMvecReal = kvr_swp_MILsm8_setInitialMvecReal;
inline constexpr auto kvr_swp_MILsm8St_getFailureCode = kvr_swp_MILsm8_getFailureCode;
inline constexpr auto kvr_swp_MILsm8St_clearBlock = kvr_swp_MILsm8_clearBlock;
