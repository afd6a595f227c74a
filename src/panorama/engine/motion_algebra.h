// Motions as the engine combines and compares them. A global motion maps the sweep's first frame into a later one.
#pragma once

#include "panorama/canvas/projection/homography.h"
#include "panorama/solver/mi_lsm.h"

namespace engine {

using Motion = kvr_swp_Mvec8Real;

struct Camera {
  int32_t width, height;
  double angleOfView;  // Diagonal, in degrees.
};

// The product a x b (through `b` first), normalised so that long chains keep their scale. Its angles are the sums of
// theirs.
Motion normalisedProduct(const Motion& a, const Motion& b);
// From the image that `from` leads to, into the one that `to` leads to. Its angles are the differences of theirs.
LibraryStatus motionBetween(Motion* out, const Motion& from, const Motion& to);
// The same for motions that are known to be sound. A singular `from` counts as the identity.
Motion between(const Motion& from, const Motion& to);
inline Motion reversed(const Motion& motion) { return between(motion, kIdentityMotion); }

using canvas::enlarged;
using canvas::shrunk;
using solver::mapped;

Motion motionOfAngles(const Camera& camera, const Vector3& angles, bool inverse = false);
Motion motionOfRotation(const Camera& camera, const Matrix3& rotation);
LibraryStatus fillAngles(const Camera& camera, Motion* motion);
Vector3 anglesOf(const Camera& camera, Motion motion);
Matrix3 rotationOf(const Camera& camera, const Motion& motion);
// A difference of two angles, the short way round.
double shorterTurn(double radians);
// The camera-to-world rotation of a camera turned by these angles.
Matrix3 orientationOf(const Vector3& angles);

// The squared distance between the unit viewing directions before and after the motion.
double distanceOf(const Camera& camera, const Motion& motion);
// The share of a frame that the motion keeps inside the frame.
double overlapOf(const Camera& camera, const Motion& motion);
// How far the motion moves the frame's centre, across plus down, in Q15 of `side` pixels.
int32_t calcVelocity(int32_t width, int32_t height, int32_t side, const Motion& motion);
// The same in Q15 of the longer side.
inline int32_t calcVelocity(int32_t width, int32_t height, const Motion& motion) {
  return calcVelocity(width, height, std::max(width, height), motion);
}

// An image's motion from a solver that works on frames shrunk by `shrinkRatio`, in the camera's pixels and with angles.
LibraryStatus readSolvedMotion(Motion* out, const kvr_swp_MILsm* solver, int32_t image, const Camera& camera,
                               int32_t shrinkRatio);

// The velocities of the last four frames.
struct SpeedRing {
  std::array<int32_t, 4> velocities;

  void record(uint32_t frame, int32_t velocity) { velocities[frame % velocities.size()] = velocity; }
  int32_t sum() const;
};

}  // namespace engine
