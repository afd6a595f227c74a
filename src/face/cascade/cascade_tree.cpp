#include "face/cascade/cascade_tree.h"

#include "core/kvr_swp_allocation.h"

using namespace face;

namespace {

using Tree = kvr_swp_FaceFinderCascadeTreeSC;

constexpr int32_t kLastLevelWithoutPreFilter = 2;

struct Binding {
  CascadeIndex cascade;
  bool mirrored;
};

constexpr std::array<Binding, kPoseCount> kBindings = {{{kFrontalCascade, false},
                                                        {kTurnedCascade, false},
                                                        {kTurnedCascade, true},
                                                        {kTiltedCascade, false},
                                                        {kTiltedCascade, true}}};

template <class Operation, class... Arguments>
LibraryStatus forEachSlot(Tree* self, Operation operation, Arguments... arguments) {
  LibraryStatus status = kOk;
  for (kvr_swp_FaceFinderCascadeData& slot : self->slots) status |= operation(&slot, arguments...);
  return status;
}

}  // namespace

LibraryStatus kvr_swp_construct_FaceFinderCascadeTreeSC(Tree* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return forEachSlot(self, kvr_swp_construct_FaceFinderCascadeData, env);
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_clearTmpBuffer(Tree* self) {
  return forEachSlot(self, kvr_swp_FaceFinderCascadeData_clearTmpBuffer);
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_clear(Tree* self) {
  self->model = nullptr;
  return kvr_swp_release(self->env, self->tables) | forEachSlot(self, kvr_swp_FaceFinderCascadeData_clear);
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_getCascadePtr(const Tree*, FaceCascadeModel* model) {
  *model = kTrainedModel;
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_loadCascade2(Tree* self, const FaceCascadeModel* model) {
  KVR_TRY(kvr_swp_FaceFinderCascadeTreeSC_clear(self));
  if (model->window != kBaseWindow) return kErrorUnsupported;
  self->tables = kvr_swp_allocate<Tree::ScaleTables>(self->env);
  if (!self->tables) return kErrorMemory;
  for (int32_t slot = 0; slot < Tree::kSlotCount; ++slot) {
    KVR_TRY(kvr_swp_FaceFinderCascadeData_loadCascade2(&self->slots[slot],
                                                       &model->cascades[kBindings[slot / kTurnCount].cascade]));
  }
  self->model = model;
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_setAccuracy(Tree* self, int32_t level) {
  self->preFilter = level > kLastLevelWithoutPreFilter;
  return forEachSlot(self, kvr_swp_FaceFinderCascadeData_setAccuracy, level);
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_setFastMaxLength(Tree* self, int32_t words) {
  return forEachSlot(self, kvr_swp_FaceFinderCascadeData_setFastMaxLength, words);
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_clearCalcCost(Tree* self) {
  self->cost = 0;
  return forEachSlot(self, kvr_swp_FaceFinderCascadeData_clearCalcCost);
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_getCalcCost(const Tree* self, uint32_t* cost) {
  *cost = self->cost;
  for (const kvr_swp_FaceFinderCascadeData& slot : self->slots) *cost += slot.cost;
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_evalStart(Tree* self, const kvr_swp_FaceFinderScTbl* scale,
                                                        const int32_t* reciprocal, uint32_t inclinationMask) {
  if (!self->model) return kErrorState;
  Router::Geometries& geometries = self->tables->geometries;
  for (int32_t orientation = 0; orientation < kOrientationCount; ++orientation)
    geometries[orientation] = {*scale, orientation};
  self->tables->router = {self->model->routing, geometries};
  self->inclinationMask = inclinationMask;

  for (int32_t slot = 0; slot < Tree::kSlotCount; ++slot) {
    const int32_t turn = slot % kTurnCount, orientation = turn + kBindings[slot / kTurnCount].mirrored * kTurnCount;
    if (inclinationMask >> turn & 1)
      KVR_TRY(kvr_swp_FaceFinderCascadeData_evalStart(&self->slots[slot], &geometries[orientation], reciprocal,
                                                      1u << turn));
  }
  return kOk;
}

uint32_t kvr_swp_FaceFinderCascadeTreeSC_eval(const Tree* self, const uint32_t* window, int32_t norm) {
  const Router& router = self->tables->router;
  for (uint32_t turns = router.candidateTurns(window, norm) & self->inclinationMask; turns; turns &= turns - 1) {
    const int32_t turn = std::countr_zero(turns);
    const Router::Choice choice = router.choosePoses(turn, window, norm, self->preFilter);
    for (const SlotPose pose : std::span(choice.poses).first(choice.count)) {
      if (const uint32_t bit = kvr_swp_FaceFinderCascadeData_eval(&self->slots[pose * kTurnCount + turn], window, norm))
        return bit;
    }
  }
  return 0;
}
