// Part of EngineV1 (panorama/engine/tracking/engine_v1.h).
// The version-1 engine's pairs of images, and the joint solves over them.
#include "core/kvr_swp_raw_double.h"
#include "core/spin.h"
#include "panorama/engine/tracking/engine_v1.h"

namespace {

using Engine = kvr_swp_Panorama4EngineV1;
using engine::Motion;
using engine::motionBetween;
using engine::normalisedProduct;

// Tracked pairs weigh 1, or their overlap, so a sensor pair outweighs them by far in a joint
// solve.
constexpr double kSensorPairWeight = 100;
constexpr double kPerturbationOverlap = 0.15;  // An image is tracked from each key frame that it overlaps by more.
constexpr double kStrengthPerRadian = 256;

bool refines(const Engine& self) { return self.refinement && self.param->slotGiven[self.param->sensorSpeedSlot]; }

// The solver works at the estimator's shrunk size, so a full-size motion is shrunk before it goes
// in. readSolvedMotion passes the same ratio on the way back.
LibraryStatus setStartingMotion(Engine* self, int32_t image, const Motion& global) {
  const Motion start = engine::shrunk(global, self->frameEstimator.shrinkRatio);
  return kvr_swp_MILsm_setInitialMvecReal(&self->pairSolver, &start, image);
}

LibraryStatus makeRoomForKeyframes(Engine* self) {
  const int32_t count = self->keyframeMotions.size;
  // The solver only grows here. After perturbStart it also holds images past the key frames, and
  // those must survive the pairs added while they are tracked.
  if (count <= self->pairSolver.imageNum) return kOk;
  KVR_TRY(kvr_swp_MILsm_changeImageNum(&self->pairSolver, count));
  // Growing restarts every key frame but the first from its present motion, not just the new ones.
  for (int32_t keyframe = 1; keyframe < count; ++keyframe)
    KVR_TRY(setStartingMotion(self, keyframe, self->keyframeMotions[keyframe]));
  return kOk;
}

// The solver takes points, not motions: it gets a grid, a third of the frame wide and high, amid the two images.
LibraryStatus addPointGrid(Engine* self, const Panorama4EngineV1PairWeight& pair) {
  constexpr int kGridSide = 12;
  const int32_t ratio = self->frameEstimator.shrinkRatio;
  const Motion forward = engine::shrunk(pair.motion, ratio);
  Motion backward;
  // motionBetween(a, b) leads from a to b, so with the identity as its goal it yields the inverse:
  // from the second image back to the first.
  KVR_TRY(motionBetween(&backward, forward, kIdentityMotion));

  const PointReal size = toReal({self->camera.width, self->camera.height}) / ratio;
  // Halfway between the first image's centre and the point in it that lands on the second's
  // centre. If the frame is 320 wide and the motion adds 80 to x, these lie at 160 and 80, so the
  // middle is 120. It maps to 200, and the grid is as far off centre in one image as in the other.
  const PointReal middle = (size / 2 + engine::mapped(backward, size / 2)) / 2;
  // The grid's 12 steps span a third of the frame: 10 pixels each for a width of 360, with columns
  // from -60 to 50 around the middle.
  const PointReal step = size / (3 * kGridSide);
  for (int row = -kGridSide / 2; row < kGridSide / 2; ++row) {
    for (int column = -kGridSide / 2; column < kGridSide / 2; ++column) {
      const PointReal from = middle + PointReal{column * step.x, row * step.y};
      const PointReal to = engine::mapped(forward, from);
      KVR_TRY(kvr_swp_MILsm_addF32(&self->pairSolver, pair.first, truncateToQ15(from.x), truncateToQ15(from.y),
                                   pair.second, truncateToQ15(to.x), truncateToQ15(to.y), pair.weight));
    }
  }
  return kOk;
}

// The motion takes points of `first` to points of `second`. Either may be the older image, and
// rederiveKeyframe relies on this direction to know when to invert.
LibraryStatus kvr_swp_Panorama4EngineV1_addPair(Engine* self, int32_t first, int32_t second, const Motion& motion,
                                                double weight) {
  Motion turn = motion;
  KVR_TRY(fillAngles(self->camera, &turn));
  // Only the first two angles count, so a pure roll adds no strength. A turn of 0.5 radians gives
  // 128; one of 0.003 gives 0.768, which truncates to 0 and is raised to 1.
  const double strength = kStrengthPerRadian * kvr_swp_RawDouble_hypot(turn.angle[0], turn.angle[1]);
  const Panorama4EngineV1Pair pair = {first, second, motion, std::max(truncateToInt32(strength), 1)};
  const Panorama4EngineV1PairWeight weighted = {first, second, truncateToQ15(weight), motion};
  KVR_TRY(kvr_swp_ArrayList_add(&self->pairs, &pair));
  KVR_TRY(kvr_swp_ArrayList_add(&self->pairWeights, &weighted));

  // The copy must be taken before this pair's points go in, as refineKeyframes returns to it when
  // a solve fails. Each call overwrites it, so just the latest pair can be taken back.
  if (self->refinement) KVR_TRY(kvr_swp_MILsm_copy(&self->backupSolver, &self->pairSolver));
  KVR_TRY(makeRoomForKeyframes(self));
  return addPointGrid(self, weighted);
}

LibraryStatus addTrackedPair(Engine* self, int32_t first, int32_t second, const Motion& motion) {
  return kvr_swp_Panorama4EngineV1_addPair(self, first, second, motion,
                                           self->weighPairsByOverlap ? overlapOf(self->camera, motion) : 1);
}

// Record n is taken to be that of key frame n.
LibraryStatus addSensorPairs(Engine* self, int32_t newest) {
  Motion now;
  KVR_TRY(kvr_swp_Panorama4EngineV1_sensorRotation(self, &now, self->param->sensorSpeedSlot,
                                                   Panorama4EngineSensorReference::kFirstFrame));
  // There may be fewer records than key frames, and the newest key frame must not be paired with
  // itself.
  for (int32_t earlier = 0; earlier < std::min(newest, self->sensorRecords.size); ++earlier) {
    Motion motion;
    // This leads from the newest key frame to the earlier one, so the newest is `first`, the
    // reverse of the pair that linkNewestKeyframe tracks.
    KVR_TRY(motionBetween(&motion, now, self->sensorRecords[earlier].sensorMotion));
    if (overlapOf(self->camera, motion) > 0)
      KVR_TRY(kvr_swp_Panorama4EngineV1_addPair(self, newest, earlier, motion, kSensorPairWeight));
  }
  return kOk;
}

// The returned status tells whether the calls worked, and `solved` whether the solver found a
// solution. `solved` is left unset if a call fails.
LibraryStatus solvePairs(Engine* self, bool* solved) {
  MILsmFailureCode code;
  KVR_TRY(kvr_swp_MILsm_solve(&self->pairSolver));
  KVR_TRY(kvr_swp_MILsm_getFailureCode(&self->pairSolver, &code));
  *solved = code == MILsmFailureCode::kSolved;
  return kOk;
}

LibraryStatus readSolvedMotion(const Engine& self, Motion* out, int32_t image) {
  return engine::readSolvedMotion(out, &self.pairSolver, image, self.camera, self.frameEstimator.shrinkRatio);
}

// A solve has moved the key frames, and the latest frame moves with its own.
LibraryStatus followSolve(Engine* self) {
  // Results of solves requested before this point now carry an older generation, and
  // acceptSolveMiLsmResult drops them.
  ++self->param->solveGeneration;
  if (self->keyframeMotions.size == 0) return kOk;
  Motion offset;
  // The offset has to be taken before storedKeyframeMotion is replaced. For turns about one axis:
  // with the key frame at 30 degrees and the base at 35 it is 5, and if the solve moves the key
  // frame to 32, the base follows to 37.
  KVR_TRY(motionBetween(&offset, self->storedKeyframeMotion, self->baseMotion));
  self->storedKeyframeMotion = self->keyframeMotions[self->currentKeyframe];
  self->baseMotion = normalisedProduct(offset, self->storedKeyframeMotion);
  return fillAngles(self->camera, &self->baseMotion);
}

// Places a key frame that a solve did not know by its first pair with an older one.
LibraryStatus rederiveKeyframe(Engine* self, int32_t keyframe) {
  for (const Panorama4EngineV1Pair& pair : self->pairs) {
    // The larger index must be this key frame, so that the pair's other image is older and already
    // placed. Pairs with newer key frames are passed over.
    if (std::max(pair.first, pair.second) != keyframe) continue;
    Motion fromOlder = pair.motion;
    // The pair was stored from this key frame to the older one, as the sensor's pairs are, and is
    // turned round.
    if (pair.first == keyframe) KVR_TRY(motionBetween(&fromOlder, pair.motion, kIdentityMotion));
    self->keyframeMotions[keyframe] =
        normalisedProduct(fromOlder, self->keyframeMotions[std::min(pair.first, pair.second)]);
    return fillAngles(self->camera, &self->keyframeMotions[keyframe]);
  }
  // Without such a pair the key frame keeps the motion it had.
  return kOk;
}

void forgetPendingPair(Engine* self, int32_t a, int32_t b) {
  const auto* request = std::ranges::find_if(self->pendingPairs, [&](const Panorama4EngineV1PairRequest& pending) {
    // The order within a pair doesn't matter: a result for (3, 1) clears a request for (1, 3).
    return std::minmax(pending.first, pending.second) == std::minmax(a, b);
  });
  if (request != self->pendingPairs.end())
    kvr_swp_ArrayList_erase(&self->pendingPairs, static_cast<int32_t>(request - self->pendingPairs.begin()));
}

LibraryStatus requestSolve(Engine* self) {
  // The generation is that of the moment of the request, so the result can be recognised as stale
  // if another solve is applied in the meantime.
  const Panorama4MTSolveSettings settings = {self->camera, self->frameEstimator.shrinkRatio,
                                             self->param->solveGeneration};
  KVR_TRY(engine::send(self->param->taskQueue, self->env, kvr_swp_Panorama4MTTask_initSolveMILsmTask, &self->pairSolver,
                       settings, &self->solverLock));
  // Counted only once the task has been sent. acceptSolveMiLsmResult takes it off again, for stale
  // results too.
  ++self->pendingSolves;
  return kOk;
}

// Registers the pair if the image can be tracked from the key frame. A null image is the one tracked last.
LibraryStatus trackFromKeyframe(Engine* self, int32_t keyframe, const kvr_swp_Image* image, int32_t solverImage,
                                Motion motion) {
  kvr_swp_MotionEstimator* estimator = &self->perturbationEstimator;
  KVR_TRY(kvr_swp_MotionEstimator_loadFeatData(estimator, self->keyframes[keyframe].features));
  KVR_TRY(kvr_swp_MotionEstimator_setState(estimator, nullptr, &motion));
  KVR_TRY(kvr_swp_MotionEstimator_addImage(estimator, image));
  int32_t failure;
  kvr_swp_MotionEstimator_getFailureCode(estimator, &failure);
  // An image that can't be tracked is no error: the call succeeds and adds no pair. Otherwise the
  // measured motion replaces the starting one below.
  if (failure != 0 || estimator->levelStatistics[0].meanScore < self->param->useSensorThreshold) return kOk;
  KVR_TRY(kvr_swp_MotionEstimator_outputMvecReal(estimator, &motion));
  return addTrackedPair(self, keyframe, solverImage, motion);
}

}  // namespace

