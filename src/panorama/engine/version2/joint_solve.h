// One rotation for every frame of the inner engine, from its pairs, with the sensor as the start and as a weak prior.
#pragma once

#include "core/kvr_swp_allocation.h"
#include "panorama/engine/version2/inner_engine.h"

namespace engine {

// The engine's pairs must not change while it lives.
struct JointSolve {
  struct Frame {
    Matrix3 rotation;  // The sensor's, from the level world to the frame.
    Vector3 angles;    // Of that rotation.
    int32_t degree;    // How many pairs it is in.
    bool anchored;     // Pairs join it to frame 0.
    Motion bySensor;   // The rotation, for the angle of view being tried.
    Motion solved;     // By the last solve, from frame 0.
  };

  const kvr_swp_Panorama4Engine2& inner;
  int32_t scene;
  kvr_swp_Scratch<Frame> frames{inner.env, inner.frames.size};
  Camera camera = inner.camera;  // With the angle of view being tried.
  bool holdHeadings = false;
};

// Reads the sensor's rotations and the pairs. It comes before the other two.
LibraryStatus prepareSolve(JointSolve* self);
// Solves in full. In the usual scene, a result that has strayed from the sensor's horizon is solved again with the
// sensor's headings held instead.
LibraryStatus solveFinally(JointSolve* self, double angleOfView);

}  // namespace engine

// Solves roughly, and gives the weighted squared error that is left.
LibraryStatus kvr_swp_Panorama4Engine2_evaluateAOV(engine::JointSolve* self, double* error, double angleOfView);
