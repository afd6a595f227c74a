#include "face/cascade/cascade_data.h"

#include "core/kvr_swp_allocation.h"

using namespace face;

namespace {

using Data = kvr_swp_FaceFinderCascadeData;

constexpr int32_t kWordsPerNode = 3, kWordsPerStageEntry = 3, kBlockHeadWords = 4;
constexpr int32_t kCompiledFeatureWords = 12, kCompiledTailWordsWithCarry = 5, kCompiledTailWordsWithoutCarry = 2;
constexpr int32_t kThresholdPerQ15Mean = 8;  // The norm's 64 times the threshold's 4096, over 32768.

// A stage of either kind.
struct Stage {
  const Feature* features;
  const int32_t* nodes;  // {threshold, vote above, vote below} for each feature.
  int32_t featureCount;
  int32_t rejectBelow;
  int32_t split, carryAbove, carryOtherwise;
};

[[gnu::always_inline]] inline Stage stageOf(const Data* self, uint32_t index) {
  const FaceCascadeDescriptor& cascade = self->cascade;
  const auto stage = [&](int32_t first, int32_t nodesEnd, auto... tail) {
    const int32_t* words = cascade.nodeWords + first;
    return Stage{cascade.features + words[0] / sizeof(Feature), words + 1, (nodesEnd - first - 1) / kWordsPerNode,
                 tail...};
  };
  if (self->kind == kCascadeWithCarry) {
    const int32_t* entry = cascade.stages + kWordsPerStageEntry * index;
    const int32_t carries = entry[kWordsPerStageEntry] - 2;
    return stage(entry[0], carries, entry[1], entry[2], cascade.nodeWords[carries], cascade.nodeWords[carries + 1]);
  }
  const int32_t end = index + 1 < cascade.stageCount ? cascade.stages[index + 1] : cascade.nodeWordCount;
  return stage(cascade.stages[index], end - 1, cascade.nodeWords[end - 1]);
}

// The last stage is never compiled.
void countCompiledStages(Data* self) {
  const int32_t tail = self->kind == kCascadeWithCarry ? kCompiledTailWordsWithCarry : kCompiledTailWordsWithoutCarry;
  self->compiledStageCount = self->compiledFeatureCount = 0;
  int32_t words = 0;
  for (uint32_t index = 0; index + 1 < self->cascade.stageCount; ++index) {
    const int32_t featureCount = stageOf(self, index).featureCount;
    words += kCompiledFeatureWords * featureCount + tail;
    if (words > self->fastMaxLength) break;
    ++self->compiledStageCount;
    self->compiledFeatureCount += featureCount;
  }
}

int32_t sharedFeatures(const Stage& stage, const Stage& previous) {
  const int32_t most = std::min(stage.featureCount, previous.featureCount);
  int32_t shared = 0;
  while (shared < most && stage.features[shared] == previous.features[shared] &&
         std::equal(stage.nodes + kWordsPerNode * shared, stage.nodes + kWordsPerNode * (shared + 1),
                    previous.nodes + kWordsPerNode * shared))
    ++shared;
  return shared;
}

// The most votes that each stage can give, where neither that nor the least reaches kUnboundedVotes.
void boundStages(Data* self) {
  self->mostVotes.fill(Data::kUnboundedVotes);
  const auto stages = std::min<int32_t>(self->cascade.stageCount, Data::kReusingStageCount);
  for (int32_t index = 0; index < stages; ++index) {
    const Stage stage = stageOf(self, index);
    int64_t most = 0, least = 0;
    for (const int32_t* node = stage.nodes; node < stage.nodes + kWordsPerNode * stage.featureCount;
         node += kWordsPerNode) {
      most += std::max(node[1], node[2]);
      least += std::min(node[1], node[2]);
    }
    if (most < Data::kUnboundedVotes && least > -Data::kUnboundedVotes)
      self->mostVotes[index] = static_cast<int32_t>(most);
  }
}

bool isBounded(const Data* self, uint32_t index) {
  return index < self->mostVotes.size() && self->mostVotes[index] != Data::kUnboundedVotes;
}

// Compiled and direct votes may differ, so a stage reuses only the votes of a stage that is evaluated as it is.
void findReusedFeatures(Data* self) {
  self->reusedFeatures.fill(0);
  const auto stages = std::min<int32_t>(self->cascade.stageCount, Data::kReusingStageCount);
  for (int32_t index = 1; index < stages; ++index) {
    if ((index < self->compiledStageCount) != (index - 1 < self->compiledStageCount)) continue;
    if (isBounded(self, index) != isBounded(self, index - 1)) continue;
    const int32_t shared = sharedFeatures(stageOf(self, index), stageOf(self, index - 1));
    if (shared >= self->reusedFeatures[index - 1]) self->reusedFeatures[index] = shared;
  }
}

int32_t reusedFeaturesOf(const Data* self, uint32_t index) {
  return index < self->reusedFeatures.size() ? self->reusedFeatures[index] : 0;
}

// A compiled stage holds only the features that it does not reuse.
void planStages(Data* self) {
  countCompiledStages(self);
  boundStages(self);
  findReusedFeatures(self);
  for (int32_t index = 0; index < self->compiledStageCount; ++index)
    self->compiledFeatureCount -= reusedFeaturesOf(self, index);
}

void compileStages(Data* self) {
  Data::CompiledFeature* compiled = self->compiled;
  for (int32_t index = 0; index < self->compiledStageCount; ++index) {
    const Stage stage = stageOf(self, index);
    const int32_t reused = reusedFeaturesOf(self, index);
    const bool bounded = isBounded(self, index);
    const int32_t* node = stage.nodes + kWordsPerNode * reused;
    for (const Feature& feature : std::span(stage.features + reused, stage.features + stage.featureCount)) {
      const int32_t most = bounded ? std::max(node[1], node[2]) : 0;
      *compiled++ = {self->geometry->cornersOf(feature),
                     self->geometry->scaledThreshold(node[0], feature.first),
                     {node[1] - most, node[2] - most}};
      node += kWordsPerNode;
    }
  }
}

// The votes are indexed rather than chosen, because no branch predictor can guess them. Compiled votes are stored less
// the larger of the two where their stage is bounded.
[[gnu::always_inline]] inline int32_t compiledVote(const Data::CompiledFeature& feature, const uint32_t* window,
                                                   int64_t norm) {
  return feature.votes[norm * feature.threshold > feature.corners.shiftedValueAt(window)];
}

// Of one of the stage's features, less the larger of its two votes where `bounded`.
template <bool bounded>
[[gnu::always_inline]] inline int32_t directVote(const Data* self, const Stage& stage, int32_t index,
                                                 const uint32_t* window, int64_t norm) {
  const Geometry& geometry = *self->geometry;
  const Feature& feature = stage.features[index];
  const int32_t* node = stage.nodes + kWordsPerNode * index;
  const int64_t mean = int64_t{geometry.valueAt(feature, window)} * self->reciprocal[geometry.areaOf(feature.first)];
  return node[1 + (norm * node[0] >= mean * kThresholdPerQ15Mean)] - (bounded ? std::max(node[1], node[2]) : 0);
}

}  // namespace

