// Part of EngineV2 (panorama/engine/version2/engine_v2.h).
#include "panorama/engine/version2/engine_v2.h"

#include "panorama/engine/tracking/engine_operations.h"

namespace {

using Engine = kvr_swp_Panorama4EngineV2;
using engine::Motion;

constexpr int32_t kTargetPixelCount = 160 * 120;
// 1310 / 128 is a score of about 10.2.
constexpr int32_t kScoreThreshold = 1310;  // Q7.
constexpr double kStillDistance = 0.09;    // About 17 degrees.
constexpr double kFarDistance = 0.9;       // Not squared: about 53 degrees.
constexpr int32_t kHoldOffFrames = 15;

// Towards a pole any roll will do.
double rollTolerance(double pitch) {
  // The pitch is expected between 0 and a quarter turn. Up to 54 degrees the tolerance is the
  // pitch plus 0.2 radians, capped at 1, which it reaches at about 46. From there the quadratic
  // takes over: at a share of 0.3 it gives 1, so there is no jump, and at the pole, a share of
  // 0.5, it gives pi, which admits any roll.
  constexpr double kAtHorizon = engine::kRollToleranceAtHorizon, kSteepShare = 0.3;
  constexpr double kQuadratic = 16.0825, kLinear = -2.158;
  const double share = pitch / kPi;
  return share >= kSteepShare ? kQuadratic * square(share) + kLinear * share + kAtHorizon
                              : std::min(1.0, pitch + kAtHorizon);
}

void restoreTargets(Engine* self, int32_t still) {
  using enum Panorama4EngineTargetState;
  for (int32_t target = 0; target < self->param->guideTargetCount; ++target) {
    Panorama4EngineTargetState& state = self->param->guideStates[target];
    Engine::TargetHistory& history = self->targetHistory[target];
    // The capture is undone first, then the sighting. A target seen since still 2 and captured by
    // still 4 goes back to seen when 4 is erased; one that still 4 also revealed ends as unseen.
    if (state == kCaptured && history.capturedBy == still) state = kSeen;
    if (history.seenBy == still) state = kUnseen;
  }
}

// This engine posts no tasks, and its end does the work of a perturbation.
template <class... Arguments>
LibraryStatus ignore(engine::EngineCore*, Arguments...) {
  return kOk;
}

constexpr auto kvr_swp_Panorama4EngineV2_acceptSGAddImageResult = ignore<const Panorama4MTAddImageResult*>;
constexpr auto kvr_swp_Panorama4EngineV2_acceptSolveMiLsmResult = ignore<const Panorama4MTSolveResult*>;
constexpr auto kvr_swp_Panorama4EngineV2_perturbStart = ignore<int32_t, int32_t, int32_t, double>;
constexpr auto kvr_swp_Panorama4EngineV2_perturbAddImage = ignore<const kvr_swp_Image*, const Motion*, int32_t>;
// It reports success but leaves the caller's motions untouched.
constexpr auto kvr_swp_Panorama4EngineV2_perturbEnd = ignore<Motion*>;

}  // namespace

// The layouts hold 50, 39, 55 and 44 targets, within the 68 that the arrays have room for. Turned
// sideways, the dense horizon ring needs 13 targets instead of 10. Rings not listed are zero, and
// getGuideInfo finds the end of the list by that.
constinit const engine::GuideStyle engine::kVersion2Guide = {
    .dense = {{3, 8, 9, 10, 9, 8, 3}, {-75, -52, -25, 0, 25, 52, 75}},
    .sparse = {{1, 6, 8, 9, 8, 6, 1}, {-90, -57, -28, 0, 28, 57, 90}},
    .denseSideways = {{1, 8, 12, 13, 12, 8, 1}, {-90, -62, -31, 0, 31, 62, 90}},
    .sparseSideways = {{6, 10, 12, 10, 6}, {-64, -32, 0, 32, 64}},
    .rollTolerance = rollTolerance,
};

// The entries must keep the order in which EngineOperations declares them. This engine has no
// chained motion, so that entry is null and can't be called.
constinit const engine::EngineOperations engine::kVersion2Operations = {
    .create = create<Engine, kvr_swp_construct_Panorama4EngineV2>,
    .destruct = callOn<Engine, kvr_swp_destruct_Panorama4EngineV2>,
    .init = callOn<Engine, kvr_swp_Panorama4EngineV2_init>,
    .detectMotion = callOn<Engine, kvr_swp_Panorama4EngineV2_detectMotion>,
    .outputMvec = kvr_swp_Panorama4EngineV2_outputMvec,
    .getCurMotionId = callOn<Engine, kvr_swp_Panorama4EngineV2_getCurMotionId>,
    .getMotion = callOn<Engine, kvr_swp_Panorama4EngineV2_getMotion>,
    .getChainedMotion = nullptr,
    .end = callOn<Engine, kvr_swp_Panorama4EngineV2_end>,
    .acceptSGAddImageResult = kvr_swp_Panorama4EngineV2_acceptSGAddImageResult,
    .acceptSolveMiLsmResult = kvr_swp_Panorama4EngineV2_acceptSolveMiLsmResult,
    .perturbStart = kvr_swp_Panorama4EngineV2_perturbStart,
    .perturbAddImage = kvr_swp_Panorama4EngineV2_perturbAddImage,
    .perturbEnd = kvr_swp_Panorama4EngineV2_perturbEnd,
    .getVelocity = kvr_swp_Panorama4EngineV2_getVelocity,
    .getSensorVelocity = kvr_swp_Panorama4EngineV2_getSensorVelocity,
    .getGuideRotationMatrix = kvr_swp_Panorama4EngineV2_getGuideRotationMatrix,
    .outputSensorMvec = kvr_swp_Panorama4EngineV2_outputSensorMvec,
    .setSensorRotationMatrix = kvr_swp_Panorama4EngineV2_setSensorRotationMatrix,
    .getMotionEstimator = kvr_swp_Panorama4EngineV2_getMotionEstimator,
    .eraseImage = callOn<Engine, kvr_swp_Panorama4EngineV2_eraseImage>,
};

