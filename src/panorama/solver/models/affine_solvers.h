// The solvers whose motions have two rows: rotation with translation, and similarity.
#pragma once

#include "panorama/solver/models/plane_model.h"

namespace solver {

// All zeros is the identity, which Model relies on when it creates or clears images. The array's
// length also sets the unknowns per image: four images give 9 equations, as the reference adds
// none.
struct RigidImage {
  std::array<double, 3> value{};  // The angle in radians, then the translation.
};

struct SimilarityImage {
  // Here a must start at one, since all zeros would map the whole image to a single point. For
  // example, (0, 2, 5, 0) is a quarter turn with doubling and a shift, and takes (1, 1) to (3, 2).
  std::array<double, 4> value = {1, 0, 0, 0};  // (a, b, tx, ty) maps (x, y) to (ax - by + tx, bx + ay + ty).
};

// Drops the third row, which is (0, 0, 1) for these motions. On failure `out` keeps its old
// contents, unlike in outputQ15, which writes a motion even then.
template <class Record, auto outputMvec8>
LibraryStatus outputTwoRows(const Record* self, std::span<int32_t, 6> out, int32_t image) {
  kvr_swp_Mvec8F32 motion;
  KVR_TRY(outputMvec8(self, &motion, image));
  std::copy_n(motion.m.begin(), out.size(), out.begin());
  return kOk;
}

}  // namespace solver

struct kvr_swp_MILsm3R : solver::PlaneModel<solver::RigidImage> {};

// Always starts from the identity.
LibraryStatus kvr_swp_MILsm3R_solve(kvr_swp_MILsm3R* self);
// Leaves the angles of `out` as they are.
LibraryStatus kvr_swp_MILsm3R_outputMvec8Real(const kvr_swp_MILsm3R* self, kvr_swp_Mvec8Real* out, int32_t image);

inline constexpr auto kvr_swp_construct_MILsm3R = solver::construct<kvr_swp_MILsm3R>;
inline constexpr auto kvr_swp_destruct_MILsm3R = solver::memClear<kvr_swp_MILsm3R>;
inline constexpr auto kvr_swp_MILsm3R_memClear = solver::memClear<kvr_swp_MILsm3R>;
inline constexpr auto kvr_swp_MILsm3R_init = solver::init<kvr_swp_MILsm3R>;
inline constexpr auto kvr_swp_MILsm3R_clear = solver::clear<kvr_swp_MILsm3R>;
// The first images and the pairs among them survive. Blocks are ordered by their higher image, so
// going from four images to three keeps the first 3 of 6 blocks.
inline constexpr auto kvr_swp_MILsm3R_changeImageNum = solver::changeImageNum<kvr_swp_MILsm3R>;
// Takes over parameters and moments but not the failure code, which still tells of this solver's
// own last solve.
inline constexpr auto kvr_swp_MILsm3R_copy = solver::copy<kvr_swp_MILsm3R>;
inline constexpr auto kvr_swp_MILsm3R_add = solver::add<kvr_swp_MILsm3R, 1>;
// Takes coordinates and weight in Q15, so 49152 means 1.5 pixels.
inline constexpr auto kvr_swp_MILsm3R_addF32 = solver::add<kvr_swp_MILsm3R, kQ15One>;
inline constexpr auto kvr_swp_MILsm3R_addReal = solver::addReal<kvr_swp_MILsm3R>;
inline constexpr auto kvr_swp_MILsm3R_outputMvec8 = solver::outputQ15<kvr_swp_MILsm3R, kvr_swp_MILsm3R_outputMvec8Real>;
inline constexpr auto kvr_swp_MILsm3R_outputMvec = solver::outputTwoRows<kvr_swp_MILsm3R, kvr_swp_MILsm3R_outputMvec8>;
// Accepts and drops a start without looking at the motion or the image, because each solve resets
// the parameters anyway.
inline constexpr auto kvr_swp_MILsm3R_setInitialMvec = solver::ignoreStart<kvr_swp_MILsm3R, kvr_swp_Mvec8F32>;
inline constexpr auto kvr_swp_MILsm3R_setInitialMvecReal = solver::ignoreStart<kvr_swp_MILsm3R, kvr_swp_Mvec8Real>;
inline constexpr auto kvr_swp_MILsm3R_getFailureCode = solver::getFailureCode<kvr_swp_MILsm3R>;
inline constexpr auto kvr_swp_MILsm3R_clearBlock = solver::clearBlock<kvr_swp_MILsm3R>;

// Its parameters outlive a clear.
struct kvr_swp_MILsm4 : solver::PlaneModel<solver::SimilarityImage> {};

LibraryStatus kvr_swp_MILsm4_solve(kvr_swp_MILsm4* self);
// Leaves the angles of `out` as they are. A similarity that shrinks its image to nothing gives kErrorGeneral.
LibraryStatus kvr_swp_MILsm4_outputMvec8Real(const kvr_swp_MILsm4* self, kvr_swp_Mvec8Real* out, int32_t image);

inline constexpr auto kvr_swp_construct_MILsm4 = solver::construct<kvr_swp_MILsm4>;
inline constexpr auto kvr_swp_destruct_MILsm4 = solver::memClear<kvr_swp_MILsm4>;
inline constexpr auto kvr_swp_MILsm4_memClear = solver::memClear<kvr_swp_MILsm4>;
inline constexpr auto kvr_swp_MILsm4_init = solver::init<kvr_swp_MILsm4>;
// Empties just the moments, so until the next solve the output still gives the previous fit.
inline constexpr auto kvr_swp_MILsm4_clear = solver::clearBlocks<kvr_swp_MILsm4>;
inline constexpr auto kvr_swp_MILsm4_changeImageNum = solver::changeImageNum<kvr_swp_MILsm4>;
inline constexpr auto kvr_swp_MILsm4_copy = solver::copy<kvr_swp_MILsm4>;
inline constexpr auto kvr_swp_MILsm4_add = solver::add<kvr_swp_MILsm4, 1>;
inline constexpr auto kvr_swp_MILsm4_addF32 = solver::add<kvr_swp_MILsm4, kQ15One>;
inline constexpr auto kvr_swp_MILsm4_addReal = solver::addReal<kvr_swp_MILsm4>;
inline constexpr auto kvr_swp_MILsm4_outputMvec8 = solver::outputQ15<kvr_swp_MILsm4, kvr_swp_MILsm4_outputMvec8Real>;
inline constexpr auto kvr_swp_MILsm4_outputMvec = solver::outputTwoRows<kvr_swp_MILsm4, kvr_swp_MILsm4_outputMvec8>;
inline constexpr auto kvr_swp_MILsm4_getFailureCode = solver::getFailureCode<kvr_swp_MILsm4>;
// Refuses whatever the pair. To drop one pair, clear the solver and add the others again.
inline constexpr auto kvr_swp_MILsm4_clearBlock = solver::refuseClearBlock<kvr_swp_MILsm4>;
