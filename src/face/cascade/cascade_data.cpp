#include "face/cascade/cascade_data.h"

#include <algorithm>
#include <numeric>

#include "core/kvr_swp_allocation.h"
#include "core/simd.h"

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

// The most votes that each stage can give, where neither that nor the least, nor the one less the other, reaches
// kUnboundedVotes.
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
    if (most < Data::kUnboundedVotes && least > -Data::kUnboundedVotes && most - least < Data::kUnboundedVotes)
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

// Lanes hold a feature's value shifted, and norm x threshold, in 32 bits: a value is less than 2^19 with samples below
// 2^8 and rectangles below 2^11 samples.
constexpr int32_t kLaneArea = 1 << 11;
constexpr int64_t kLaneThreshold = (int64_t{1} << 31) / face::kMostLaneNorm;

// Whether directFitsLanes holds for every feature at every scale: each feature's rectangles have the same sides, one
// maybe turned, and so the same area at every scale, and every threshold is small enough. The features are looked at
// in their table, which the stages share, and the thresholds in their stages.
bool directFitsAtEveryScale(const Data* self) {
  const auto sidesMatch = [](const Feature& feature) {
    const auto [first, second] = feature;
    return (first.width == second.width && first.height == second.height) ||
           (first.width == second.height && first.height == second.width);
  };
  if (!std::ranges::all_of(std::span(self->cascade.features, self->cascade.featureByteCount / sizeof(Feature)),
                           sidesMatch))
    return false;
  for (uint32_t index = 0; index < self->cascade.stageCount; ++index) {
    const Stage stage = stageOf(self, index);
    for (const int32_t* node = stage.nodes; node < stage.nodes + kWordsPerNode * stage.featureCount;
         node += kWordsPerNode) {
      if (std::abs(int64_t{*node}) >= kLaneThreshold) return false;
    }
  }
  return true;
}

