/*
 * Finds the points of a list again in another image, starting from a predicted motion, with the
 * kind of block tracker the list was filled for. Setting, copying or loading a list allocates two
 * arrays with common indexes: the points, and the tracker states that belong to them. An update
 * maps each base position through the prediction and lets the tracker refine it, which leaves a
 * Q15 position or a marker in the point. Once a motion has been fitted to these positions, the
 * residuals against it can be summed for each point.
 */
#include "panorama/motion/tracking/point_list.h"

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_raw_double.h"
#include "panorama/motion/bands.h"

using namespace motion;
using solver::mappedQ15;

namespace {

using List = kvr_swp_MotionEstimatorFPList;

constexpr PointInt32 kLost = {kPointLost, kPointLost};
constexpr PointInt32 kExcluded = {kPointExcluded, kPointExcluded};

// Longer lists are worth splitting into bands.
constexpr int32_t kLongestUnbanded = 64;
// Lower, as each point then also goes through the lens twice.
constexpr int32_t kLongestUnbandedWithHook = 32;

// Empties the list and makes room for points of the given kind.
LibraryStatus prepare(List* self, MotionEstimatorBlockKind kind, int32_t capacity) {
  // This sets the count to 0, and callers raise it only after success here, so a failure leaves an
  // empty list.
  kvr_swp_MotionEstimatorFPList_clear(self);
  KVR_TRY(kvr_swp_MotionEstimatorBlock_getFuncTbl(&self->tracker, kind));
  self->trackerKind = kind;
  if (capacity == 0) return kOk;
  self->points = kvr_swp_allocate<TrackedPoint>(self->env, capacity);
  self->states = kvr_swp_allocate<MotionEstimatorBlockSlot>(self->env, capacity);
  if (self->points && self->states) return kOk;
  // Releases whichever of the two arrays was allocated.
  kvr_swp_MotionEstimatorFPList_clear(self);
  return kErrorMemory;
}

// Looks for the points from `first` up to `end`. `predict(base)` gives a Q15 position, and `refine(state, point)` moves
// the point from there to where it is found.
LibraryStatus trackPoints(List* self, const kvr_swp_Image* image, int32_t first, int32_t end, auto predict,
                          auto refine) {
  LibraryStatus status = kOk;
  for (int32_t i = first; i < end; ++i) {
    TrackedPoint& point = self->points[i];
    // The flag comes from an earlier fit and says nothing about the new position.
    point.inlier = false;
    // The search starts from the base position and not from the last result, so a point lost in
    // one image can be found in the next.
    point.tracked = predict(point.base);
    if (isTrackable(point.tracked, image->width, image->height)) {
      // A failure is remembered but does not stop the loop, so the points after it are still
      // updated.
      status |= refine(&self->states[i], point);
    } else {
      point.tracked = kExcluded;
    }
  }
  return status;
}

// One search for a list's points, shared by its bands.
struct Search {
  List* list;
  const kvr_swp_Image* image;
  // The references are to arguments of the update, so a search must not outlive that call.
  const kvr_swp_Mvec8Real& prediction;
  const TrackerParams& params;
  Lens lens;

  LibraryStatus run(int32_t first, int32_t end, auto predict) const {
    return trackPoints(list, image, first, end, predict, [this](const void* state, TrackedPoint& point) {
      return list->tracker.alignment(state, image, &point.tracked, params.data(), &point.score);
    });
  }
};

LibraryStatus kvr_swp_MotionEstimatorFPList_updatePosBand(const Search& search, int32_t first, int32_t end) {
  return search.run(first, end, [&](PointInt32 base) { return mappedQ15(search.prediction, q15Of(base)); });
}

LibraryStatus kvr_swp_MotionEstimatorFPList_updatePosHookBand(const Search& search, int32_t first, int32_t end) {
  return search.run(first, end, [&](PointInt32 base) {
    // The prediction applies to positions that `forward` yields, so its result must go back
    // through `inverse` to be a position in the image.
    const PointReal ideal = solver::mapped(search.prediction, search.lens.forward(toReal(base)));
    return truncateToQ15(search.lens.inverse(ideal));
  });
}

// The radius a window must allow for. A hybrid may use either radius, depending on the point, so
// the larger counts: radii of 4 and 12 give 12 for a hybrid and 4 for any other kind.
int32_t searchRadiusOf(MotionEstimatorBlockKind kind, const TrackerParams& params) {
  const bool hybrid = kind == MotionEstimatorBlockKind::kHybrid || kind == MotionEstimatorBlockKind::kRelativeHybrid;
  return hybrid ? std::max(params[0], params[1]) : params[0];
}

// False when the window, with its top left at `corner`, does not lie inside the image.
bool copyThroughTable(kvr_swp_Image* window, const kvr_swp_Image* image, PointInt32 corner,
                      const ContrastTable& table) {
  // Testing the whole window first keeps the loop below from reading outside the image.
  if (!contains(boundsOf(image), translated(boundsOf(window), corner.x, corner.y))) return false;
  for (int32_t y = 0; y < window->height; ++y) {
    const uint8_t* in = rowOf(image, corner.y + y) + corner.x;
    std::transform(in, in + window->width, rowOf(window, y), [&](uint8_t grey) { return table[grey]; });
  }
  return true;
}

}  // namespace

