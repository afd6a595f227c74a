// A sweep in front of the simulated camera. Angles are in degrees.
#pragma once

#include <cmath>
#include <map>

#include "panorama/engine/sweep_outputs/placement.h"
#include "panorama/engine/tracking/engine_v1.h"
#include "panorama/solver/camera_rotation.h"
#include "panorama/solver/matrix3.h"
#include "support/simulated_camera.h"
#include "support/test_env.h"

// The dot product of two rotation matrices is 1 + 2 cos(angle), so equal ones give 3 and an angle
// of 0. Rounding can push the cosine just past 1, where acos would return NaN, hence the clamp.
inline double degreesBetween(const Rotation& a, const Rotation& b) {
  return std::acos(std::clamp((solver::dot(a, b) - 1) / 2, -1.0, 1.0)) / kDegree;
}

// Set options and callbacks first, then call start(), then show poses. `stills` and `stillPoses`
// record what was really shot, keyed by the id that the sweep gave out, and the error methods
// compare the sweep's motions with them.
struct SweepRig {
  static constexpr uint32_t kTrackingOnly = kSweepShrinkFrames;
  static constexpr uint32_t kWithPreview = kSweepOwnPreview | kSweepShrinkFrames | kSweepIncrementalPreview;
  static constexpr ImageFormat kFormat = kFormatYvu420Semiplanar;

  explicit SweepRig(uint32_t flags = kTrackingOnly) {
    sweep.flags = flags;
    sweep.spacing.useRatio = 0.35;
    sweep.shrinkRatio = 2;
  }

  LibraryStatus start() {
    return kvr_swp_Panorama4_init(&sweep, camera.width, camera.height, kFormat, version, 0,
                                  camera.viewAngle + viewAngleError);
  }

  // From the next start on, the sweep gets the frames that it selects back as its stills.
  void serveStills() {
    const auto get = [](void* rig, kvr_swp_Image** out, uint32_t id) {
      // Counts loans up here and down in release, so 0 means that the two calls were balanced. The
      // pointer stays valid while other stills are added, since a std::map does not move its
      // elements.
      ++static_cast<SweepRig*>(rig)->stillsOnLoan;
      *out = &static_cast<SweepRig*>(rig)->stills.at(id);
      return kOk;
    };
    const auto release = [](void* rig, kvr_swp_Image*, uint32_t) {
      --static_cast<SweepRig*>(rig)->stillsOnLoan;
      return kOk;
    };
    // The callbacks keep this rig's address, so the rig must not be moved or copied afterwards.
    const Panorama4ImageCallbacks callbacks = {this, get, nullptr, release};
    kvr_swp_Panorama4_setCallback(&sweep, &callbacks);
  }

  LibraryStatus tryToShow(const Rotation& rotation, int32_t* state) {
    // Turns axes with y down and z ahead into axes with y ahead and z up: (0, 0, 1) becomes (0, 1,
    // 0), and (0, 1, 0) becomes (0, 0, -1).
    constexpr Matrix3 kToUpwardZ = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    const Matrix3 reading = solver::product(kToUpwardZ, solver::product(pose(sensorDrift), rotation));
    for (const int32_t slot : sensorSlots) kvr_swp_Panorama4_setSensorRotationMatrix(&sweep, reading.data(), slot);
    ++camera.seed;
    CameraFrame frame = camera.shoot(rotation);
    const LibraryStatus status = kvr_swp_Panorama4_addImage(&sweep, &frame, state);
    // `state` carries the wish in and the still's id out. An id that is given out again after an
    // erase replaces the old still.
    if (*state != kNoStill) {
      stills.insert_or_assign(*state, std::move(frame));
      stillPoses[*state] = rotation;
    }
    return status;
  }

  // Returns the id of the still that the sweep asks for.
  int32_t show(const Rotation& rotation, int32_t wish = 0) {
    // Wish 1 asks for a still, 0 leaves it to the sweep and -1 declines one unless the engine
    // insists.
    EXPECT_EQ(tryToShow(rotation, &wish), kOk);
    return wish;
  }

  // Both ends are shown.
  void pan(int from, int to, int step = 2) {
    // Runs either way, as in pan(60, 0, 4); the step has to divide the distance for `to` to be
    // reached.
    for (int yaw = from; from < to ? yaw <= to : yaw >= to; yaw += from < to ? step : -step) show(pose(yaw));
  }

  // In a sweep that started level and straight ahead.
  double errorOf(const kvr_swp_Mvec8Real& motion, const Rotation& truth) const {
    // Motions lead from the scene to the frame and poses the other way, hence the transpose here
    // and in trueMotion().
    return degreesBetween(solver::transposed(rotationOf(cameraOf(sweep), motion)), truth);
  }

  double worstStillError() const {
    double worst = 0;
    for (int32_t index = 0; index < sweep.selected.size; ++index) {
      kvr_swp_Mvec8Real motion;
      EXPECT_EQ(engine::frameMotionOf(sweep, &motion, index), kOk);
      worst = std::max(worst, errorOf(motion, stillPoses.at(sweep.selected[index].id)));
    }
    return worst;
  }

  double trackingError(const Rotation& truth) const {
    kvr_swp_Mvec8Real motion;
    EXPECT_EQ(kvr_swp_Panorama4Engine_outputMvec(&sweep, &motion), kOk);
    return errorOf(motion, truth);
  }

  kvr_swp_Mvec8Real trueMotion(const Rotation& rotation) const {
    return motionOfRotation(cameraOf(sweep), solver::transposed(rotation));
  }

  // The cast holds only after start() and with `version` left at kVersion1.
  kvr_swp_Panorama4EngineV1& engine() const { return *static_cast<kvr_swp_Panorama4EngineV1*>(sweep.engine); }

  TestEnv env{24 << 20};
  SimulatedCamera camera = {.width = 240, .height = 180};
  std::vector<int32_t> sensorSlots;  // Those that get the true rotation with each frame.
  double sensorDrift = 0;            // Added to the heading that they get.
  double viewAngleError = 0;         // In what the sweep is told.
  Panorama4EngineVersion version = Panorama4EngineVersion::kVersion1;
  std::map<uint32_t, CameraFrame> stills;
  std::map<uint32_t, Rotation> stillPoses;
  int stillsOnLoan = 0;
  // Declared last so that it is destroyed first, while the environment and the stills that it
  // refers to still exist.
  Scoped<kvr_swp_Panorama4> sweep{&env};
};
