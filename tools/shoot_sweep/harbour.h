// A harbour under mountains, as seen from the end of a pier.
#pragma once

#include <vector>

#include "support/simulated_camera.h"

// A scene for the simulated camera. It is painted once, as far as a level sweep can see.
class Harbour {
 public:
  // The bearings to either side that are painted, and the sharpness, both in terms of radians.
  Harbour(double halfSpan, double pixelsPerRadian);

  SceneColour operator()(const Direction& direction) const;

 private:
  double pixelsPerRadian_;
  int width_, height_;
  std::vector<SceneColour> pixels_;  // On a cylinder, with the way ahead in the middle.
};
