// The version-1 motion engine. It tracks each frame against the nearest of a trail of key frames, and lets the sensors
// stand in where that fails. Its operations are those of engine_front.h.
#pragma once

#include <atomic>

#include "panorama/engine/tasks/task.h"
#include "panorama/engine/tracking/guide_targets.h"

struct Panorama4EngineV1Keyframe {
  kvr_swp_Mvec8Real chainedMotion;    // The product of the accepted local motions that led to it.
  MotionEstimatorFeatData* features;  // Owned. Null after end.
};

struct Panorama4EngineV1Pair {
  int32_t first, second;
  kvr_swp_Mvec8Real motion;  // From the first to the second.
  int32_t strength;          // The turn between them in 1/256 radian, at least 1.
};

struct Panorama4EngineV1PairWeight {
  int32_t first, second;
  int32_t weight;  // Q15.
  kvr_swp_Mvec8Real motion;
};

// Two global motions of one frame, taken while the camera was slow.
struct Panorama4EngineV1SensorRecord {
  int32_t keyframe;
  kvr_swp_Mvec8Real imageMotion, sensorMotion;
};

struct Panorama4EngineV1PairRequest {
  int32_t first, second;
};

struct kvr_swp_Panorama4EngineV1 : engine::EngineCore {
  kvr_swp_List<Panorama4EngineV1Keyframe> keyframes;  // As long as `keyframeMotions`.
  kvr_swp_Mvec8Real acceptedLocalMotion;              // Of the last frame that was given a motion.

  // From the current key frame to the frame estimator's base. The two differ only where there was nothing to track.
  kvr_swp_Mvec8Real trackingBase;
  bool trackingBaseProven;  // Most of its points have been found in some frame, and agreed.

  // The solvers hold the key frames, and after them the images of a perturbation, in the frame estimator's pixels.
  kvr_swp_MILsm pairSolver;
  kvr_swp_MILsm backupSolver;  // From before the latest pair. Kept only for `refinement`.
  kvr_swp_List<Panorama4EngineV1Pair> pairs;
  kvr_swp_List<Panorama4EngineV1PairWeight> pairWeights;
  bool weighPairsByOverlap = true;
  bool refinement;  // Solve all key frames together, with the sensor records, at each new one.
  kvr_swp_List<Panorama4EngineV1SensorRecord> sensorRecords;

  std::atomic<uint32_t> solverLock;  // Held for a joint solve, here or by the task worker.
  int32_t pendingSolves;
  kvr_swp_List<Panorama4EngineV1PairRequest> pendingPairs;

  kvr_swp_MotionEstimator perturbationEstimator;  // Initialised by perturbStart.
};

LibraryStatus kvr_swp_construct_Panorama4EngineV1(kvr_swp_Panorama4EngineV1* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4EngineV1(kvr_swp_Panorama4EngineV1* self);

// kErrorArgument for frames too small to track: half their width by half their height is below 600 pixels.
LibraryStatus kvr_swp_Panorama4EngineV1_init(kvr_swp_Panorama4EngineV1* self, Panorama4EngineParam* param);
LibraryStatus kvr_swp_Panorama4EngineV1_memClear(kvr_swp_Panorama4EngineV1* self);

LibraryStatus kvr_swp_Panorama4EngineV1_detectMotion(kvr_swp_Panorama4EngineV1* self, const kvr_swp_Image* frame);
LibraryStatus kvr_swp_Panorama4EngineV1_end(kvr_swp_Panorama4EngineV1* self);

LibraryStatus kvr_swp_Panorama4EngineV1_getCurMotionId(const kvr_swp_Panorama4EngineV1* self,
                                                       Panorama4EngineMotionId* out);
LibraryStatus kvr_swp_Panorama4EngineV1_getMotion(const kvr_swp_Panorama4EngineV1* self, kvr_swp_Mvec8Real* out,
                                                  const Panorama4EngineMotionId* id);
LibraryStatus kvr_swp_Panorama4EngineV1_getChainedMotion(const kvr_swp_Panorama4EngineV1* self, kvr_swp_Mvec8Real* out,
                                                         const Panorama4EngineMotionId* id);

LibraryStatus kvr_swp_Panorama4EngineV1_acceptSGAddImageResult(kvr_swp_Panorama4EngineV1* self,
                                                               const Panorama4MTAddImageResult* result);
LibraryStatus kvr_swp_Panorama4EngineV1_acceptSolveMiLsmResult(kvr_swp_Panorama4EngineV1* self,
                                                               const Panorama4MTSolveResult* result);

LibraryStatus kvr_swp_Panorama4EngineV1_perturbStart(kvr_swp_Panorama4EngineV1* self, int32_t width, int32_t height,
                                                     int32_t imageCount, double angleOfView);
LibraryStatus kvr_swp_Panorama4EngineV1_perturbAddImage(kvr_swp_Panorama4EngineV1* self, const kvr_swp_Image* image,
                                                        const kvr_swp_Mvec8Real* motion, int32_t index);
LibraryStatus kvr_swp_Panorama4EngineV1_perturbEnd(kvr_swp_Panorama4EngineV1* self, kvr_swp_Mvec8Real* out);

inline constexpr auto kvr_swp_Panorama4EngineV1_outputMvec = engine::outputMvec;
inline constexpr auto kvr_swp_Panorama4EngineV1_getVelocity = engine::getVelocity;
inline constexpr auto kvr_swp_Panorama4EngineV1_getSensorVelocity = engine::getSensorVelocity;
inline constexpr auto kvr_swp_Panorama4EngineV1_getGuideRotationMatrix = engine::getGuideRotationMatrix;
inline constexpr auto kvr_swp_Panorama4EngineV1_sensorRotation = engine::sensorRotation;
inline constexpr auto kvr_swp_Panorama4EngineV1_outputSensorMvec = kvr_swp_Panorama4EngineV1_sensorRotation;
inline constexpr auto kvr_swp_Panorama4EngineV1_setSensorRotationMatrix = engine::setSensorRotationMatrix;
inline constexpr auto kvr_swp_Panorama4EngineV1_getMotionEstimator = engine::getMotionEstimator;

namespace engine {
extern const GuideStyle kVersion1Guide;
}

// Between the engine's own files: the newest key frame joins the pair solver. Until now the current key frame is the
// one that it was tracked from, and the local motion leads to it.
LibraryStatus kvr_swp_Panorama4EngineV1_linkNewestKeyframe(kvr_swp_Panorama4EngineV1* self);
// With `refinement`, moves all key frames to where their pairs agree best.
LibraryStatus kvr_swp_Panorama4EngineV1_refineKeyframes(kvr_swp_Panorama4EngineV1* self);