LibraryStatus kvr_swp_Panorama4EngineV1_linkNewestKeyframe(Engine* self) {
  const int32_t newest = self->keyframes.size - 1;
  if (newest == 0) return kOk;
  // currentKeyframe must still be the key frame that localMotion is measured from, not yet the
  // newest. This pair goes in ahead of the sensor's, so rederiveKeyframe, which takes the first
  // match, finds it first.
  KVR_TRY(addTrackedPair(self, self->currentKeyframe, newest, self->localMotion));
  return refines(*self) ? addSensorPairs(self, newest) : kOk;
}

LibraryStatus kvr_swp_Panorama4EngineV1_refineKeyframes(Engine* self) {
  if (self->keyframes.size <= 2 || !refines(*self)) return kOk;
  // Held until the return, since solve tasks are given the same lock, and the solved motions must
  // be read before another solve can change them.
  const SpinGuard guard(self->solverLock);
  bool solved;
  KVR_TRY(solvePairs(self, &solved));
  // A solve without a solution is not passed on as an error. The key frames and the generation
  // stay as they were, and the last pair is withdrawn.
  if (!solved) {
    return kvr_swp_ArrayList_erase(&self->pairs, self->pairs.size - 1) |
           kvr_swp_MILsm_copy(&self->pairSolver, &self->backupSolver);
  }
  LibraryStatus status = kOk;
  for (int32_t keyframe = 0; keyframe < self->keyframeMotions.size; ++keyframe)
    status |= readSolvedMotion(*self, &self->keyframeMotions[keyframe], keyframe);
  return status | followSolve(self);
}

