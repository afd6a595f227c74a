/*
 * Holds the stills and the measured pair motions in two lists, and answers from them how the
 * pixels of one still map to those of another. A motion is looked up among the measured pairs
 * first, and composed from the two stills' own motions when there is none. A mesh is rigid and
 * laid over that same answer, unless both stills are deformed; then it runs through both
 * deformations and the composed motion, passing the measured one by. Updates find their still by
 * id, so a still has to be added before its motions or mesh are changed.
 */
#include "panorama/canvas/correction/correspondence_store.h"

#include "panorama/canvas/projection/geometry.h"
#include "panorama/canvas/projection/homography.h"

using namespace canvas;

namespace {

using Store = kvr_swp_Panorama4CorrespondenceManager;
using Mesh = kvr_swp_Panorama4WarpMesh;
using Motion = kvr_swp_Mvec8Real;

void kvr_swp_Panorama4CorrespondenceManager_freeMeshes(Store::Still* still) {
  kvr_swp_Panorama4WarpMesh_memClear(&still->forward);
  kvr_swp_Panorama4WarpMesh_memClear(&still->inverse);
}

// The inverse gets a grid of its own over the area that the forward mesh reaches, with the same
// step, so the grid must be laid before the vertices are filled in.
LibraryStatus invert(Mesh* inverse, const Mesh& forward, kvr_swp_Pel* workQueue) {
  KVR_TRY(
      kvr_swp_Panorama4WarpMesh_init(inverse, kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&forward), forward.step));
  kvr_swp_Panorama4WarpMesh_inv(inverse, &forward, workQueue);
  return kOk;
}

// Only a later still is mapped into this one, so the newest still's inverse is left until one is.
LibraryStatus setMeshes(const Store* self, Store::Still* still, const Mesh* mesh, kvr_swp_Pel* workQueue) {
  KVR_TRY(kvr_swp_Panorama4WarpMesh_copy(&still->forward, mesh));
  // Clearing also drops an inverse left from an earlier deformation, which would not match the
  // forward mesh just copied. The empty inverse is what makeDeformedMesh tests for.
  if (still == &self->images.back()) return kvr_swp_Panorama4WarpMesh_memClear(&still->inverse);
  return invert(&still->inverse, *mesh, workQueue);
}

// The right factor applies first: the global motion, then the alignment.
Motion calibratedGlobal(const Store::Still& still) { return product(still.calibrated, still.global); }

// Goes back from the first still to the canvas's view, then on to the second. If the motions are
// shifts of 100 and 30, x = 100 goes to 0 and then to 30.
Motion impliedMotion(const Store::Still& from, const Store::Still& to) {
  return product(calibratedGlobal(to), inverseOf(calibratedGlobal(from)));
}

LibraryStatus makeRigidMesh(const Store* self, Mesh* out, uint32_t from, uint32_t to) {
  // Two whole steps, so that a vertex falls on the still's own corner: -32 + 2 * 16 = 0.
  constexpr int32_t kMargin = 32;
  constexpr int32_t kStep = 16;
  Motion motion;
  // Asked for before the mesh is laid out, so an unknown pair leaves `out` as it was.
  KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_getMvec(self, &motion, from, to));
  KVR_TRY(
      kvr_swp_Panorama4WarpMesh_init(out, {-kMargin, -kMargin, self->width + kMargin, self->height + kMargin}, kStep));
  kvr_swp_Panorama4WarpMesh_setMvec(out, motion.m.data(), 0);
  return kOk;
}

