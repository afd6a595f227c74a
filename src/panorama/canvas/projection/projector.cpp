/*
 * Maps points between a frame and the canvas by calling through a table of functions picked by
 * projection type. init looks the type up in kProjections and stores the table in `operations`;
 * the public mappings then only forward to it, and a null table is how they recognise a projector
 * that isn't ready. Perspective keeps its state in `perspective`, and the other projections share
 * `sphere`. init clears both, so setMvec has to follow it. getBoundingRect builds on the inverse
 * Q15 mapping, sampling a frame rectangle and collecting the results.
 */
#include "panorama/canvas/projection/projector.h"

#include "panorama/canvas/projection/homography.h"
#include "panorama/canvas/projection/sphere_projections.h"

using namespace canvas;
using Projector = kvr_swp_Panorama4Projector;

// One projection's behaviour. The mappings take their point by value, so `out` may be the address
// of the caller's own copy, as in getBoundingRect.
struct canvas::ProjectionOperations {
  template <class T>
  using Mapping = LibraryStatus (*)(Projector*, Point<T>* out, Point<T> point);

  LibraryStatus (*init)(Projector*);
  void (*setMvec)(Projector*, const kvr_swp_Mvec8Real*);
  Mapping<int32_t> transF32;
  Mapping<int32_t> invTransF32;
  Mapping<double> transReal;
  Mapping<double> invTransReal;
  void (*setTransWarpMesh)(Projector*, kvr_swp_Panorama4WarpMesh*, int32_t fractionBits);  // May be null.
};

