// The estimators' geometry: their working sizes, and how a motion is carried between sizes and pyramid levels.
//
// A null pointer gives kErrorArgument and nothing is written. `out` may be `in`. Angles of view are diagonal, in
// degrees.
#pragma once

#include "core/point.h"
#include "panorama/solver/mi_lsm.h"

// The largest whole ratio that leaves at least `targetPixels`, or 1. A target that is not positive gives 1 and
// kErrorArgument.
LibraryStatus kvr_swp_MotionEstimatorUtil_calcShrinkRatio(int32_t* ratio, int32_t targetPixels, int32_t width,
                                                          int32_t height);

// How many of the image and its successive halvings have at least `minPixels`. kErrorArgument when all of them do.
LibraryStatus kvr_swp_MotionEstimatorUtil_calcResoNum(int32_t* levels, int32_t minPixels, int32_t width,
                                                      int32_t height);

// Pixel p of a shrunk region lies at origin + ratio p in the frame. This turns a motion in the region's pixels into
// the same motion in the frame's, or with `inverse` the other way. A null origin is (0, 0). The result is normalised,
// and `out` keeps its angles.
LibraryStatus kvr_swp_MotionEstimatorUtil_similarTransform(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in,
                                                           const PointInt32* origin, bool inverse, double ratio);

// Turns the camera of a rotation motion so far that the image's centre moves by another (dx, dy) pixels.
LibraryStatus kvr_swp_MotionEstimatorUtil_shift8R(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in, int32_t width,
                                                  int32_t height, double dx, double dy, double angleOfView);

// The level of an image that is not part of a pyramid.
inline constexpr int32_t kNoPyramidLevel = -1;

// Carries a motion to another image. A kRotation motion becomes the same rotation of the other image's camera. Any
// other is scaled by a factor of two per level, or without levels by the ratio of the widths.
LibraryStatus kvr_swp_MotionEstimatorUtil_scaleMvec(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in,
                                                    int32_t srcWidth, int32_t srcHeight, int32_t srcLevel,
                                                    int32_t dstWidth, int32_t dstHeight, int32_t dstLevel,
                                                    MILsmType solverType, double angleOfView);