// A still whose inverse could not be made here maps as if it had no deformation.
LibraryStatus makeDeformedMesh(const Store* self, Mesh* out, const Store::Still& from, const Store::Still& to,
                               kvr_swp_Pel* workQueue) {
  // Lives for this call alone. The store is const here and does not keep the result, so each such
  // call inverts again.
  Scoped<Mesh> invertedHere(self->env);
  const Mesh* inverse = &to.inverse;
  if (!to.inverse.vertices) {
    if (invert(&invertedHere, to.forward, workQueue) != kOk) return makeRigidMesh(self, out, from.id, to.id);
    inverse = &invertedHere;
  }
  KVR_TRY(kvr_swp_Panorama4WarpMesh_init(out, from.forward.rect, from.forward.step));
  // Not the measured motion: the deformer has already worked the difference between measurement
  // and placement into the meshes, and it would count twice.
  const Motion motion = impliedMotion(from, to);
  // The mesh lies on the grid of the still's own, which gives each of its points at a vertex.
  kvr_swp_Pel_forEach(workQueue, out->rows, [&](int32_t row) {
    for (int32_t column = 0; column < out->columns; ++column) {
      std::optional<PointInt32> mapped = kvr_swp_Panorama4WarpMesh_transVertex(&from.forward, column, row);
      if (mapped) {
        const Projected moved = project(motion, *mapped);
        // A depth of 0 or less has no image in the other still. Such a point, like one that the
        // inverse does not cover, becomes a missing vertex.
        mapped = moved.depth <= 0 ? std::nullopt : kvr_swp_Panorama4WarpMesh_trans(inverse, truncated(moved.point()));
      }
      out->row(row)[column] = mapped ? toReal(*mapped) : kNoVertex;
    }
  });
  return kOk;
}

