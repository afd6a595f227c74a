// How the frames that two motions place relate to each other. The angle of view is the diagonal one, in degrees.
#pragma once

#include "panorama/canvas/projection/projector.h"
#include "panorama/solver/mi_lsm.h"

// `out` must be neither operand.
void kvr_swp_Panorama4Util_multiplyMatrix3(std::span<double, 9> out, std::span<const double, 9> a,
                                           std::span<const double, 9> b);

// The base-2 logarithm of a power of two, and UINT32_MAX for anything else.
uint32_t kvr_swp_Panorama4Util_calcShift(uint32_t n);

// Rz(roll) Rx(tilt) Ry(pan), or its inverse.
void kvr_swp_Panorama4Util_calcRotationMatrix(std::span<double, 9> out, bool inverse, double pan, double tilt,
                                              double roll);

// The share of a frame that the motion maps into the same rectangle.
double kvr_swp_Panorama4Util_calcOverlapRatio(const kvr_swp_Mvec8Real* motion, int32_t width, int32_t height);

// Under a rotation model, the squared distance between the two viewing directions; under any other, between the two
// frame centres, in diagonals. The three distance functions report a singular `a`, and still write their results.
LibraryStatus kvr_swp_Panorama4Util_calcDistance(double* out, const kvr_swp_Mvec8Real* a, const kvr_swp_Mvec8Real* b,
                                                 MILsmType modelType, int32_t width, int32_t height, double fovDegrees);

// Near: the centres are at most `ratio` of the frame's size apart on each axis.
LibraryStatus kvr_swp_Panorama4Util_calcDistance2(bool* near, const kvr_swp_Mvec8Real* a, const kvr_swp_Mvec8Real* b,
                                                  MILsmType modelType, int32_t width, int32_t height, double ratio,
                                                  double fovDegrees);

// Near: within `outerRatio` as above, and within `innerRatio` across the offset's main axis. When only the second test
// fails, `side` is 0 for a negative offset across and 1 for a positive one; otherwise it is -1.
LibraryStatus kvr_swp_Panorama4Util_calcDistanceGP(bool* near, const kvr_swp_Mvec8Real* a, const kvr_swp_Mvec8Real* b,
                                                   MILsmType modelType, int32_t width, int32_t height, int32_t* side,
                                                   double outerRatio, double innerRatio, double fovDegrees);

// The canvas box of a rectangle of the reduced frame. The size and the motion are the full frame's.
LibraryStatus kvr_swp_Panorama4Util_calcBoundaryRect(RectInt32* out, const kvr_swp_Mvec8Real* motion,
                                                     RectInt32 frameRect, Panorama4ProjectionType type, int32_t width,
                                                     int32_t height, int32_t reduction, kvr_swp_Env* env,
                                                     double fovDegrees);
