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
    if (index < self->compiledStageCount && isBounded(self, index) != isBounded(self, index - 1)) continue;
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

// Of some features: their votes, and the most that they could have given.
struct Tally {
  int32_t votes = 0, most = 0;

  Tally& operator+=(const Tally& other) {
    votes += other.votes;
    most += other.most;
    return *this;
  }
};

// The votes are indexed rather than chosen, because no branch predictor can guess them.
Tally compiledVotes(std::span<const Data::CompiledFeature> features, const uint32_t* window, int64_t norm) {
  Tally tally;
  for (const Data::CompiledFeature& feature : features) {
    tally.votes += feature.votes[norm * feature.threshold > feature.corners.shiftedValueAt(window)];
    tally.most += std::max(feature.votes[0], feature.votes[1]);
  }
  return tally;
}

// Of the stage's features from `first` to `end`.
Tally directVotes(const Data* self, const Stage& stage, int32_t first, int32_t end, const uint32_t* window,
                  int64_t norm) {
  const Geometry& geometry = *self->geometry;
  const int32_t* node = stage.nodes + kWordsPerNode * first;
  Tally tally;
  for (const Feature& feature : std::span(stage.features + first, stage.features + end)) {
    const int64_t mean =
        int64_t{geometry.cornersOf(feature).valueAt(window)} * self->reciprocal[geometry.areaOf(feature.first)];
    tally.votes += node[1 + (norm * node[0] >= mean * kThresholdPerQ15Mean)];
    tally.most += std::max(node[1], node[2]);
    node += kWordsPerNode;
  }
  return tally;
}

// Adds the losses of the features to `loss`, and is false as soon as it falls below `floor`. No loss is positive, so a
// window that is below there stays below at the stage's end.
bool addLosses(std::span<const Data::CompiledFeature> features, const uint32_t* window, int64_t norm, int64_t floor,
               int32_t& loss) {
  for (const Data::CompiledFeature& feature : features) {
    loss += feature.votes[norm * feature.threshold > feature.corners.shiftedValueAt(window)];
    if (loss < floor) return false;
  }
  return true;
}

}  // namespace

// A stage's votes are those of the features that it shares with the stage before, summed there, and then its own. The
// sums are of integers, so their grouping changes nothing. A window that could no longer reach the stage's threshold
// with the most that the rest could give is rejected there, as it would be at the end: at once where the stage is
// compiled and bounded, whose features give their losses from the most, and elsewhere every so many features.
std::optional<int32_t> face::runStages(const Data* data, const uint32_t* window, int32_t norm) {
  const Data::CompiledFeature* compiled = data->compiled;
  int32_t sum = 0, carry = 0;
  Tally shared;  // Of this stage's first features, which the next one reuses.
  for (uint32_t index = 0; index < data->cascade.stageCount; ++index) {
    const Stage stage = stageOf(data, index);
    const bool isCompiled = static_cast<int32_t>(index) < data->compiledStageCount;
    const int32_t reused = reusedFeaturesOf(data, index), split = std::max(reused, reusedFeaturesOf(data, index + 1));
    if (isCompiled && isBounded(data, index)) {
      const int32_t most = data->mostVotes[index];
      const std::span<const Data::CompiledFeature> features(compiled, compiled + (stage.featureCount - reused));
      int32_t loss = reused > 0 ? shared.votes : 0;
      const int64_t floor = int64_t{stage.rejectBelow} - carry - most;
      if (!addLosses(features.first(split - reused), window, norm, floor, loss)) return std::nullopt;
      shared.votes = loss;
      if (!addLosses(features.subspan(split - reused), window, norm, floor, loss)) return std::nullopt;
      compiled += features.size();
      sum = carry + (most + loss);
    } else {
      const int64_t most = index < data->mostVotes.size() ? data->mostVotes[index] : Data::kUnboundedVotes;
      Tally tally = reused > 0 ? shared : Tally{};
      // False when the window can no longer pass.
      const auto count = [&](int32_t first, int32_t end) {
        for (int32_t chunk = first; chunk < end; chunk += Data::kFeaturesPerCheck) {
          const int32_t chunkEnd = std::min(chunk + Data::kFeaturesPerCheck, end);
          tally += isCompiled ? compiledVotes(std::span(compiled + (chunk - reused), compiled + (chunkEnd - reused)),
                                              window, norm)
                              : directVotes(data, stage, chunk, chunkEnd, window, norm);
          if (chunkEnd < stage.featureCount && carry + tally.votes + (most - tally.most) < stage.rejectBelow)
            return false;
        }
        return true;
      };
      if (!count(reused, split)) return std::nullopt;
      shared = tally;
      if (!count(split, stage.featureCount)) return std::nullopt;
      if (isCompiled) compiled += stage.featureCount - reused;
      sum = carry + tally.votes;
    }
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
