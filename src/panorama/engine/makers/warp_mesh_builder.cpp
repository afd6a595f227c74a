// Part of ImageMaker2 (panorama/engine/makers/final_maker.h).
// The mesh through which a still is rendered. It chains up to three mappings: from the canvas to the preview frame's
// view by the projection, from there to the deformed still by the calibration, and back through the deformation.
#include "panorama/engine/makers/final_maker.h"

#include "panorama/canvas/projection/homography.h"

namespace {

using Maker = kvr_swp_Panorama4ImageMaker2;
using Mesh = kvr_swp_Panorama4WarpMesh;

// In pixels.
constexpr int32_t kStep = 32;
constexpr int32_t kInverseStep = 128;
constexpr int32_t kStillMargin = 64;
constexpr int32_t kCanvasMargin = 128;
constexpr int32_t kLargestDeformation = 1024;

RectInt32 grown(const RectInt32& rect, int64_t margin) {
  return {saturateToInt32(rect.left - margin), saturateToInt32(rect.top - margin), saturateToInt32(rect.right + margin),
          saturateToInt32(rect.bottom + margin)};
}

RectInt32 boxOfCorners(const kvr_swp_Mvec8Real& motion, const RectInt32& rect) {
  RectInt32 box = kBoxOfNothing;
  for (const int32_t y : {rect.top, rect.bottom}) {
    for (const int32_t x : {rect.left, rect.right}) {
      const PointInt32 corner = solver::mappedPixel(motion, {x, y});
      box = boundingBox(box, {corner.x, corner.y, corner.x, corner.y});
    }
  }
  return box;
}

// From the part of the canvas that shows `view`, a rectangle of the preview frame's view, into that view.
LibraryStatus buildProjection(const Maker* self, Mesh* mesh, uint32_t id, const RectInt32& view) {
  kvr_swp_Mvec8Real global;
  KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_getGlobalMvec(self->store, &global, id, false));
  Scoped<kvr_swp_Panorama4Projector> projector(self->env);
  KVR_TRY(
      kvr_swp_Panorama4Projector_init(&projector, self->projectionType, self->width, self->height, self->fovDegrees));
  kvr_swp_Panorama4Projector_setLongitudeCentre(&projector, self->longitudeCentre);
  KVR_TRY(kvr_swp_Panorama4Projector_setMvec(&projector, &global));

  RectInt32 box;
  KVR_TRY(kvr_swp_Panorama4Projector_getBoundingRect(&projector, &box, view, kStep));
  box = grown(box, kCanvasMargin);
  // A still near the horizon of a perspective canvas, or across the back of a cylinder, has a vast box.
  if (const RectInt32& cells = self->stitcher.clipRect; !isEmpty(cells)) {
    box = intersection(box, grown(canvas::cellsToPixels(&self->canvas, cells), kCanvasMargin));
  }
  if (isEmpty(box)) return kvr_swp_Panorama4WarpMesh_memClear(mesh);
  KVR_TRY(kvr_swp_Panorama4WarpMesh_init(mesh, box, kStep));
  return kvr_swp_Panorama4Projector_setTransWarpMesh(&projector, mesh, kRenderMeshFractionBits);
}

// From the deformed still back to its own pixels.
LibraryStatus buildUndoing(const Maker* self, Mesh* mesh, uint32_t id) {
  const int32_t reach = std::min(std::max(self->width, self->height), kLargestDeformation);
  Scoped<Mesh> deformation(self->env);
  KVR_TRY(kvr_swp_Panorama4WarpMesh_init(&deformation, grown({0, 0, self->width, self->height}, reach), kStep));
  // A still that the deformer does not know stays as it is. The deformer sets every vertex of one that it knows.
  if (!canvas::findById(self->deformer.images, id)) {
    kvr_swp_Panorama4WarpMesh_set(
        &deformation, [](PointInt32 point) { return std::optional(point); }, self->workQueue);
  }
  KVR_TRY(kvr_swp_Panorama4Deformer_getWarpMesh(&self->deformer, &deformation, id));

  const RectInt32 deformed = grown(kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&deformation), kStillMargin);
  KVR_TRY(kvr_swp_Panorama4WarpMesh_init(mesh, deformed, kInverseStep));
  kvr_swp_Panorama4WarpMesh_inv(mesh, &deformation, self->workQueue);
  return kOk;
}