LibraryStatus kvr_swp_Panorama4EngineV1_acceptSGAddImageResult(Engine* self, const Panorama4MTAddImageResult* result) {
  // The request is settled whether or not tracking gave a motion, so this comes before any return.
  forgetPendingPair(self, result->first, result->second);
  // An all-zero matrix stands for a pair without a motion. It adds nothing, but a solve is still
  // requested below.
  if (result->motion.m != Matrix3{}) {
    const auto [older, newer] = std::minmax(result->first, result->second);
    if (older < 0 || older == newer || newer >= self->keyframes.size) return kErrorArgument;
    KVR_TRY(addTrackedPair(self, result->first, result->second, result->motion));
  }
  return requestSolve(self);
}

LibraryStatus kvr_swp_Panorama4EngineV1_acceptSolveMiLsmResult(Engine* self, const Panorama4MTSolveResult* result) {
  // Taken off before the test for staleness, or dropped results would leave the count too high.
  --self->pendingSolves;
  // If two solves are requested at generation 4, applying the first raises it to 5, and the second
  // is dropped.
  if (result->generation < self->param->solveGeneration) return kOk;
  LibraryStatus status = kOk;
  for (int32_t keyframe = 0; keyframe < self->keyframeMotions.size; ++keyframe) {
    // Key frames added since the request lie past the result's end. With 5 results for 7 key
    // frames, 5 and 6 are rederived, in rising order so that 6 can rest on 5.
    if (keyframe < result->count) {
      self->keyframeMotions[keyframe] = result->motions[keyframe];
    } else {
      status |= rederiveKeyframe(self, keyframe);
    }
  }
  return status | followSolve(self);
}

