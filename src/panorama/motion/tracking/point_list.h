// The feature points of one image, each with the tracker that follows it into later frames.
#pragma once

#include <array>
#include <span>

#include "panorama/motion/tracking/block_tracker.h"
#include "panorama/motion/tracking/feature_points.h"
#include "panorama/solver/mvec8_real.h"

struct TrackedPoint {
  PointInt32 base;     // Whole pixels of the base image.
  PointInt32 tracked;  // Q15 pixels of the frame, or kPointLost or kPointExcluded.
  int32_t score;       // The corner's strength, until a tracker that scores replaces it.
  bool inlier;         // Cleared by tracking, and set by the fits that judge points.

  // What updateSt has gathered: squared residuals in 1/32 square pixel, and their number.
  int32_t residualSum;
  int32_t residualCount;

  bool isTracked() const { return tracked.x >= 0; }
};

// A lens model. `forward` takes a pixel to where an ideal camera would show it and `inverse` takes it back; `k` is one
// over half the image's diagonal. It is in force while the context is not null.
struct PointMappingHook {
  using Map = void(void* context, double* outX, double* outY, double x, double y, double width, double height,
                   double k);

  void* context;
  Map* forward;
  Map* inverse;
};

using TrackerParams = std::array<int32_t, 2>;  // The search radii of alignment and of matching, in pixels.
using ContrastTable = std::array<int32_t, 256>;

struct kvr_swp_MotionEstimatorFPList {
  int32_t count;
  MotionEstimatorBlockKind trackerKind;
  TrackedPoint* points;
  int32_t stabilityUpdates;  // Calls of updateSt since construction.
  kvr_swp_MotionEstimatorBlock tracker;
  MotionEstimatorBlockSlot* states;  // One for each point.
  kvr_swp_Env* env;
  PointMappingHook hook;
};

inline std::span<TrackedPoint> pointsOf(const kvr_swp_MotionEstimatorFPList* list) {
  return {list->points, static_cast<size_t>(list->count)};
}

LibraryStatus kvr_swp_construct_MotionEstimatorFPList(kvr_swp_MotionEstimatorFPList* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_MotionEstimatorFPList(kvr_swp_MotionEstimatorFPList* self);
KVR_LIFE_CYCLE(kvr_swp_, MotionEstimatorFPList);

LibraryStatus kvr_swp_MotionEstimatorFPList_clear(kvr_swp_MotionEstimatorFPList* self);

// A failure of set, copy or loadPacked leaves the list empty.
// Starts a tracker on each feature point, and drops the points at the border and those that their tracker refuses.
LibraryStatus kvr_swp_MotionEstimatorFPList_set(kvr_swp_MotionEstimatorFPList* self,
                                                const kvr_swp_FeatPntList* features, const kvr_swp_Image* image,
                                                MotionEstimatorBlockKind kind);
// The list keeps its own hook and its count of stability updates.
LibraryStatus kvr_swp_MotionEstimatorFPList_copy(kvr_swp_MotionEstimatorFPList* self,
                                                 const kvr_swp_MotionEstimatorFPList* source);

// Looks for every point near the place in the image that the motion predicts.
LibraryStatus kvr_swp_MotionEstimatorFPList_updatePos(kvr_swp_MotionEstimatorFPList* self, const kvr_swp_Image* image,
                                                      const kvr_swp_Mvec8Real* prediction, const TrackerParams& params,
                                                      kvr_swp_ParallelExecutor* executor);
// The same with the image's grey values seen through a table, and without the hook.
LibraryStatus kvr_swp_MotionEstimatorFPList_updatePos2(kvr_swp_MotionEstimatorFPList* self, const kvr_swp_Image* image,
                                                       const kvr_swp_Mvec8Real* prediction, const TrackerParams& params,
                                                       const ContrastTable& table);
// Adds each tracked point's residual under the motion to its sums.
LibraryStatus kvr_swp_MotionEstimatorFPList_updateSt(kvr_swp_MotionEstimatorFPList* self,
                                                     const kvr_swp_Mvec8Real* fitted);

// The packed form holds the points' packed tracker states back to back, and not their number.
LibraryStatus kvr_swp_MotionEstimatorFPList_getDumpSize(const kvr_swp_MotionEstimatorFPList* self, int32_t* size);
LibraryStatus kvr_swp_MotionEstimatorFPList_dumpPacked(const kvr_swp_MotionEstimatorFPList* self, void* out);
LibraryStatus kvr_swp_MotionEstimatorFPList_loadPacked(kvr_swp_MotionEstimatorFPList* self, int32_t count,
                                                       const void* in, MotionEstimatorBlockKind kind);

namespace motion {

// The squared distance between two Q15 positions, with lengths in 1/32 pixel.
constexpr int64_t squaredResidual(PointInt32 tracked, PointInt32 expected) {
  return square((int64_t{tracked.x} - expected.x) >> kQ15ToSubpixelShift) +
         square((int64_t{tracked.y} - expected.y) >> kQ15ToSubpixelShift);
}

// Whether a whole block fits around a Q15 position.
constexpr bool isTrackable(PointInt32 position, int32_t width, int32_t height) {
  const PointInt32 pixel = pixelOf(position);
  return contains({kBlockReach, kBlockReach, width - kBlockReach, height - kBlockReach}, pixel.x, pixel.y);
}

// A hook applied to images of one size.
class Lens {
 public:
  Lens(const PointMappingHook& hook, int32_t width, int32_t height);

  explicit operator bool() const { return hook_.context != nullptr; }
  PointReal forward(PointReal pixel) const { return apply(hook_.forward, pixel); }
  PointReal inverse(PointReal pixel) const { return apply(hook_.inverse, pixel); }

 private:
  PointReal apply(PointMappingHook::Map* map, PointReal pixel) const;

  PointMappingHook hook_;
  double width_, height_, k_;
};

}  // namespace motion