// `k_` is the reciprocal of half the image diagonal: 640 by 480 pixels have a diagonal of 800,
// which gives 0.0025.
Lens::Lens(const PointMappingHook& hook, int32_t width, int32_t height)
    : hook_(hook), width_(width), height_(height), k_(hook.context ? 2 / kvr_swp_RawDouble_hypot(width, height) : 0) {}

// `pixel` is a copy that serves as both input and output, so a map that writes nothing leaves the
// position as it was.
PointReal Lens::apply(PointMappingHook::Map* map, PointReal pixel) const {
  map(hook_.context, &pixel.x, &pixel.y, pixel.x, pixel.y, width_, height_, k_);
  return pixel;
}

LibraryStatus kvr_swp_construct_MotionEstimatorFPList(List* self, kvr_swp_Env* env) {
  if (!self) return kErrorArgument;
  clearRecord(self);
  self->env = env;
  // The record must be cleared before this, because prepare releases the arrays it finds. A
  // capacity of 0 sets up the tracker table without allocating.
  return prepare(self, MotionEstimatorBlockKind::kHybrid, 0);
}

LibraryStatus kvr_swp_destruct_MotionEstimatorFPList(List* self) { return kvr_swp_MotionEstimatorFPList_clear(self); }

// The environment, the hook and the tracker table stay, so the list can be filled again.
LibraryStatus kvr_swp_MotionEstimatorFPList_clear(List* self) {
  if (!self) return kErrorArgument;
  self->count = 0;
  return kvr_swp_release(self->env, self->points, self->states);
}

