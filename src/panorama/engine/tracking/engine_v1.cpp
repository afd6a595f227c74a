// Part of EngineV1 (panorama/engine/tracking/engine_v1.h).
#include "panorama/engine/tracking/engine_v1.h"

#include "core/kvr_swp_allocation.h"
#include "panorama/engine/tracking/engine_operations.h"

namespace {

using Engine = kvr_swp_Panorama4EngineV1;
using engine::Motion;

constexpr int32_t kTargetPixelCount = 1280 * 720;
// In plain units 1000 / 128 is about 7.8. The same number is handed to the estimator and, through
// the param, to the detection code, where a frame with a mean score of exactly 1000 is refused and
// one with 1001 passes.
constexpr int32_t kFrameScoreThreshold = 1000;         // Q7.
constexpr int32_t kPerturbationScoreThreshold = 3276;  // Q7.
// A squared distance between unit viewing directions: 0.04 is a chord of 0.2, and 2 * asin(0.1)
// gives the angle.
constexpr double kSwitchDistance = 0.04;               // About 11.5 degrees.
// A frame's motion is trusted by the points measured on its finest level, and the coarsest level is only searched for
// a shift, so a pyramid of one level measures nothing: frames of that size would never be tracked.
constexpr int32_t kFewestFrameLevels = 2;

// Both destruct and memClear walk this array, so a list that is added to the engine must be added
// here too. `keyframeMotions` belongs to the core and is left to it.
std::array<kvr_swp_ArrayList*, 5> listsOf(Engine* self) {
  return {&self->keyframes, &self->pairs, &self->pairWeights, &self->sensorRecords, &self->pendingPairs};
}

void configureEstimators(Engine* self, double angleOfView) {
  engine::configureEstimator(&self->frameEstimator, kTargetPixelCount, kFrameScoreThreshold, angleOfView);
  self->frameEstimator.failureReporting = false;

  engine::configureEstimator(&self->perturbationEstimator, kTargetPixelCount, kPerturbationScoreThreshold, angleOfView);
  self->perturbationEstimator.coarseMode = MotionEstimatorCoarseMode::kSkip;
  self->perturbationEstimator.chainCoarseSearch = false;
}

// Needs the camera and the estimator's shrink ratio, so init calls it after initCore. The size is
// divided by that ratio because the solver works in the estimator's pixels: a width of 1920 at a
// ratio of 2 becomes 960. The angle of view stays, since shrinking an image does not narrow it.
LibraryStatus initPairSolver(Engine* self) {
  const kvr_swp_MotionEstimator& estimator = self->frameEstimator;
  KVR_TRY(kvr_swp_MILsm_init(&self->pairSolver, estimator.levelSolverType, 2));
  return kvr_swp_MILsm_setCameraParam(&self->pairSolver, self->camera.width / estimator.shrinkRatio,
                                      self->camera.height / estimator.shrinkRatio, self->camera.angleOfView);
}

// One test serves both lists, as `keyframes` is as long as `keyframeMotions` and is the last to
// grow. With three key frames, 0 to 2 pass, while -1 and 3 do not.
bool knowsKeyframe(const Engine& self, const Panorama4EngineMotionId& id) {
  return id.keyframe >= 0 && id.keyframe < self.keyframes.size;
}

}  // namespace

// The two arrays of a layout match by position, so they must keep equal lengths: nine entries in
// `dense`, seven in the others. Init and detection must be given the same style.
constinit const engine::GuideStyle engine::kVersion1Guide = {
    .dense = {{2, 6, 9, 11, 12, 11, 9, 6, 2}, {-80, -60, -40, -20, 0, 20, 40, 60, 80}},
    .sparse = {{1, 7, 9, 11, 9, 7, 1}, {-90, -55, -27, 0, 27, 55, 90}},
    .denseSideways = {{4, 8, 14, 16, 14, 8, 4}, {-80, -50, -25, 0, 25, 50, 80}},
    .sparseSideways = {{1, 6, 10, 14, 10, 6, 1}, {-90, -62, -31, 0, 31, 62, 90}},
    .rollTolerance = [](double pitch) { return 2 * pitch + kRollToleranceAtHorizon; },
};