// Runs `action(Still&)` on the still with this id.
template <class Action>
LibraryStatus withStill(const Store* self, uint32_t id, Action action) {
  // A const store still hands out records that can be changed, which lets the getters and the
  // updates share this search.
  Store::Still* still = findById(self->images, id);
  if (!still) return kErrorGeneral;
  action(*still);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4CorrespondenceManager(Store* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  // Joined with `|`, not returned early, so the second list is constructed even when the first
  // fails.
  return kvr_swp_construct_List(&self->images, env) | kvr_swp_construct_List(&self->correspondences, env);
}

LibraryStatus kvr_swp_destruct_Panorama4CorrespondenceManager(Store* self) {
  kvr_swp_Panorama4CorrespondenceManager_memClear(self);
  return kvr_swp_destruct_ArrayList(&self->images) | kvr_swp_destruct_ArrayList(&self->correspondences);
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_memClear(Store* self) {
  // The meshes are released while the list still holds their records. The size, kind and field of
  // view stay.
  for (Store::Still& still : self->images) kvr_swp_Panorama4CorrespondenceManager_freeMeshes(&still);
  return kvr_swp_ArrayList_clear(&self->images) | kvr_swp_ArrayList_clear(&self->correspondences);
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_init(Store* self, int32_t width, int32_t height, int32_t kind,
                                                          double fovDegrees) {
  self->width = width;
  self->height = height;
  self->kind = kind;
  self->fovDegrees = fovDegrees;
  return kvr_swp_Panorama4CorrespondenceManager_memClear(self);
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_add(Store* self, uint32_t id, const Motion* global) {
  // The list takes over this record with its meshes, which are still empty, so nothing is lost if
  // it cannot be added. The still that was the newest until now gets no inverse at this point.
  Store::Still still = {id, *global, kIdentityMotion};
  kvr_swp_construct_Panorama4WarpMesh(&still.forward, self->env);
  kvr_swp_construct_Panorama4WarpMesh(&still.inverse, self->env);
  return kvr_swp_ArrayList_add(&self->images, &still);
}

// The ids are not checked, and an earlier motion of the same pair stays in the list, outranked by
// this one.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_addCorrespondence(Store* self, uint32_t from, uint32_t to,
                                                                       const Motion* motion) {
  const Store::Correspondence correspondence = {from, to, *motion};
  return kvr_swp_ArrayList_add(&self->correspondences, &correspondence);
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_addMeasured(Store* self, uint32_t from, const Motion* fromFrame,
                                                                 uint32_t to, const Motion* toFrame,
                                                                 const Motion* toAlignment) {
  Motion fromAlignment;
  KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_getCalibratedMvec(self, &fromAlignment, from));
  // Each inverse joins on the right and so applies before what is there. With shifts of 2 for the
  // alignment of `from`, 10 for its frame, 50 for `toFrame` and -1 for `toAlignment`, the sum is
  // -1 + 50 - 10 - 2 = 37.
  Motion between = product(*toAlignment, *toFrame);
  for (const Motion& backwards : {*fromFrame, fromAlignment}) between = product(between, inverseOf(backwards));
  return kvr_swp_Panorama4CorrespondenceManager_addCorrespondence(self, from, to, &between);
}

// Meshes and measured pairs are left alone, so getMvec goes on giving a measured motion after
// this.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_updateMvec(Store* self, uint32_t id, const Motion* global) {
  return withStill(self, id, [&](Store::Still& still) { still.global = *global; });
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_updateCalibratedMvec(Store* self, uint32_t id,
                                                                          const Motion* calibrated) {
  return withStill(self, id, [&](Store::Still& still) { still.calibrated = *calibrated; });
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_updateWarpMesh(Store* self, uint32_t id, const Mesh* mesh,
                                                                    kvr_swp_Pel* workQueue) {
  Store::Still* still = findById(self->images, id);
  if (!still) return kErrorGeneral;
  const LibraryStatus status = mesh ? setMeshes(self, still, mesh, workQueue) : kOk;
  // setMeshes can fail after the forward mesh was replaced, so both go, and no half of a
  // deformation remains.
  if (!mesh || failed(status)) kvr_swp_Panorama4CorrespondenceManager_freeMeshes(still);
  return status;
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getGlobalMvec(const Store* self, Motion* out, uint32_t id,
                                                                   bool withCalibration) {
  return withStill(self, id,
                   [&](const Store::Still& still) { *out = withCalibration ? calibratedGlobal(still) : still.global; });
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getCalibratedMvec(const Store* self, Motion* out, uint32_t id) {
  return withStill(self, id, [&](const Store::Still& still) { *out = still.calibrated; });
}

// `out` is not written. The search only tells an unknown id from a known one.
LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getGlobalWarpMesh(const Store* self, Mesh*, uint32_t id) {
  return findById(self->images, id) ? kErrorUnsupported : kErrorGeneral;
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getMvec(const Store* self, Motion* out, uint32_t from,
                                                             uint32_t to) {
  // Backwards, so that the newest measurement wins. With 3 to 7 stored, a call for 7 to 3 gets its
  // inverse. The stills themselves are not looked up for a measured pair.
  for (int32_t index = self->correspondences.size - 1; index >= 0; --index) {
    const Store::Correspondence& pair = self->correspondences[index];
    const bool isForward = pair.from == from && pair.to == to;
    if (isForward || (pair.from == to && pair.to == from)) {
      *out = isForward ? pair.motion : inverseOf(pair.motion);
      return kOk;
    }
  }
  const Store::Still* first = findById(self->images, from);
  if (!first) return kErrorGeneral;
  return withStill(self, to, [&](const Store::Still& second) { *out = impliedMotion(*first, second); });
}

double kvr_swp_Panorama4CorrespondenceManager_calcOverlapRatio(const Store* self, uint32_t from, uint32_t to) {
  Motion motion;
  // A pair without a motion counts as apart, which keeps it below any positive threshold.
  if (failed(kvr_swp_Panorama4CorrespondenceManager_getMvec(self, &motion, from, to))) return 0;
  return kvr_swp_Panorama4Util_calcOverlapRatio(&motion, self->width, self->height);
}

LibraryStatus kvr_swp_Panorama4CorrespondenceManager_getWarpMesh(const Store* self, Mesh* out, uint32_t from,
                                                                 uint32_t to, kvr_swp_Pel* workQueue) {
  const Store::Still* first = findById(self->images, from);
  const Store::Still* second = findById(self->images, to);
  // Checked here because the rigid path would answer for a measured pair even if its stills were
  // not in the store.
  if (!first || !second) return kErrorGeneral;
  const bool areDeformed = first->forward.vertices && second->forward.vertices;
  return areDeformed ? makeDeformedMesh(self, out, *first, *second, workQueue) : makeRigidMesh(self, out, from, to);
}
