// Part of EngineV1 (panorama/engine/tracking/engine_v1.h).
// How the version-1 engine measures a frame, and when it changes key frames.
#include <optional>

#include "core/kvr_swp_allocation.h"
#include "panorama/engine/tracking/engine_v1.h"

namespace {

using Engine = kvr_swp_Panorama4EngineV1;
using engine::Motion;
using engine::motionBetween;
using engine::normalisedProduct;
using enum Panorama4EngineSensorReference;

constexpr double kNewKeyframeDistance = 0.04;  // About 11.5 degrees.
constexpr double kKeyframeHysteresis = 0.81;
constexpr double kSensorDisagreement = 30;      // Pixels at the frame's centre.
constexpr int32_t kSensorSpeedLimit = kQ15One;  // A sensor record is taken only below it.
constexpr int32_t kEstimatedRotationSlot = 2;

struct Neighbour {
  int32_t keyframe;
  double distance;
};

// The key frame nearest to the latest frame, other than the current one, if it is nearer than `limit`.
std::optional<Neighbour> findNeighbour(const Engine& self, double limit) {
  const Motion global = globalMotionOf(self);
  std::optional<Neighbour> nearest;
  for (int32_t keyframe = 0; keyframe < self.keyframeMotions.size; ++keyframe) {
    Motion offset;
    if (keyframe == self.currentKeyframe || failed(motionBetween(&offset, self.keyframeMotions[keyframe], global)))
      continue;
    const double distance = distanceOf(self.camera, offset);
    if (distance < (nearest ? nearest->distance : limit)) nearest = {keyframe, distance};
  }
  return nearest;
}

// Tells the estimator where to start looking in the next frame.
LibraryStatus predictLocalMotion(Engine* self, const Motion& local) {
  Motion prediction;
  KVR_TRY(motionBetween(&prediction, self->trackingBase, local));
  return kvr_swp_MotionEstimator_setState(&self->frameEstimator, nullptr, &prediction);
}

LibraryStatus kvr_swp_Panorama4EngineV1_switchKeyframe(Engine* self, int32_t keyframe) {
  const Motion global = globalMotionOf(*self);
  const Motion alongChain =
      normalisedProduct(self->acceptedLocalMotion, self->keyframes[self->currentKeyframe].chainedMotion);
  LibraryStatus status = motionBetween(&self->acceptedLocalMotion, self->keyframes[keyframe].chainedMotion, alongChain);

  enterKeyframe(self, keyframe);
  status |= motionBetween(&self->localMotion, self->baseMotion, global);
  status |= fillAngles(self->camera, &self->localMotion);

  self->trackingBase = kIdentityMotion;
  self->trackingBaseProven = false;
  status |= kvr_swp_MotionEstimator_loadFeatData(&self->frameEstimator, self->keyframes[keyframe].features);
  return status | predictLocalMotion(self, self->acceptedLocalMotion);
}

// From now on frames are tracked against this one. A null frame is the one that the estimator has just measured, whose
// pyramid need not be built again.
LibraryStatus trackFrom(Engine* self, const kvr_swp_Image* frame) {
  kvr_swp_MotionEstimator* estimator = &self->frameEstimator;
  if (!frame) std::swap(estimator->basePyramid, estimator->currentPyramid);
  self->trackingBase = self->localMotion;
  self->trackingBaseProven = false;
  return kvr_swp_MotionEstimator_setBaseImage(estimator, frame);
}

// Appends the estimator's base to the key frames, or changes nothing.
LibraryStatus storeKeyframe(Engine* self) {
  Motion global = globalMotionOf(*self);
  KVR_TRY(fillAngles(self->camera, &global));
  Panorama4EngineV1Keyframe keyframe = {kIdentityMotion, nullptr};
  if (self->keyframes.size > 0)
    keyframe.chainedMotion =
        normalisedProduct(self->acceptedLocalMotion, self->keyframes[self->currentKeyframe].chainedMotion);

  int32_t size;
  KVR_TRY(kvr_swp_MotionEstimator_getFeatDataSize(&self->frameEstimator, &size, true));
  keyframe.features = kvr_swp_allocate<std::byte>(self->env, size);
  if (!keyframe.features) return kErrorMemory;
  ScopeExit undo([&] {
    kvr_swp_release(self->env, keyframe.features);
    kvr_swp_ArrayList_resize(&self->keyframeMotions, self->keyframes.size);
  });
  KVR_TRY(kvr_swp_MotionEstimator_dumpFeatData(&self->frameEstimator, keyframe.features, true));
  KVR_TRY(kvr_swp_ArrayList_add(&self->keyframeMotions, &global));
  KVR_TRY(kvr_swp_ArrayList_add(&self->keyframes, &keyframe));
  undo.dismiss();
  return kOk;
}

// If the frame cannot be stored, tracking still goes on from it.
LibraryStatus kvr_swp_Panorama4EngineV1_addKeyframe(Engine* self, const kvr_swp_Image* frame) {
  if (self->param->flags & kEngineCameraMoving) return kOk;
  KVR_TRY(trackFrom(self, frame));
  KVR_TRY(storeKeyframe(self));
  const LibraryStatus status = kvr_swp_Panorama4EngineV1_linkNewestKeyframe(self);

  enterKeyframe(self, self->keyframes.size - 1);
  self->localMotion = self->acceptedLocalMotion = self->trackingBase = kIdentityMotion;
  self->madeKeyframe = true;
  return status | kvr_swp_Panorama4EngineV1_refineKeyframes(self);
}

// The previous frame's local motion, turned on by as much as the sensor has turned since.
std::optional<Motion> localMotionBySensor(Engine* self) {
  const int32_t slot = self->param->assistanceSlot;
  if (!sensorServes(*self, kEngineSensorAssist, slot) || !self->sensors[slot].started) return {};
  Motion turn;
  // A sensor that jumps by more than a whole frame has been reset: the camera cannot have turned so far.
  if (failed(kvr_swp_Panorama4EngineV1_sensorRotation(self, &turn, slot, kPreviousFrame)) ||
      overlapOf(self->camera, turn) == 0)
    return {};
  return normalisedProduct(turn, self->localMotion);
}

bool disagree(const Engine& self, const Motion& a, const Motion& b) {
  const PointReal centre = toReal({self.camera.width / 2, self.camera.height / 2});
  const PointReal gap = engine::mapped(engine::between(a, b), centre) - centre;
  return squaredLength(gap) > square(kSensorDisagreement);
}

// Mere noise also gives a fit, which up to a third of the points meet by chance. A dim or blurred scene does no better
// on the finest level, but stands out on the coarser ones.
bool pointsAgree(const kvr_swp_MotionEstimator* estimator) {
  return std::any_of(estimator->levelStatistics, estimator->levelStatistics + estimator->levelCount,
                     [](const MotionEstimatorLevelStatistics& level) { return level.inlierShare >= kQ15Half; });
}

// The local motion by the frame that the estimator has measured, unless its points were too faint or did not agree.
std::optional<Motion> localMotionByImage(const Engine& self) {
  const kvr_swp_MotionEstimator* estimator = &self.frameEstimator;
  int32_t failure;
  kvr_swp_MotionEstimator_getFailureCode(estimator, &failure);
  if (failure != 0 || estimator->levelStatistics[0].meanScore <= self.param->useSensorThreshold) return {};
  if (!pointsAgree(estimator)) return {};
  Motion measured = kIdentityMotion;
  kvr_swp_MotionEstimator_outputMvecReal(estimator, &measured);
  return normalisedProduct(measured, self.trackingBase);
}

// The status bits of doubtful frames add up until the image gives a motion again.
LibraryStatus chooseLocalMotion(Engine* self, const std::optional<Motion>& byImage) {
  uint32_t& report = self->param->status;
  const std::optional<Motion> bySensor = localMotionBySensor(self);
  if (byImage) report = 0;

  if (bySensor && (!byImage || disagree(*self, *byImage, *bySensor))) {
    self->localMotion = self->acceptedLocalMotion = *bySensor;
    report |= kEngineImageMotionFailed | kEngineMotionFromSensor;
  } else if (byImage) {
    self->localMotion = self->acceptedLocalMotion = *byImage;
  } else {
    report |= kEngineImageMotionFailed | kEngineMotionUnknown;
  }
  return report & kEngineMotionFromSensor ? predictLocalMotion(self, self->localMotion) : kOk;
}

bool farFromTrackingBase(const Engine& self) {
  return distanceOf(self.camera, engine::between(self.trackingBase, self.localMotion)) > kNewKeyframeDistance;
}

// `unmeasuredFrame` is null when the estimator has measured the latest frame.
LibraryStatus reviewKeyframe(Engine* self, const kvr_swp_Image* unmeasuredFrame) {
  const kvr_swp_MotionEstimator* estimator = &self->frameEstimator;
  const bool mostFound =
      !unmeasuredFrame && estimator->levelStatistics[0].trackedShare >= kQ15Half && pointsAgree(estimator);
  self->trackingBaseProven |= mostFound;
  const double distance = distanceOf(self->camera, self->localMotion);
  if (mostFound && distance <= kNewKeyframeDistance) return kOk;

  if (const auto neighbour = findNeighbour(*self, std::min(distance, self->param->switchDistance)))
    return kvr_swp_Panorama4EngineV1_switchKeyframe(self, neighbour->keyframe);
  if (self->trackingBaseProven) return kvr_swp_Panorama4EngineV1_addKeyframe(self, unmeasuredFrame);

  // No frame has matched the base, so the scene is blank or mere noise. Start again from this frame, but do not keep
  // it: such key frames are of no use later, and would drain the heap.
  if ((self->param->flags & kEngineCameraMoving) || (mostFound && !farFromTrackingBase(*self))) return kOk;
  return trackFrom(self, unmeasuredFrame);
}

// Asks for a still on a target, or at the caller's wish. False while the camera is not steady enough for it.
bool followGuide(Engine* self, const engine::TargetSearch& search) {
  Panorama4EngineParam& param = *self->param;
  param.stillRequest = Panorama4EngineStillRequest::kNone;
  const bool onTarget = testOnTarget(self, engine::kVersion1Guide, search.nearest);
  if (param.callerState < 0 || (param.callerState == 0 && !onTarget)) return true;
  if (self->sensorSpeeds.sum() > param.motionlessThreshold) {
    param.status |= kEngineNotSteady;
    if (param.callerState == 0) return false;
  }

  setSensorRotationMatrix(self, rotationOf(self->camera, engine::reversed(search.lastOffset)).data(),
                          kEstimatedRotationSlot);
  if (search.nearest != engine::kNoTarget) {
    captureTarget(*self, search.nearest, globalMotionOf(*self),
                  [&param](int32_t target, Panorama4EngineTargetState state) { param.guideStates[target] = state; });
  }
  param.stillRequest = Panorama4EngineStillRequest::kTakeNow;
  return true;
}

LibraryStatus takeFirstFrame(Engine* self, const kvr_swp_Image* frame) {
  if (isGuided(*self)) startGuide(self, engine::kVersion1Guide);
  return kvr_swp_Panorama4EngineV1_addKeyframe(self, frame);
}

LibraryStatus trackFrame(Engine* self, const kvr_swp_Image* frame) {
  LibraryStatus status = kOk;
  if (const auto neighbour = findNeighbour(*self, kKeyframeHysteresis * distanceOf(self->camera, self->localMotion)))
    status |= kvr_swp_Panorama4EngineV1_switchKeyframe(self, neighbour->keyframe);

  const LibraryStatus tracking = kvr_swp_MotionEstimator_addImage(&self->frameEstimator, frame);
  const engine::TargetSearch search = isGuided(*self) ? findNearestTarget(self) : engine::TargetSearch{};
  status |= tracking | chooseLocalMotion(self, failed(tracking) ? std::nullopt : localMotionByImage(*self));
  if (isGuided(*self) && !followGuide(self, search)) return status;
  return status | reviewKeyframe(self, failed(tracking) ? frame : nullptr);
}

LibraryStatus kvr_swp_Panorama4EngineV1_updateSensorRecord(Engine* self) {
  Panorama4EngineParam& param = *self->param;
  if (!sensorServes(*self, kEngineSensorRecords, param.sensorSpeedSlot)) return kOk;
  if (self->sensorRecords.size == 0) param.status |= kEngineSensorRecordDue;
  const bool due = self->madeKeyframe || (param.status & kEngineSensorRecordDue);
  if (!due || self->sensorSpeeds.sum() >= kSensorSpeedLimit) return kOk;

  Panorama4EngineV1SensorRecord record = {self->currentKeyframe, globalMotionOf(*self), {}};
  KVR_TRY(kvr_swp_Panorama4EngineV1_sensorRotation(self, &record.sensorMotion, param.sensorSpeedSlot, kFirstFrame));
  param.status = 0;
  return kvr_swp_ArrayList_add(&self->sensorRecords, &record);
}

}  // namespace

LibraryStatus kvr_swp_Panorama4EngineV1_detectMotion(Engine* self, const kvr_swp_Image* frame) {
  if (self->frameEstimator.state == MotionEstimatorState::kConstructed) return kErrorState;
  LibraryStatus status = measureSpeeds(self);
  ++self->frameCount;
  self->madeKeyframe = false;

  status |= self->keyframes.size == 0 ? takeFirstFrame(self, frame) : trackFrame(self, frame);
  status |= kvr_swp_Panorama4EngineV1_updateSensorRecord(self);
  snapshotSensors(self);
  return status;
}
