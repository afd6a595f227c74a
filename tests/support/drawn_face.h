// A face that is painted rather than photographed, and like enough to a real one for the face finder.
#pragma once

#include "support/simulated_camera.h"

// Where a camera sees it, in pixels. The square reaches from the eyebrows to just below the mouth.
struct DrawnFace {
  PointReal centre;
  double side;
  int32_t turns = 0;  // Quarter turns against the clock.
};

// The camera's scene with a head in front of it, which stands still while the camera turns away from `rotation`.
Scene withFace(const SimulatedCamera& camera, const Rotation& rotation, const DrawnFace& face);

// Faces before a plain blue wall.
CameraFrame portraitOf(const std::vector<DrawnFace>& faces, PointInt32 size = {160, 120},
                       ImageFormat format = kFormatYvu420Semiplanar);
