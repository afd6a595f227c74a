// One rotation for every frame of the inner engine, from its pairs, with the sensor as the start and as a weak prior.
#pragma once

#include "core/kvr_swp_allocation.h"
#include "panorama/engine/version2/inner_engine.h"

namespace engine {

// The scene value under which a frame weighs the same above and below the horizon, and the sensor's roll is trusted.
inline constexpr int32_t kSymmetricScene = 1;

class JointSolve {
 public:
  // The pairs must not change while it lives.
  explicit JointSolve(const kvr_swp_Panorama4Engine2& inner);
  LibraryStatus init(int32_t scene);

  // Solves roughly, and gives the weighted squared error that is left.
  LibraryStatus evaluateAOV(double* error, double angleOfView);
  // Solves in full. Under scene 0, a result that has strayed from the sensor's horizon is solved again with the
  // sensor's headings held instead.
  LibraryStatus solveFinally(double angleOfView);

  // Of the last solve, from frame 0.
  const Motion& motionOf(int32_t frame) const { return frames_[frame].solved; }

 private:
  struct Frame {
    Matrix3 rotation;  // The sensor's, from the level world to the frame.
    Vector3 angles;    // Of that rotation.
    int32_t degree;    // How many pairs it is in.
    bool anchored;     // Pairs join it to frame 0.
    Motion bySensor;   // The rotation, for the angle of view being tried.
    Motion solved;
  };

  LibraryStatus solve(double angleOfView, bool rough);
  LibraryStatus addConstraints(kvr_swp_MILsm* rotations) const;
  template <class Visit>
  LibraryStatus forEachConstraint(Visit visit) const;
  double pairWeight(int32_t i, int32_t j) const;
  double sensorShare(int32_t i, int32_t j, double overlap) const;
  bool hasStrayed() const;

  const kvr_swp_Panorama4Engine2& inner_;
  kvr_swp_Scratch<Frame> frames_;
  Camera camera_;
  int32_t scene_ = 0;
  bool holdHeadings_ = false;
};

}  // namespace engine
