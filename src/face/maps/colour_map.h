// Which cells of an image have the colour of skin, as a summed-area table.
#pragma once

#include "image/kvr_swp_image.h"

struct kvr_swp_FaceFinderCmap {
  int32_t width = -1, height = -1;  // Entries: one more than the cells.
  int32_t cellSize = -1;            // Frame pixels; -1 until the table is filled.
  int32_t left, top;                // Always 0.
  int64_t capacity = -1;            // Entries.
  uint32_t* sums;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceFinderCmap(kvr_swp_FaceFinderCmap* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceFinderCmap_clear(kvr_swp_FaceFinderCmap* self);
inline constexpr auto kvr_swp_destruct_FaceFinderCmap = kvr_swp_FaceFinderCmap_clear;
KVR_LIFE_CYCLE(kvr_swp_, FaceFinderCmap);

// The size is in cells. A map that has this size already stays as it is.
LibraryStatus kvr_swp_FaceFinderCmap_init(kvr_swp_FaceFinderCmap* self, int32_t width, int32_t height);
// Only the origin (0, 0) is supported. kErrorArgument unless every cell starts inside the image. Without colour, as in
// a UINT8 image, everything may be skin.
LibraryStatus kvr_swp_FaceFinderCmap_set(kvr_swp_FaceFinderCmap* self, const kvr_swp_Image* image, int32_t left,
                                         int32_t top, int32_t cellSize);

// The number of skin cells in a rectangle of frame pixels, or kErrorState for a map that is not filled.
uint32_t kvr_swp_FaceFinderCmap_getSum(const kvr_swp_FaceFinderCmap* self, int32_t x, int32_t y, int32_t width,
                                       int32_t height);
// The cells that getSum counts for the rectangle are skin no longer.
LibraryStatus kvr_swp_FaceFinderCmap_clearRect(kvr_swp_FaceFinderCmap* self, int32_t x, int32_t y, int32_t width,
                                               int32_t height);