void compileStages(Data* self) {
  Data::CompiledFeature* compiled = self->compiled;
  int64_t mostThreshold = 0;
  for (int32_t index = 0; index < self->compiledStageCount; ++index) {
    const Stage stage = stageOf(self, index);
    const int32_t reused = reusedFeaturesOf(self, index);
    const bool bounded = isBounded(self, index);
    const int32_t* node = stage.nodes + kWordsPerNode * reused;
    for (const Feature& feature : std::span(stage.features + reused, stage.features + stage.featureCount)) {
      const int32_t most = bounded ? std::max(node[1], node[2]) : 0;
      *compiled = {self->geometry->cornersOf(feature),
                   self->geometry->scaledThreshold(node[0], feature.first),
                   {node[1] - most, node[2] - most}};
      mostThreshold = std::max(mostThreshold, std::abs(int64_t{compiled++->threshold}));
      node += kWordsPerNode;
    }
  }
  const int32_t largestArea = self->geometry->areaOf({0, 0, kBaseWindow, kBaseWindow});
  self->compiledFitLanes = mostThreshold < kLaneThreshold && largestArea < kLaneArea;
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

namespace {

using simd::I32x4;

constexpr int32_t kLanes = 4;

// Four windows on their way through a stage together. Lanes past the last survivor repeat it and never pass.
struct Lanes {
  std::array<const uint32_t*, kLanes> windows;
  I32x4 norms;

  // A feature's votes in each lane, one window at a time.
  template <class Vote>
  I32x4 eachAlone(Vote vote) const {
    return I32x4{vote(windows[0], norms[0]), vote(windows[1], norms[1]), vote(windows[2], norms[2]),
                 vote(windows[3], norms[3])};
  }

  // Of the corners in each lane. The sums wrap as the scalar ones do.
  I32x4 valuesAt(const Corners& corners) const {
    const auto sum = [this](const std::array<int32_t, 4>& at) {
      return simd::gatherWords(windows, at[0]) + simd::gatherWords(windows, at[1]) + simd::gatherWords(windows, at[2]) +
             simd::gatherWords(windows, at[3]);
    };
    return simd::as<I32x4>(sum(corners.added) - sum(corners.subtracted));
  }
};

// A compiled stage's votes, in lanes or for one window. Where they would not fit, the lanes go one at a time.
template <bool fit>
struct CompiledVotes {
  const Data::CompiledFeature* features;

  [[gnu::always_inline]] I32x4 operator()(int32_t index, const Lanes& lanes) const {
    const Data::CompiledFeature& feature = features[index];
    if constexpr (!fit) {
      return lanes.eachAlone([&](const uint32_t* window, int32_t norm) { return compiledVote(feature, window, norm); });
    }
    // The threshold and both votes from one load, which starts at the last corner so as to stay within the feature.
    static_assert(offsetof(Data::CompiledFeature, threshold) == sizeof(Corners) &&
                  offsetof(Data::CompiledFeature, votes) == sizeof(Corners) + sizeof(int32_t));
    const I32x4 tail = simd::load<I32x4>(&feature.corners.subtracted.back());
    const I32x4 above = lanes.norms * simd::spreadLane<1>(tail) > lanes.valuesAt(feature.corners) << kValueShift;
    return above ? simd::spreadLane<3>(tail) : simd::spreadLane<2>(tail);
  }
  [[gnu::always_inline]] int32_t operator()(int32_t index, const uint32_t* window, int32_t norm) const {
    return compiledVote(features[index], window, norm);
  }
};

// A value is at most 255 times the larger area, so times the reciprocal of the first it stays below 2^23 while the
// second is not much the larger.
constexpr int32_t kMostAreaRatio = 16;

bool directFitsLanes(const Geometry& geometry, const Feature& feature, int32_t threshold) {
  return geometry.areaOf(feature.second) <= kMostAreaRatio * geometry.areaOf(feature.first) &&
         std::abs(int64_t{threshold}) < kLaneThreshold;
}

template <bool bounded>
[[gnu::noinline, gnu::cold]] I32x4 directVotesAlone(const Data* data, const Stage& stage, int32_t index,
                                                    const Lanes& lanes) {
  return lanes.eachAlone(
      [&](const uint32_t* window, int32_t norm) { return directVote<bounded>(data, stage, index, window, norm); });
}

// The same for a stage that is read as it stands. Unless `checked`, every feature is known to fit the lanes.
template <bool bounded, bool checked>
struct DirectVotes {
  const Data* data;
  const Stage& stage;

  [[gnu::always_inline]] I32x4 operator()(int32_t index, const Lanes& lanes) const {
    const Feature& feature = stage.features[index];
    const int32_t* node = stage.nodes + kWordsPerNode * index;
    const Geometry& geometry = *data->geometry;
    if (checked && !directFitsLanes(geometry, feature, node[0])) [[unlikely]]
      return directVotesAlone<bounded>(data, stage, index, lanes);
    const I32x4 mean = lanes.valuesAt(geometry.cornersOf(feature)) * data->reciprocal[geometry.areaOf(feature.first)];
    // The node's three words from one load: every stage has a word after its last node.
    const I32x4 words = simd::load<I32x4>(node), above = simd::spreadLane<1>(words), under = simd::spreadLane<2>(words);
    const I32x4 below = lanes.norms * simd::spreadLane<0>(words) >= mean * kThresholdPerQ15Mean;
    return (below ? under : above) - (bounded ? (above > under ? above : under) : I32x4{});
  }
  [[gnu::always_inline]] int32_t operator()(int32_t index, const uint32_t* window, int32_t norm) const {
    return directVote<bounded>(data, stage, index, window, norm);
  }
};

// The windows that are still in, with their sums so far.
struct Survivors {
  int32_t count;
  std::array<int32_t, kStageBatch> windows;  // Indices into the batch.
  std::array<int32_t, kStageBatch> carries, shared, votes, floors;
};

// The most survivors that are cheaper one at a time than in lanes, whose gathers cost the same for one window as for
// four. Deep stages, with many features, often have no more than that. A compiled feature costs a window alone less
// than half of what it costs four lanes, and a direct one more, as it finds its corners for each window.
template <class Vote>
constexpr int32_t kMostAlone = 1;
template <bool fit>
constexpr int32_t kMostAlone<CompiledVotes<fit>> = 2;

// Adds the votes of the features from `from` to `end` in lanes, four survivors at a time, and keeps those that stay at
// or above their floor, with their votes so far as shared where `toSplit`. In a bounded stage a group stops early when
// none of its lanes can still pass; an unbounded one has no floors. A last few that fill no group go one at a time.
template <class Vote>
void countFeatures(Survivors& in, std::span<const uint32_t* const> windows, std::span<const int32_t> norms,
                   int32_t from, int32_t end, bool toSplit, bool bounded, Vote vote) {
  if (from == end) return;
  int32_t kept = 0;
  const auto keep = [&](int32_t at, int32_t votes) {
    in.windows[kept] = in.windows[at];
    in.carries[kept] = in.carries[at];
    in.shared[kept] = toSplit ? votes : in.shared[at];
    in.votes[kept] = votes;
    in.floors[kept++] = in.floors[at];
  };
  const auto countAlone = [&](int32_t at) {
    const uint32_t* window = windows[in.windows[at]];
    const int32_t norm = norms[in.windows[at]], floor = in.floors[at];
    int32_t votes = in.votes[at];
    for (int32_t feature = from; feature < end; ++feature) {
      votes += vote(feature, window, norm);
      if (votes < floor) return;
    }
    keep(at, votes);
  };
  // Entries past the last survivor repeat it, so that each group reads four. No survivor is kept there.
  for (int32_t at = in.count; at % kLanes != 0 && at > 0; ++at) {
    in.windows[at] = in.windows[at - 1];
    in.votes[at] = in.votes[at - 1];
    in.floors[at] = in.floors[at - 1];
  }
  for (int32_t first = 0; first < in.count; first += kLanes) {
    if (in.count - first <= kMostAlone<Vote>) {
      for (int32_t at = first; at < in.count; ++at) countAlone(at);
      break;
    }
    // Where bounded, the lanes count their votes less their floors, so that one that can no longer pass is below 0, and
    // a lane past the last survivor starts there. The votes can fall by less than kUnboundedVotes, and the floors are
    // clamped to within that of 0, so nothing wraps.
    const auto* at = &in.windows[first];
    const Lanes lanes{{windows[at[0]], windows[at[1]], windows[at[2]], windows[at[3]]},
                      {norms[at[0]], norms[at[1]], norms[at[2]], norms[at[3]]}};
    const I32x4 votes = simd::load<I32x4>(&in.votes[first]);
    I32x4 floors = simd::load<I32x4>(&in.floors[first]), valid = I32x4{0, 1, 2, 3} < in.count - first;
    // Clamping changes nothing: a bounded stage's votes lie between 0 and -kUnboundedVotes.
    floors = bounded ? (floors < 1 ? (floors > -Data::kUnboundedVotes ? floors : -Data::kUnboundedVotes) : 1) : I32x4{};
    I32x4 counted = valid ? votes - floors : I32x4{} - Data::kUnboundedVotes;
    const auto anyLeft = [&] {
      for (int32_t feature = from; feature < end; ++feature) {
        counted += vote(feature, lanes);
        if (!simd::anyNotNegative(counted)) return false;
      }
      return true;
    };
    if (bounded) {
      if (!anyLeft()) continue;
      valid = counted >= 0;
    } else {
      for (int32_t feature = from; feature < end; ++feature) counted += vote(feature, lanes);
    }
    for (int32_t lane = 0; lane < kLanes; ++lane) {
      if (valid[lane]) keep(first + lane, counted[lane] + floors[lane]);
    }
  }
  in.count = kept;
}

}  // namespace

// runStages for many windows, stage by stage and a few features at a time, with the survivors of each step going on
// four at a time in vector lanes, so that a feature's corners are found once for four windows. A lane's sums are those
// that runStages forms, so it passes and fails the same windows: in a bounded stage every vote is at most 0, so a
// window below the floor after any feature stays there.
void face::passStages(const Data* data, std::span<const uint32_t* const> windows, std::span<const int32_t> norms,
                      std::span<bool> passed) {
  Survivors in;
  in.count = static_cast<int32_t>(windows.size());
  std::iota(in.windows.begin(), in.windows.begin() + in.count, 0);
  std::fill_n(in.carries.begin(), in.count, 0);
  std::fill_n(in.shared.begin(), in.count, 0);

  const Data::CompiledFeature* compiled = data->compiled;
  for (uint32_t index = 0; index < data->cascade.stageCount && in.count > 0; ++index) {
    const Stage stage = stageOf(data, index);
    const int32_t reused = reusedFeaturesOf(data, index), split = std::max(reused, reusedFeaturesOf(data, index + 1));
    const bool bounded = isBounded(data, index);
    const int32_t most = bounded ? data->mostVotes[index] : 0;
    for (int32_t job = 0; job < in.count; ++job) {
      in.votes[job] = reused > 0 ? in.shared[job] : 0;
      in.floors[job] = bounded ? saturateToInt32(int64_t{stage.rejectBelow} - in.carries[job] - most) : INT32_MIN;
    }
    if (split == reused) std::copy_n(in.votes.begin(), in.count, in.shared.begin());

    const auto countStage = [&](auto vote) {
      countFeatures(in, windows, norms, reused, split, true, bounded, vote);
      countFeatures(in, windows, norms, split, stage.featureCount, false, bounded, vote);
    };
    if (static_cast<int32_t>(index) < data->compiledStageCount) {
      const Data::CompiledFeature* features = compiled - reused;
      if (data->compiledFitLanes) {
        countStage(CompiledVotes<true>{features});
      } else {
        countStage(CompiledVotes<false>{features});
      }
      compiled += stage.featureCount - reused;
    } else if (data->directFitLanes) {
      bounded ? countStage(DirectVotes<true, false>{data, stage}) : countStage(DirectVotes<false, false>{data, stage});
    } else {
      bounded ? countStage(DirectVotes<true, true>{data, stage}) : countStage(DirectVotes<false, true>{data, stage});
    }

    int32_t kept = 0;
    for (int32_t job = 0; job < in.count; ++job) {
      const int32_t sum = in.carries[job] + (most + in.votes[job]);
      if (sum < stage.rejectBelow) continue;
      in.windows[kept] = in.windows[job];
      in.carries[kept] = sum > stage.split ? stage.carryAbove : stage.carryOtherwise;
      in.shared[kept++] = in.shared[job];
    }
    in.count = kept;
  }
  std::fill(passed.begin(), passed.end(), false);
  for (const int32_t window : std::span(in.windows).first(in.count)) passed[window] = true;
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
  self->directFitLanes = false;
  planStages(self);
  return kvr_swp_release(self->env, self->copy, self->compiled);
}

LibraryStatus kvr_swp_FaceFinderCascadeData_loadCascade2(Data* self, const FaceCascadeDescriptor* descriptor) {
  KVR_TRY(kvr_swp_FaceFinderCascadeData_clear(self));
  self->cascade = *descriptor;
  self->kind = kCascadeWithCarry;
  planStages(self);
  self->directFitLanes = directFitsAtEveryScale(self);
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
  self->directFitLanes = directFitsAtEveryScale(self);
  return kOk;
}

LibraryStatus face::loadPlanned(Data* self, const Data* planned) {
  KVR_TRY(kvr_swp_FaceFinderCascadeData_clear(self));
  self->cascade = planned->cascade;
  self->kind = planned->kind;
  self->fastMaxLength = planned->fastMaxLength;
  self->compiledStageCount = planned->compiledStageCount;
  self->compiledFeatureCount = planned->compiledFeatureCount;
  self->reusedFeatures = planned->reusedFeatures;
  self->mostVotes = planned->mostVotes;
  self->directFitLanes = planned->directFitLanes;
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
