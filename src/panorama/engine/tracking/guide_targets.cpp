/*
 * Turns a table of rings into camera orientations to aim at, and tracks for each whether it is
 * unseen, seen, nearest or captured. initTargets allocates the arrays and lays out an upright set;
 * startGuide lays them out again from the first frame's sensor reading, which resets the states.
 * After that, findNearestTarget picks a candidate among the seen targets and testOnTarget decides
 * whether the frame is on it. Both compare the latest global motion with guideMotions, so the
 * layout must be in place before them. reveals changes nothing itself and leaves raising the state
 * to its caller.
 */
#include "panorama/engine/tracking/guide_targets.h"

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_raw_double.h"
#include "panorama/solver/matrix3.h"

namespace engine {
namespace {

using enum Panorama4EngineTargetState;
using solver::magnitude;
using solver::product;
using solver::transposed;

constexpr int32_t kHorizonSlot = 1;
// The sensors' world has z up. The guide's, like a level camera, has y down.
constexpr Matrix3 kSensorWorldToGuide = {1, 0, 0, 0, 0, -1, 0, 1, 0};

constexpr double kOnTargetDistance = 0.003;  // About 3 degrees.
// Distances are squared angles in radians, so this is about 41 degrees, as the root of 0.5 is
// 0.71. The next is about 44.
constexpr double kRankedDistance = 0.5;
constexpr double kNeighbourDistance = 0.6;

constexpr double kFirstFrameSeenOverlap = 0.2, kFirstFrameCapturedOverlap = 0.75;
constexpr double kDenseNeighbourOverlap = 0.3;

constexpr double kRankScale = 3, kPitchWeight = 3;
// Above any rank that rankOf can give, so a target out of range never beats one within it.
constexpr double kFarRank = 100;
// On the horizon this admits a heading error of about 25 degrees at equal pitch, or a pitch error
// of about 18 at equal heading.
constexpr double kNearestRank = 5.0 / 3;  // Beyond it no target is shown as the nearest.

// Targets are numbered ring by ring: with counts 3 and 8, the first ring holds 0 to 2 and the next
// 3 to 10. The layout's total must fit kMaxGuideTargets, which is not checked here.
void layOut(EngineCore* self, const GuideLayout& layout, double roll) {
  Panorama4EngineParam& param = *self->param;
  int32_t target = 0;
  for (int32_t ring = 0; ring < kMaxGuideRings; ++ring) {
    for (int32_t index = 0; index < layout.counts[ring]; ++index, ++target) {
      const Vector3 angles = {2 * kPi * index / layout.counts[ring], toRadians(layout.pitches[ring]), roll};
      param.guideStates[target] = kUnseen;
      param.guideRotations[target] = orientationOf(angles);
      // The parameter block keeps the rotation in the guide's level world, while the engine's own
      // copy is turned into the world of the global motions. A motion is the inverse of an
      // orientation, hence the transposition below.
      self->guideRotations[target] = product(self->guideReference, param.guideRotations[target]);
      self->guideMotions[target] = motionOfRotation(self->camera, transposed(self->guideRotations[target]));
    }
  }
  param.guideTargetCount = target;
}

// Of the frame that has this global motion, in the guide's level world.
Vector3 guideAnglesOf(const EngineCore& self, const Motion& global) {
  // For a target's own motion the reference cancels out, and the angles are those that layOut gave
  // it.
  return anglesOf(self.camera, normalisedProduct(global, motionOfRotation(self.camera, self.guideReference)));
}

double neighbourOverlap(const EngineCore& self, const Motion& still, int32_t target) {
  const Motion offset = between(still, self.guideMotions[target]);
  return distanceOf(self.camera, offset) < kNeighbourDistance ? overlapOf(self.camera, offset) : 0;
}

// Headings count for less near the poles.
double rankOf(const Vector3& target, const Vector3& frame) {
  // A quarter turn on the horizon and 0 at a pole, where a difference in heading costs nothing and
  // pitch alone decides.
  const double toPole = magnitude(magnitude(target[1]) - kPi / 2);
  return kRankScale * kvr_swp_RawDouble_sqrt(toPole * square(shorterTurn(target[0] - frame[0])) +
                                             kPitchWeight * square(target[1] - frame[1]));
}

}  // namespace

GuideLayout layoutInUse(const EngineCore& self, const GuideStyle& style) {
  switch (self.param->guideMode) {
    case Panorama4EngineGuideMode::kDense: return self.heldSideways ? style.denseSideways : style.dense;
    case Panorama4EngineGuideMode::kSparse: return self.heldSideways ? style.sparseSideways : style.sparse;
    default: return {};
  }
}

LibraryStatus initTargets(EngineCore* self, const GuideStyle& style) {
  self->guideReference = kIdentityMatrix;
  self->heldSideways = false;
  // The reference and heldSideways are set before this return, so they are valid without a guide
  // too.
  if (!isGuided(*self)) return kOk;
  Panorama4EngineParam& param = *self->param;
  param.guideStates = kvr_swp_allocate<Panorama4EngineTargetState>(self->env, kMaxGuideTargets);
  param.guideRotations = kvr_swp_allocate<Matrix3>(self->env, kMaxGuideTargets);
  self->guideRotations = kvr_swp_allocate<Matrix3>(self->env, kMaxGuideTargets);
  self->guideMotions = kvr_swp_allocate<Motion>(self->env, kMaxGuideTargets);
  if (!param.guideStates || !param.guideRotations || !self->guideRotations || !self->guideMotions) return kErrorMemory;
  layOut(self, layoutInUse(*self, style), 0);
  return kOk;
}

void startGuide(EngineCore* self, const GuideStyle& style) {
  Panorama4EngineParam& param = *self->param;
  // Without the sensor the camera is taken to be level.
  const Matrix3 orientation = param.slotGiven[kHorizonSlot]
                                  ? product(kSensorWorldToGuide, param.sensorMatrices[kHorizonSlot])
                                  : kIdentityMatrix;
  const auto [heading, pitch, roll] = anglesOf(self->camera, motionOfRotation(self->camera, transposed(orientation)));
  // The heading is left out, so heading 0 of the guide is where the first frame points. Only tilt
  // and roll are corrected.
  self->guideReference = transposed(orientationOf({0, pitch, roll}));

  // A roll of 80 degrees rounds to 1 and is sideways; 170 rounds to 2, upside down but not
  // sideways; 40 rounds to 0.
  const int32_t quarterTurns = roundToInt32(roll / (kPi / 2));
  self->heldSideways = quarterTurns % 2 != 0;
  // The targets take the rounded roll, so a camera held at 80 degrees is guided to 90, not back to
  // upright. Without a guide the layout is empty and the unallocated arrays are not touched.
  layOut(self, layoutInUse(*self, style), quarterTurns * kPi / 2);
  for (int32_t target = 0; target < param.guideTargetCount; ++target) {
    const double overlap = neighbourOverlap(*self, kIdentityMotion, target);
    if (overlap > kFirstFrameSeenOverlap)
      param.guideStates[target] = overlap > kFirstFrameCapturedOverlap ? kCaptured : kSeen;
  }
}

TargetSearch findNearestTarget(EngineCore* self) {
  Panorama4EngineParam& param = *self->param;
  const Motion global = globalMotionOf(*self);
  const Vector3 frameAngles = guideAnglesOf(*self, global);
  TargetSearch search = {.lastOffset = global};
  double bestRank = kvr_swp_RawDouble_const_POSITIVE_INFINITY;
  for (int32_t target = 0; target < param.guideTargetCount; ++target) {
    if (param.guideStates[target] != kSeen && param.guideStates[target] != kNearest) continue;
    // Last frame's nearest target goes back to seen, so that at most one is marked at a time.
    param.guideStates[target] = kSeen;
    search.lastOffset = between(global, self->guideMotions[target]);
    const double rank = distanceOf(self->camera, search.lastOffset) < kRankedDistance
                            ? rankOf(guideAnglesOf(*self, self->guideMotions[target]), frameAngles)
                            : kFarRank;
    // On a tie the lower index stays. If all candidates are out of range, the first of them is
    // still returned as nearest.
    if (rank < bestRank) {
      bestRank = rank;
      search.nearest = target;
    }
  }
  // Without candidates the rank is still infinite, which keeps kNoTarget from being used as an
  // index.
  if (bestRank < kNearestRank) param.guideStates[search.nearest] = kNearest;
  return search;
}

bool testOnTarget(EngineCore* self, const GuideStyle& style, int32_t target) {
  if (target == kNoTarget) return false;
  const Motion offset = between(globalMotionOf(*self), self->guideMotions[target]);
  if (distanceOf(self->camera, offset) >= kOnTargetDistance) return false;
  const double roll = anglesOf(self->camera, offset)[2];
  // The tolerance depends on the target's pitch in the level world, not on the frame's.
  const double pitch = guideAnglesOf(*self, self->guideMotions[target])[1];
  if (magnitude(roll) < style.rollTolerance(magnitude(pitch))) return true;
  self->param->status |= roll > 0 ? kEngineRolledPositiveOnTarget : kEngineRolledNegativeOnTarget;
  return false;
}

bool reveals(const EngineCore& self, const Motion& still, int32_t target) {
  // In the dense guide a neighbour must overlap by more than 0.3; in the sparse one any overlap
  // will do.
  const double needed = self.param->guideMode == Panorama4EngineGuideMode::kDense ? kDenseNeighbourOverlap : 0;
  return self.param->guideStates[target] == kUnseen && neighbourOverlap(self, still, target) > needed;
}

}  // namespace engine
