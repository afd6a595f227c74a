/*
 * Places the selected frames in the panorama and turns their motions into camera rotations. The
 * base motion starts as the identity or the initial motion; when recentring is asked for, the
 * frames are placed with it, a centre is sought in a way that suits the projection, and the turn
 * to that centre is multiplied in. Motions come from two sources: loaded ones are already in the
 * sweep's frame size, while the engine's are in its own and need either enlarging or the engine's
 * camera.
 */
#include "panorama/engine/sweep_outputs/placement.h"

#include "panorama/solver/camera_rotation.h"
#include "panorama/solver/matrix3.h"

namespace {

using Sweep = kvr_swp_Panorama4;
using engine::Motion;

// With the rows stored one after another, these are the third column, which is where the rotation
// takes (0, 0, 1).
constexpr Vector3 viewingDirection(const Matrix3& rotation) { return {rotation[2], rotation[5], rotation[8]}; }

// The motion is taken by value, so the angles are filled into a copy and the stored motions stay
// as they are.
template <class Visit>
LibraryStatus forEachFrameAngles(const Sweep& self, const Motion& base, Visit visit) {
  return engine::forEachPlacedFrame(self, base, [&](const Panorama4SelectedFrame&, Motion motion) {
    KVR_TRY(fillAngles(cameraOf(self), &motion));
    visit(motion.angle);
    return kOk;
  });
}

// Of the directions on a coarse grid, the one that agrees best with those of the frames.
LibraryStatus findSphereCentre(const Sweep& self, const Motion& base, Vector3* centre) {
  constexpr int32_t kStepDegrees = 10;
  Vector3 sum = {};
  KVR_TRY(engine::forEachPlacedFrame(self, base, [&](const Panorama4SelectedFrame&, const Motion& motion) {
    std::ranges::transform(sum, viewingDirection(rotationOf(cameraOf(self), motion)), sum.begin(), std::plus());
    return kOk;
  }));

  // The dot product with the summed directions equals the sum of the dot products with each, so
  // one pass over the grid is enough. Without frames the sum is zero, no score exceeds 0, and
  // `centre` keeps the caller's value.
  double bestScore = 0;
  for (int32_t pan = 0; pan <= 360; pan += kStepDegrees) {
    for (int32_t tilt = -90; tilt <= 90; tilt += kStepDegrees) {
      Matrix3 rotation;
      kvr_swp_Mvec8Real_rotationFromAngles(rotation, false, toRadians(pan), toRadians(tilt), 0);
      const double score = solver::dot(sum, viewingDirection(rotation));
      if (score <= bestScore) continue;
      bestScore = score;
      *centre = {toRadians(pan), toRadians(tilt), 0};
    }
  }
  return kOk;
}

// The heading that is nearest to those of the frames, measured the short way round.
LibraryStatus findCylinderCentre(const Sweep& self, const Motion& base, Vector3* centre) {
  constexpr int32_t kStepDegrees = 5;
  constexpr int32_t kHeadingCount = 360 / kStepDegrees;
  std::array<double, kHeadingCount> costs = {};
  Vector3 sum = {};
  KVR_TRY(forEachFrameAngles(self, base, [&](const Vector3& angles) {
    std::ranges::transform(sum, angles, sum.begin(), std::plus());
    for (int32_t heading = 0; heading < kHeadingCount; ++heading) {
      // Angles a whole turn apart are the same heading. For a heading of 350 degrees and a frame
      // at -10 the plain gap is 360, but taking off a turn leaves 0.
      const double gap = toRadians(heading * kStepDegrees) - angles[0];
      costs[heading] += std::min({square(gap), square(gap + 2 * kPi), square(gap - 2 * kPi)});
    }
  }));

  // On a tie the lowest heading wins, so without frames, when all costs are 0, the result is 0.
  const auto best = static_cast<int32_t>(std::ranges::min_element(costs) - costs.begin());
  // At least 1, so that an empty selection does not divide by zero.
  const int32_t count = std::max(self.selected.size, 1);
  *centre = {toRadians(best * kStepDegrees), self.flags & kSweepLevelTilt ? sum[1] / count : 0,
             self.flags & kSweepLevelRoll ? sum[2] / count : 0};
  return kOk;
}

// Halfway between the extremes.
LibraryStatus findPlaneCentre(const Sweep& self, const Motion& base, Vector3* centre) {
  // The extremes start crossed over so that the first frame replaces them. Without frames they
  // average to 0. Headings of -0.2 and 0.6 give 0.2.
  PointReal low = {kPi, kPi}, high = {-kPi, -kPi};
  KVR_TRY(forEachFrameAngles(self, base, [&](const Vector3& angles) {
    low = {std::min(low.x, angles[0]), std::min(low.y, angles[1])};
    high = {std::max(high.x, angles[0]), std::max(high.y, angles[1])};
  }));
  *centre = {(low.x + high.x) / 2, (low.y + high.y) / 2, 0};
  return kOk;
}

// A fisheye may look anywhere on the sphere, so pan and tilt are sought together. On a cylinder
// the heading wraps round, which the midpoint used for the other projections does not allow for.
LibraryStatus findCentre(const Sweep& self, const Motion& base, Vector3* centre) {
  switch (self.projectionType) {
    case kProjectionFisheye: return findSphereCentre(self, base, centre);
    case kProjectionMercator:
    case kProjectionCylindrical: return findCylinderCentre(self, base, centre);
    default: return findPlaneCentre(self, base, centre);
  }
}

// `rotation` is written even when the angles could not be found, so it counts only if the status
// is kOk.
LibraryStatus findOrientation(const engine::Camera& camera, Matrix3* rotation, Motion motion) {
  const LibraryStatus status = fillAngles(camera, &motion);
  *rotation = engine::orientationOf(motion.angle);
  return status;
}

}  // namespace