// callOn casts the core down to this engine without a check, so these slots may only be given an
// engine made by this table's `create`. The slots without callOn hold operations shared through
// the core, which take an EngineCore as it is.
constinit const engine::EngineOperations engine::kVersion1Operations = {
    .create = create<Engine, kvr_swp_construct_Panorama4EngineV1>,
    .destruct = callOn<Engine, kvr_swp_destruct_Panorama4EngineV1>,
    .init = callOn<Engine, kvr_swp_Panorama4EngineV1_init>,
    .detectMotion = callOn<Engine, kvr_swp_Panorama4EngineV1_detectMotion>,
    .outputMvec = kvr_swp_Panorama4EngineV1_outputMvec,
    .getCurMotionId = callOn<Engine, kvr_swp_Panorama4EngineV1_getCurMotionId>,
    .getMotion = callOn<Engine, kvr_swp_Panorama4EngineV1_getMotion>,
    .getChainedMotion = callOn<Engine, kvr_swp_Panorama4EngineV1_getChainedMotion>,
    .end = callOn<Engine, kvr_swp_Panorama4EngineV1_end>,
    .acceptSGAddImageResult = callOn<Engine, kvr_swp_Panorama4EngineV1_acceptSGAddImageResult>,
    .acceptSolveMiLsmResult = callOn<Engine, kvr_swp_Panorama4EngineV1_acceptSolveMiLsmResult>,
    .perturbStart = callOn<Engine, kvr_swp_Panorama4EngineV1_perturbStart>,
    .perturbAddImage = callOn<Engine, kvr_swp_Panorama4EngineV1_perturbAddImage>,
    .perturbEnd = callOn<Engine, kvr_swp_Panorama4EngineV1_perturbEnd>,
    .getVelocity = kvr_swp_Panorama4EngineV1_getVelocity,
    .getSensorVelocity = kvr_swp_Panorama4EngineV1_getSensorVelocity,
    .getGuideRotationMatrix = kvr_swp_Panorama4EngineV1_getGuideRotationMatrix,
    .outputSensorMvec = kvr_swp_Panorama4EngineV1_outputSensorMvec,
    .setSensorRotationMatrix = kvr_swp_Panorama4EngineV1_setSensorRotationMatrix,
    .getMotionEstimator = kvr_swp_Panorama4EngineV1_getMotionEstimator,
    .eraseImage = nullptr,
};

LibraryStatus kvr_swp_construct_Panorama4EngineV1(Engine* self, kvr_swp_Env* env) {
  // Has to stay a statement of its own ahead of the constructors. The operands of `|` below run in
  // no fixed order, so none of them may rely on another, and all of them run even if one fails.
  clearRecord(self);
  return constructCore(self, env) | kvr_swp_construct_MotionEstimator(&self->perturbationEstimator, env) |
         kvr_swp_construct_MILsm(&self->pairSolver, env) | kvr_swp_construct_MILsm(&self->backupSolver, env) |
         kvr_swp_construct_List(&self->keyframes, env) | kvr_swp_construct_List(&self->pairs, env) |
         kvr_swp_construct_List(&self->pairWeights, env) | kvr_swp_construct_List(&self->sensorRecords, env) |
         kvr_swp_construct_List(&self->pendingPairs, env);
}

LibraryStatus kvr_swp_destruct_Panorama4EngineV1(Engine* self) {
  // Comes first because it releases the features, whose only pointers are in the `keyframes` list
  // that is destructed next.
  LibraryStatus status = kvr_swp_Panorama4EngineV1_memClear(self);
  for (kvr_swp_ArrayList* list : listsOf(self)) status |= kvr_swp_destruct_ArrayList(list);
  return status | kvr_swp_destruct_MILsm(&self->pairSolver) | kvr_swp_destruct_MILsm(&self->backupSolver) |
         kvr_swp_destruct_MotionEstimator(&self->perturbationEstimator) | destructCore(self);
}

