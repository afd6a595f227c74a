/*
 * Leads the user through a set of target orientations and tells when the camera has come near one.
 * Init turns the mode into steps and first angles; update measures the current motion against each
 * target and, on a hit, lets advance choose the next angles. The angles are the source from which
 * setTargetMatrices derives the motions and rotations, so whatever changes them must call it
 * before the next update or copy. In kCallbacks mode the owner's functions supply the angles and
 * the target count.
 */
#include "panorama/engine/sweep/guide.h"

#include "core/kvr_swp_raw_double.h"
#include "core/numeric.h"
#include "panorama/canvas/projection/geometry.h"

namespace {

using Guide = kvr_swp_Panorama4Guide;
using engine::Motion;
using enum Panorama4GuideMode;

// In angles of view.
constexpr double kLongStep = 0.7;
constexpr double kSpiralStep = 0.3;

// Places of a 3 x 3 grid, row by row.
constexpr int32_t kGridCentre = 4;
// Fifteen entries: eight neighbours with seven returns between them. The tour ends at place 6
// without a last return.
constexpr std::array kGridTour = {3, 4, 5, 4, 1, 4, 7, 4, 0, 4, 8, 4, 2, 4, 6};

// The angles of a turn by so many horizontal and vertical angles of view.
Vector3 turnBy(const Guide& self, double across, double down) {
  // The angle of view spans the frame's diagonal. A 4000 x 3000 frame at 60 degrees has a diagonal
  // of 5000 pixels, so 0.7 across is 2800 pixels or 33.6 degrees.
  const auto& [width, height, angleOfView] = self.camera;
  const double radiansPerPixel = toRadians(angleOfView) / kvr_swp_RawDouble_hypot(width, height);
  return {across * width * radiansPerPixel, down * height * radiansPerPixel, 0};
}

Vector3 gridAngles(const Guide& self, int32_t place) {
  // Left and upper places get positive angles: place 3 is column 0, row 1 and gives (0.7, 0),
  // place 8 gives (-0.7, -0.7), and the centre gives no turn.
  const int32_t column = place % 3, row = place / 3;
  return turnBy(self, (1 - column) * kLongStep, (1 - row) * kLongStep);
}

void moveOn(Vector3& angles, const Vector3& step) { std::ranges::transform(angles, step, angles.begin(), std::plus()); }

LibraryStatus askForTargets(Guide* self, Vector3* angles) {
  const LibraryStatus status =
      self->callbacks.getTargets(self->callbacks.user, &self->targetCount, angles, kGuideTargetCapacity);
  // The count comes from the owner's function, while the loops here index arrays of four by it, so
  // it is kept within 0 and the capacity even after a failure.
  self->targetCount = std::clamp(self->targetCount, 0, kGuideTargetCapacity);
  return status;
}

LibraryStatus startCallbacks(Guide* self) {
  const Panorama4GuideCallbacks& callbacks = self->callbacks;
  // A start that is refused below leaves no targets behind.
  self->targetCount = 0;
  if (!callbacks.init || !callbacks.getTargets || !callbacks.reached) return kErrorState;
  const LibraryStatus status = callbacks.init(callbacks.user);
  // The owner's first angles go into the steps because init copies the steps over the angles
  // afterwards.
  return status | askForTargets(self, self->steps.data());
}

// Each target starts at its first step.
LibraryStatus chooseSteps(Guide* self) {
  const auto choose = [self](int32_t targetCount, const Guide::PerTarget<Vector3>& steps) {
    self->targetCount = targetCount;
    self->steps = steps;
    return kOk;
  };
  switch (self->mode) {
    case kHorizontal: return choose(2, {turnBy(*self, kLongStep, 0), turnBy(*self, -kLongStep, 0)});
    case kVertical: return choose(2, {turnBy(*self, 0, kLongStep), turnBy(*self, 0, -kLongStep)});
    // One target with four steps, one for each direction. Only the first serves as the starting
    // angles, as the others lie beyond the target count.
    case kSpiral:
      return choose(1, {turnBy(*self, kSpiralStep, 0), turnBy(*self, 0, kSpiralStep), turnBy(*self, -kSpiralStep, 0),
                        turnBy(*self, 0, -kSpiralStep)});
    case kGrid: return choose(1, {gridAngles(*self, kGridTour[0])});
    case kCallbacks: return startCallbacks(self);
    default: return kOk;
  }
}

// The sides grow as 1, 1, 2, 2, 3, 3 steps. Init has already made the first step, so the first hit
// turns to direction 1 with a run of 1, and the second to direction 2, where the run becomes 2.
// The capacity of four doubles as the number of directions.
void advanceSpiral(Guide* self) {
  if (++self->counter >= self->runLength) {
    self->counter = 0;
    self->direction = (self->direction + 1) % kGuideTargetCapacity;
    if (self->direction % 2 == 0) ++self->runLength;
  }
  moveOn(self->angles[0], self->steps[self->direction]);
}

// A return to the centre is no place for a still.
void advanceGrid(Guide* self, bool* reached) {
  *reached = kGridTour[self->counter] != kGridCentre;
  if (++self->counter < std::ssize(kGridTour)) {
    self->angles[0] = gridAngles(*self, kGridTour[self->counter]);
  } else {
    // Without targets the loop in update has nothing to test, so a finished tour reports no more
    // hits.
    self->targetCount = 0;
  }
}

LibraryStatus advance(Guide* self, int32_t target, bool* reached) {
  LibraryStatus status = kOk;
  if (self->mode == kSpiral) {
    advanceSpiral(self);
  } else if (self->mode == kGrid) {
    advanceGrid(self, reached);
  } else if (self->mode == kCallbacks) {
    // The owner hears of the hit before it is asked again, and its answer replaces the whole set
    // of targets, count included.
    status = self->callbacks.reached(self->callbacks.user, target);
    status |= askForTargets(self, self->angles.data());
  } else {
    moveOn(self->angles[target], self->steps[target]);
  }
  return status | kvr_swp_Panorama4Guide_setTargetMatrices(self, kAllGuideTargets);
}

template <class T>
LibraryStatus copyTargets(const Guide& self, const Guide::PerTarget<T>& values, int32_t* count, std::span<T> out) {
  *count = std::min(self.targetCount, saturateToInt32(std::ssize(out)));
  std::copy_n(values.begin(), *count, out.begin());
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4Guide(Guide* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_Panorama4Guide(Guide* self) {
  clearRecord(self);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Guide_init(Guide* self, Panorama4GuideMode mode, const engine::Camera& camera,
                                          MILsmType modelType, std::array<int32_t, 2> parameters, double reachRatio) {
  self->mode = mode;
  self->camera = camera;
  self->modelType = modelType;
  self->parameters = parameters;
  self->reachRatio = reachRatio;
  self->steps = {};
  self->counter = self->direction = 0;
  self->runLength = 1;
  // The camera must be set by now, since turnBy reads it.
  const LibraryStatus status = chooseSteps(self);
  self->angles = self->steps;
  return status | kvr_swp_Panorama4Guide_setTargetMatrices(self, kAllGuideTargets);
}

LibraryStatus kvr_swp_Panorama4Guide_update(Guide* self, bool* reached, const Motion* current, bool hold) {
  *reached = false;
  for (int32_t target = 0; target < self->targetCount; ++target) {
    Motion offset;
    KVR_TRY(engine::motionBetween(&offset, self->motions[target], *current));
    KVR_TRY(kvr_swp_Panorama4Util_calcDistance2(reached, &offset, &kIdentityMotion, self->modelType, self->camera.width,
                                                self->camera.height, self->reachRatio, self->camera.angleOfView));
    // The first target in reach ends the search, so at most one advances per call. Under `hold`
    // nothing changes, and the same target can be reported again. The grid may turn the result
    // back to false.
    if (*reached) return hold ? kOk : advance(self, target, reached);
  }
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Guide_getMvec(const Guide* self, int32_t* count, std::span<Motion> out) {
  return copyTargets(*self, self->motions, count, out);
}

LibraryStatus kvr_swp_Panorama4Guide_getRotationMatrix(const Guide* self, int32_t* count, std::span<Matrix3> out) {
  return copyTargets(*self, self->rotations, count, out);
}

LibraryStatus kvr_swp_Panorama4Guide_setTargetMatrices(Guide* self, int32_t target) {
  if (target < kAllGuideTargets || target >= kGuideTargetCapacity) return kErrorArgument;
  // For all targets the range is 0 up to the count; a single index may lie beyond the count, but
  // within the capacity.
  const int32_t end = target == kAllGuideTargets ? self->targetCount : target + 1;
  for (int32_t i = std::max(target, 0); i < end; ++i) {
    self->motions[i] = {motionOfAngles(self->camera, self->angles[i]).m, self->angles[i]};
    self->rotations[i] = engine::orientationOf(self->angles[i]);
  }
  return kOk;
}
