// Scans a tile with windows of one size, and records those that the cascades accept and their neighbours confirm.
#pragma once

#include "face/cascade/cascade_tree.h"
#include "face/maps/colour_map.h"
#include "face/maps/integral_image.h"

struct kvr_swp_Pel;

struct kvr_swp_FaceClassifier {
  static constexpr int32_t kCapacity = 1024;

  kvr_swp_FaceFinderCascadeTreeSC* tree;
  const kvr_swp_FaceFinderTbl* tables;
  kvr_swp_FaceFinderScTbl scaleTable;
  int32_t confirmations = 2;  // How many of a window's eight neighbours must agree with it.
  int32_t recordCount;
  FaceFinderFace* records;  // Of the last find, in the order of scanning. They have no id.
  kvr_swp_Pel* workQueue;   // If set, a find shares its rows of windows out over it, and gives the same records.
  kvr_swp_Env* env;

  std::span<FaceFinderFace> found() const { return {records, static_cast<size_t>(recordCount)}; }
};

LibraryStatus kvr_swp_construct_FaceClassifier(kvr_swp_FaceClassifier* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceClassifier_clear(kvr_swp_FaceClassifier* self);
inline constexpr auto kvr_swp_destruct_FaceClassifier = kvr_swp_FaceClassifier_clear;
KVR_LIFE_CYCLE(kvr_swp_, FaceClassifier);

// Borrows the tree and the tables, which have the usual size.
LibraryStatus kvr_swp_FaceClassifier_init(kvr_swp_FaceClassifier* self, kvr_swp_FaceFinderCascadeTreeSC* tree,
                                          const kvr_swp_FaceFinderTbl* tables);

// The tile, size and step are in frame pixels. With a colour map only windows of skin colour are tried, and each record
// is cleared from the map, so that smaller windows do not find the same face again. kErrorUnsupported for a window of
// more than two base windows in the integral image.
LibraryStatus kvr_swp_FaceClassifier_find(kvr_swp_FaceClassifier* self, const kvr_swp_FaceFinderImage32* integral,
                                          kvr_swp_FaceFinderCmap* colourMap, const RectInt32* tile, int32_t size,
                                          int32_t step, uint32_t inclinationMask);

namespace face {

// Q15 samples per base pixel.
constexpr int64_t windowScale(int32_t size, int32_t ratio) { return int64_t{size} * kQ15One / ratio / kBaseWindow; }
inline constexpr int32_t kMaxWindowScale = 2 * kQ15One;

}  // namespace face
