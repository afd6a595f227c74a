#include "panorama/engine/version2/joint_solve.h"

#include "core/kvr_swp_raw_double.h"
#include "panorama/engine/version2/pair_search.h"
#include "panorama/solver/matrix3.h"
#include "panorama/solver/models/rotation_solver.h"

namespace engine {
namespace {

using solver::magnitude;
using solver::product;

constexpr double kRoughThreshold = 0.001;  // Radians.
constexpr double kLevelTilt = 0.1;         // Radians. Within it a frame is on the horizon, or at a pole.
constexpr double kPoleRadius = 0.001;      // Radians.
constexpr double kStrayAngle = 0.5;        // Radians for each frame.

// A constraint's weight is that of its two frames times one of these shares.
constexpr double kLevelWeight = 1e6, kSmallestTiltFactor = 0.001;
constexpr double kMeasuredShare = 10, kAdriftShare = 1, kNeighborShare = 0.1, kFaintShare = 1e-5;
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
    sum += square(miss.x) + square(miss.y);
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
  return std::abs(pair.first - pair.second) == 1 ? kNeighborShare : kFaintShare;
}

}  // namespace

JointSolve::JointSolve(const kvr_swp_Panorama4Engine2& inner)
    : inner_(inner), frames_(inner.env, inner.frames.size), camera_(inner.camera) {}

LibraryStatus JointSolve::init(int32_t scene) {
  PairSearch search(inner_.pairs, inner_.frames.size);
  if (!frames_ || !search) return kErrorMemory;
  search.run(0);
  scene_ = scene;
  const Motion& first = inner_.frames[0][kEngine2PredictionSlot];
  for (int32_t index = 0; index < inner_.frames.size; ++index) {
    Frame& frame = frames_[index];
    const Motion fromFirst = between(first, inner_.frames[index][kEngine2PredictionSlot]);
    frame.rotation = product(rotationOf(camera_, fromFirst), inner_.baseRotation);
    frame.angles = anglesOfRotation(frame.rotation);
    frame.degree = 0;
    frame.anchored = search.to(index).length != PairSearch::kUnreached;
  }
  for (const Panorama4Engine2Pair& pair : inner_.pairs) {
    ++frames_[pair.first].degree;
    ++frames_[pair.second].degree;
  }
  return kOk;
}

// Frames that look down count for less: the ground is near, and moves with every step of the photographer.
double JointSolve::pairWeight(int32_t i, int32_t j) const {
  const auto factorOf = [this](int32_t frame) {
    const double tilt = frames_[frame].angles[solver::kTilt];
    return 1 - (scene_ == kSymmetricScene ? magnitude(tilt) : tilt) / (kPi / 2);
  };
  return square(square(std::max({factorOf(i), factorOf(j), kSmallestTiltFactor}))) * kLevelWeight;
}

// How much the sensor's motion from i to the later j counts. It matters only where the pairs say nothing.
double JointSolve::sensorShare(int32_t i, int32_t j, double overlap) const {
  double share = !frames_[i].anchored && overlap > kAdriftOverlap ? kAdriftShare : 0;
  if (overlap < kPriorOverlap) return share;
  const bool neighbors = j == i + 1;
  if (neighbors) share += kFaintShare;
  const bool paired = std::ranges::any_of(inner_.pairs, [&](const Panorama4Engine2Pair& pair) {
    return std::minmax(pair.first, pair.second) == std::minmax(i, j);
  });
  return paired ? share : share + (neighbors ? kNeighborShare : kFaintShare);
}

// Calls `visit(i, j, motion, weight)`.
template <class Visit>
LibraryStatus JointSolve::forEachConstraint(Visit visit) const {
  for (int32_t i = 0; i < inner_.frames.size; ++i) {
    for (int32_t j = i + 1; j < inner_.frames.size; ++j) {
      const Motion motion = between(frames_[i].bySensor, frames_[j].bySensor);
      const double share = sensorShare(i, j, overlapOf(camera_, motion));
      if (share > 0) KVR_TRY(visit(i, j, motion, share * pairWeight(i, j)));
    }
  }
  for (const Panorama4Engine2Pair& pair : inner_.pairs) {
    const double degree = static_cast<double>(frames_[pair.first].degree) * frames_[pair.second].degree;
    KVR_TRY(visit(pair.first, pair.second, pair.motion, shareOf(pair) * pairWeight(pair.first, pair.second) / degree));
  }
  return kOk;
}

