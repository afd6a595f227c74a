// Summed-area tables of luma and of its square over one tile of an image, at one sample per ratio x ratio pixels.
#pragma once

#include "image/kvr_swp_image.h"

struct kvr_swp_FaceFinderImage32 {
  int32_t width = -1, height = -1;  // Entries: one more than the samples.
  uint32_t* sums;                   // Owns both tables.
  uint32_t* squares;                // Each square is halved before it is added.
  int32_t left = -1, top = -1;      // Frame pixels.
  int32_t ratio = -1;               // -1 until the tables are filled.
  int64_t capacity;                 // Entries of one table.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceFinderImage32(kvr_swp_FaceFinderImage32* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceFinderImage32_clear(kvr_swp_FaceFinderImage32* self);
inline constexpr auto kvr_swp_destruct_FaceFinderImage32 = kvr_swp_FaceFinderImage32_clear;
KVR_LIFE_CYCLE(kvr_swp_, FaceFinderImage32);

// The size is in samples.
LibraryStatus kvr_swp_FaceFinderImage32_init(kvr_swp_FaceFinderImage32* self, int32_t width, int32_t height);
// kErrorArgument unless every sample starts inside the image.
LibraryStatus kvr_swp_FaceFinderImage32_set(kvr_swp_FaceFinderImage32* self, const kvr_swp_Image* image, int32_t left,
                                            int32_t top, int32_t ratio);

// Over the samples in a rectangle of frame pixels; 0 when there are none.
uint32_t kvr_swp_FaceFinderImage32_getSum(const kvr_swp_FaceFinderImage32* self, int32_t x, int32_t y, int32_t width,
                                          int32_t height);
uint32_t kvr_swp_FaceFinderImage32_getAvg(const kvr_swp_FaceFinderImage32* self, int32_t x, int32_t y, int32_t width,
                                          int32_t height);

namespace face {

// A window with less contrast than this, or with as much as that, is no face.
inline constexpr int32_t kMinVariance = 64, kMaxVariance = 6400;

struct WindowStatistics {
  int32_t mean, variance;

  bool suitsFace() const { return variance >= kMinVariance && variance < kMaxVariance; }
};

// Of the side x side samples from (column, row), which must exist.
WindowStatistics statisticsOf(const kvr_swp_FaceFinderImage32* image, int32_t column, int32_t row, int32_t side);

}  // namespace face
