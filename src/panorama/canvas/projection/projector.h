// kvr_swp_Panorama4Projector: maps points between one frame and the panorama canvas, through the projection chosen at
// init.
#pragma once

#include "panorama/canvas/projection/cylindrical.h"

// The sweep runs along canvas x, except in the vertical types. A capture's panorama is perspective, cylindrical real or
// cylindrical real vertical (capture::projectionTypeFor), and its sweep, which only tracks, is cylindrical preview. The
// types marked "never in a capture" serve a caller that drives the sweep or a maker itself, as the tests do.
enum Panorama4ProjectionType : int32_t {
  kProjectionPerspective,
  kProjectionMercator,                     // Never in a capture.
  kProjectionMiller,                       // Never in a capture.
  kProjectionMollweide,                    // Never in a capture.
  kProjectionEquirectangular,              // Never in a capture.
  kProjectionCylindrical,                  // Never in a capture.
  kProjectionFisheye,                      // Never in a capture.
  kProjectionMercatorVertical,             // Never in a capture.
  kProjectionCylindricalVerticalUnscaled,  // Never in a capture. Has no scales: it shows the frame's centre everywhere.
  kProjectionConical,                      // Never in a capture.
  kProjectionCylindricalReal,
  kProjectionCylindricalRealVertical,
  kProjectionCylindricalPreview,
};

// The motion itself is the homography from the canvas to the frame.
struct kvr_swp_Panorama4ProjectorPerspective {
  bool hasInverse;  // The inverse is computed on first use.
  kvr_swp_Mvec8Real motion;
  kvr_swp_Mvec8Real inverse;
};

namespace canvas {
struct ProjectionOperations;
}

// It allocates nothing. Until init has succeeded, every operation gives kErrorState.
struct kvr_swp_Panorama4Projector {
  const canvas::ProjectionOperations* operations;
  kvr_swp_Panorama4ProjectorPerspective perspective;
  kvr_swp_Panorama4ProjectorCylindrical sphere;  // Of every other projection.
  Panorama4ProjectionType type;
  int32_t width;
  int32_t height;
  double fovDegrees;  // Diagonal.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4Projector(kvr_swp_Panorama4Projector* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4Projector(kvr_swp_Panorama4Projector* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4Projector);
LibraryStatus kvr_swp_Panorama4Projector_memClear(kvr_swp_Panorama4Projector* self);

LibraryStatus kvr_swp_Panorama4Projector_init(kvr_swp_Panorama4Projector* self, Panorama4ProjectionType type,
                                              int32_t width, int32_t height, double fovDegrees);
LibraryStatus kvr_swp_Panorama4Projector_copy(kvr_swp_Panorama4Projector* self,
                                              const kvr_swp_Panorama4Projector* source);
LibraryStatus kvr_swp_Panorama4Projector_setMvec(kvr_swp_Panorama4Projector* self, const kvr_swp_Mvec8Real* motion);

// For the projections of a sphere, after init: the longitude in radians that the canvas is laid out around.
void kvr_swp_Panorama4Projector_setLongitudeCentre(kvr_swp_Panorama4Projector* self, double radians);

// init and setMvec for a frame that is `reduction` times smaller than the given size and motion say.
LibraryStatus kvr_swp_Panorama4Projector_initReduced(kvr_swp_Panorama4Projector* self, Panorama4ProjectionType type,
                                                     int32_t width, int32_t height, double fovDegrees,
                                                     const kvr_swp_Mvec8Real* motion, int32_t reduction);

// trans maps the canvas to the frame and invTrans back. F32 points are Q15, with kInvalidPoint for one that has no
// image; Real points are pixels. The first inverse mapping reports a singular perspective motion.
LibraryStatus kvr_swp_Panorama4Projector_transF32(kvr_swp_Panorama4Projector* self, PointInt32* out, PointInt32 point);
LibraryStatus kvr_swp_Panorama4Projector_invTransF32(kvr_swp_Panorama4Projector* self, PointInt32* out,
                                                     PointInt32 point);
LibraryStatus kvr_swp_Panorama4Projector_transReal(kvr_swp_Panorama4Projector* self, PointReal* out, PointReal point);
LibraryStatus kvr_swp_Panorama4Projector_invTransReal(kvr_swp_Panorama4Projector* self, PointReal* out,
                                                      PointReal point);

// Fills a mesh over the canvas with frame positions of 0 to 14 fraction bits. Only the perspective and the cylindrical
// types can; the others give kErrorUnsupported.
LibraryStatus kvr_swp_Panorama4Projector_setTransWarpMesh(kvr_swp_Panorama4Projector* self,
                                                          kvr_swp_Panorama4WarpMesh* mesh, int32_t fractionBits);

// The canvas box, in pixels, of a frame rectangle sampled every `step` pixels, its far edges included. A sample without
// an image pulls left and top to -32768.
LibraryStatus kvr_swp_Panorama4Projector_getBoundingRect(kvr_swp_Panorama4Projector* self, RectInt32* out,
                                                         RectInt32 frameRect, int32_t step);