LibraryStatus kvr_swp_Panorama4EngineV1_perturbStart(Engine* self, int32_t /*width*/, int32_t /*height*/,
                                                     int32_t imageCount, double /*angleOfView*/) {
  if (imageCount < 0) return kErrorArgument;
  // The extra images follow the key frames in the solver. The sum is made in 64 bits, as a large
  // count could overflow 32.
  const int32_t total = saturateToInt32(int64_t{self->keyframes.size} + imageCount);
  KVR_TRY(kvr_swp_MILsm_changeImageNum(&self->pairSolver, total));
  return kvr_swp_MotionEstimator_init(&self->perturbationEstimator, self->camera.width, self->camera.height);
}

LibraryStatus kvr_swp_Panorama4EngineV1_perturbAddImage(Engine* self, const kvr_swp_Image* image, const Motion* motion,
                                                        int32_t index) {
  if (self->perturbationEstimator.state == MotionEstimatorState::kConstructed) return kErrorState;
  // With 5 key frames and 3 images the solver holds 8, so the index runs from 0 to 2 and the
  // solver's image from 5 to 7.
  if (index < 0 || index >= self->pairSolver.imageNum - self->keyframes.size) return kErrorArgument;
  const int32_t solverImage = self->keyframes.size + index;
  // Set before any tracking, so the image has a starting motion even if it overlaps no key frame.
  KVR_TRY(setStartingMotion(self, solverImage, *motion));

  for (int32_t keyframe = 0; keyframe < self->keyframes.size; ++keyframe) {
    Motion toKeyframe, toImage;
    KVR_TRY(motionBetween(&toKeyframe, *motion, self->keyframeMotions[keyframe]));
    if (overlapOf(self->camera, toKeyframe) <= kPerturbationOverlap) continue;
    // The estimator starts from a key frame's features, so it needs the motion from the key frame
    // to the image, the inverse of the one tested for overlap.
    KVR_TRY(motionBetween(&toImage, toKeyframe, kIdentityMotion));
    // The image's pyramid is built for the first key frame and serves the others.
    KVR_TRY(trackFromKeyframe(self, keyframe, std::exchange(image, nullptr), solverImage, toImage));
  }
  return kOk;
}

LibraryStatus kvr_swp_Panorama4EngineV1_perturbEnd(Engine* self, Motion* out) {
  LibraryStatus status = kvr_swp_MILsm_solve(&self->pairSolver);
  if (failed(status)) return status;
  // The caller's array needs room for each image announced to perturbStart, and is filled in the
  // order of their indices. The key frames' own motions are not updated.
  for (int32_t image = self->keyframes.size; image < self->pairSolver.imageNum; ++image)
    status |= readSolvedMotion(*self, out++, image);
  return status;
}
