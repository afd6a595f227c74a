// Decides whether a window shows a face, and which way up: a model's three cascades in all their turns and mirror
// images, behind the routing that picks the few worth asking.
#pragma once

#include "face/cascade/cascade_data.h"
#include "face/cascade/routing.h"

struct kvr_swp_FaceFinderCascadeTreeSC {
  static constexpr int32_t kSlotCount = face::kPoseCount * face::kTurnCount;

  // What evalStart rewrites for each scale.
  struct ScaleTables {
    face::Router::Geometries geometries;
    face::Router router;
  };

  const FaceCascadeModel* model;  // Null until one is loaded.
  std::array<kvr_swp_FaceFinderCascadeData, kSlotCount> slots;
  ScaleTables* tables;
  uint32_t inclinationMask;  // Of the last evalStart.
  bool preFilter = true;     // Whether the routing runs its chains.
  uint32_t cost;             // No evaluation advances it.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_FaceFinderCascadeTreeSC(kvr_swp_FaceFinderCascadeTreeSC* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_clearTmpBuffer(kvr_swp_FaceFinderCascadeTreeSC* self);
LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_clear(kvr_swp_FaceFinderCascadeTreeSC* self);
inline constexpr auto kvr_swp_destruct_FaceFinderCascadeTreeSC = kvr_swp_FaceFinderCascadeTreeSC_clear;
KVR_LIFE_CYCLE(kvr_swp_, FaceFinderCascadeTreeSC);

// Fills `model` with the built-in one.
LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_getCascadePtr(const kvr_swp_FaceFinderCascadeTreeSC* self,
                                                            FaceCascadeModel* model);
// The model is borrowed. Its window must be the base window.
LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_loadCascade2(kvr_swp_FaceFinderCascadeTreeSC* self,
                                                           const FaceCascadeModel* model);
// A whole tree has no flat form.
inline LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_loadCascade(kvr_swp_FaceFinderCascadeTreeSC*, const int32_t*,
                                                                 bool) {
  return kErrorUnsupported;
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_setAccuracy(kvr_swp_FaceFinderCascadeTreeSC* self, int32_t level);
LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_setFastMaxLength(kvr_swp_FaceFinderCascadeTreeSC* self, int32_t words);
LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_clearCalcCost(kvr_swp_FaceFinderCascadeTreeSC* self);
LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_getCalcCost(const kvr_swp_FaceFinderCascadeTreeSC* self, uint32_t* cost);

// Prepares the turns in the mask for the scale that a plain scale table holds. The reciprocals are borrowed.
LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_evalStart(kvr_swp_FaceFinderCascadeTreeSC* self,
                                                        const kvr_swp_FaceFinderScTbl* scale, const int32_t* reciprocal,
                                                        uint32_t inclinationMask);
// The face's bit of FaceInclinationType, or 0. Only after an evalStart that succeeded.
uint32_t kvr_swp_FaceFinderCascadeTreeSC_eval(const kvr_swp_FaceFinderCascadeTreeSC* self, const uint32_t* window,
                                              int32_t norm);

namespace face {

// What eval gives each window, in `turns`: many windows at once, their cascades in vector lanes.
void evalWindows(const kvr_swp_FaceFinderCascadeTreeSC* tree, std::span<const uint32_t* const> windows,
                 std::span<const int32_t> norms, std::span<uint32_t> turns);

}  // namespace face
