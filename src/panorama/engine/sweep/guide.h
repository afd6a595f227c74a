// Up to four orientations that the user is led to. A frame near one is a place for a still, and the target moves on.
#pragma once

#include "panorama/engine/motion_algebra.h"

inline constexpr int32_t kGuideTargetCapacity = 4;
inline constexpr int32_t kAllGuideTargets = -1;

enum class Panorama4GuideMode : int32_t {
  kNone = -1,
  kHorizontal,  // Two targets that move outwards.
  kVertical,
  kSpiral,
  kGrid,  // The eight neighbours of the start, with a return to it between them.
  kCallbacks,
};

// The owner sets all of these before it initialises the guide with kCallbacks.
struct Panorama4GuideCallbacks {
  void* user;
  LibraryStatus (*init)(void* user);
  LibraryStatus (*getTargets)(void* user, int32_t* count, Vector3* angles, int32_t capacity);
  LibraryStatus (*reached)(void* user, int32_t target);
};

struct kvr_swp_Panorama4Guide {
  template <class T>
  using PerTarget = std::array<T, kGuideTargetCapacity>;

  Panorama4GuideMode mode;
  engine::Camera camera;
  MILsmType modelType;
  double reachRatio;  // Of the frame's size: how near to a target its centre must come.
  std::array<int32_t, 2> parameters;
  Panorama4GuideCallbacks callbacks;

  int32_t targetCount;
  PerTarget<Vector3> angles;  // Pan, tilt and roll from the start of the sweep, in radians.
  PerTarget<kvr_swp_Mvec8Real> motions;
  PerTarget<Matrix3> rotations;

  PerTarget<Vector3> steps;  // Of each target, or for a spiral in each direction.
  int32_t counter;           // Along the spiral's current side, or along the grid's tour.
  int32_t runLength, direction;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4Guide(kvr_swp_Panorama4Guide* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4Guide(kvr_swp_Panorama4Guide* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4Guide);

LibraryStatus kvr_swp_Panorama4Guide_init(kvr_swp_Panorama4Guide* self, Panorama4GuideMode mode,
                                          const engine::Camera& camera, MILsmType modelType,
                                          std::array<int32_t, 2> parameters, double reachRatio);

// Whether the global motion is at a target, which then moves on unless it is told to `hold`.
LibraryStatus kvr_swp_Panorama4Guide_update(kvr_swp_Panorama4Guide* self, bool* reached,
                                            const kvr_swp_Mvec8Real* current, bool hold);

// Each copies as many targets as fit.
LibraryStatus kvr_swp_Panorama4Guide_getMvec(const kvr_swp_Panorama4Guide* self, int32_t* count,
                                             std::span<kvr_swp_Mvec8Real> out);
LibraryStatus kvr_swp_Panorama4Guide_getRotationMatrix(const kvr_swp_Panorama4Guide* self, int32_t* count,
                                                       std::span<Matrix3> out);

// Brings the motion and the rotation of one target, or of kAllGuideTargets, up to date with its angles.
LibraryStatus kvr_swp_Panorama4Guide_setTargetMatrices(kvr_swp_Panorama4Guide* self, int32_t target);
