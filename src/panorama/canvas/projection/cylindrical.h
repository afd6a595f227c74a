// The cylindrical projection, whose canvas coordinates are longitude and latitude times the focal length, and the
// building blocks that every projection of the sphere shares.
#pragma once

#include "panorama/canvas/projection/coordinates.h"
#include "panorama/canvas/projection/warp_mesh.h"
#include "panorama/solver/mvec8_real.h"

// A ray from the camera: x right, y down, z forward.
struct DirectionQ15 {
  int32_t x, y, z;
};

enum CylindricalOption : int32_t {
  kCylindricalHorizontal = 1,  // Canvas x is the longitude. Without it, canvas y is.
  kCylindricalRealScales = 2,  // init computes the scales of the double path. Without it they stay 0.
};

struct kvr_swp_Panorama4ProjectorCylindrical {
  int32_t width;
  int32_t height;
  int32_t options;
  double fovDegrees;
  int32_t doubledTangent;  // Q15, of half the angle of view.
  int32_t diagonal;
  int32_t normalizingShift;
  uint32_t overflowBound;
  std::array<int32_t, 9> rotationQ15;  // From the world to the camera, row-major.
  double radiansPerPixel;
  double focalLength;
  Matrix3 rotation;
  // Radians. The inverse mappings give the longitudes within half a turn of it, so that a canvas that is laid out
  // around it reaches a full turn. It is the owner's to set after init.
  double longitudeCentre;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4ProjectorCylindrical(kvr_swp_Panorama4ProjectorCylindrical* self,
                                                              kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4ProjectorCylindrical(kvr_swp_Panorama4ProjectorCylindrical* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4ProjectorCylindrical);

// kErrorArgument for a frame without a diagonal or a diagonal angle of view outside (0, 180).
LibraryStatus kvr_swp_Panorama4ProjectorCylindrical_init(kvr_swp_Panorama4ProjectorCylindrical* self, int32_t width,
                                                         int32_t height, double fovDegrees);
void kvr_swp_Panorama4ProjectorCylindrical_setMvec(kvr_swp_Panorama4ProjectorCylindrical* self,
                                                   const kvr_swp_Mvec8Real* motion);

// From the canvas to the frame and back, in Q15 (kInvalidPoint without an image) and in pixels (NaN).
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_transF32(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                          PointInt32 canvasPoint);
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_invTransF32(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                             PointInt32 framePoint);
PointReal kvr_swp_Panorama4ProjectorCylindrical_transReal(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                          PointReal canvasPoint);
PointReal kvr_swp_Panorama4ProjectorCylindrical_invTransReal(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                             PointReal framePoint);
void kvr_swp_Panorama4ProjectorCylindrical_setTransWarpMesh(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                            kvr_swp_Panorama4WarpMesh* mesh, int32_t fractionBits);

// Between a direction in the world and the camera's tangent plane. The Q15 form sees nothing beyond about 75 degrees
// from the optical axis; the double form gives NaN behind the camera.
std::optional<PointInt32> kvr_swp_Panorama4ProjectorCylindrical_transF32_3D2D(
    const kvr_swp_Panorama4ProjectorCylindrical* self, DirectionQ15 direction);
PointReal kvr_swp_Panorama4ProjectorCylindrical_transReal_3D2D(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                               const Vector3& direction);
DirectionQ15 kvr_swp_Panorama4ProjectorCylindrical_invTransF32_2D3D(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                                    PointInt32 tangent);
Vector3 kvr_swp_Panorama4ProjectorCylindrical_invTransReal_2D3D(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                                PointReal tangent);

// All in Q15: between canvas (dst) points and angles, and between frame (src) points and the tangent plane.
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_dstCoord2Rad(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                              PointInt32 canvasPoint);
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_srcCoord2Rad(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                              PointInt32 framePoint);
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoord(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                              PointInt32 angles);
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2SrcCoord(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                              PointInt32 tangent);
// For angles with `missingBits` fraction bits fewer than Q15.
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoord2(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                               PointInt32 angles, int32_t missingBits);

// The same conversions through the double scales.
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_dstCoord2RadReal(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                                  PointInt32 canvasPoint);
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_srcCoord2RadReal(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                                  PointInt32 framePoint);
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2DstCoordReal(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                                  PointInt32 angles);
PointInt32 kvr_swp_Panorama4ProjectorCylindrical_rad2SrcCoordReal(const kvr_swp_Panorama4ProjectorCylindrical* self,
                                                                  PointInt32 tangent);

namespace canvas {

// The length of a vector whose components have any common unit, rounded down.
int64_t vectorLength(int32_t x, int32_t y, int32_t z = 0);

}  // namespace canvas
