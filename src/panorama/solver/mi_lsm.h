// The multi-image least-squares solver: fits one motion per image to weighted point correspondences between images.
//
// Use: init, setCameraParam, and then for each fit clear, any setInitialMvecReal, the correspondences, solve,
// getFailureCode and outputMvecReal. Image 0 is the reference. Correspondences outlive a solve, so more can be added
// and the solve repeated. One thread at a time may use a solver.
//
// Without a successful init the operations return kErrorState. An image that the solver does not have, or a
// correspondence of an image with itself, gives kErrorArgument.
#pragma once

#include "core/kvr_swp_env.h"
#include "core/scope.h"
#include "panorama/solver/mvec8_f32.h"

enum class MILsmType : int32_t {
  kRigid,  // A rotation in the image plane, and a translation.
  kSimilarity,
  kHomography,
  kRestrainedHomography,  // Held near the starting motion.
  kRotation,              // Of the camera, about its optical centre.
  kRotationFixedPoint,
};

constexpr bool isCameraRotation(MILsmType type) {
  return type == MILsmType::kRotation || type == MILsmType::kRotationFixedPoint;
}

enum class MILsmFailureCode : int32_t { kSolved, kSmallPivot, kSingular, kNoConvergence, kNeverSolved, kOutOfMemory };

namespace solver {
struct Variant;
struct Operations;
}  // namespace solver

struct kvr_swp_MILsm {
  solver::Variant* variant;  // The solver of the chosen model; null until there is one.
  const solver::Operations* operations;
  MILsmType type;
  int32_t imageNum;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_MILsm(kvr_swp_MILsm* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_MILsm(kvr_swp_MILsm* self);
KVR_LIFE_CYCLE(kvr_swp_, MILsm);

// A failure leaves no model.
LibraryStatus kvr_swp_MILsm_init(kvr_swp_MILsm* self, MILsmType type, int32_t imageNum);
LibraryStatus kvr_swp_MILsm_memClear(kvr_swp_MILsm* self);
LibraryStatus kvr_swp_MILsm_copy(kvr_swp_MILsm* self, const kvr_swp_MILsm* source);
// Keeps what is known of the images that remain. A failure changes nothing.
LibraryStatus kvr_swp_MILsm_changeImageNum(kvr_swp_MILsm* self, int32_t imageNum);

// The rotation models need this before any correspondence; the others ignore it. The angle is diagonal, in degrees.
LibraryStatus kvr_swp_MILsm_setCameraParam(kvr_swp_MILsm* self, int32_t width, int32_t height, double angleOfView);

LibraryStatus kvr_swp_MILsm_clear(kvr_swp_MILsm* self);
// Drops the correspondences of one pair. The similarity and rotation models cannot: kErrorUnsupported.
LibraryStatus kvr_swp_MILsm_clearBlock(kvr_swp_MILsm* self, int32_t i, int32_t j);

// (xi, yi) of image i shows what (xj, yj) of image j shows: in whole numbers, in Q15 (the weight too), or in doubles.
LibraryStatus kvr_swp_MILsm_add(kvr_swp_MILsm* self, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,
                                int32_t yj, int32_t weight);
LibraryStatus kvr_swp_MILsm_addF32(kvr_swp_MILsm* self, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,
                                   int32_t yj, int32_t weight);
LibraryStatus kvr_swp_MILsm_addReal(kvr_swp_MILsm* self, int32_t i, int32_t j, double xi, double yi, double xj,
                                    double yj, double weight);

// Starting motions and results both map image 0's coordinates into the given image. Models without a start ignore it.
LibraryStatus kvr_swp_MILsm_setInitialMvec(kvr_swp_MILsm* self, const kvr_swp_Mvec8F32* motion, int32_t image);
LibraryStatus kvr_swp_MILsm_setInitialMvecReal(kvr_swp_MILsm* self, const kvr_swp_Mvec8Real* motion, int32_t image);
LibraryStatus kvr_swp_MILsm_outputMvec(const kvr_swp_MILsm* self, kvr_swp_Mvec8F32* out, int32_t image);
LibraryStatus kvr_swp_MILsm_outputMvecReal(const kvr_swp_MILsm* self, kvr_swp_Mvec8Real* out, int32_t image);

// Returns kOk even when the fit fails: the failure code tells.
LibraryStatus kvr_swp_MILsm_solve(kvr_swp_MILsm* self);
LibraryStatus kvr_swp_MILsm_getFailureCode(const kvr_swp_MILsm* self, MILsmFailureCode* code);

// The model of a kRotation solver, whose owner may hold angles and change its settings; null for any other solver.
// Its record is in models/rotation_solver.h.
struct kvr_swp_MILsm8R;
kvr_swp_MILsm8R* kvr_swp_MILsm_getRotationSolver(kvr_swp_MILsm* self);