// Loaded motions take precedence and may cover only the first entries. The others come from the
// engine and are enlarged, by 3 for an engine width of 640 and a frame width of 1920.
LibraryStatus engine::frameMotionOf(const Sweep& self, Motion* out, int32_t index) {
  if (index < self.loadedMotions.size) {
    *out = self.loadedMotions[index];
    return kOk;
  }
  KVR_TRY(kvr_swp_Panorama4Engine_getMotion(&self, out, &self.selected[index].motionId));
  *out = enlarged(*out, static_cast<double>(self.frameWidth) / self.param.width);
  return kOk;
}

// A still of the wrong format or too small is handed back here, so a caller must not release it
// after an error. A larger still is accepted.
LibraryStatus engine::borrowStill(Sweep* self, kvr_swp_Image** still, uint32_t id) {
  KVR_TRY(engine::getPixels(&self->fullImages, still, id));
  if ((*still)->format == self->format && contains(boundsOf(*still), {0, 0, self->frameWidth, self->frameHeight}))
    return kOk;
  return kErrorArgument | kvr_swp_Panorama4ImageListManager_release(&self->fullImages, *still, id);
}

// The centre is measured with the frames already placed by the uncentred motion. If the search
// fails, `out` is left holding that motion.
LibraryStatus kvr_swp_Panorama4_calcBaseMvec(const Sweep* self, Motion* out) {
  *out = self->flags & kSweepUseInitialMotion ? self->initialMotion : kIdentityMotion;
  if (!(self->flags & kSweepRecentre)) return kOk;
  Vector3 centre = {};
  KVR_TRY(findCentre(*self, *out, &centre));
  // The centre was found in the turned panorama, so this turn comes before that one.
  *out = engine::normalisedProduct(*out, motionOfAngles(cameraOf(*self), centre, true));
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_getRotationMatrix(const Sweep* self, Matrix3* rotation, int32_t id, bool relative) {
  // Motions from the engine belong with this camera. Loaded motions are in the sweep's frame size
  // and are paired with cameraOf instead; mixing the two would give wrong angles.
  const engine::Camera engineCamera = {self->param.width, self->param.height, self->param.angleOfView};
  Motion latest;
  KVR_TRY(kvr_swp_Panorama4Engine_outputMvec(self, &latest));
  if (id < 0) return findOrientation(engineCamera, rotation, latest);

  const Panorama4SelectedFrame* frame = kvr_swp_Panorama4_findSelectedFrame(self, id);
  if (!frame) return kErrorNotFound;
  const auto index = static_cast<int32_t>(frame - self->selected.begin());
  if (index < self->loadedMotions.size) return findOrientation(cameraOf(*self), rotation, self->loadedMotions[index]);

  Motion motion;
  KVR_TRY(kvr_swp_Panorama4Engine_getMotion(self, &motion, &frame->motionId));
  if (relative) KVR_TRY(engine::motionBetween(&motion, motion, latest));
  return findOrientation(engineCamera, rotation, motion);
}

// The engine's rotations follow directly on the sweep's. With 3 of the sweep's and 2 of the
// engine's, the latter start at out[3] and `count` ends as 5.
LibraryStatus kvr_swp_Panorama4_getGuideRotationMatrix(const Sweep* self, int32_t* count, std::span<Matrix3> out) {
  KVR_TRY(kvr_swp_Panorama4Guide_getRotationMatrix(&self->guide, count, out));
  if (self->engineGuideMode == Panorama4EngineGuideMode::kNone) return kOk;
  int32_t engineCount;
  KVR_TRY(kvr_swp_Panorama4Engine_getGuideRotationMatrix(self, &engineCount, out.subspan(*count)));
  *count += engineCount;
  return kOk;
}
