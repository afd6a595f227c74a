// A mask of one bit per pixel. The preview read-outs use two as refresh maps: a set bit marks what is already shown.
#pragma once

#include "core/kvr_swp_env.h"
#include "core/scope.h"

struct kvr_swp_Panorama4BinaryImage {
  static constexpr int32_t kWordBits = 32;

  int32_t width, height;
  bool fill;  // The value of new bits and of those that a shift exposes.
  int32_t wordsPerRow;
  uint32_t* bits;  // Owned. Pixel x is bit x % 32 of its row's word x / 32.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4BinaryImage(kvr_swp_Panorama4BinaryImage* mask, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4BinaryImage(kvr_swp_Panorama4BinaryImage* mask);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4BinaryImage);

// A mask that could not be made is empty.
LibraryStatus kvr_swp_Panorama4BinaryImage_init(kvr_swp_Panorama4BinaryImage* mask, int32_t width, int32_t height,
                                                bool fill);
LibraryStatus kvr_swp_Panorama4BinaryImage_memClear(kvr_swp_Panorama4BinaryImage* mask);

// Moves each row `count` places towards its start, reading it as its words in order, each from bit 31 down.
LibraryStatus kvr_swp_Panorama4BinaryImage_shiftX(kvr_swp_Panorama4BinaryImage* mask, int32_t count);
// Row r takes the contents of row r + count.
LibraryStatus kvr_swp_Panorama4BinaryImage_shiftY(kvr_swp_Panorama4BinaryImage* mask, int32_t count);

void kvr_swp_Panorama4BinaryImage_setAll(kvr_swp_Panorama4BinaryImage* mask, bool value);
// Pixels outside the mask read as false and ignore writes.
bool kvr_swp_Panorama4BinaryImage_get(const kvr_swp_Panorama4BinaryImage* mask, int32_t x, int32_t y);
void kvr_swp_Panorama4BinaryImage_set(kvr_swp_Panorama4BinaryImage* mask, int32_t x, int32_t y, bool value);
