/*
 * Flattens a cascade into the three tables that its descriptor points into. A stage entry is three
 * words, the first being where its nodes start in `nodeWords`. Those nodes are a byte offset into
 * `features`, three words a stump and two zeros, so two stumps take nine words.
 */
#include "cascade.h"

#include <span>

CascadeTables::CascadeTables(const Cascade& cascade) {
  const auto addStage = [&](size_t firstFeature, std::span<const Stump> stumps, int32_t rejectBelow) {
    stages.insert(stages.end(), {static_cast<int32_t>(nodeWords.size()), rejectBelow, 0});
    nodeWords.push_back(static_cast<int32_t>(firstFeature * sizeof(face::Feature)));
    for (const Stump& stump : stumps)
      nodeWords.insert(nodeWords.end(), {stump.threshold, stump.voteAbove, stump.voteBelow});
    nodeWords.insert(nodeWords.end(), {0, 0});
  };
  for (const Stump& stump : cascade.stumps) features.push_back(stump.feature);
  if (cascade.gate) {
    // A window that is not above the threshold sums to -1, which is below 0.
    addStage(features.size(), std::array{Stump{cascade.gate->feature, cascade.gate->threshold, 0, -1}}, 0);
    features.push_back(cascade.gate->feature);
  }
  for (const Stage& stage : cascade.stages)
    addStage(0, std::span(cascade.stumps).first(stage.stumpCount), stage.rejectBelow);
  // A closing entry marks the end of the nodes, so two stages without a gate give nine words and a
  // count of 9 / 3 - 1 = 2.
  stages.insert(stages.end(), {static_cast<int32_t>(nodeWords.size()), 0, 0});
}

FaceCascadeDescriptor CascadeTables::descriptor() const {
  return {face::kBaseWindow,
          static_cast<uint32_t>(stages.size() / 3 - 1),
          static_cast<uint32_t>(nodeWords.size()),
          static_cast<uint32_t>(features.size() * sizeof(face::Feature)),
          stages.data(),
          nodeWords.data(),
          features.data()};
}
