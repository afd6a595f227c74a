// One boosted cascade in one orientation. Its first stages, which turn most windows away, are compiled for each scale.
#pragma once

#include <optional>
#include <span>

#include "face/cascade/geometry.h"

enum FaceCascadeKind : int32_t {
  // A stage's entry is its first word alone, its last word is its reject threshold, and its sum starts at 0.
  kCascadeWithoutCarry = 3,
  kCascadeWithCarry = 4,  // As FaceCascadeDescriptor describes.
};

struct kvr_swp_FaceFinderCascadeData {
  static constexpr int32_t kDefaultFastMaxLength = 2048;

  // Where its stage is bounded, the votes are stored less the larger of the two, so that they are never positive.
  struct CompiledFeature {
    face::Corners corners;
    int32_t threshold;
    std::array<int32_t, 2> votes;
  };

  FaceCascadeDescriptor cascade;
  FaceCascadeKind kind = kCascadeWithCarry;
  int32_t* copy;  // Holds the cascade's tables, unless they are someone else's.

  int32_t fastMaxLength = kDefaultFastMaxLength;  // Words that the compiled stages may take.
  int32_t compiledStageCount, compiledFeatureCount;
  CompiledFeature* compiled;  // Each compiled stage's features past those that it reuses, stage after stage.

  // A trained stage starts with all of the stage before it. For each stage, how many of its first features, with their
  // nodes, are the previous stage's first ones and are evaluated in the same way, so that their votes are summed once.
  // Never fewer than the previous stage's, unless 0. Later stages sum all of theirs.
  static constexpr int32_t kReusingStageCount = 32;
  std::array<int32_t, kReusingStageCount> reusedFeatures;
  // The most votes that each of those stages can give, which bounds a window's sum as its features are added, or
  // kUnboundedVotes where its votes could reach that far either way.
  static constexpr int32_t kUnboundedVotes = 1 << 30;
  std::array<int32_t, kReusingStageCount> mostVotes;
  // Whether the votes of the stages that are not compiled come out the same in 32-bit lanes at every scale.
  bool directFitLanes;

  // Of the last evalStart.
  const face::Geometry* geometry;
  const int32_t* reciprocal;
  uint32_t classBit;
  bool compiledFitLanes;  // Whether the compiled votes come out the same in 32-bit lanes.

  uint32_t cost;  // No evaluation advances it.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceFinderCascadeData(kvr_swp_FaceFinderCascadeData* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceFinderCascadeData_clearTmpBuffer(kvr_swp_FaceFinderCascadeData* self);
LibraryStatus kvr_swp_FaceFinderCascadeData_clear(kvr_swp_FaceFinderCascadeData* self);
inline constexpr auto kvr_swp_destruct_FaceFinderCascadeData = kvr_swp_FaceFinderCascadeData_clear;
KVR_LIFE_CYCLE(kvr_swp_, FaceFinderCascadeData);

// A cascade with carries, whose tables are borrowed.
LibraryStatus kvr_swp_FaceFinderCascadeData_loadCascade2(kvr_swp_FaceFinderCascadeData* self,
                                                         const FaceCascadeDescriptor* descriptor);
// A cascade without carries in one block: a descriptor's four counts, then its three tables.
LibraryStatus kvr_swp_FaceFinderCascadeData_loadCascade(kvr_swp_FaceFinderCascadeData* self, const int32_t* block,
                                                        bool byReference);

// This, loading and clearTmpBuffer each call for a new evalStart.
LibraryStatus kvr_swp_FaceFinderCascadeData_setFastMaxLength(kvr_swp_FaceFinderCascadeData* self, int32_t words);

// Prepares one scale. The geometry and the reciprocals are borrowed.
LibraryStatus kvr_swp_FaceFinderCascadeData_evalStart(kvr_swp_FaceFinderCascadeData* self,
                                                      const face::Geometry* geometry, const int32_t* reciprocal,
                                                      uint32_t classBit);

namespace face {

// loadCascade2 and setFastMaxLength as they were done to `planned`, whose tables are borrowed: its cascade, fast length
// and plan are taken, rather than the plan made again with a pass over every stage.
LibraryStatus loadPlanned(kvr_swp_FaceFinderCascadeData* self, const kvr_swp_FaceFinderCascadeData* planned);

// The last stage's sum, or nothing when a stage rejects the window.
std::optional<int32_t> runStages(const kvr_swp_FaceFinderCascadeData* data, const uint32_t* window, int32_t norm);

// The most windows that passStages takes at once, and the largest norm that it takes.
inline constexpr int32_t kStageBatch = 512, kMostLaneNorm = 5120;

// For each window, whether runStages gives it a sum: several windows at a time in vector lanes. The windows lie in luma
// integral images, and their norms are from 0 to kMostLaneNorm.
void passStages(const kvr_swp_FaceFinderCascadeData* data, std::span<const uint32_t* const> windows,
                std::span<const int32_t> norms, std::span<bool> passed);

}  // namespace face

// The class bit for a face, or else 0. `window` is the integral image's entry at the window's top left corner.
inline uint32_t kvr_swp_FaceFinderCascadeData_eval(const kvr_swp_FaceFinderCascadeData* self, const uint32_t* window,
                                                   int32_t norm) {
  return face::runStages(self, window, norm) ? self->classBit : 0;
}

// A cascade is evaluated in the same way at every level.
inline LibraryStatus kvr_swp_FaceFinderCascadeData_setAccuracy(kvr_swp_FaceFinderCascadeData*, int32_t) { return kOk; }

inline LibraryStatus kvr_swp_FaceFinderCascadeData_clearCalcCost(kvr_swp_FaceFinderCascadeData* self) {
  self->cost = 0;
  return kOk;
}

inline LibraryStatus kvr_swp_FaceFinderCascadeData_getCalcCost(const kvr_swp_FaceFinderCascadeData* self,
                                                               uint32_t* cost) {
  *cost = self->cost;
  return kOk;
}
