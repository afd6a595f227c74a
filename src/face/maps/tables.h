// The face finder's lookup tables: norms and reciprocals, and the base window's points at the current scale.
#pragma once

#include "core/kvr_swp_env.h"
#include "core/scope.h"

struct kvr_swp_FaceFinderTbl {
  static constexpr int32_t kUsualSize = 6401, kUsualWindow = 40;
  static constexpr int32_t kReciprocalCount = 2025;

  int32_t size, window;
  int32_t* norm;           // By variance, below `size`: 64 standard deviations.
  int32_t* inverseSquare;  // By area, below window²: 2^30 / area.
  int32_t* reciprocal;     // By area: Q15.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceFinderTbl(kvr_swp_FaceFinderTbl* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceFinderTbl_init(kvr_swp_FaceFinderTbl* self, int32_t size, int32_t window);
LibraryStatus kvr_swp_FaceFinderTbl_clear(kvr_swp_FaceFinderTbl* self);
inline constexpr auto kvr_swp_destruct_FaceFinderTbl = kvr_swp_FaceFinderTbl_clear;
KVR_LIFE_CYCLE(kvr_swp_, FaceFinderTbl);

enum FaceScaleMode : int32_t {
  kScalePlain = 1,
  kScaleTransposed = 2,
  kScaleHalfTurn = 4,
  kScaleTransposedHalfTurn = 8,
};

// How far each point of the base window lies from the window's corner in an integral image.
struct kvr_swp_FaceFinderScTbl {
  int32_t side = -1;
  int32_t* offsets;
  kvr_swp_Env* env;

  int32_t& at(int32_t x, int32_t y) const { return offsets[y * side + x]; }
};

LibraryStatus kvr_swp_construct_FaceFinderScTbl(kvr_swp_FaceFinderScTbl* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceFinderScTbl_init(kvr_swp_FaceFinderScTbl* self, int32_t side);
// `scale` is the Q15 number of samples per base pixel.
LibraryStatus kvr_swp_FaceFinderScTbl_setScale(kvr_swp_FaceFinderScTbl* self, int32_t tableWidth, int32_t scale,
                                               FaceScaleMode mode);
LibraryStatus kvr_swp_FaceFinderScTbl_clear(kvr_swp_FaceFinderScTbl* self);
inline constexpr auto kvr_swp_destruct_FaceFinderScTbl = kvr_swp_FaceFinderScTbl_clear;
KVR_LIFE_CYCLE(kvr_swp_, FaceFinderScTbl);
