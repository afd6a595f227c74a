// A smooth mapping between two planes, held as a regular grid of mapped vertices.
#pragma once

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "concurrent/kvr_swp_pel.h"
#include "core/kvr_swp_env.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/scope.h"
#include "core/simd.h"
#include "core/status.h"

// The meshes of the final render hold frame positions in 1/64 pixel.
inline constexpr int32_t kRenderMeshFractionBits = 6;

// The vertex of a grid point that has no image.
inline constexpr PointReal kNoVertex = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::quiet_NaN()};

constexpr bool isValid(PointReal vertex) { return vertex.x == vertex.x && vertex.y == vertex.y; }

// A mesh that was never initialised, or whose init failed, is empty: it maps nothing and every operation accepts it.
struct kvr_swp_Panorama4WarpMesh {
  kvr_swp_Env* env;
  RectInt32 rect;  // Of the source plane. Right and bottom are covered too.
  int32_t step;
  int32_t stepShift;
  PointInt32 origin;  // The source point of the first vertex, a multiple of the step.
  int32_t columns;
  int32_t rows;
  PointReal* vertices;  // Row by row, in a unit of the builder's choice.

  std::span<PointReal> row(int32_t index) const { return {vertices + index * columns, static_cast<size_t>(columns)}; }
  PointInt32 gridPoint(int32_t column, int32_t rowIndex) const { return origin + PointInt32{column, rowIndex} * step; }
};

LibraryStatus kvr_swp_construct_Panorama4WarpMesh(kvr_swp_Panorama4WarpMesh* mesh, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4WarpMesh(kvr_swp_Panorama4WarpMesh* mesh);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4WarpMesh);
LibraryStatus kvr_swp_Panorama4WarpMesh_memClear(kvr_swp_Panorama4WarpMesh* mesh);

// Lays out the grid and leaves the vertices undefined. kErrorArgument for a step that is no power of two and for an
// inverted or huge rectangle.
LibraryStatus kvr_swp_Panorama4WarpMesh_init(kvr_swp_Panorama4WarpMesh* mesh, RectInt32 rect, int32_t step);
LibraryStatus kvr_swp_Panorama4WarpMesh_copy(kvr_swp_Panorama4WarpMesh* mesh, const kvr_swp_Panorama4WarpMesh* source);

// Fills every vertex with `map(PointInt32 gridPoint)`, which gives a std::optional<PointInt32>. With a work queue the
// rows are shared out, and `map` is called from several threads at once.
template <class Map>
void kvr_swp_Panorama4WarpMesh_set(kvr_swp_Panorama4WarpMesh* mesh, Map map, kvr_swp_Pel* workQueue = nullptr) {
  kvr_swp_Pel_forEach(workQueue, mesh->rows, [&](int32_t row) {
    for (int32_t column = 0; column < mesh->columns; ++column) {
      const std::optional<PointInt32> mapped = map(mesh->gridPoint(column, row));
      mesh->row(row)[column] = mapped ? toReal(*mapped) : kNoVertex;
    }
  });
}

// Fills every vertex through a row-major homography. Points behind the camera or beyond 32768 have no image.
void kvr_swp_Panorama4WarpMesh_setMvec(kvr_swp_Panorama4WarpMesh* mesh, const double homography[9],
                                       int32_t fractionBits);

// Fills `inverse`, which the caller has initialised over the destination plane of `forward`. With a work queue, bands
// of its rows are filled at once, each from every patch in the same order, so that the result stays the same.
void kvr_swp_Panorama4WarpMesh_inv(kvr_swp_Panorama4WarpMesh* inverse, const kvr_swp_Panorama4WarpMesh* forward,
                                   kvr_swp_Pel* workQueue = nullptr);

namespace canvas {

// The cell's vertices weighed by the fraction of a step, in [0, 1), and rounded. Nothing in a cell outside the grid or
// with an invalid vertex.
inline std::optional<PointInt32> mixCell(const kvr_swp_Panorama4WarpMesh* mesh, int64_t column, int64_t row,
                                         PointReal fraction) {
  if (column < 0 || row < 0 || column >= mesh->columns - 1 || row >= mesh->rows - 1) return std::nullopt;

  // A vertex's x and y in the two lanes, each weighed as it would be on its own.
  using simd::F64x2, simd::U64x2;
  const PointReal* upper = mesh->vertices + row * mesh->columns + column;
  const PointReal* lower = upper + mesh->columns;
  const auto mix = [](F64x2 a, F64x2 b, double share) { return a * (1 - share) + b * share; };
  const auto vertex = [](const PointReal* at) { return simd::load<F64x2>(at); };
  const F64x2 mixed = mix(mix(vertex(upper), vertex(upper + 1), fraction.x),
                          mix(vertex(lower), vertex(lower + 1), fraction.x), fraction.y);
  // An invalid vertex makes the result NaN, even at a weight of 0.
  if (!(std::abs(mixed[0]) + std::abs(mixed[1]) < INT32_MAX)) return std::nullopt;
  // Plus a half with the sign of each lane, as copysign gives it.
  const U64x2 sign = simd::as<U64x2>(mixed) & (U64x2{} + (uint64_t{1} << 63));
  const F64x2 away = mixed + simd::as<F64x2>(sign | std::bit_cast<uint64_t>(0.5));
  return PointInt32{static_cast<int32_t>(away[0]), static_cast<int32_t>(away[1])};
}

}  // namespace canvas

// Bilinear and rounded. Nothing outside the grid and in a grid cell with an invalid vertex.
inline std::optional<PointInt32> kvr_swp_Panorama4WarpMesh_trans(const kvr_swp_Panorama4WarpMesh* mesh,
                                                                 PointInt32 point) {
  const int64_t column = (int64_t{point.x} - mesh->origin.x) >> mesh->stepShift;
  const int64_t row = (int64_t{point.y} - mesh->origin.y) >> mesh->stepShift;
  // Times the step's reciprocal, a power of two made from its exponent: the same bits as a division by the step.
  const double perStep = std::bit_cast<double>(static_cast<uint64_t>(1023 - mesh->stepShift) << 52);
  const PointReal fraction = toReal({point.x & (mesh->step - 1), point.y & (mesh->step - 1)}) * perStep;
  return canvas::mixCell(mesh, column, row, fraction);
}

// What trans gives at the grid point of a vertex, without finding its cell and fractions from the point: a vertex of
// weight 0 still brings its NaN.
inline std::optional<PointInt32> kvr_swp_Panorama4WarpMesh_transVertex(const kvr_swp_Panorama4WarpMesh* mesh,
                                                                       int32_t column, int32_t row) {
  return canvas::mixCell(mesh, column, row, {0, 0});
}

// The box of the valid vertices, inverted when there is none.
RectInt32 kvr_swp_Panorama4WarpMesh_getDstBoundingRect(const kvr_swp_Panorama4WarpMesh* mesh);