// From the preview frame's view to the still's pixels.
LibraryStatus buildCorrection(const Maker* self, Mesh* mesh, uint32_t id) {
  Scoped<Mesh> undoing(self->env);
  KVR_TRY(buildUndoing(self, &undoing, id));
  kvr_swp_Mvec8Real calibrated, uncalibrated = kIdentityMotion;
  KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_getCalibratedMvec(self->store, &calibrated, id));
  KVR_TRY(kvr_swp_Mvec8Real_inv(&uncalibrated, &calibrated));

  KVR_TRY(kvr_swp_Panorama4WarpMesh_init(mesh, grown(boxOfCorners(uncalibrated, undoing.rect), kStillMargin), kStep));
  // Each grid point through the calibration as mappedPixel would take it, with the products of its row's y found once.
  kvr_swp_Pel_forEach(self->workQueue, mesh->rows, [&](int32_t row) {
    const PointInt32 first = mesh->gridPoint(0, row);
    const canvas::ProjectedRow calibration(calibrated, first.y);
    for (int32_t column = 0; column < mesh->columns; ++column) {
      const PointInt32 pixel = calibration.at(first.x + column * mesh->step).rounded();
      const std::optional<PointInt32> undone = kvr_swp_Panorama4WarpMesh_trans(&undoing, pixel);
      mesh->row(row)[column] = undone ? toReal(*undone) : kNoVertex;
    }
  });
  return kOk;
}

}  // namespace

int64_t kvr_swp_Panorama4ImageMaker2_getMeshBytes(int32_t width, int32_t height) {
  // A build holds the deformation and then the correction over the still grown by the largest deformation, and the
  // projection over the correction's box, which the next still's build ahead of the drawing holds too.
  const int64_t reach = std::min(std::max({width, height, 0}), kLargestDeformation);
  const auto bytesOver = [&](int64_t grownBy, int32_t step) {
    const auto verticesOver = [&](int32_t pixels) { return (std::max(pixels, 0) + 2 * grownBy) / step + 3; };
    return verticesOver(width) * verticesOver(height) * int64_t{sizeof(PointReal)};
  };
  const int64_t correction = bytesOver(reach + 2 * kStillMargin, kStep);
  const int64_t undoing = bytesOver(reach + kStillMargin, kInverseStep);
  const int64_t projection = bytesOver(reach + 2 * kStillMargin + kCanvasMargin, kStep);
  return correction + undoing + 2 * projection;
}

LibraryStatus kvr_swp_Panorama4ImageMaker2_buildWarpMesh(const Maker* self, Mesh* mesh, uint32_t id) {
  if (!(self->flags & kMakerDeform))
    return buildProjection(self, mesh, id, grown({0, 0, self->width, self->height}, kStep));

  Scoped<Mesh> correction(self->env);
  KVR_TRY(buildCorrection(self, &correction, id));
  KVR_TRY(buildProjection(self, mesh, id, correction.rect));
  kvr_swp_Pel_forEach(self->workQueue, mesh->rows, [&](int32_t row) {
    for (PointReal& vertex : mesh->row(row)) {
      if (!isValid(vertex)) continue;
      const PointInt32 view = truncated(vertex);
      const std::optional<PointInt32> pixel = kvr_swp_Panorama4WarpMesh_trans(
          &correction, {view.x >> kRenderMeshFractionBits, view.y >> kRenderMeshFractionBits});
      vertex = pixel ? toReal(*pixel) * (1 << kRenderMeshFractionBits) : kNoVertex;
    }
  });
  return kOk;
}
