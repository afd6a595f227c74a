#include "panorama/canvas/projection/warp_mesh.h"

#include <array>
#include <bit>
#include <cmath>

#include "core/kvr_swp_allocation.h"
#include "panorama/canvas/projection/coordinates.h"

namespace {

using Mesh = kvr_swp_Panorama4WarpMesh;

// Far beyond any canvas, and small enough that no grid arithmetic leaves 32 bits.
constexpr int32_t kCoordinateLimit = 1 << 24;
constexpr RectInt32 kLargestRect = {-kCoordinateLimit, -kCoordinateLimit, kCoordinateLimit, kCoordinateLimit};
constexpr int64_t kMostVertices = 1 << 24;

struct Bounds {
  static constexpr double kFar = 1 << 30;
  PointReal low = {kFar, kFar};
  PointReal high = {-kFar, -kFar};

  void add(PointReal point) {
    low = {std::min(low.x, point.x), std::min(low.y, point.y)};
    high = {std::max(high.x, point.x), std::max(high.y, point.y)};
  }

  bool holds(PointReal point) const {
    return point.x >= low.x && point.x <= high.x && point.y >= low.y && point.y <= high.y;
  }

  void add(const Bounds& other) {
    low = {std::min(low.x, other.low.x), std::min(low.y, other.low.y)};
    high = {std::max(high.x, other.high.x), std::max(high.y, other.high.y)};
  }

  // As truncateToInt32 gives them, without a branch for each.
  RectInt32 truncated() const {
    const auto truncate = [](double value) {
      const int32_t whole = static_cast<int32_t>(std::min<double>(INT32_MAX, std::max<double>(INT32_MIN, value)));
      return value == value ? whole : 0;
    };
    return {truncate(low.x), truncate(low.y), truncate(high.x), truncate(high.y)};
  }
};

// The four vertices of one grid cell.
struct Patch {
  PointReal topLeft, topRight, bottomLeft, bottomRight;

  Patch(const Mesh& mesh, int32_t column, int32_t row)
      : topLeft(mesh.row(row)[column]),
        topRight(mesh.row(row)[column + 1]),
        bottomLeft(mesh.row(row + 1)[column]),
        bottomRight(mesh.row(row + 1)[column + 1]) {}

  bool isComplete() const { return !std::isnan(topLeft.x + topRight.x + bottomLeft.x + bottomRight.x); }

  // Every point that locate can place at fractions from -1 to 2 lies inside, or else this is empty: the interpolation
  // is linear along each axis, so those fractions map inside the box of the four stretched corners, and where no slope
  // of locate can vanish, what it finds maps within a hundred-thousandth of a side of the point sought.
  Bounds reachOfNearMisses() const {
    constexpr double kLeast = -1, kMost = 2, kWidestFraction = 3;  // Locate gives up beyond 3.
    constexpr double kSteepEnough = 1e-6;                          // Well above locate's smallest slope.
    const PointReal across = topRight - topLeft, down = bottomLeft - topLeft;
    const PointReal twist = topLeft + bottomRight - topRight - bottomLeft;
    if (!(std::abs(across.x) - kWidestFraction * std::abs(twist.x) > kSteepEnough &&
          std::abs(down.y) - kWidestFraction * std::abs(twist.y) > kSteepEnough))
      return {{-Bounds::kFar, -Bounds::kFar}, {Bounds::kFar, Bounds::kFar}};
    Bounds bounds;
    for (const double t : {kLeast, kMost}) {
      for (const double s : {kLeast, kMost}) bounds.add(topLeft + across * s + down * t + twist * (s * t));
    }
    // In pixels: the last step of locate leaves far less than this, and rounding less still.
    const double margin = 1 + (std::abs(across.x) + std::abs(across.y) + std::abs(down.x) + std::abs(down.y) +
                               std::abs(twist.x) + std::abs(twist.y)) *
                                  1e-4;
    bounds.low = bounds.low - PointReal{margin, margin};
    bounds.high = bounds.high + PointReal{margin, margin};
    return bounds;
  }
};

constexpr bool isWithin(PointReal point, double low, double high) {
  return point.x >= low && point.x <= high && point.y >= low && point.y <= high;
}

// Where in the patch, from 0 to 1 on each axis, the interpolation gives `target`. The two fractions are updated in
// turn.
std::optional<PointReal> locate(const Patch& patch, PointReal target) {
  constexpr int kMostRounds = 100;
  constexpr double kDiverged = 3;
  constexpr double kConverged = 1e-5;
  constexpr double kSmallestSlope = 1e-8;

  const PointReal offset = target - patch.topLeft;
  const PointReal across = patch.topRight - patch.topLeft;
  const PointReal down = patch.bottomLeft - patch.topLeft;
  const PointReal twist = patch.topLeft + patch.bottomRight - patch.topRight - patch.bottomLeft;
  PointReal fraction = {0.5, 0.5};
  for (int round = 0; round < kMostRounds; ++round) {
    const PointReal previous = fraction;
    const PointReal slope = {across.x + previous.y * twist.x, down.y + previous.x * twist.y};
    if (std::abs(slope.x) > kSmallestSlope) fraction.x = (offset.x - previous.y * down.x) / slope.x;
    if (std::abs(slope.y) > kSmallestSlope) fraction.y = (offset.y - fraction.x * across.y) / slope.y;
    if (!isWithin(fraction, -kDiverged, kDiverged)) break;
    if (isWithin(fraction - previous, -kConverged, kConverged)) return fraction;
  }
  return std::nullopt;
}

// The vertices of `mesh` in a box of its source plane, and one more on every side.
[[gnu::always_inline]] inline RectInt32 verticesAround(const Mesh& mesh, RectInt32 box) {
  const auto index = [&](int64_t position, int32_t origin) {
    return saturateToInt32((position - origin) >> mesh.stepShift);
  };
  const int64_t step = mesh.step;
  return intersection({index(int64_t{box.left} - 1, mesh.origin.x), index(int64_t{box.top} - 1, mesh.origin.y),
                       index(box.right + 2 * step, mesh.origin.x), index(box.bottom + 2 * step, mesh.origin.y)},
                      {0, 0, mesh.columns, mesh.rows});
}

// The boxes of a row of patches, found a column of two vertices at a time. Truncation and grid indices never fall as
// their argument rises, so the box of a patch, and the vertices in or around it, follow from those of its two columns.
struct PatchRow {
  static constexpr int32_t kChunk = 16;  // Patches at a time.
  struct Column {
    RectInt32 box, hits, around;
  };
  std::array<Column, kChunk + 1> columns;

