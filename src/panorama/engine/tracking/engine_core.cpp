/*
 * Keeps the state that the motion engines share and answers the queries they have in common. The
 * latest frame's global motion is not stored: it is the product of localMotion and baseMotion, so
 * both must refer to the current key frame. Sensor matrices arrive in the parameter block through
 * setSensorRotationMatrix, and snapshotSensors copies them into the history that sensorRotation
 * later compares against. constructCore comes first, then initCore, which ties the core to a
 * parameter block that must outlive its use here.
 */
#include "panorama/engine/tracking/engine_core.h"

#include "core/kvr_swp_allocation.h"
#include "panorama/solver/matrix3.h"

namespace engine {
namespace {

constexpr int32_t kLevelFloor = 600;

constexpr bool isSlot(int32_t slot) { return slot >= 0 && slot < kSensorSlotCount; }

// Rules out what would turn the motion into NaN for good: the zeros of a sensor that is not ready, and garbage. A
// reflection (determinant -1) is no pose of a camera either.
bool couldBeRotation(const Matrix3& matrix) {
  // A rotation has determinant 1 and squared entries that add up to 3, so the limits are 0.5 to
  // 1.5 and 2.5 to 3.5. The identity scaled by 1.1 passes the first test with 1.331 but fails the
  // second with 3.63.
  constexpr double kTolerance = 0.5;
  constexpr double kSquaredNorm = 3;
  return solver::magnitude(solver::determinant(matrix) - 1) < kTolerance &&
         solver::magnitude(solver::dot(matrix, matrix) - kSquaredNorm) < kTolerance;
}

}  // namespace

LibraryStatus constructCore(EngineCore* self, kvr_swp_Env* env) {
  self->env = env;
  return kvr_swp_construct_MotionEstimator(&self->frameEstimator, env) |
         kvr_swp_construct_List(&self->keyframeMotions, env);
}

LibraryStatus initCore(EngineCore* self, Panorama4EngineParam* param) {
  param->stillRequest = Panorama4EngineStillRequest::kSweepDecides;
  param->assistanceSlot = 0;
  param->sensorSpeedSlot = 1;
  // Matrices set before this point no longer count and must be given again.
  param->slotGiven = {};
  // Of the caller's flags only kEngineCameraMoving survives; sensor assistance is switched on
  // whatever the caller chose.
  param->flags = (param->flags & kEngineCameraMoving) | kEngineSensorAssist;
  param->status = 0;
  param->solveGeneration = 0;

  self->param = param;
  self->camera = {param->width, param->height, param->angleOfView};
  self->frameCount = 0;
  self->currentKeyframe = 0;
  // The first frame is the origin of all global motions, so everything starts at the identity.
  self->localMotion = self->baseMotion = self->storedKeyframeMotion = self->previousOutput = kIdentityMotion;
  self->speeds = self->sensorSpeeds = {};
  self->sensors = {};
  return kvr_swp_MotionEstimator_init(&self->frameEstimator, param->width, param->height);
}

LibraryStatus clearCore(EngineCore* self) {
  // Before initCore there is no parameter block and hence no guide arrays to release.
  if (self->param) {
    kvr_swp_release(self->env, self->guideRotations, self->guideMotions, self->param->guideRotations,
                    self->param->guideStates);
    // With a count of zero, getGuideRotationMatrix no longer reads the released arrays.
    self->param->guideTargetCount = 0;
  }
  return kvr_swp_ArrayList_clear(&self->keyframeMotions) | kvr_swp_MotionEstimator_memClear(&self->frameEstimator);
}

// Frees the key frame list and the estimator only; the guide arrays are released by clearCore.
LibraryStatus destructCore(EngineCore* self) {
  return kvr_swp_destruct_ArrayList(&self->keyframeMotions) | kvr_swp_destruct_MotionEstimator(&self->frameEstimator);
}

void configureEstimator(kvr_swp_MotionEstimator* estimator, int32_t targetPixelCount, int32_t scoreThreshold,
                        double angleOfView) {
  estimator->targetPixelCount = targetPixelCount;
  estimator->levelFloor = kLevelFloor;
  estimator->levelSolverType = MILsmType::kRotation;
  estimator->fitMethod = MotionEstimatorFitMethod::kRobust;
  estimator->scoreThreshold = scoreThreshold;
  estimator->viewAngle = angleOfView;
}

LibraryStatus measureSpeeds(EngineCore* self) {
  // When the third frame arrives the count is 2: the global motion is the second frame's and
  // previousOutput is still the identity of the first. Earlier there is no step to measure.
  if (self->frameCount < 2) return kOk;
  const Panorama4EngineParam& param = *self->param;
  const Motion global = globalMotionOf(*self);
  Motion step;
  LibraryStatus status = motionBetween(&step, self->previousOutput, global);
  self->speeds.record(self->frameCount, calcVelocity(param.width, param.height, step));
  self->previousOutput = global;

  if (sensorServes(*self, kEngineSensorRecords, param.sensorSpeedSlot)) {
    // Compares the slot's present matrix with the last snapshot. Were snapshotSensors to copy that
    // matrix first, the step would come out as no rotation.
    status |= sensorRotation(self, &step, param.sensorSpeedSlot, Panorama4EngineSensorReference::kPreviousFrame);
    self->sensorSpeeds.record(self->frameCount, calcVelocity(param.width, param.height, step));
  }
  return status;
}

void snapshotSensors(EngineCore* self) {
  for (int32_t slot = 0; slot < kSensorSlotCount; ++slot) {
    if (!self->param->slotGiven[slot]) continue;
    SensorHistory& history = self->sensors[slot];
    history.atPreviousFrame = self->param->sensorMatrices[slot];
    // Written once for each slot until initCore resets it, so a sensor that starts at the fifth
    // frame has that frame as its first.
    if (!history.started) history.atFirstFrame = history.atPreviousFrame;
    history.started = true;
  }
}

// The slot indexes the array unchecked, so the caller must pass a valid one.
bool sensorServes(const EngineCore& self, uint32_t flag, int32_t slot) {
  return (self.param->flags & flag) && self.param->slotGiven[slot];
}

// The key frame must already be in the list. localMotion is left alone, so the caller has to make
// it relative to the new key frame, or globalMotionOf joins motions that do not belong together.
void enterKeyframe(EngineCore* self, int32_t keyframe) {
  self->currentKeyframe = keyframe;
  self->baseMotion = self->storedKeyframeMotion = self->keyframeMotions[keyframe];
}

LibraryStatus identifyLatestFrame(const EngineCore* self, Panorama4EngineMotionId* out) {
  if (self->currentKeyframe >= self->keyframeMotions.size) return kErrorState;
  *out = {};
  out->keyframe = self->currentKeyframe;
  // Measured from the list's entry, not from baseMotion. If the two have drifted apart, the
  // difference goes into this motion, and the entry combined with it still gives the global
  // motion.
  return motionBetween(&out->motion, self->keyframeMotions[out->keyframe], globalMotionOf(*self));
}

LibraryStatus outputMvec(EngineCore* self, Motion* out) {
  *out = globalMotionOf(*self);
  return kOk;
}

LibraryStatus getVelocity(EngineCore* self, int32_t* out) {
  *out = self->speeds.sum();
  return kOk;
}

LibraryStatus getSensorVelocity(EngineCore* self, int32_t* out) {
  *out = self->sensorSpeeds.sum();
  return kOk;
}

LibraryStatus getGuideRotationMatrix(EngineCore* self, int32_t* count, std::span<Matrix3> out) {
  using enum Panorama4EngineTargetState;
  const Panorama4EngineParam& param = *self->param;
  *count = 0;
  // Targets are taken in index order until the span is full. For the states nearest, captured and
  // one other, reportAllTargets yields two rotations, and without it only the nearest is written.
  for (int32_t target = 0; target < param.guideTargetCount && *count < std::ssize(out); ++target) {
    const Panorama4EngineTargetState state = param.guideStates[target];
    if (state == kNearest || (param.reportAllTargets && state != kCaptured))
      out[(*count)++] = self->guideRotations[target];
  }
  return kOk;
}

LibraryStatus sensorRotation(EngineCore* self, Motion* out, int32_t slot, Panorama4EngineSensorReference reference) {
  using enum Panorama4EngineSensorReference;
  if (!isSlot(slot)) return kErrorArgument;
  if (!self->param->slotGiven[slot]) return kErrorUnsupported;
  if (reference != kFirstFrame && reference != kPreviousFrame) return kErrorArgument;

  const SensorHistory& history = self->sensors[slot];
  // No frame has been taken with this sensor yet, so there is nothing to have moved from.
  if (!history.started) return kvr_swp_Mvec8Real_setIdentity(out);
  // The matrices lead from camera to world. The earlier one takes a direction into the world and
  // the transpose of the present one, its inverse, takes it into the present camera. Equal
  // matrices thus give the identity.
  const Matrix3& earlier = reference == kFirstFrame ? history.atFirstFrame : history.atPreviousFrame;
  *out =
      motionOfRotation(self->camera, solver::product(solver::transposed(self->param->sensorMatrices[slot]), earlier));
  return fillAngles(self->camera, out);
}

LibraryStatus setSensorRotationMatrix(EngineCore* self, const double matrix[9], int32_t slot) {
  const auto rotation = loadUnaligned<Matrix3>(matrix);
  // A rejected matrix leaves the slot's previous one in use.
  if (!isSlot(slot) || !couldBeRotation(rotation)) return kErrorArgument;
  self->param->slotGiven[slot] = true;
  self->param->sensorMatrices[slot] = rotation;
  return kOk;
}

LibraryStatus getMotionEstimator(EngineCore* self, kvr_swp_MotionEstimator** out) {
  *out = &self->frameEstimator;
  return kOk;
}

}  // namespace engine