namespace {

// A point behind the camera would come out mirrored, and one near its horizon anywhere at all.
bool hasImage(const Projected& projected) { return projected.depth > 0 && isWithinLimit(projected.point()); }

// Only the sign of the depth is tested here; the Q15 overload below also rejects results outside
// the coordinate limit.
PointReal mapPerspective(const kvr_swp_Mvec8Real& motion, PointReal point) {
  const Projected projected = project(motion, point);
  return projected.depth > 0 ? projected.point() : kNoVertex;
}

// The projection in doubles only decides whether there is an image. The result itself is computed
// from the unconverted Q15 point.
PointInt32 mapPerspective(const kvr_swp_Mvec8Real& motion, PointInt32 point) {
  return hasImage(project(motion, toPixels(point))) ? solver::mappedQ15(motion, point) : kInvalidPoint;
}

template <class T>
LibraryStatus transPerspective(Projector* self, Point<T>* out, Point<T> point) {
  *out = mapPerspective(self->perspective.motion, point);
  return kOk;
}

template <class T>
LibraryStatus invTransPerspective(Projector* self, Point<T>* out, Point<T> point) {
  auto& [hasInverse, motion, inverse] = self->perspective;
  // The flag is set before the inversion runs, so a failure is returned by this one call; later
  // calls give kOk and use the inverse as it was left. The first call therefore writes to the
  // projector, and threads sharing one must not race to make it.
  const LibraryStatus status = std::exchange(hasInverse, true) ? kOk : kvr_swp_Mvec8Real_inv(&inverse, &motion);
  *out = mapPerspective(inverse, point);
  return status;
}

constexpr ProjectionOperations kPerspective = {
    [](Projector*) { return kOk; },
    [](Projector* self, const kvr_swp_Mvec8Real* motion) {
      // Dropping the flag along with the old inverse makes the next inverse mapping compute one
      // for the new motion.
      self->perspective = {false, *motion, {}};
    },
    transPerspective,
    invTransPerspective,
    transPerspective,
    invTransPerspective,
    [](Projector* self, kvr_swp_Panorama4WarpMesh* mesh, int32_t fractionBits) {
      kvr_swp_Panorama4WarpMesh_setMvec(mesh, self->perspective.motion.m.data(), fractionBits);
    }};

// Reads the size and angle of view from the projector, so init must have stored them before it
// calls this.
LibraryStatus initSphere(Projector* self) {
  return kvr_swp_Panorama4ProjectorCylindrical_init(&self->sphere, self->width, self->height, self->fovDegrees);
}

void setSphereMotion(Projector* self, const kvr_swp_Mvec8Real* motion) {
  kvr_swp_Panorama4ProjectorCylindrical_setMvec(&self->sphere, motion);
}

// Adapts a mapping of the sphere to the signature of the table. The status is kOk whatever
// happens: a point without an image shows only in the value written to `out`.
template <auto map, class T>
LibraryStatus onSphere(Projector* self, Point<T>* out, Point<T> point) {
  *out = map(&self->sphere, point);
  return kOk;
}

constexpr ProjectionOperations kCylindrical = {
    initSphere,
    setSphereMotion,
    onSphere<kvr_swp_Panorama4ProjectorCylindrical_transF32>,
    onSphere<kvr_swp_Panorama4ProjectorCylindrical_invTransF32>,
    onSphere<kvr_swp_Panorama4ProjectorCylindrical_transReal>,
    onSphere<kvr_swp_Panorama4ProjectorCylindrical_invTransReal>,
    [](Projector* self, kvr_swp_Panorama4WarpMesh* mesh, int32_t fractionBits) {
      kvr_swp_Panorama4ProjectorCylindrical_setTransWarpMesh(&self->sphere, mesh, fractionBits);
    }};

// For projections that have Q15 mappings only: the Real entries wrap the same two functions. The
// null last entry makes setTransWarpMesh answer kErrorUnsupported.
template <auto trans, auto invTrans>
constexpr ProjectionOperations kFixedPoint = {initSphere,
                                              setSphereMotion,
                                              onSphere<trans>,
                                              onSphere<invTrans>,
                                              onSphere<throughQ15<trans>>,
                                              onSphere<throughQ15<invTrans>>,
                                              nullptr};

constexpr const auto& kMercator =
    kFixedPoint<kvr_swp_Panorama4ProjectorMercator_transF32, kvr_swp_Panorama4ProjectorMercator_invTransF32>;
constexpr const auto& kMiller =
    kFixedPoint<kvr_swp_Panorama4ProjectorMiller_transF32, kvr_swp_Panorama4ProjectorMiller_invTransF32>;
constexpr const auto& kMollweide =
    kFixedPoint<kvr_swp_Panorama4ProjectorMollweide_transF32, kvr_swp_Panorama4ProjectorMollweide_invTransF32>;
constexpr const auto& kEquirectangular = kFixedPoint<kvr_swp_Panorama4ProjectorEquirectangular_transF32,
                                                     kvr_swp_Panorama4ProjectorEquirectangular_invTransF32>;
constexpr const auto& kFisheye =
    kFixedPoint<kvr_swp_Panorama4ProjectorFisheye_transF32, kvr_swp_Panorama4ProjectorFisheye_invTransF32>;
constexpr const auto& kConical =
    kFixedPoint<kvr_swp_Panorama4ProjectorConical_transF32, kvr_swp_Panorama4ProjectorConical_invTransF32>;

// Options of 0 select a sweep along canvas y: the Mercator functions then exchange the two axes.
struct Projection {
  const ProjectionOperations* operations;
  int32_t options = kCylindricalHorizontal | kCylindricalRealScales;
};

// Indexed by Panorama4ProjectionType, so the rows must stay in the order of the enum and a new
// type needs a row at the same position.
constexpr Projection kProjections[] = {
    {&kPerspective},                          // kProjectionPerspective
    {&kMercator},                             // kProjectionMercator
    {&kMiller},                               // kProjectionMiller
    {&kMollweide},                            // kProjectionMollweide
    {&kEquirectangular},                      // kProjectionEquirectangular
    {&kCylindrical},                          // kProjectionCylindrical
    {&kFisheye},                              // kProjectionFisheye
    {&kMercator, 0},                          // kProjectionMercatorVertical
    {&kCylindrical, 0},                       // kProjectionCylindricalVerticalUnscaled
    {&kConical},                              // kProjectionConical
    {&kCylindrical},                          // kProjectionCylindricalReal
    {&kCylindrical, kCylindricalRealScales},  // kProjectionCylindricalRealVertical
    {&kCylindrical},                          // kProjectionCylindricalPreview
};

// Splits the grid so that the interior can be left out. Each grid point belongs to exactly one
// part.
enum class GridPart { kOutline, kInterior };

// Q15 points every `step` pixels. The last column and row lie on the rectangle's far edges.
template <class Visit>
void forEachGridPoint(const RectInt32& rect, int32_t step, GridPart part, Visit visit) {
  // The loop runs until it reaches or passes the edge, and the clamp below pulls the last position
  // back onto it: 0 to 100 with a step of 32 gives 0, 32, 64, 96 and 100. The 64-bit counters
  // leave room for the step past the edge. An edge pair that coincides still yields one position.
  for (int64_t y = rect.top; y - step < rect.bottom; y += step) {
    for (int64_t x = rect.left; x - step < rect.right; x += step) {
      // Decided on the position before clamping, so one that has run past the far edge counts as
      // outline.
      const bool isInterior = x > rect.left && x < rect.right && y > rect.top && y < rect.bottom;
      if (isInterior != (part == GridPart::kInterior)) continue;
      visit(toQ15(std::min<int64_t>(x, rect.right), std::min<int64_t>(y, rect.bottom)));
    }
  }
}

// Longitude and latitude have their extremes on a frame's outline, unless a pole or the far meridian is in or near the
// frame. The outline's Q15 box then spans half a turn or so.
bool outlineBoundsInterior(const Projector* self, const RectInt32& box) {
  constexpr double kSafeRadians = 2;
  // Widened first, since the difference of two 32-bit edges can overflow.
  const int64_t span = std::max(int64_t{box.right} - box.left, int64_t{box.bottom} - box.top);
  // The comparison of tables covers every type whose row uses kCylindrical; the other projections
  // always have their interior sampled. For a focal length of 500 the limit is a span of 1000
  // pixels, expressed in Q15.
  return self->operations == &kCylindrical &&
         static_cast<double>(span) < kSafeRadians * self->sphere.focalLength * kQ15One;
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4Projector(Projector* self, kvr_swp_Env* env) {
  clearRecord(self);
  // Stored after the clearing, which would otherwise wipe it.
  self->env = env;
  return kvr_swp_construct_Panorama4ProjectorCylindrical(&self->sphere, env);
}

LibraryStatus kvr_swp_destruct_Panorama4Projector(Projector* self) { return kvr_swp_Panorama4Projector_memClear(self); }

// `env` is read as an argument before the record is cleared, so it survives. The result is an
// unready projector that can be given to init again.
LibraryStatus kvr_swp_Panorama4Projector_memClear(Projector* self) {
  return kvr_swp_construct_Panorama4Projector(self, self->env);
}

LibraryStatus kvr_swp_Panorama4Projector_init(Projector* self, Panorama4ProjectionType type, int32_t width,
                                              int32_t height, double fovDegrees) {
  kvr_swp_Panorama4Projector_memClear(self);
  self->type = type;
  self->width = width;
  self->height = height;
  self->fovDegrees = fovDegrees;
  // The arguments are already stored at this point, but `operations` is still null from the
  // clearing, so a rejected type leaves a projector that answers kErrorState.
  if (type < 0 || type >= std::ssize(kProjections)) return kErrorArgument;
  const Projection& projection = kProjections[type];
  // Has to come after memClear, which constructs the sphere anew, and before the projection's own
  // init.
  self->sphere.options = projection.options;
  KVR_TRY(projection.operations->init(self));
  // Assigned last: a failing init of the projection must not leave the projector looking ready.
  self->operations = projection.operations;
  return kOk;
}

// The source must be a different projector, because init clears `self` before the motions are
// copied. A cached perspective inverse is carried over with its flag.
LibraryStatus kvr_swp_Panorama4Projector_copy(Projector* self, const Projector* source) {
  KVR_TRY(kvr_swp_Panorama4Projector_init(self, source->type, source->width, source->height, source->fovDegrees));
  self->perspective = source->perspective;
  self->sphere = source->sphere;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Projector_setMvec(Projector* self, const kvr_swp_Mvec8Real* motion) {
  if (!self->operations) return kErrorState;
  self->operations->setMvec(self, motion);
  return kOk;
}

// init resets this value. The perspective mappings don't read the sphere, so for them the call
// changes nothing.
void kvr_swp_Panorama4Projector_setLongitudeCentre(Projector* self, double radians) {
  self->sphere.longitudeCentre = radians;
}

LibraryStatus kvr_swp_Panorama4Projector_initReduced(Projector* self, Panorama4ProjectionType type, int32_t width,
                                                     int32_t height, double fovDegrees, const kvr_swp_Mvec8Real* motion,
                                                     int32_t reduction) {
  if (reduction < 1) return kErrorArgument;
  // The divisions round down, so a width of 1001 with a reduction of 4 becomes 250. The motion is
  // shrunk by the same factor to match.
  KVR_TRY(kvr_swp_Panorama4Projector_init(self, type, width / reduction, height / reduction, fovDegrees));
  const kvr_swp_Mvec8Real reduced = shrunk(*motion, reduction);
  return kvr_swp_Panorama4Projector_setMvec(self, &reduced);
}

LibraryStatus kvr_swp_Panorama4Projector_transF32(Projector* self, PointInt32* out, PointInt32 point) {
  return self->operations ? self->operations->transF32(self, out, point) : kErrorState;
}

LibraryStatus kvr_swp_Panorama4Projector_invTransF32(Projector* self, PointInt32* out, PointInt32 point) {
  return self->operations ? self->operations->invTransF32(self, out, point) : kErrorState;
}

LibraryStatus kvr_swp_Panorama4Projector_transReal(Projector* self, PointReal* out, PointReal point) {
  return self->operations ? self->operations->transReal(self, out, point) : kErrorState;
}

LibraryStatus kvr_swp_Panorama4Projector_invTransReal(Projector* self, PointReal* out, PointReal point) {
  return self->operations ? self->operations->invTransReal(self, out, point) : kErrorState;
}

LibraryStatus kvr_swp_Panorama4Projector_setTransWarpMesh(Projector* self, kvr_swp_Panorama4WarpMesh* mesh,
                                                          int32_t fractionBits) {
  if (!self->operations) return kErrorState;
  // Tested before the range, so a projection without mesh support gives kErrorUnsupported whatever
  // `fractionBits` is.
  if (!self->operations->setTransWarpMesh) return kErrorUnsupported;
  if (fractionBits < 0 || fractionBits >= kQ15Shift) return kErrorArgument;
  self->operations->setTransWarpMesh(self, mesh, fractionBits);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Projector_getBoundingRect(Projector* self, RectInt32* out, RectInt32 frameRect,
                                                         int32_t step) {
  // No Q15 position lies beyond this.
  constexpr int32_t kReach = 1 << 16;
  if (!self->operations) return kErrorState;
  if (step < 1 || !contains({-kReach, -kReach, kReach, kReach}, frameRect)) return kErrorArgument;

  RectInt32 box = kBoxOfNothing;
  LibraryStatus status = kOk;
  const auto sample = [&](PointInt32 point) {
    // Statuses are accumulated instead of returned at once: the box is completed even after a
    // failure, and the perspective inverse reports its failure on the first sample alone.
    status |= self->operations->invTransF32(self, &point, point);
    box = boundingBox(box, {point.x, point.y, point.x, point.y});
  };
  // The centre counts even when the interior grid is skipped.
  sample(centreQ15(frameRect));
  forEachGridPoint(frameRect, step, GridPart::kOutline, sample);
  // The outline must be sampled first, because its box decides whether the interior is needed. The
  // shifts that follow round down for negative values too: -1.5 pixels, -49152 in Q15, becomes -2.
  if (!outlineBoundsInterior(self, box)) forEachGridPoint(frameRect, step, GridPart::kInterior, sample);
  *out = {box.left >> kQ15Shift, box.top >> kQ15Shift, box.right >> kQ15Shift, box.bottom >> kQ15Shift};
  return status;
}