  // The hits alone, or the boxes and the vertices around them too.
  template <bool kAround>
  void load(const Mesh& forward, const Mesh& inverse, int32_t row, int32_t first, int32_t count) {
    // Beyond this a box reaches no further outside the grid, and its grid arithmetic stays within 32 bits.
    constexpr int32_t kFar = kCoordinateLimit * 16;
    const int32_t step = inverse.step, shift = inverse.stepShift;
    const PointInt32 origin = inverse.origin;
    const std::span<const PointReal> upper = forward.row(row), lower = forward.row(row + 1);
    for (int32_t index = 0; index <= count; ++index) {
      Bounds bounds;
      bounds.add(upper[first + index]);
      bounds.add(lower[first + index]);
      const RectInt32 box = bounds.truncated();
      const RectInt32 near = {std::clamp(box.left, -kFar, kFar) - origin.x, std::clamp(box.top, -kFar, kFar) - origin.y,
                              std::clamp(box.right, -kFar, kFar) - origin.x,
                              std::clamp(box.bottom, -kFar, kFar) - origin.y};
      Column& column = columns[index];
      if constexpr (kAround) {
        column.box = box;
        column.around = {(near.left - 1) >> shift, (near.top - 1) >> shift, (near.right + 2 * step) >> shift,
                         (near.bottom + 2 * step) >> shift};
      } else {
        column.hits = {(near.left + step - 1) >> shift, (near.top + step - 1) >> shift, (near.right + step) >> shift,
                       (near.bottom + step) >> shift};
      }
    }
  }

