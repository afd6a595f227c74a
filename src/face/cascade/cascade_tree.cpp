/*
 * Tries a window against twenty slots, one for each pose in each quarter turn, and gives the bit
 * of the first slot that accepts it. Loading a model fills the slots. evalStart then rebuilds the
 * shared geometries and router for one scale and prepares the slots of the wanted turns, and only
 * after that may windows be evaluated. Evaluation asks the router for turns and poses and tries
 * the matching slots, one window at a time or in batches.
 */
#include "face/cascade/cascade_tree.h"

#include <numeric>

#include "core/kvr_swp_allocation.h"

using namespace face;

namespace {

using Tree = kvr_swp_FaceFinderCascadeTreeSC;

constexpr int32_t kLastLevelWithoutPreFilter = 2;

struct Binding {
  CascadeIndex cascade;
  bool mirrored;
};

// Indexed by SlotPose, so the rows must keep that enum's order. A mirrored row shares its plain
// neighbour's cascade and differs only in the orientation that evalStart gives it.
constexpr std::array<Binding, kPoseCount> kBindings = {{{kFrontalCascade, false},
                                                        {kTurnedCascade, false},
                                                        {kTurnedCascade, true},
                                                        {kTiltedCascade, false},
                                                        {kTiltedCascade, true}}};

// The first slot that looks for the same cascade, which plans it for the others.
constexpr int32_t plannerOf(int32_t slot) {
  // The search starts at the first pose, so a planner never comes after its slot. Slot 9 is pose 2
  // in turn 1; pose 1 has the same cascade, so its planner is slot 4.
  int32_t pose = 0;
  while (kBindings[pose].cascade != kBindings[slot / kTurnCount].cascade) ++pose;
  return pose * kTurnCount;
}

// Loads the slots, or sets their fast length, with `plan` on the slots that plan their cascade.
template <class Plan>
LibraryStatus planSlots(Tree* self, Plan plan) {
  for (int32_t slot = 0; slot < Tree::kSlotCount; ++slot) {
    const int32_t planner = plannerOf(slot);
    // The planner has a lower number, so its plan is ready when loadPlanned reads it. The first
    // failure ends the loop and leaves the later slots untouched.
    KVR_TRY(planner == slot ? plan(&self->slots[slot], slot) : loadPlanned(&self->slots[slot], &self->slots[planner]));
  }
  return kOk;
}

// Goes on past a failure, so that a clear still reaches every slot, and returns the statuses or-ed
// together.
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
  // With | and not ||, both sides run even where one of them fails.
  return kvr_swp_release(self->env, self->tables) | forEachSlot(self, kvr_swp_FaceFinderCascadeData_clear);
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_getCascadePtr(const Tree*, FaceCascadeModel* model) {
  *model = kTrainedModel;
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_loadCascade2(Tree* self, const FaceCascadeModel* model) {
  // The old model goes first, so a call that fails, even over the window size, leaves the tree
  // without a model.
  KVR_TRY(kvr_swp_FaceFinderCascadeTreeSC_clear(self));
  if (model->window != kBaseWindow) return kErrorUnsupported;
  self->tables = kvr_swp_allocate<Tree::ScaleTables>(self->env);
  if (!self->tables) return kErrorMemory;
  KVR_TRY(planSlots(self, [model](kvr_swp_FaceFinderCascadeData* slot, int32_t index) {
    return kvr_swp_FaceFinderCascadeData_loadCascade2(slot, &model->cascades[kBindings[index / kTurnCount].cascade]);
  }));
  // Set last, as evalStart takes a non-null model to mean that the tables and all the slots are
  // loaded.
  self->model = model;
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_setAccuracy(Tree* self, int32_t level) {
  // Level 2 turns the router's chains off, level 3 turns them on.
  self->preFilter = level > kLastLevelWithoutPreFilter;
  return forEachSlot(self, kvr_swp_FaceFinderCascadeData_setAccuracy, level);
}

LibraryStatus kvr_swp_FaceFinderCascadeTreeSC_setFastMaxLength(Tree* self, int32_t words) {
  return planSlots(self, [words](kvr_swp_FaceFinderCascadeData* slot, int32_t) {
    return kvr_swp_FaceFinderCascadeData_setFastMaxLength(slot, words);
  });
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
  // The router takes corners and thresholds from the geometries while it is built, so they must be
  // filled first. It builds tests for every turn, so all eight are needed whatever the mask.
  self->tables->router = {self->model->routing, geometries};
  self->inclinationMask = inclinationMask;

  for (int32_t slot = 0; slot < Tree::kSlotCount; ++slot) {
    // Mirrored poses use the upper four orientations: slot 9, mirrored in turn 1, gets 1 + 4 = 5,
    // and its plain counterpart, slot 5, gets 1.
    const int32_t turn = slot % kTurnCount, orientation = turn + kBindings[slot / kTurnCount].mirrored * kTurnCount;
    // Slots of other turns stay unprepared for this scale. Both evaluations must therefore mask
    // the candidate turns with the stored mask.
    if (inclinationMask >> turn & 1)
      KVR_TRY(kvr_swp_FaceFinderCascadeData_evalStart(&self->slots[slot], &geometries[orientation], reciprocal,
                                                      1u << turn));
  }
  return kOk;
}

uint32_t kvr_swp_FaceFinderCascadeTreeSC_eval(const Tree* self, const uint32_t* window, int32_t norm) {
  const Router& router = self->tables->router;
  // Each step drops the lowest set bit, so turns are tried from low to high: 0101 gives turn 0,
  // then turn 2.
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

// Each window's slots in the order in which eval tries them, then the first slot of every window in vector lanes, then
// the second of every window that is still without a turn, and so on. The cascades read only, so trying them in
// another order gives each window the same turn. A slot's chain is run after its cascade, and only where that passes
// the window: the chains pass most windows and the cascades' first stages turn most away, so the other way round
// costs more, and the same slot is the first for which both pass.
void face::evalWindows(const Tree* self, std::span<const uint32_t* const> windows, std::span<const int32_t> norms,
                       std::span<uint32_t> turns) {
  const Router& router = self->tables->router;
  constexpr int32_t kMostTries = kTurnCount * std::tuple_size_v<decltype(Router::Choice::poses)>;
  std::array<std::array<uint8_t, kMostTries>, kStageBatch> slots;
  std::array<int32_t, kStageBatch> tryCounts;
  for (size_t first = 0; first < windows.size(); first += kStageBatch) {
    const size_t count = std::min<size_t>(kStageBatch, windows.size() - first);
    int32_t longest = 0;
    for (size_t window = first; window < first + count; ++window) {
      int32_t& tries = tryCounts[window - first];
      tries = 0;
      // Zero also means undecided to the attempts below, so it has to be written before they
      // start.
      turns[window] = 0;
      // Only norms from 0 to kMostLaneNorm go to the lanes. Other windows are settled here, and
      // their try count of 0 keeps them out of the attempts even when eval finds nothing.
      if (norms[window] < 0 || norms[window] > kMostLaneNorm) {
        turns[window] = kvr_swp_FaceFinderCascadeTreeSC_eval(self, windows[window], norms[window]);
        continue;
      }
      for (uint32_t candidates = router.candidateTurns(windows[window], norms[window]) & self->inclinationMask;
           candidates; candidates &= candidates - 1) {
        const int32_t turn = std::countr_zero(candidates);
        const Router::Choice choice = router.choosePoses(turn, windows[window], norms[window], false);
        for (const SlotPose pose : std::span(choice.poses).first(choice.count))
          slots[window - first][tries++] = static_cast<uint8_t>(pose * kTurnCount + turn);
      }
      longest = std::max(longest, tries);
    }

    // The windows of one try, sorted by slot.
    std::array<int32_t, Tree::kSlotCount + 1> slotStarts;
    std::array<int32_t, kStageBatch> bySlot;
    std::array<const uint32_t*, kStageBatch> slotWindows;
    std::array<int32_t, kStageBatch> slotNorms;
    std::array<bool, kStageBatch> passed;
    for (int32_t attempt = 0; attempt < longest; ++attempt) {
      slotStarts.fill(0);
      // Windows that have a turn, or no slot left for this attempt, drop out. Both passes of the
      // sort must see the same windows, so turns is not written until the sort is done.
      const auto tries = [&](size_t window) { return turns[first + window] == 0 && tryCounts[window] > attempt; };
      for (size_t window = 0; window < count; ++window) {
        // Counts go one place up, so that the running sum turns them into starts. For slots 5, 0
        // and 5, slotStarts[5] becomes 1 and slotStarts[6] becomes 3, so slot 5 owns places 1 and
        // 2.
        if (tries(window)) ++slotStarts[slots[window][attempt] + 1];
      }
      std::partial_sum(slotStarts.begin(), slotStarts.end(), slotStarts.begin());
      // The next free place of each slot. It is a copy because slotStarts must keep the bounds for
      // the spans below.
      std::array<int32_t, Tree::kSlotCount> filled;
      std::copy_n(slotStarts.begin(), Tree::kSlotCount, filled.begin());
      for (size_t window = 0; window < count; ++window) {
        if (tries(window)) bySlot[filled[slots[window][attempt]]++] = static_cast<int32_t>(window);
      }
      for (int32_t slot = 0; slot < Tree::kSlotCount; ++slot) {
        const std::span<const int32_t> chosen(bySlot.begin() + slotStarts[slot], bySlot.begin() + slotStarts[slot + 1]);
        if (chosen.empty()) continue;
        for (size_t index = 0; index < chosen.size(); ++index) {
          slotWindows[index] = windows[first + chosen[index]];
          slotNorms[index] = norms[first + chosen[index]];
        }
        passStages(&self->slots[slot], std::span(slotWindows).first(chosen.size()),
                   std::span(slotNorms).first(chosen.size()), std::span(passed).first(chosen.size()));
        const auto pose = static_cast<SlotPose>(slot / kTurnCount);
        for (size_t index = 0; index < chosen.size(); ++index) {
          const size_t window = first + chosen[index];
          // A window belongs to one slot per attempt, so a turn written here only keeps it out of
          // later attempts, as the first accepting slot ends eval.
          if (passed[index] &&
              (!self->preFilter || router.chainPasses(slot % kTurnCount, pose, windows[window], norms[window])))
            turns[window] = self->slots[slot].classBit;
        }
      }
    }
  }
}