// A stage's votes are those of the features that it shares with the stage before, summed there, and then its own. The
// sums are of integers, so their grouping changes nothing. In a bounded stage each vote is counted less the larger of
// its feature's two, so that the sum can only fall, and a window whose sum with the most that the stage can give is
// below the stage's threshold is rejected at once, as it would be at the end.
std::optional<int32_t> face::runStages(const Data* data, const uint32_t* window, int32_t norm) {
  const Data::CompiledFeature* compiled = data->compiled;
  int32_t sum = 0, carry = 0;
  int32_t shared = 0;  // Of this stage's first features, which the next one reuses.
  for (uint32_t index = 0; index < data->cascade.stageCount; ++index) {
    const Stage stage = stageOf(data, index);
    const int32_t reused = reusedFeaturesOf(data, index), split = std::max(reused, reusedFeaturesOf(data, index + 1));
    const bool bounded = isBounded(data, index);
    const int32_t most = bounded ? data->mostVotes[index] : 0;
    // Saturated, which changes nothing: a bounded stage's votes, counted from its most, stay above int32_t's least and
    // never rise above 0.
    const int32_t floor = bounded ? saturateToInt32(int64_t{stage.rejectBelow} - carry - most) : INT32_MIN;
    int32_t votes = reused > 0 ? shared : 0;
    // False when the window can no longer pass.
    const auto count = [&](int32_t first, int32_t end, auto vote) {
      for (int32_t feature = first; feature < end; ++feature) {
        votes += vote(feature);
        if (votes < floor) return false;
      }
      return true;
    };
    const auto countStage = [&](auto vote) {
      if (!count(reused, split, vote)) return false;
      shared = votes;
      return count(split, stage.featureCount, vote);
    };
    if (static_cast<int32_t>(index) < data->compiledStageCount) {
      const Data::CompiledFeature* features = compiled - reused;
      if (!countStage([&](int32_t feature) { return compiledVote(features[feature], window, norm); }))
        return std::nullopt;
      compiled += stage.featureCount - reused;
    } else {
      // Chosen outside the loop, which then has no branch on it.
      const bool passes =
          bounded ? countStage([&](int32_t feature) { return directVote<true>(data, stage, feature, window, norm); })
                  : countStage([&](int32_t feature) { return directVote<false>(data, stage, feature, window, norm); });
      if (!passes) return std::nullopt;
    }
    sum = carry + (most + votes);
    if (sum < stage.rejectBelow) return std::nullopt;
    carry = sum > stage.split ? stage.carryAbove : stage.carryOtherwise;
  }
  return sum;
}

