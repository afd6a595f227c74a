// A camera that turns inside a painted sphere, so that the true motion between its frames is known.
//
// The camera's x is to the right, its y down and its z forward. It uses nothing of the library but the image record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/numeric.h"
#include "core/point.h"
#include "image/kvr_swp_image.h"
#include "kavrin/types.h"

inline constexpr double kDegree = kPi / 180;

// Row-major, from the camera's axes to the world's.
using Rotation = std::array<double, 9>;

// In radians. A positive yaw turns right, a positive pitch up, and a positive roll clockwise as the user sees it.
Rotation cameraRotation(double yaw, double pitch = 0, double roll = 0);

// The same in degrees.
inline Rotation pose(double yaw, double pitch = 0, double roll = 0) {
  return cameraRotation(yaw * kDegree, pitch * kDegree, roll * kDegree);
}

// In the world's axes, and of any length.
struct Direction {
  double x, y, z;
};

struct SceneColour {
  uint8_t r, g, b;

  double luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

using Scene = std::function<SceneColour(const Direction&)>;

// Overlapping coloured shapes, from half a degree to twenty degrees across, that repeat nowhere.
SceneColour texturedSphere(const Direction& direction);

inline SceneColour blankWall(const Direction&) { return {120, 120, 120}; }

// An image with its own pixels, in one block with the planes back to back. It is the record: pass `&frame`.
struct CameraFrame : kvr_swp_Image {
  // Every byte is `fill`.
  CameraFrame(int32_t frameWidth, int32_t frameHeight, ImageFormat frameFormat, uint8_t fill = 0);
  CameraFrame(CameraFrame&&) = default;
  CameraFrame& operator=(CameraFrame&&) = default;

  std::vector<uint8_t> bytes;
};

// An image as the panorama interface takes it.
inline kavrin_ImageData descriptorOf(const kvr_swp_Image& image) {
  return {image.width, image.height, {image.plane[0], image.plane[1], image.plane[2]}};
}

struct SimulatedCamera {
  int32_t width = 640;
  int32_t height = 480;
  double viewAngle = 61;  // Diagonal, in degrees.
  double noise = 0;       // The standard deviation in grey levels. It differs with the rotation and the seed.
  double gain = 1;
  uint32_t seed = 0;
  Scene scene = texturedSphere;

  // In any YUV format (full range, as in JPEG), in RGB of three or four bytes, or as UINT8 luma.
  CameraFrame shoot(const Rotation& rotation, ImageFormat format = kFormatYvu420Semiplanar) const;

  // In pixels. Whole coordinates are the centres of pixels, and the optical axis meets the middle of the frame.
  double focalLength() const;
  Direction directionOf(const Rotation& rotation, PointReal pixel) const;
  // For a direction in front of the camera.
  PointReal pixelOf(const Rotation& rotation, const Direction& direction) const;
};
