/*
 * Picks the corners worth tracking in an image and keeps them in a list of fixed capacity. The
 * image is cut into square cells, about one for each wanted point, and the corner response is
 * computed once, on a coarser grid of samples. The strongest sample of each cell goes to a
 * temporary list, which is sorted by strength, cut to the wanted number and copied to the
 * caller's. If subdivision is asked for and points are still too few, cells are divided into
 * quadrants, pass after pass, from the same response. The caller's list must be constructed with
 * its capacity first, as filling does not enlarge it.
 */
#include "panorama/motion/tracking/feature_points.h"

#include <array>
#include <numeric>

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_integer.h"
#include "core/numeric.h"

namespace {

constexpr int32_t kStrongest = 255;
constexpr int32_t kWeakestWhenStrict = 6;
constexpr int32_t kSmallestImageSide = 24;

constexpr int32_t kSmallestCell = 4;
constexpr int32_t kStepsPerCell = 4;
constexpr int32_t kSmallestStep = 2;
constexpr int32_t kLargestStep = 8;

// The corner response of an image, and how to read it.
struct Corners {
  // Sample (x, y) holds the response at pixel (x * step, y * step).
  const kvr_swp_Image* strength;
  int32_t step;
  int32_t scale;
};

// Every cell gets its say before the weakest are dropped, so that no part of the image is favoured.
LibraryStatus selectFromCells(kvr_swp_FeatPntList* list, const RectInt32& bounds, int32_t cellSide,
                              const Corners& corners, int32_t maxCount, bool strict) {
  // Rounding up counts the partial cells at the right and bottom, so the candidates have room for
  // a point from every cell.
  const int32_t cells = divideUp(bounds.right, cellSide) * divideUp(bounds.bottom, cellSide);
  Scoped<kvr_swp_FeatPntList> candidates(cells, list->env);
  if (!candidates.items) return kErrorMemory;
  for (int32_t top = 0; top < bounds.bottom; top += cellSide) {
    for (int32_t left = 0; left < bounds.right; left += cellSide) {
      const RectInt32 cell = intersection({left, top, left + cellSide, top + cellSide}, bounds);
      // The status is dropped because a cell without a usable corner simply adds nothing.
      kvr_swp_FeatPntList_addFeatPnt(&candidates, &cell, corners.strength, corners.step, strict, corners.scale);
    }
  }
  // There can be more cells than wanted points: 100 by 100 pixels and 30 points give cells of side
  // 18, so 6 by 6 cells, and up to 6 candidates are dropped here.
  KVR_TRY(kvr_swp_FeatPntList_strip(&candidates, maxCount));
  list->count = std::min(candidates.count, list->capacity);
  std::copy_n(candidates.items, list->count, list->items);
  return kOk;
}

LibraryStatus subdivideCells(kvr_swp_FeatPntList* list, const Corners& corners, int32_t maxCount) {
  // Starting from -1 lets the first pass run. The passes come to an end because cells halve until
  // kvr_swp_FeatPntList_div refuses them, and the count then stays the same.
  for (int32_t before = -1; list->count != before && list->count < maxCount;) {
    before = list->count;
    // Points added during a pass wait for the next one. A division adds three points at most on
    // balance, and what exceeds `maxCount` is cut by the strip below.
    for (int32_t i = 0; i < before && list->count < maxCount; ++i) {
      kvr_swp_FeatPntList_div(list, i, corners.strength, corners.step, corners.scale);
    }
    KVR_TRY(kvr_swp_FeatPntList_strip(list, maxCount));
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_FeatPntList(kvr_swp_FeatPntList* self, int32_t capacity, kvr_swp_Env* env) {
  if (!self) return kErrorArgument;
  clearRecord(self);
  self->env = env;
  if (capacity <= 0) return capacity == 0 ? kOk : kErrorArgument;
  self->items = kvr_swp_allocate<FeatPnt>(env, capacity);
  if (!self->items) return kErrorMemory;
  self->capacity = capacity;
  return kOk;
}

LibraryStatus kvr_swp_destruct_FeatPntList(kvr_swp_FeatPntList* self) {
  if (!self) return kErrorArgument;
  // With both at 0 the list counts as full, so a later add gives kErrorState instead of writing to
  // released items.
  self->count = self->capacity = 0;
  return kvr_swp_release(self->env, self->items);
}

LibraryStatus kvr_swp_FeatPntList_init(kvr_swp_FeatPntList* self) {
  if (!self) return kErrorArgument;
  self->count = 0;
  return kOk;
}

LibraryStatus kvr_swp_FeatPntList_add(kvr_swp_FeatPntList* self, const FeatPnt* point) {
  if (!self || !point) return kErrorArgument;
  if (self->count == self->capacity) return kErrorState;
  self->items[self->count] = *point;
  return ++self->count;
}

LibraryStatus kvr_swp_FeatPntList_addFeatPnt(kvr_swp_FeatPntList* self, const RectInt32* cell,
                                             const kvr_swp_Image* strength, int32_t step, bool strict, int32_t scale) {
  if (!self || !cell || !strength || strength->format != kFormatInt32 || step < 1) return kErrorArgument;
  // Both edges round down, so neighbouring cells share out the samples without gap or overlap. At
  // step 4 a cell from 10 to 20 reads samples 2 to 4, which are pixels 8 to 16, so a corner can
  // lie just before its cell.
  const RectInt32 samples = {cell->left / step, cell->top / step, cell->right / step, cell->bottom / step};
  if (isEmpty(samples) || !contains(boundsOf(strength), samples)) return kErrorArgument;

  FeatPnt point = {.cell = *cell};
  int32_t response = 0;
  for (int32_t y = samples.top; y < samples.bottom; ++y) {
    const int32_t* row = rowOf<int32_t>(strength, y);
    for (int32_t x = samples.left; x < samples.right; ++x) {
      if (row[x] < response) continue;
      response = row[x];
      point.position = PointInt32{x, y} * step;
    }
  }
  // A response of 160000 has the fourth root 20, which a scale of 1.5 turns into 30.
  point.strength = clampToByte(saturateToInt32(int64_t{kvr_swp_isqrt(kvr_swp_isqrt(response))} * scale >> kQ15Shift));
  if (response == 0 || (strict && point.strength < kWeakestWhenStrict)) return kErrorState;
  return kvr_swp_FeatPntList_add(self, &point);
}

// A counting sort.
LibraryStatus kvr_swp_FeatPntList_strip(kvr_swp_FeatPntList* self, int32_t maxCount) {
  if (!self || maxCount < 1) return kErrorArgument;
  if (self->count == 0) return kOk;
  // The sort writes over the list, so it has to read from a copy.
  const kvr_swp_Scratch<FeatPnt> unsorted(self->env, self->count);
  if (!unsorted) return kErrorMemory;
  std::copy_n(self->items, self->count, unsorted.begin());

  // Strong points get low ranks. An unknown strength of -1 clamps to 0 and sorts among the
  // weakest.
  const auto rankOf = [](const FeatPnt& point) { return kStrongest - clampToByte(point.strength); };
  std::array<int32_t, kStrongest + 1> places = {};
  for (const FeatPnt& point : unsorted) ++places[rankOf(point)];
  // Turns the number of points of each rank into the index of the first. Strengths 9, 200, 9 have
  // ranks 246, 55, 246, so rank 55 starts at 0 and rank 246 at 1, and the result is 200, 9, 9.
  std::exclusive_scan(places.begin(), places.end(), places.begin(), 0);
  for (const FeatPnt& point : unsorted) self->items[places[rankOf(point)]++] = point;
  self->count = std::min(self->count, maxCount);
  return kOk;
}

LibraryStatus kvr_swp_FeatPntList_div(kvr_swp_FeatPntList* self, int32_t index, const kvr_swp_Image* strength,
                                      int32_t step, int32_t scale) {
  if (strength->format != kFormatInt32 || index < 0 || index >= self->count || step < 1) return kErrorArgument;
  const auto [left, top, right, bottom] = self->items[index].cell;
  // Each quadrant must span at least one sample: at step 4 a side of 9 splits into 4 and 5, but a
  // side of 7 is refused.
  if (std::min(right - left, bottom - top) / 2 < step) return kErrorState;
  const int32_t x = (left + right) / 2;
  const int32_t y = (top + bottom) / 2;
  const RectInt32 quadrants[] = {{left, top, x, y}, {x, top, right, y}, {left, y, x, bottom}, {x, y, right, bottom}};
  // The quadrants cover the same samples as the cell, so while the list has room, a corner that
  // passed as strict comes back from one of them.
  for (const RectInt32& cell : quadrants) kvr_swp_FeatPntList_addFeatPnt(self, &cell, strength, step, true, scale);
  // The last point fills the gap, which upsets the order by strength until the next strip.
  self->items[index] = self->items[--self->count];
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorFeatPntList_calc(kvr_swp_FeatPntList* list, const kvr_swp_Image* image,
                                                      int32_t maxCount, int32_t blockSize, bool subdivide,
                                                      int32_t scale, int32_t mode, kvr_swp_ParallelExecutor* executor) {
  if (!image || maxCount < 0) return kErrorArgument;
  KVR_TRY(kvr_swp_FeatPntList_init(list));
  // Returning on 0 also protects the division below.
  if (maxCount == 0 || std::min(image->width, image->height) < kSmallestImageSide) return kOk;
  // 640 by 480 pixels and 300 points give an area of 1024, a cell side of 32 and a step of 8.
  const int32_t cellArea = saturateToInt32(int64_t{image->width} * image->height / maxCount);
  const int32_t cellSide = std::max(kvr_swp_isqrt(cellArea), kSmallestCell);

  Scoped<kvr_swp_Image> strength(list->env);
  const Corners corners = {&strength, std::clamp(cellSide / kStepsPerCell, kSmallestStep, kLargestStep), scale};
  KVR_TRY(motion::calcCornerResponse(&strength, image, corners.step, blockSize, mode, executor));
  // `subdivide` doubles as `strict`: weak corners are left out when divided cells may supply
  // others.
  KVR_TRY(selectFromCells(list, boundsOf(image), cellSide, corners, maxCount, subdivide));
  return subdivide ? subdivideCells(list, corners, maxCount) : kOk;
}

LibraryStatus kvr_swp_calcFeatPntList(kvr_swp_FeatPntList* list, const kvr_swp_Image* image, int32_t maxCount,
                                      int32_t blockSize, bool subdivide, int32_t scale, int32_t mode) {
  return kvr_swp_MotionEstimatorFeatPntList_calc(list, image, maxCount, blockSize, subdivide, scale, mode, nullptr);
}
