// How a finder's settings become its plan.
#pragma once

#include "face/finder.h"

LibraryStatus kvr_swp_FaceFinder_calcMinDetectRatio(const kvr_swp_FaceFinder* self, int32_t* ratio);
inline constexpr auto kvr_swp_FaceFinder_calcMinDetectSize = kvr_swp_FaceFinder_getMinDetectSize;

// At least 1: a plan with nothing to scan is one entry of zeros.
LibraryStatus kvr_swp_FaceFinder_calcSplitNum(const kvr_swp_FaceFinder* self, int32_t* count);
// Fills zeroed arrays of that many entries.
LibraryStatus kvr_swp_FaceFinder_calcParameters(const kvr_swp_FaceFinder* self, const FaceScanPlan* plan);

// Large windows first, and together the entries that can share an integral image.
LibraryStatus kvr_swp_FaceFinderUtil_sortParameters(const FaceScanPlan* plan);