// The frames on the horizon keep the sensor's tilt, which keeps the panorama straight.
LibraryStatus JointSolve::addConstraints(kvr_swp_MILsm* rotations) const {
  kvr_swp_MILsm8R* model = kvr_swp_MILsm_getRotationSolver(rotations);
  model->absoluteOrientation = true;
  KVR_TRY(kvr_swp_MILsm_setInitialMvecReal(rotations, &frames_[0].bySensor, 0));
  for (int32_t index = 1; index < inner_.frames.size; ++index) {
    model->param[index].value = solver::scaled(frames_[index].angles, -1);
    const double tilt = frames_[index].angles[solver::kTilt];
    const bool level = magnitude(tilt) < kLevelTilt;
    // Right at a pole the pan and the roll are one angle, and with both free the whole solve would fail.
    const bool holdRoll = scene_ == kSymmetricScene || tilt > kLevelTilt || kPi / 2 + tilt < kPoleRadius;
    model->param[index].held = holdHeadings_ ? std::array{true, !level, false} : std::array{false, level, holdRoll};
  }
  return forEachConstraint([&](int32_t i, int32_t j, const Motion& motion, double weight) {
    return kvr_swp_Panorama4Engine2_addPairGrid(camera_, rotations, i, j, motion, weight);
  });
}

// A solve that does not converge still improves on the start.
LibraryStatus JointSolve::solve(double angleOfView, bool rough) {
  camera_.angleOfView = angleOfView;
  for (Frame& frame : frames_) frame.bySensor = motionOfRotation(camera_, frame.rotation);
  Scoped<kvr_swp_MILsm> rotations(inner_.env);
  KVR_TRY(kvr_swp_MILsm_init(&rotations, MILsmType::kRotation, inner_.frames.size));
  KVR_TRY(kvr_swp_MILsm_setCameraParam(&rotations, camera_.width, camera_.height, angleOfView));
  if (rough) kvr_swp_MILsm_getRotationSolver(&rotations)->convergenceThreshold = kRoughThreshold;
  KVR_TRY(addConstraints(&rotations));
  KVR_TRY(kvr_swp_MILsm_solve(&rotations));
  for (int32_t index = 0; index < inner_.frames.size; ++index)
    KVR_TRY(readSolvedMotion(&frames_[index].solved, &rotations, index, camera_, 1));
  return kOk;
}

LibraryStatus JointSolve::evaluateAOV(double* error, double angleOfView) {
  *error = 0;
  KVR_TRY(solve(angleOfView, true));
  return forEachConstraint([&](int32_t i, int32_t j, const Motion& motion, double weight) {
    *error += kvr_swp_Panorama4Engine2_pairError(camera_, motion, between(motionOf(i), motionOf(j)), weight);
    return kOk;
  });
}

bool JointSolve::hasStrayed() const {
  double sum = 0;
  for (const Frame& frame : frames_) {
    const auto [pan, tilt, roll] = anglesOfRotation(product(rotationOf(camera_, frame.solved), inner_.baseRotation));
    const double tiltGap = magnitude(tilt - frame.angles[solver::kTilt]);
    // At a pole the roll cannot be told from the heading.
    const bool atPole = tiltGap < kLevelTilt && kPi / 2 - magnitude(tilt) < kLevelTilt;
    sum += atPole ? tiltGap : tiltGap + magnitude(shorterTurn(roll - frame.angles[solver::kRoll]));
  }
  return sum / inner_.frames.size > kStrayAngle;
}

LibraryStatus JointSolve::solveFinally(double angleOfView) {
  KVR_TRY(solve(angleOfView, false));
  if (scene_ != 0 || !hasStrayed()) return kOk;
  scene_ = kSymmetricScene;
  holdHeadings_ = true;
  return solve(angleOfView, false);
}

}  // namespace engine