LibraryStatus kvr_swp_MotionEstimatorFPList_set(List* self, const kvr_swp_FeatPntList* features,
                                                const kvr_swp_Image* image, MotionEstimatorBlockKind kind) {
  if (!self || !features || !image) return kErrorArgument;
  KVR_TRY(prepare(self, kind, features->count));
  constexpr int32_t kMargin = kBlockReach + 1;  // Gradients read one pixel beyond the block.
  // In an image 640 pixels wide, x may run from 4 to 635.
  const RectInt32 usable = {kMargin, kMargin, image->width - kMargin, image->height - kMargin};
  for (const FeatPnt& feature : std::span(features->items, features->count)) {
    if (!contains(usable, feature.position.x, feature.position.y)) continue;
    // A refused point does not advance the count, so the next one reuses its slot, and points and
    // states stay in step.
    if (self->tracker.init(&self->states[self->count], image, feature.position, feature.strength) != kOk) continue;
    self->points[self->count++] = {.base = feature.position, .tracked = kLost, .score = feature.strength};
  }
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorFPList_copy(List* self, const List* source) {
  if (!self || !source) return kErrorArgument;
  // Without this test, prepare would release the very arrays that are to be copied.
  if (self == source) return kOk;
  // A state can be read only by the kind of tracker that made it, so the kind comes along. The
  // hook of `self` is kept.
  KVR_TRY(prepare(self, source->trackerKind, source->count));
  self->count = source->count;
  std::copy_n(source->points, self->count, self->points);
  std::copy_n(source->states, self->count, self->states);
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorFPList_updatePos(List* self, const kvr_swp_Image* image,
                                                      const kvr_swp_Mvec8Real* prediction, const TrackerParams& params,
                                                      kvr_swp_ParallelExecutor* executor) {
  if (!self || !image || !prediction) return kErrorArgument;
  const Search search = {self, image, *prediction, params, Lens(self->hook, image->width, image->height)};
  // Without an executor the list is searched as a whole.
  if (self->count <= (search.lens ? kLongestUnbandedWithHook : kLongestUnbanded)) executor = nullptr;
  return forEachBand(executor, kMaxBands, self->count, [&](int32_t first, int32_t end) {
    return search.lens ? kvr_swp_MotionEstimatorFPList_updatePosHookBand(search, first, end)
                       : kvr_swp_MotionEstimatorFPList_updatePosBand(search, first, end);
  });
}

// Tracks in a small copy of the image around each prediction, with its grey values passed through
// `table`, so the image itself is not changed. One window serves all points in turn, which is why
// this does not run in bands.
LibraryStatus kvr_swp_MotionEstimatorFPList_updatePos2(List* self, const kvr_swp_Image* image,
                                                       const kvr_swp_Mvec8Real* prediction, const TrackerParams& params,
                                                       const ContrastTable& table) {
  if (!self || !image || !prediction) return kErrorArgument;
  // The block at the edge of the search must still fit: a radius of 12 gives a reach of 15 and a
  // window of 31 by 31 pixels.
  const int32_t reach = searchRadiusOf(self->trackerKind, params) + kBlockReach;
  Scoped<kvr_swp_Image> window(self->env);
  KVR_TRY(kvr_swp_Image_init(&window, 2 * reach + 1, 2 * reach + 1, nullptr, kFormatUint8));

  const auto predict = [&](PointInt32 base) { return mappedQ15(*prediction, q15Of(base)); };
  return trackPoints(self, image, 0, self->count, predict, [&](const void* state, TrackedPoint& point) {
    const PointInt32 corner = pixelOf(point.tracked) - PointInt32{reach, reach};
    // A window that crosses the edge excludes the point, even if its position passed isTrackable.
    // This is no error.
    if (!copyThroughTable(&window, image, corner, table)) {
      point.tracked = kExcluded;
      return kOk;
    }
    // The tracker works in coordinates of the window. With a reach of 15, a prediction of (100,
    // 80) has its corner at (85, 65) and becomes (15, 15); if the block is found at (17, 14), the
    // point moves to (102, 79).
    point.tracked = point.tracked - q15Of(corner);
    const LibraryStatus status = self->tracker.alignment(state, &window, &point.tracked, params.data(), &point.score);
    // A marker for a lost point must not be shifted, or it would pass for a position.
    if (point.isTracked()) point.tracked = point.tracked + q15Of(corner);
    return status;
  });
}

LibraryStatus kvr_swp_MotionEstimatorFPList_updateSt(List* self, const kvr_swp_Mvec8Real* fitted) {
  if (!self || !fitted) return kErrorArgument;
  // Counts every update, while a point's own count grows only when it is tracked, so the two
  // differ for points that were lost at times.
  ++self->stabilityUpdates;
  for (TrackedPoint& point : pointsOf(self)) {
    if (!point.isTracked()) continue;
    const int64_t residual = squaredResidual(point.tracked, mappedQ15(*fitted, q15Of(point.base)));
    // The shift drops five bits: a squared residual of 1000 adds 31, and one below 32 adds
    // nothing. The sum stops at the largest int32_t instead of wrapping.
    point.residualSum = saturateToInt32(point.residualSum + (residual >> kSubpixelShift));
    ++point.residualCount;
  }
  return kOk;
}

// Gives the room that dumpPacked needs, which has no way to check its buffer.
LibraryStatus kvr_swp_MotionEstimatorFPList_getDumpSize(const List* self, int32_t* size) {
  if (!self || !size) return kErrorArgument;
  *size = self->count > 0 ? self->count * self->tracker.getPackedSize() : 0;
  return kOk;
}

// Only the state, base position and score are handed to the packer. The caller must keep the count
// and the kind, as loadPacked asks for both.
LibraryStatus kvr_swp_MotionEstimatorFPList_dumpPacked(const List* self, void* out) {
  if (!self || !out) return kErrorArgument;
  auto* bytes = static_cast<std::byte*>(out);
  for (int32_t i = 0; i < self->count; ++i, bytes += self->tracker.getPackedSize()) {
    KVR_TRY(self->tracker.pack(&self->states[i], bytes, self->points[i].base, self->points[i].score));
  }
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorFPList_loadPacked(List* self, int32_t count, const void* in,
                                                       MotionEstimatorBlockKind kind) {
  if (!self || !in) return kOk;
  KVR_TRY(prepare(self, kind, count));
  const auto* bytes = static_cast<const std::byte*>(in);
  for (int32_t i = 0; i < count; ++i, bytes += self->tracker.getPackedSize()) {
    // Unpacking restores the base and the score; the tracked position starts as lost until the
    // next update.
    TrackedPoint& point = self->points[i] = {.tracked = kLost};
    KVR_TRY(self->tracker.unpack(&self->states[i], &point.base, &point.score, bytes));
  }
  // Set last, so that a state that fails to unpack leaves the list empty.
  self->count = count;
  return kOk;
}
