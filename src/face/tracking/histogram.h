// Colour histograms of a lattice of pixels, compared on the reference's fullest bins alone.
#pragma once

#include <span>

#include "image/kvr_swp_image.h"

enum FaceHistogramComparison : int32_t {
  kHistogramShared,     // The sum of the smaller counts.
  kHistogramDistance,   // The sum of the differences.
  kHistogramShortfall,  // The sum of what the candidate lacks.
};

struct kvr_swp_FaceTrackerLightHist {
  static constexpr int32_t kNoChannel = -1;
  using PerChannel = std::array<int32_t, 3>;

  PerChannel channels, shifts;  // Which of Y, U and V count, and how many low bits each loses.
  PerChannel positions;         // Of each channel's bits in a bin's number.
  int32_t channelCount, binCount;
  uint32_t* counts;
  int32_t* selected;  // The fullest bins, in that order.
  int32_t selectedCount, selectionLimit;
  int32_t total;
  FaceHistogramComparison comparison = kHistogramShortfall;
  kvr_swp_Env* env;

  std::span<const int32_t> selectedBins() const { return {selected, static_cast<size_t>(selectedCount)}; }
};

LibraryStatus kvr_swp_construct_FaceTrackerLightHist(kvr_swp_FaceTrackerLightHist* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceTrackerLightHist_clear(kvr_swp_FaceTrackerLightHist* self);
inline constexpr auto kvr_swp_destruct_FaceTrackerLightHist = kvr_swp_FaceTrackerLightHist_clear;
KVR_LIFE_CYCLE(kvr_swp_, FaceTrackerLightHist);

// The channels end at the first kNoChannel. Every bin starts empty.
LibraryStatus kvr_swp_FaceTrackerLightHist_init(kvr_swp_FaceTrackerLightHist* self,
                                                const kvr_swp_FaceTrackerLightHist::PerChannel& channels,
                                                const kvr_swp_FaceTrackerLightHist::PerChannel& shifts, int32_t limit);
// Selects the fullest bins; of equal ones the lower.
LibraryStatus kvr_swp_FaceTrackerLightHist_compile(kvr_swp_FaceTrackerLightHist* self);

// The reference's comparison with a candidate of the same bins: over all of them, and over the selected ones.
LibraryStatus kvr_swp_FaceTrackerLightHist_cor(const kvr_swp_FaceTrackerLightHist* reference,
                                               const kvr_swp_FaceTrackerLightHist* candidate, int32_t* result);
LibraryStatus kvr_swp_FaceTrackerLightHist_cor2(const kvr_swp_FaceTrackerLightHist* reference,
                                                const kvr_swp_FaceTrackerLightHist* candidate, int32_t* result);

struct kvr_swp_FaceTrackerLightYUVHist {
  // Along one axis. Positions are Q15 pixels; those outside the image read its edge.
  struct Lattice {
    int64_t first, step;
    int32_t count;
  };

  kvr_swp_FaceTrackerLightHist y, uv;
};

LibraryStatus kvr_swp_construct_FaceTrackerLightYUVHist(kvr_swp_FaceTrackerLightYUVHist* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_FaceTrackerLightYUVHist(kvr_swp_FaceTrackerLightYUVHist* self);
KVR_LIFE_CYCLE(kvr_swp_, FaceTrackerLightYUVHist);

LibraryStatus kvr_swp_FaceTrackerLightYUVHist_init(kvr_swp_FaceTrackerLightYUVHist* self, int32_t yShift,
                                                   int32_t uShift, int32_t vShift, int32_t yLimit, int32_t uvLimit);
// Counts the lattice's pixels. With a reference, only the bins that it has selected are right afterwards.
LibraryStatus kvr_swp_FaceTrackerLightYUVHist_setA(kvr_swp_FaceTrackerLightYUVHist* self, const kvr_swp_Image* image,
                                                   const kvr_swp_FaceTrackerLightYUVHist::Lattice& columns,
                                                   const kvr_swp_FaceTrackerLightYUVHist::Lattice& rows,
                                                   const kvr_swp_FaceTrackerLightYUVHist* reference);
LibraryStatus kvr_swp_FaceTrackerLightYUVHist_compile(kvr_swp_FaceTrackerLightYUVHist* self);
// Q15: the share of luma that matches times the share of chroma.
LibraryStatus kvr_swp_FaceTrackerLightYUVHist_cor(const kvr_swp_FaceTrackerLightYUVHist* reference,
                                                  const kvr_swp_FaceTrackerLightYUVHist* candidate, int32_t* score);
