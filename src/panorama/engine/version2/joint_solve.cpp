#include "panorama/engine/version2/joint_solve.h"

#include "core/kvr_swp_raw_double.h"
#include "panorama/engine/version2/pair_search.h"
#include "panorama/solver/matrix3.h"
#include "panorama/solver/models/rotation_solver.h"

using namespace engine;

namespace {

using solver::magnitude;
using solver::product;

// The parameter block's scenes. In the symmetric one a frame weighs the same above and below the horizon, and the
// sensor's roll is trusted.
constexpr int32_t kUsualScene = 0, kSymmetricScene = 1;

constexpr double kRoughThreshold = 0.001;  // Radians.
constexpr double kLevelTilt = 0.1;         // Radians. Within it a frame is on the horizon, or at a pole.
constexpr double kPoleRadius = 0.001;      // Radians.
constexpr double kStrayAngle = 0.5;        // Radians for each frame.

// A constraint's weight is that of its two frames times one of these shares.
constexpr double kLevelWeight = 1e6, kSmallestTiltFactor = 0.001;
constexpr double kMeasuredShare = 10, kAdriftShare = 1, kNeighbourShare = 0.1, kFaintShare = 1e-5;
constexpr double kAdriftOverlap = 0.1, kPriorOverlap = 0.3;

// Calls `visit(point)` for a grid, about a third of the frame wide and high, amid the two frames of a motion.
template <class Visit>
void forEachGridPoint(const Camera& camera, const Motion& motion, Visit visit) {
  constexpr int kGridSide = 5;
  const PointReal size = toReal({camera.width, camera.height});
  const PointReal corner = (size / 2 + mapped(reversed(motion), size / 2)) / 2 - size / 6;
  const PointReal step = size / 13;
  for (int row = 0; row < kGridSide; ++row) {
    for (int column = 0; column < kGridSide; ++column) visit(corner + PointReal{column * step.x, row * step.y});
  }
}

LibraryStatus kvr_swp_Panorama4Engine2_addPairGrid(const Camera& camera, kvr_swp_MILsm* rotations, int32_t i, int32_t j,
                                                   const Motion& motion, double weight) {
  LibraryStatus status = kOk;
  forEachGridPoint(camera, motion, [&](PointReal from) {
    const PointReal to = mapped(motion, from);
    status |= kvr_swp_MILsm_addReal(rotations, i, j, from.x, from.y, to.x, to.y, weight);
  });
  return status;
}

double kvr_swp_Panorama4Engine2_pairError(const Camera& camera, const Motion& motion, const Motion& solved,
                                          double weight) {
  double sum = 0;
  forEachGridPoint(camera, motion, [&](PointReal from) {
    const PointReal miss = mapped(motion, from) - mapped(solved, from);
    sum += squaredLength(miss);
  });
  return weight * sum;
}

// Unlike the angles of a motion, these stay true at the poles, where any pan will do if the roll makes up for it.
Vector3 anglesOfRotation(const Matrix3& r) {
  const double pan = kvr_swp_RawDouble_atan2(-r[6], r[8]);
  const Matrix3 unpanned = product(r, orientationOf({pan, 0, 0}));
  return {pan, kvr_swp_RawDouble_atan2(unpanned[7], unpanned[8]), kvr_swp_RawDouble_atan2(unpanned[3], unpanned[0])};
}

double shareOf(const Panorama4Engine2Pair& pair) {
  if (pair.kind == Panorama4Engine2PairKind::kMeasured) return kMeasuredShare;
  return std::abs(pair.first - pair.second) == 1 ? kNeighbourShare : kFaintShare;
}

// Frames that look down count for less: the ground is near, and moves with every step of the photographer.
double kvr_swp_Panorama4Engine2_pairWeight(const JointSolve& self, int32_t i, int32_t j) {
  const auto factorOf = [&self](int32_t frame) {
    const double tilt = self.frames[frame].angles[solver::kTilt];
    return 1 - (self.scene == kSymmetricScene ? magnitude(tilt) : tilt) / (kPi / 2);
  };
  return square(square(std::max({factorOf(i), factorOf(j), kSmallestTiltFactor}))) * kLevelWeight;
}

// How much the sensor's motion from i to the later j counts. It matters only where the pairs say nothing.
double sensorShare(const JointSolve& self, int32_t i, int32_t j, double overlap) {
  double share = !self.frames[i].anchored && overlap > kAdriftOverlap ? kAdriftShare : 0;
  if (overlap < kPriorOverlap) return share;
  const bool neighbours = j == i + 1;
  if (neighbours) share += kFaintShare;
  const bool paired = std::ranges::any_of(self.inner.pairs, [&](const Panorama4Engine2Pair& pair) {
    return std::minmax(pair.first, pair.second) == std::minmax(i, j);
  });
  return paired ? share : share + (neighbours ? kNeighbourShare : kFaintShare);
}

// Calls `visit(i, j, motion, weight)`.
template <class Visit>
LibraryStatus forEachConstraint(const JointSolve& self, Visit visit) {
  for (int32_t i = 0; i < self.inner.frames.size; ++i) {
    for (int32_t j = i + 1; j < self.inner.frames.size; ++j) {
      const Motion motion = between(self.frames[i].bySensor, self.frames[j].bySensor);
      const double share = sensorShare(self, i, j, overlapOf(self.camera, motion));
      if (share > 0) KVR_TRY(visit(i, j, motion, share * kvr_swp_Panorama4Engine2_pairWeight(self, i, j)));
    }
  }
  for (const Panorama4Engine2Pair& pair : self.inner.pairs) {
    const double degree = static_cast<double>(self.frames[pair.first].degree) * self.frames[pair.second].degree;
    const double weight = kvr_swp_Panorama4Engine2_pairWeight(self, pair.first, pair.second);
    KVR_TRY(visit(pair.first, pair.second, pair.motion, shareOf(pair) * weight / degree));
  }
  return kOk;
}

// The frames on the horizon keep the sensor's tilt, which keeps the panorama straight.
LibraryStatus kvr_swp_Panorama4Engine2_addConstraints(const JointSolve& self, kvr_swp_MILsm* rotations) {
  kvr_swp_MILsm8R* model = kvr_swp_MILsm_getRotationSolver(rotations);
  model->absoluteOrientation = true;
  KVR_TRY(kvr_swp_MILsm_setInitialMvecReal(rotations, &self.frames[0].bySensor, 0));
  for (int32_t index = 1; index < self.inner.frames.size; ++index) {
    model->param[index].value = solver::scaled(self.frames[index].angles, -1);
    const double tilt = self.frames[index].angles[solver::kTilt];
    const bool level = magnitude(tilt) < kLevelTilt;
    // Right at a pole the pan and the roll are one angle, and with both free the whole solve would fail.
    const bool holdRoll = self.scene == kSymmetricScene || tilt > kLevelTilt || kPi / 2 + tilt < kPoleRadius;
    model->param[index].held = self.holdHeadings ? std::array{true, !level, false} : std::array{false, level, holdRoll};
  }
  return forEachConstraint(self, [&](int32_t i, int32_t j, const Motion& motion, double weight) {
    return kvr_swp_Panorama4Engine2_addPairGrid(self.camera, rotations, i, j, motion, weight);
  });
}

// A solve that does not converge still improves on the start.
LibraryStatus solve(JointSolve* self, double angleOfView, bool rough) {
  self->camera.angleOfView = angleOfView;
  for (JointSolve::Frame& frame : self->frames) frame.bySensor = motionOfRotation(self->camera, frame.rotation);
  Scoped<kvr_swp_MILsm> rotations(self->inner.env);
  KVR_TRY(kvr_swp_MILsm_init(&rotations, MILsmType::kRotation, self->inner.frames.size));
  KVR_TRY(kvr_swp_MILsm_setCameraParam(&rotations, self->camera.width, self->camera.height, angleOfView));
  if (rough) kvr_swp_MILsm_getRotationSolver(&rotations)->convergenceThreshold = kRoughThreshold;
  KVR_TRY(kvr_swp_Panorama4Engine2_addConstraints(*self, &rotations));
  KVR_TRY(kvr_swp_MILsm_solve(&rotations));
  for (int32_t index = 0; index < self->inner.frames.size; ++index)
    KVR_TRY(readSolvedMotion(&self->frames[index].solved, &rotations, index, self->camera, 1));
  return kOk;
}

bool hasStrayed(const JointSolve& self) {
  double sum = 0;
  for (const JointSolve::Frame& frame : self.frames) {
    const auto [pan, tilt, roll] =
        anglesOfRotation(product(rotationOf(self.camera, frame.solved), self.inner.baseRotation));
    const double tiltGap = magnitude(tilt - frame.angles[solver::kTilt]);
    // At a pole the roll cannot be told from the heading.
    const bool atPole = tiltGap < kLevelTilt && kPi / 2 - magnitude(tilt) < kLevelTilt;
    sum += atPole ? tiltGap : tiltGap + magnitude(shorterTurn(roll - frame.angles[solver::kRoll]));
  }
  return sum / self.inner.frames.size > kStrayAngle;
}

}  // namespace

