// The fixed-point projections of the sphere. Each is the cylindrical record, with its life cycle, init and setMvec,
// and another mapping between canvas angles and directions. All points are Q15.
#pragma once

#include "panorama/canvas/projection/cylindrical.h"

using kvr_swp_Panorama4ProjectorMercator = kvr_swp_Panorama4ProjectorCylindrical;
using kvr_swp_Panorama4ProjectorMiller = kvr_swp_Panorama4ProjectorCylindrical;
using kvr_swp_Panorama4ProjectorMollweide = kvr_swp_Panorama4ProjectorCylindrical;
using kvr_swp_Panorama4ProjectorEquirectangular = kvr_swp_Panorama4ProjectorCylindrical;
using kvr_swp_Panorama4ProjectorFisheye = kvr_swp_Panorama4ProjectorCylindrical;
using kvr_swp_Panorama4ProjectorConical = kvr_swp_Panorama4ProjectorCylindrical;

namespace canvas {

// The form in pixels of one of the mappings below.
template <auto map>
PointReal throughQ15(const kvr_swp_Panorama4ProjectorCylindrical* self, PointReal point) {
  return toPixels(map(self, truncateToQ15(point)));
}

}  // namespace canvas

inline constexpr auto kvr_swp_construct_Panorama4ProjectorMercator = kvr_swp_construct_Panorama4ProjectorCylindrical;
inline constexpr auto kvr_swp_destruct_Panorama4ProjectorMercator = kvr_swp_destruct_Panorama4ProjectorCylindrical;
inline constexpr auto kvr_swp_Panorama4ProjectorMercator_init = kvr_swp_Panorama4ProjectorCylindrical_init;
inline constexpr auto kvr_swp_Panorama4ProjectorMercator_setMvec = kvr_swp_Panorama4ProjectorCylindrical_setMvec;

// Canvas x is the longitude when any option is set, otherwise canvas y is.
PointInt32 kvr_swp_Panorama4ProjectorMercator_transF32(const kvr_swp_Panorama4ProjectorMercator* self,
                                                       PointInt32 canvasPoint);
PointInt32 kvr_swp_Panorama4ProjectorMercator_invTransF32(const kvr_swp_Panorama4ProjectorMercator* self,
                                                          PointInt32 framePoint);
inline constexpr auto kvr_swp_Panorama4ProjectorMercator_transReal =
    canvas::throughQ15<kvr_swp_Panorama4ProjectorMercator_transF32>;
inline constexpr auto kvr_swp_Panorama4ProjectorMercator_invTransReal =
    canvas::throughQ15<kvr_swp_Panorama4ProjectorMercator_invTransF32>;

// These three map as Mercator's does.
inline constexpr auto kvr_swp_Panorama4ProjectorMiller_transF32 = kvr_swp_Panorama4ProjectorMercator_transF32;
inline constexpr auto kvr_swp_Panorama4ProjectorMiller_invTransF32 = kvr_swp_Panorama4ProjectorMercator_invTransF32;
inline constexpr auto kvr_swp_Panorama4ProjectorMollweide_transF32 = kvr_swp_Panorama4ProjectorMercator_transF32;
inline constexpr auto kvr_swp_Panorama4ProjectorMollweide_invTransF32 = kvr_swp_Panorama4ProjectorMercator_invTransF32;
inline constexpr auto kvr_swp_Panorama4ProjectorEquirectangular_transF32 = kvr_swp_Panorama4ProjectorMercator_transF32;
inline constexpr auto kvr_swp_Panorama4ProjectorEquirectangular_invTransF32 =
    kvr_swp_Panorama4ProjectorMercator_invTransF32;

// Equidistant: the distance from the canvas origin is the angle from the first optical axis.
PointInt32 kvr_swp_Panorama4ProjectorFisheye_transF32(const kvr_swp_Panorama4ProjectorFisheye* self,
                                                      PointInt32 canvasPoint);
PointInt32 kvr_swp_Panorama4ProjectorFisheye_invTransF32(const kvr_swp_Panorama4ProjectorFisheye* self,
                                                         PointInt32 framePoint);

// These two are not each other's inverse.
PointInt32 kvr_swp_Panorama4ProjectorConical_transF32(const kvr_swp_Panorama4ProjectorConical* self,
                                                      PointInt32 canvasPoint);
PointInt32 kvr_swp_Panorama4ProjectorConical_invTransF32(const kvr_swp_Panorama4ProjectorConical* self,
                                                         PointInt32 framePoint);