LibraryStatus kvr_swp_construct_Panorama4EngineV2(Engine* self, kvr_swp_Env* env) {
  // The record is cleared first; done later, it would wipe out what the constructors set up.
  clearRecord(self);
  return constructCore(self, env) | kvr_swp_construct_Panorama4Engine2(&self->inner, env);
}

LibraryStatus kvr_swp_destruct_Panorama4EngineV2(Engine* self) {
  // Clearing has its own statement because it must be over before either destructor runs, and the
  // operands of | are evaluated in no fixed order.
  const LibraryStatus status = kvr_swp_Panorama4EngineV2_memClear(self);
  return status | kvr_swp_destruct_Panorama4Engine2(&self->inner) | destructCore(self);
}

LibraryStatus kvr_swp_Panorama4EngineV2_init(Engine* self, Panorama4EngineParam* param) {
  // Whatever an earlier sweep left is released first, so the engine can be initialised again.
  KVR_TRY(kvr_swp_Panorama4EngineV2_memClear(self));
  engine::configureEstimator(&self->frameEstimator, kTargetPixelCount, kScoreThreshold, param->angleOfView);
  KVR_TRY(initCore(self, param));
  param->flags |= kEngineSensorRecords;
  param->useSensorThreshold = kScoreThreshold;
  // This limit is a squared angle and the next one is not, so the two can't be compared with each
  // other.
  param->switchDistance = kStillDistance;
  param->farDistance = kFarDistance;
  self->holdOff = 0;
  self->ended = false;

  // The targets depend on the guide mode in self->param, so the core must have been initialised
  // with the block.
  KVR_TRY(initTargets(self, engine::kVersion2Guide));
  self->inner.outputSlot = self->trackingSlot;
  return kvr_swp_Panorama4Engine2_init(&self->inner, param->width, param->height, param->angleOfView);
}

LibraryStatus kvr_swp_Panorama4EngineV2_memClear(Engine* self) {
  return kvr_swp_Panorama4Engine2_memClear(&self->inner) | clearCore(self);
}

LibraryStatus kvr_swp_Panorama4EngineV2_eraseImage(Engine* self, int32_t id) {
  // With no stills, size - 1 is -1, and an id of -1 would pass the second test; the first one
  // refuses it.
  if (id < 0 || id != self->keyframeMotions.size - 1) return kErrorArgument;
  // The inner engine goes first: if it can't undo the still, the targets and the key frames remain
  // as they were.
  KVR_TRY(kvr_swp_Panorama4Engine2_undo(&self->inner));
  restoreTargets(self, id);
  // The camera probably still points at the same place, and without a pause the engine could ask
  // for the erased still again at once.
  self->holdOff = kHoldOffFrames;
  return kvr_swp_ArrayList_erase(&self->keyframeMotions, id);
}

LibraryStatus kvr_swp_Panorama4EngineV2_end(Engine* self) {
  self->ended = true;
  const LibraryStatus status = kvr_swp_Panorama4Engine2_end(&self->inner, self->param->scene);
  // The refined angle of view goes both to the parameter block and to the frame estimator, so that
  // they agree. This happens even when the inner engine's end reports an error, which is returned
  // afterwards.
  kvr_swp_Panorama4Engine2_getAOV(&self->inner, &self->param->angleOfView);
  self->frameEstimator.viewAngle = self->param->angleOfView;
  self->param->endValue = self->inner.loopClosed;
  return status;
}

LibraryStatus kvr_swp_Panorama4EngineV2_getCurMotionId(const Engine* self, Panorama4EngineMotionId* out) {
  // The requests are ordered: anything below kTakeNow means that the latest frame became no still
  // and has no id.
  if (self->param->stillRequest < Panorama4EngineStillRequest::kTakeNow) return kErrorUnsupported;
  KVR_TRY(identifyLatestFrame(self, out));
  out->still = self->keyframeMotions.size - 1;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4EngineV2_getMotion(const Engine* self, Motion* out, const Panorama4EngineMotionId* id) {
  // An unknown key frame still leaves a valid motion in `out`, the identity, beside the error.
  if (id->keyframe < 0 || id->keyframe >= self->keyframeMotions.size)
    return kvr_swp_Mvec8Real_setIdentity(out) | kErrorGeneral;
  KVR_TRY(kvr_swp_Panorama4Engine2_getMotion(&self->inner, out, id));
  // The inner engine fills in the whole motion first, and then the angles alone are replaced. They
  // follow this engine's key frame motions, so the order of the two steps matters.
  out->angle = engine::normalisedProduct(id->motion, self->keyframeMotions[id->keyframe]).angle;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4EngineV2_getGuideInfo(const Engine* self, int32_t* ringCount,
                                                     engine::GuideLayout* layout) {
  *layout = layoutInUse(*self, engine::kVersion2Guide);
  *ringCount = static_cast<int32_t>(std::ranges::find(layout->counts, 0) - layout->counts.begin());
  // The rings end at the first count of zero, which makes 7 for the dense layout, 5 for the sparse
  // sideways one and 0 without a guide.
  return kOk;
}
