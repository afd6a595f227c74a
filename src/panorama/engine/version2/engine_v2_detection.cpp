// Part of EngineV2 (panorama/engine/version2/engine_v2.h).
// How the version-2 engine follows the camera, and when it asks for a still.
#include <optional>

#include "core/kvr_swp_raw_double.h"
#include "panorama/engine/version2/engine_v2.h"
#include "panorama/solver/matrix3.h"

using namespace engine;

namespace {

using Engine = kvr_swp_Panorama4EngineV2;
using solver::magnitude;

// Distances here are squared angles, which is why followFrame squares `farDistance`: 0.2 radians
// give 0.2 * 0.2 = 0.04.
constexpr double kRebaseDistance = 0.04;  // About 11.5 degrees.
constexpr double kRolledAngle = 0.1;      // Radians.
constexpr int32_t kUprightSlot = 4;       // Its rotation is taken out of the frames' before they are summed.

// From the first frame. The identity for a slot without a matrix.
Motion kvr_swp_Panorama4EngineV2_sensorRotation(Engine* self, int32_t slot) {
  Motion motion = kIdentityMotion;
  sensorRotation(self, &motion, slot, Panorama4EngineSensorReference::kFirstFrame);
  return motion;
}

// The frame's global motion by its pixels, counted from the sensor's at the last still.
std::optional<Motion> trackImage(Engine* self, const kvr_swp_Image* frame) {
  kvr_swp_MotionEstimator* estimator = &self->frameEstimator;
  if (self->param->trackingOff || failed(kvr_swp_MotionEstimator_addImage(estimator, frame))) return {};
  const bool reliable = estimator->failureFlags == 0;
  Motion measured = kIdentityMotion;
  kvr_swp_MotionEstimator_outputMvecReal(estimator, &measured);
  // The estimator measures from its own base, which may be a later frame than the still, so the
  // base's motion is put underneath: 12 degrees to the base and 3 more from there make 15.
  const Motion global = normalisedProduct(measured, self->trackingBase);
  // The base image and `trackingBase` must change together, or the following frames would be
  // counted from the wrong place.
  if (distanceOf(self->camera, measured) > kRebaseDistance) {
    self->trackingBase = global;
    kvr_swp_MotionEstimator_setBaseImage(estimator, frame);
  }
  return reliable ? std::optional(global) : std::nullopt;
}

double distanceToStills(const Engine& self) {
  double nearest = kvr_swp_RawDouble_const_POSITIVE_INFINITY;
  for (const Motion& still : self.keyframeMotions)
    nearest = std::min(nearest, distanceOf(self.camera, between(still, self.localMotion)));
  return nearest;
}

// Counts the frame, and tells whether it falls in the pause after an erased still.
bool holdsOff(Engine* self) { return std::exchange(self->holdOff, std::max(self->holdOff - 1, 0)) > 0; }

bool wantsStill(Engine* self, double distance, int32_t target) {
  const Panorama4EngineParam& param = *self->param;
  // The pause is counted down by this call, so it must come before the caller's wish is looked at.
  // A count of 2 holds off two frames and lets the third through. Frames that followFrame gives up
  // earlier do not use up the pause.
  if (holdsOff(self)) return param.callerState > 0;
  const bool due = isGuided(*self) ? testOnTarget(self, kVersion2Guide, target) : distance > param.switchDistance;
  // A positive `callerState` forces a still, zero leaves it to the guide or the distance, and a
  // negative one forbids it.
  return param.callerState > 0 || (param.callerState == 0 && due);
}

// Makes the latest frame a still, unless the camera is said to be moving: `madeKeyframe` tells.
LibraryStatus kvr_swp_Panorama4EngineV2_addKeyframe(Engine* self, const kvr_swp_Image* frame,
                                                    const std::optional<Motion>& byImage) {
  Panorama4EngineParam& param = *self->param;
  if (param.flags & kEngineCameraMoving) return kOk;
  KVR_TRY(kvr_swp_MotionEstimator_setBaseImage(&self->frameEstimator, frame));
  self->trackingBase = self->localMotion;
  KVR_TRY(kvr_swp_ArrayList_add(&self->keyframeMotions, &self->localMotion));
  // If a later step fails, the entry is taken out again, so that the stills here stay in step with
  // the inner engine's frames.
  ScopeExit undo([self] { kvr_swp_ArrayList_erase(&self->keyframeMotions, self->keyframeMotions.size - 1); });

  if (const SensorHistory& sensor = self->sensors[self->trackingSlot]; byImage && sensor.started) {
    // The inner engine compares it with the sensor's, so it must lead into the sensor's world too.
    const Matrix3 orientation = solver::product(sensor.atFirstFrame, rotationOf(self->camera, reversed(*byImage)));
    kvr_swp_Panorama4Engine2_setSensorRotationMatrix(&self->inner, kEngine2HintSlot, orientation);
  }
  // This runs after the hint, so a matrix that the caller gave for the hint slot replaces the one
  // from the pixels. It must precede detectMotion, which sends what has been collected.
  for (int32_t slot = 0; slot < kSensorSlotCount; ++slot) {
    if (param.slotGiven[slot])
      kvr_swp_Panorama4Engine2_setSensorRotationMatrix(&self->inner, slot, param.sensorMatrices[slot]);
  }
  KVR_TRY(kvr_swp_Panorama4Engine2_detectMotion(&self->inner, frame));
  undo.dismiss();
  self->madeKeyframe = true;
  param.stillRequest = Panorama4EngineStillRequest::kTakeNow;
  return kOk;
}

void kvr_swp_Panorama4EngineV2_pushTargetState(Engine* self, int32_t target, Panorama4EngineTargetState state) {
  Engine::TargetHistory& history = self->targetHistory[target];
  (state == Panorama4EngineTargetState::kCaptured ? history.capturedBy : history.seenBy) =
      self->keyframeMotions.size - 1;
  self->param->guideStates[target] = state;
}

void sumUpDirection(Engine* self) {
  const Motion turned = normalisedProduct(kvr_swp_Panorama4EngineV2_sensorRotation(self, kEngine2PredictionSlot),
                                          self->param->initialRotation);
  const Matrix3 rotation = rotationOf(
      self->camera, normalisedProduct(reversed(kvr_swp_Panorama4EngineV2_sensorRotation(self, kUprightSlot)), turned));
  // The names are references into `upSum`, so the angles below come from the new sums and not from
  // the old ones.
  auto& [x, y, z] = self->upSum;
  // These three entries form a unit vector in a rotation matrix, so the frames count equally. The
  // sum needs no division, since atan2 depends on ratios alone.
  self->upSum = {x + rotation[1], y + rotation[4], z + rotation[7]};
  // Where y is negative, x changes its sign too, so opposite vectors give the same last angle and
  // it stays within a quarter turn: (1, -1, 0) and (-1, 1, 0) both give 45 degrees.
  self->directionAngles = {0, kvr_swp_RawDouble_atan2(z, kvr_swp_RawDouble_hypot(x, y)),
                           -kvr_swp_RawDouble_atan2(y < 0 ? -x : x, magnitude(y))};
}

LibraryStatus takeFirstFrame(Engine* self, const kvr_swp_Image* frame) {
  self->sensors = {};
  snapshotSensors(self);
  self->localMotion = self->previousOutput = kIdentityMotion;
  self->upSum = self->directionAngles = {};
  if (holdsOff(self) && self->param->callerState <= 0) return kOk;
  KVR_TRY(kvr_swp_Panorama4EngineV2_addKeyframe(self, frame, std::nullopt));

  self->targetHistory = {};
  startGuide(self, kVersion2Guide);
  // The worker may already be busy with the first frame, but its matching does not read
  // `baseRotation`; the joint solve does.
  self->inner.baseRotation = self->guideReference;
  return kOk;
}

LibraryStatus followFrame(Engine* self, const kvr_swp_Image* frame) {
  Panorama4EngineParam& param = *self->param;
  // Reports a condition, and tells whether it ends the frame: the caller's wish for a still overrules it.
  const auto isHindered = [&param](bool condition, Panorama4EngineStatus bit) {
    if (condition) param.status |= bit;
    return condition && param.callerState <= 0;
  };
  // Tracking must see the frame before the early returns, so that it does not lose touch with its
  // base, and before a new still moves that base.
  const std::optional<Motion> byImage = trackImage(self, frame);
  self->localMotion = kvr_swp_Panorama4EngineV2_sensorRotation(self, self->trackingSlot);

  const int32_t speed = self->sensorSpeeds.sum();
  if (isHindered(speed > param.tooFastThreshold, kEngineTooFast)) return kOk;
  if (magnitude(self->localMotion.angle[2]) > kRolledAngle) param.status |= kEngineRolled;
  const int32_t target = findNearestTarget(self).nearest;
  const double distance = distanceToStills(*self);
  if (isHindered(distance > square(param.farDistance), kEngineFarFromKeyframes)) return kOk;

  if (wantsStill(self, distance, target)) {
    if (isHindered(speed > param.motionlessThreshold, kEngineNotSteady)) return kOk;
    KVR_TRY(kvr_swp_Panorama4EngineV2_addKeyframe(self, frame, byImage));
  }
  // addKeyframe also returns kOk when it has made no still because the camera is moving, so the
  // flag is asked and not the status.
  if (self->madeKeyframe && target != kNoTarget) {
    captureTarget(*self, target, self->guideMotions[target], [self](int32_t raised, Panorama4EngineTargetState state) {
      kvr_swp_Panorama4EngineV2_pushTargetState(self, raised, state);
    });
  }
  sumUpDirection(self);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_Panorama4EngineV2_detectMotion(Engine* self, const kvr_swp_Image* frame) {
  // Cleared before the checks, so that a refused call does not leave the last frame's request
  // standing.
  self->param->stillRequest = Panorama4EngineStillRequest::kNone;
  self->param->status = 0;
  if (self->ended) return kErrorState;
  if (!frame) return kErrorArgument;
  measureSpeeds(self);
  ++self->frameCount;
  self->madeKeyframe = false;
  snapshotSensors(self);
  return self->keyframeMotions.size == 0 ? takeFirstFrame(self, frame) : followFrame(self, frame);
}