  RectInt32 box(int32_t index) const { return boundingBox(columns[index].box, columns[index + 1].box); }
  RectInt32 hits(int32_t index) const { return boundingBox(columns[index].hits, columns[index + 1].hits); }
  RectInt32 around(int32_t index) const { return boundingBox(columns[index].around, columns[index + 1].around); }
};

// A vertex takes the last exact hit in the order of the patches, whatever came before, and a vertex that none hits
// takes the first near miss in that order. So the hits are found first, from the patches whose boxes hold grid points,
// and then the gaps that are left are filled. Only the rows of `band` change.
void hitFromPatch(Mesh& inverse, const Patch& patch, const RectInt32& inside, PointInt32 patchOrigin,
                  int32_t patchSide) {
  for (int32_t row = inside.top; row < inside.bottom; ++row) {
    for (int32_t column = inside.left; column < inside.right; ++column) {
      const std::optional<PointReal> fraction = locate(patch, toReal(inverse.gridPoint(column, row)));
      if (fraction && isWithin(*fraction, 0, 1)) inverse.row(row)[column] = *fraction * patchSide + toReal(patchOrigin);
    }
  }
}

void fillFromPatch(Mesh& inverse, const Patch& patch, const RectInt32& box, const RectInt32& candidates,
                   PointInt32 patchOrigin, int32_t patchSide) {
  std::optional<Bounds> nearMisses;  // Found for the first gap that the patch cannot hit.
  for (int32_t row = candidates.top; row < candidates.bottom; ++row) {
    for (int32_t column = candidates.left; column < candidates.right; ++column) {
      PointReal& vertex = inverse.row(row)[column];
      if (isValid(vertex)) continue;
      const PointInt32 target = inverse.gridPoint(column, row);
      const bool canHit =
          target.x >= box.left && target.x <= box.right && target.y >= box.top && target.y <= box.bottom;
      if (!canHit) {
        if (!nearMisses) nearMisses = patch.reachOfNearMisses();
        if (!nearMisses->holds(toReal(target))) continue;
      }
      const std::optional<PointReal> fraction = locate(patch, toReal(target));
      if (fraction && isWithin(*fraction, -1, 2)) vertex = *fraction * patchSide + toReal(patchOrigin);
    }
  }
}

bool hasGap(const Mesh& mesh, const RectInt32& rect) {
  for (int32_t row = rect.top; row < rect.bottom; ++row) {
    for (int32_t column = rect.left; column < rect.right; ++column) {
      if (!isValid(mesh.row(row)[column])) return true;
    }
  }
  return false;
}

std::span<PointReal> verticesOf(const Mesh& mesh) {
  return {mesh.vertices, static_cast<size_t>(mesh.columns * mesh.rows)};
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4WarpMesh(Mesh* mesh, kvr_swp_Env* env) {
  clearRecord(mesh);
  mesh->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_Panorama4WarpMesh(Mesh* mesh) { return kvr_swp_Panorama4WarpMesh_memClear(mesh); }

LibraryStatus kvr_swp_Panorama4WarpMesh_memClear(Mesh* mesh) {
  kvr_swp_release(mesh->env, mesh->vertices);
  return kvr_swp_construct_Panorama4WarpMesh(mesh, mesh->env);
}

LibraryStatus kvr_swp_Panorama4WarpMesh_init(Mesh* mesh, RectInt32 rect, int32_t step) {
  kvr_swp_Panorama4WarpMesh_memClear(mesh);
  if (step < 1 || step > kCoordinateLimit || !std::has_single_bit(static_cast<uint32_t>(step))) return kErrorArgument;
  if (rect.right < rect.left || rect.bottom < rect.top || !contains(kLargestRect, rect)) return kErrorArgument;

  const int32_t shift = std::countr_zero(static_cast<uint32_t>(step));
  const PointInt32 origin = {rect.left & -step, rect.top & -step};
  const int32_t columns = ((rect.right - origin.x + step) >> shift) + 1;
  const int32_t rows = ((rect.bottom - origin.y + step) >> shift) + 1;
  const int64_t count = int64_t{columns} * rows;
  if (count > kMostVertices) return kErrorArgument;

  PointReal* vertices = kvr_swp_allocate<PointReal>(mesh->env, count);
  if (!vertices) return kErrorMemory;
  *mesh = {mesh->env, rect, step, shift, origin, columns, rows, vertices};
  return kOk;
}

LibraryStatus kvr_swp_Panorama4WarpMesh_copy(Mesh* mesh, const Mesh* source) {
  if (!source->vertices) return kvr_swp_Panorama4WarpMesh_memClear(mesh);
  KVR_TRY(kvr_swp_Panorama4WarpMesh_init(mesh, source->rect, source->step));
  std::ranges::copy(verticesOf(*source), mesh->vertices);
  return kOk;
}

void kvr_swp_Panorama4WarpMesh_setMvec(Mesh* mesh, const double homography[9], int32_t fractionBits) {
  const double* h = homography;
  const double unit = 1 << std::max(fractionBits, 0);
  for (int32_t row = 0; row < mesh->rows; ++row) {
    const PointReal start = toReal(mesh->gridPoint(0, row));
    PointReal point = {h[0] * start.x + h[1] * start.y + h[2], h[3] * start.x + h[4] * start.y + h[5]};
    double depth = h[6] * start.x + h[7] * start.y + h[8];
    for (PointReal& vertex : mesh->row(row)) {
      const double limit = depth * canvas::kPositionLimit;
      vertex = std::abs(point.x) < limit && std::abs(point.y) < limit ? point * unit / depth : kNoVertex;
      point = point + PointReal{h[0], h[3]} * mesh->step;
      depth += h[6] * mesh->step;
    }
  }
}

void kvr_swp_Panorama4WarpMesh_inv(Mesh* inverse, const Mesh* forward, kvr_swp_Pel* workQueue) {
  constexpr int32_t kMostBands = 8;
  const int32_t bands = std::min(kvr_swp_Pel_getNumberOfWorkers(workQueue), kMostBands);
  // The rows of the inverse that each row of patches can reach, so that a band passes over the others.
  const kvr_swp_Scratch<RectInt32> reach(inverse->env, bands > 1 ? std::max(forward->rows - 1, 0) : 0);
  // Each row's bounds are found once, for the patches above it and below it.
  const auto boundsOfRow = [&](int32_t row) {
    Bounds bounds;
    for (const PointReal vertex : forward->row(row)) {
      if (isValid(vertex)) bounds.add(vertex);
    }
    return bounds;
  };
  Bounds upper = reach.empty() ? Bounds{} : boundsOfRow(0);
  for (int32_t row = 0; row < std::ssize(reach); ++row) {
    const Bounds lower = boundsOfRow(row + 1);
    Bounds both = upper;
    both.add(lower);
    reach[row] = verticesAround(*inverse, both.truncated());
    upper = lower;
  }
  kvr_swp_Pel_forEach(workQueue, bands, [&](int32_t index) {
    const RectInt32 band = {0, inverse->rows * index / bands, inverse->columns, inverse->rows * (index + 1) / bands};
    std::fill(inverse->vertices + band.top * inverse->columns, inverse->vertices + band.bottom * inverse->columns,
              kNoVertex);
    const RectInt32 clip = intersection(band, {0, 0, inverse->columns, inverse->rows});
    PatchRow patches;
    // Patches whose vertices reach no vertex that is wanted are passed over a chunk at a time.
    const auto eachPatch = [&]<bool kAround>(std::bool_constant<kAround>, auto wanted, auto invert) {
      for (int32_t row = 0; row < forward->rows - 1; ++row) {
        if (!reach.empty() && (reach[row].bottom <= band.top || reach[row].top >= band.bottom)) continue;
        for (int32_t first = 0; first < forward->columns - 1; first += PatchRow::kChunk) {
          const int32_t count = std::min(PatchRow::kChunk, forward->columns - 1 - first);
          if (!wanted(row, first, count)) continue;
          patches.load<kAround>(*forward, *inverse, row, first, count);
          for (int32_t inChunk = 0; inChunk < count; ++inChunk) invert(row, first + inChunk, inChunk);
        }
      }
    };
    const auto patchAt = [&](int32_t row, int32_t column) { return Patch(*forward, column, row); };
    const auto always = [](int32_t, int32_t, int32_t) { return true; };
    eachPatch(std::false_type{}, always, [&](int32_t row, int32_t column, int32_t inChunk) {
      const RectInt32 inside = intersection(patches.hits(inChunk), clip);
      if (isEmpty(inside)) return;
      const Patch patch = patchAt(row, column);
      if (patch.isComplete()) hitFromPatch(*inverse, patch, inside, forward->gridPoint(column, row), forward->step);
    });
    // The boxes of a chunk's patches lie in the box of all its vertices, and so do the vertices around them.
    const auto nearGaps = [&](int32_t row, int32_t first, int32_t count) {
      Bounds bounds;
      for (const int32_t edge : {row, row + 1}) {
        for (const PointReal vertex : forward->row(edge).subspan(first, count + 1)) bounds.add(vertex);
      }
      return hasGap(*inverse, intersection(verticesAround(*inverse, bounds.truncated()), band));
    };
    eachPatch(std::true_type{}, nearGaps, [&](int32_t row, int32_t column, int32_t inChunk) {
      const RectInt32 candidates = intersection(patches.around(inChunk), clip);
      if (!hasGap(*inverse, candidates)) return;
      const Patch patch = patchAt(row, column);
      if (!patch.isComplete()) return;
      fillFromPatch(*inverse, patch, patches.box(inChunk), candidates, forward->gridPoint(column, row), forward->step);
    });
  });
}

RectInt32 kvr_swp_Panorama4WarpMesh_getDstBoundingRect(const Mesh* mesh) {
  Bounds bounds;
  for (const PointReal vertex : verticesOf(*mesh)) {
    if (isValid(vertex)) bounds.add(vertex);
  }
  return bounds.truncated();
}
