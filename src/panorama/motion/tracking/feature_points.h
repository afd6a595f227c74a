// Chooses the points worth tracking: the strongest corner of each cell of a grid, and the strongest of those.
#pragma once

#include "core/point.h"
#include "image/kvr_swp_image.h"

struct kvr_swp_ParallelExecutor;

struct FeatPnt {
  RectInt32 cell;  // Where it was the strongest corner.
  PointInt32 position;
  int32_t strength;  // 0 to 255, or -1 when it is not known.
};

struct kvr_swp_FeatPntList {
  FeatPnt* items;
  int32_t count;
  int32_t capacity;
  kvr_swp_Env* env;
};

// The one measure of corner strength.
inline constexpr int32_t kFeatModeHarris = 4;

// Unlike other constructors this one allocates. A failure leaves no items and no capacity.
LibraryStatus kvr_swp_construct_FeatPntList(kvr_swp_FeatPntList* self, int32_t capacity, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_FeatPntList(kvr_swp_FeatPntList* self);
KVR_LIFE_CYCLE(kvr_swp_, FeatPntList);

// Empties the list.
LibraryStatus kvr_swp_FeatPntList_init(kvr_swp_FeatPntList* self);

// On success these two return the new count, not kOk. A full list gives kErrorState.
LibraryStatus kvr_swp_FeatPntList_add(kvr_swp_FeatPntList* self, const FeatPnt* point);
// Adds the strongest corner of a cell, at `scale` (Q15) times the fourth root of its response. kErrorState when the
// cell has none or, if `strict`, only a weak one.
LibraryStatus kvr_swp_FeatPntList_addFeatPnt(kvr_swp_FeatPntList* self, const RectInt32* cell,
                                             const kvr_swp_Image* strength, int32_t step, bool strict, int32_t scale);

// Keeps the `maxCount` strongest points, strongest first; equals keep their order.
LibraryStatus kvr_swp_FeatPntList_strip(kvr_swp_FeatPntList* self, int32_t maxCount);
// Replaces a point by the corners of its cell's quadrants. kErrorState when the cell is too small to divide.
LibraryStatus kvr_swp_FeatPntList_div(kvr_swp_FeatPntList* self, int32_t index, const kvr_swp_Image* strength,
                                      int32_t step, int32_t scale);

// The corner response of every `step`-th pixel of a UINT8 image, as an INT32 image. It is 0 within half a block of the
// edges.
LibraryStatus kvr_swp_calcFeatImage(kvr_swp_Image* strength, const kvr_swp_Image* image, int32_t step,
                                    int32_t blockSize, int32_t mode);

// Fills the list with up to `maxCount` points. With `subdivide`, cells are divided while there are too few.
LibraryStatus kvr_swp_MotionEstimatorFeatPntList_calc(kvr_swp_FeatPntList* list, const kvr_swp_Image* image,
                                                      int32_t maxCount, int32_t blockSize, bool subdivide,
                                                      int32_t scale, int32_t mode, kvr_swp_ParallelExecutor* executor);
LibraryStatus kvr_swp_calcFeatPntList(kvr_swp_FeatPntList* list, const kvr_swp_Image* image, int32_t maxCount,
                                      int32_t blockSize, bool subdivide, int32_t scale, int32_t mode);

namespace motion {

// kvr_swp_calcFeatImage, in bands when there is an executor.
LibraryStatus calcCornerResponse(kvr_swp_Image* strength, const kvr_swp_Image* image, int32_t step, int32_t blockSize,
                                 int32_t mode, kvr_swp_ParallelExecutor* executor);

}  // namespace motion