LibraryStatus engine::prepareSolve(JointSolve* self) {
  PairSearch search(self->inner.pairs, self->inner.frames.size);
  if (!self->frames || !search) return kErrorMemory;
  search.run(0);
  const Motion& first = self->inner.frames[0][kEngine2PredictionSlot];
  for (int32_t index = 0; index < self->inner.frames.size; ++index) {
    JointSolve::Frame& frame = self->frames[index];
    const Motion fromFirst = between(first, self->inner.frames[index][kEngine2PredictionSlot]);
    frame.rotation = product(rotationOf(self->camera, fromFirst), self->inner.baseRotation);
    frame.angles = anglesOfRotation(frame.rotation);
    frame.degree = 0;
    frame.anchored = search.to(index).length != PairSearch::kUnreached;
  }
  for (const Panorama4Engine2Pair& pair : self->inner.pairs) {
    ++self->frames[pair.first].degree;
    ++self->frames[pair.second].degree;
  }
  return kOk;
}

LibraryStatus engine::solveFinally(JointSolve* self, double angleOfView) {
  KVR_TRY(solve(self, angleOfView, false));
  if (self->scene != kUsualScene || !hasStrayed(*self)) return kOk;
  self->scene = kSymmetricScene;
  self->holdHeadings = true;
  return solve(self, angleOfView, false);
}

LibraryStatus kvr_swp_Panorama4Engine2_evaluateAOV(JointSolve* self, double* error, double angleOfView) {
  *error = 0;
  KVR_TRY(solve(self, angleOfView, true));
  return forEachConstraint(*self, [&](int32_t i, int32_t j, const Motion& motion, double weight) {
    const Motion solved = between(self->frames[i].solved, self->frames[j].solved);
    *error += kvr_swp_Panorama4Engine2_pairError(self->camera, motion, solved, weight);
    return kOk;
  });
}