// Can be called again on a used engine, since it first clears what the last run left. The level
// count depends on the frame size, which only initCore receives, so it is tested after that call.
LibraryStatus kvr_swp_Panorama4EngineV1_init(Engine* self, Panorama4EngineParam* param) {
  KVR_TRY(kvr_swp_Panorama4EngineV1_memClear(self));
  // Overwrites whatever the caller put in these two fields. Detection reads them back from the
  // param at each frame.
  param->useSensorThreshold = kFrameScoreThreshold;
  param->switchDistance = kSwitchDistance;
  self->acceptedLocalMotion = self->trackingBase = kIdentityMotion;
  configureEstimators(self, param->angleOfView);
  KVR_TRY(initCore(self, param));
  if (self->frameEstimator.levelCount < kFewestFrameLevels) return kErrorArgument;
  KVR_TRY(initTargets(self, engine::kVersion1Guide));
  return initPairSolver(self);
}

LibraryStatus kvr_swp_Panorama4EngineV1_memClear(Engine* self) {
  // Must precede the clearing of the lists, or the features of the key frames would leak.
  LibraryStatus status = kvr_swp_Panorama4EngineV1_end(self);
  for (kvr_swp_ArrayList* list : listsOf(self)) status |= kvr_swp_ArrayList_clear(list);
  return status | clearCore(self);
}

// Frees the images' data but keeps the key frames' motions, so getMotion and getChainedMotion
// still answer afterwards. Tracking cannot go on without a new init, because switching key frames
// loads the released features.
LibraryStatus kvr_swp_Panorama4EngineV1_end(Engine* self) {
  for (Panorama4EngineV1Keyframe& keyframe : self->keyframes) kvr_swp_release(self->env, keyframe.features);
  return kvr_swp_MotionEstimator_memClear(&self->frameEstimator) |
         kvr_swp_MotionEstimator_memClear(&self->perturbationEstimator) | kvr_swp_MILsm_memClear(&self->pairSolver) |
         kvr_swp_MILsm_memClear(&self->backupSolver);
}

LibraryStatus kvr_swp_Panorama4EngineV1_getCurMotionId(const Engine* self, Panorama4EngineMotionId* out) {
  KVR_TRY(identifyLatestFrame(self, out));
  // The core knows nothing of this field, which getChainedMotion needs. If the latest frame cannot
  // be identified, it is left unwritten.
  out->acceptedLocalMotion = self->acceptedLocalMotion;
  return kOk;
}

// Multiplies afresh at each call, so an old id gives a new result once a solve has moved its key
// frame. For an unknown key frame the output is the identity, and the status is still an error.
LibraryStatus kvr_swp_Panorama4EngineV1_getMotion(const Engine* self, Motion* out, const Panorama4EngineMotionId* id) {
  if (!knowsKeyframe(*self, *id)) return kvr_swp_Mvec8Real_setIdentity(out) | kErrorGeneral;
  *out = engine::normalisedProduct(id->motion, self->keyframeMotions[id->keyframe]);
  return kOk;
}

// Follows the accepted local motions instead of the solved key frames. If key frame 1 was accepted
// at A from key frame 0, whose chain is the identity, its chain is A, and a frame accepted at B
// from it gives B times A.
LibraryStatus kvr_swp_Panorama4EngineV1_getChainedMotion(const Engine* self, Motion* out,
                                                         const Panorama4EngineMotionId* id) {
  if (!knowsKeyframe(*self, *id)) return kvr_swp_Mvec8Real_setIdentity(out) | kErrorGeneral;
  *out = engine::normalisedProduct(id->acceptedLocalMotion, self->keyframes[id->keyframe].chainedMotion);
  return kOk;
}