LibraryStatus kvr_swp_construct_FaceFinderCascadeData(Data* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCascadeData_clearTmpBuffer(Data* self) {
  return kvr_swp_release(self->env, self->compiled);
}

LibraryStatus kvr_swp_FaceFinderCascadeData_clear(Data* self) {
  self->cascade = {};
  planStages(self);
  return kvr_swp_release(self->env, self->copy, self->compiled);
}

LibraryStatus kvr_swp_FaceFinderCascadeData_loadCascade2(Data* self, const FaceCascadeDescriptor* descriptor) {
  KVR_TRY(kvr_swp_FaceFinderCascadeData_clear(self));
  self->cascade = *descriptor;
  self->kind = kCascadeWithCarry;
  planStages(self);
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCascadeData_loadCascade(Data* self, const int32_t* block, bool byReference) {
  KVR_TRY(kvr_swp_FaceFinderCascadeData_clear(self));
  const auto [window, stageCount, nodeWordCount, featureByteCount] =
      loadUnaligned<std::array<uint32_t, kBlockHeadWords>>(block);
  const int32_t* tables = block + kBlockHeadWords;
  if (!byReference) {
    const int64_t words = int64_t{stageCount} + nodeWordCount + featureByteCount / sizeof(int32_t);
    self->copy = kvr_swp_allocate<int32_t>(self->env, words);
    if (!self->copy) return kErrorMemory;
    std::copy_n(tables, words, self->copy);
    tables = self->copy;
  }
  const int32_t* nodeWords = tables + stageCount;
  const auto* features = reinterpret_cast<const Feature*>(nodeWords + nodeWordCount);
  self->cascade = {window, stageCount, nodeWordCount, featureByteCount, tables, nodeWords, features};
  self->kind = kCascadeWithoutCarry;
  planStages(self);
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCascadeData_setFastMaxLength(Data* self, int32_t words) {
  self->fastMaxLength = words;
  planStages(self);
  return kvr_swp_FaceFinderCascadeData_clearTmpBuffer(self);
}

LibraryStatus kvr_swp_FaceFinderCascadeData_evalStart(Data* self, const Geometry* geometry, const int32_t* reciprocal,
                                                      uint32_t classBit) {
  if (!std::has_single_bit(classBit) || classBit > kFaceAnyInclination) return kErrorGeneral;
  self->geometry = geometry;
  self->reciprocal = reciprocal;
  self->classBit = classBit;
  if (self->compiledStageCount == 0) return kOk;
  if (!self->compiled) self->compiled = kvr_swp_allocate<Data::CompiledFeature>(self->env, self->compiledFeatureCount);
  if (!self->compiled) return kErrorMemory;
  compileStages(self);
  return kOk;
}
