#include "boosting.h"

#include <cmath>
#include <numeric>

#include "feature_walk.h"
#include "parallel.h"

using face::Feature;

namespace {

constexpr double kVoteUnit = 256;  // Per unit of the logarithm of the odds.

// The search counts a feature's values in bins. Each searcher first rates random features on a slice of the samples,
// then rates the best of them on all, and climbs from the best of those.
constexpr int32_t kBinsPerDeviation = 32, kBinCount = 256, kThresholdPerBin = 4096 / kBinsPerDeviation;
constexpr double kSliceShare = 0.15;
constexpr size_t kSearchers = 3, kRandomFeatures = 300, kShortList = 12;
constexpr int32_t kTriesPerClimb = 50;

struct Split {
  double merit;
  int32_t threshold;
};

// The weight of the samples in each bin. The faces' is in the high half, so that one addition counts either kind.
using Histogram = std::array<uint64_t, kBinCount>;

// The merit is the squared error that the split takes off.
Split bestSplitOf(const Histogram& histogram) {
  const auto explained = [](uint64_t packed) {
    const float faces = static_cast<uint32_t>(packed >> 32), others = static_cast<uint32_t>(packed);
    return square(faces - others) / (faces + others + 1);
  };
  const uint64_t total = std::accumulate(histogram.begin(), histogram.end(), uint64_t{0});
  Split best = {-1, 0};
  uint64_t below = 0;
  for (int32_t bin = 0; bin + 1 < kBinCount; ++bin) {
    if (histogram[bin] == 0) continue;
    below += histogram[bin];
    const double merit = explained(below) + explained(total - below);
    if (merit > best.merit) best = {merit, (bin + 1 - kBinCount / 2) * kThresholdPerBin};
  }
  return best;
}

// A stretch of the samples, in shares of them.
struct Slice {
  double begin = 0, end = 1;
};

// The integral images of the samples of one scale, laid out entry by entry, so that a feature is eight runs of numbers.
class ScaleTable {
 public:
  // `members` are places in `samples`.
  ScaleTable(int32_t scale, const std::vector<const Sample*>& samples, std::vector<uint32_t> members)
      : scale_(scale), members_(std::move(members)), weights_(members_.size()) {
    const size_t count = members_.size(), side = Sample::entriesAt(scale);
    sums_.resize(side * Sample::kTableWidth * count);
    for (size_t place = 0; place < count; ++place) {
      const Sample& sample = *samples[members_[place]];
      const double factor = kBinsPerDeviation * Sample::kNormPerDeviation / (sample.norm * samplesPerBasePixel_);
      for (size_t row = 0; row < side; ++row) {
        for (size_t entry = row * Sample::kTableWidth; entry < row * Sample::kTableWidth + side; ++entry)
          sums_[entry * count + place] = static_cast<int16_t>(static_cast<int64_t>(sample.sums[entry] * factor));
      }
    }
  }

  void setWeights(const std::vector<uint64_t>& all) {
    std::ranges::transform(members_, weights_.begin(), [&](uint32_t member) { return all[member]; });
  }

  void count(const Feature& feature, Slice slice, Histogram& histogram) const {
    constexpr size_t kChunk = 1024;
    const face::Geometry& geometry = Sample::geometryAt(scale_);
    const face::Corners corners = geometry.cornersOf(feature);
    const auto [a, b, c, d] = runsAt(corners.added);
    const auto [e, f, g, h] = runsAt(corners.subtracted);
    const auto perArea = static_cast<int16_t>(kQ15One * samplesPerBasePixel_ / geometry.areaOf(feature.first));
    const auto end = static_cast<size_t>(slice.end * members_.size());
    for (auto begin = static_cast<size_t>(slice.begin * members_.size()); begin < end; begin += kChunk) {
      const size_t length = std::min(kChunk, end - begin);
      std::array<uint8_t, kChunk> bins;
      for (size_t index = 0, at = begin; index < length; ++index, ++at) {
        const auto doubled = static_cast<int16_t>(2 * (a[at] + b[at] + c[at] + d[at] - e[at] - f[at] - g[at] - h[at]));
        const auto bin = static_cast<int16_t>(static_cast<int16_t>(doubled * perArea >> 16) + kBinCount / 2);
        bins[index] = static_cast<uint8_t>(std::clamp<int16_t>(bin, 0, kBinCount - 1));
      }
      for (size_t index = 0; index < length; ++index) histogram[bins[index]] += weights_[begin + index];
    }
  }

 private:
  std::array<const int16_t*, 4> runsAt(const std::array<int32_t, 4>& entries) const {
    const auto run = [&](size_t corner) { return sums_.data() + entries[corner] * members_.size(); };
    return {run(0), run(1), run(2), run(3)};
  }

  int32_t scale_;
  double samplesPerBasePixel_ = square(Sample::sizeAt(scale_) / face::kBaseWindow);
  std::vector<uint32_t> members_;
  std::vector<uint64_t> weights_;
  std::vector<int16_t> sums_;  // Bins times base pixels. They wrap around, but a feature's value does not.
};

// Rates features on the very corners that the library reads. Anything rougher finds merit that is not there.
class SearchTable {
 public:
  SearchTable(const Samples& faces, const Samples& nonFaces, Random& random) : faceCount_(faces.size()) {
    std::vector<const Sample*> samples;
    for (const Samples* kind : {&faces, &nonFaces}) {
      for (const Sample& sample : *kind) samples.push_back(&sample);
    }
    // Shuffled, so that any slice is a fair one.
    std::array<std::vector<uint32_t>, Sample::kScaleCount> members;
    for (uint32_t index = 0; index < samples.size(); ++index) {
      std::vector<uint32_t>& list = members[samples[index]->scale];
      list.push_back(index);
      std::swap(list.back(), list[random.between(0, list.size() - 1)]);
    }
    for (int32_t scale = 0; scale < Sample::kScaleCount; ++scale) scales_.emplace_back(scale, samples, members[scale]);
  }

  // Those of the faces come first.
  void setWeights(const std::vector<double>& weights) {
    const double factor = INT32_MAX / std::accumulate(weights.begin(), weights.end(), 0.0);
    std::vector<uint64_t> packed(weights.size());
    for (size_t index = 0; index < packed.size(); ++index)
      packed[index] = static_cast<uint64_t>(weights[index] * factor) << (index < faceCount_ ? 32 : 0);
    for (ScaleTable& scale : scales_) scale.setWeights(packed);
  }

  Split bestSplit(const Feature& feature, Slice slice = {}) const {
    Histogram histogram{};
    for (const ScaleTable& scale : scales_) scale.count(feature, slice, histogram);
    return bestSplitOf(histogram);
  }

 private:
  size_t faceCount_;
  std::vector<ScaleTable> scales_;
};

struct Searcher {
  Random random;
  std::vector<RatedFeature> shortList;  // Carries the runners-up from one search to the next.

  RatedFeature search(const SearchTable& table) {
    const double first = random.uniform(0, 1 - kSliceShare);
    std::vector<RatedFeature> fresh(kRandomFeatures);
    for (auto& [feature, merit] : fresh) {
      feature = randomFeature(random);
      merit = table.bestSplit(feature, {first, first + kSliceShare}).merit;
    }
    keepBest(fresh, kShortList);

    const auto meritOf = [&](const Feature& feature) { return table.bestSplit(feature).merit; };
    shortList.insert(shortList.end(), fresh.begin(), fresh.end());
    for (auto& [feature, merit] : shortList) merit = meritOf(feature);
    keepBest(shortList, kShortList);
    return shortList.front() = climb(shortList.front(), kTriesPerClimb, random, meritOf);
  }
};

// The samples' sums so far, the faces first, and how much each sample therefore counts. A weight is the chance that the
// sum gives to the wrong answer, so that no badly placed face can come to outweigh the rest.
class Scores {
 public:
  Scores(const Samples& faces, const Samples& nonFaces) : faceCount_(faces.size()) {
    for (const Samples* samples : {&faces, &nonFaces}) {
      for (const Sample& sample : *samples) sums_.push_back(sample.stageSum);
    }
    weights_.resize(sums_.size());
    balance();
  }

  const std::vector<double>& weights() const { return weights_; }
  int32_t ofNonFace(size_t index) const { return sums_[faceCount_ + index]; }

  // Gives the votes {above, otherwise} for a threshold on the samples' values, by one Newton step, and adds them up.
  std::array<int32_t, 2> vote(const std::vector<float>& values, int32_t threshold) {
    constexpr double kPrior = 10;  // Keeps the vote of a thinly peopled side small.
    std::array<int32_t, 2> votes;
    // One side at a time: GCC 12 vectorises an index that is a comparison of floats wrongly.
    for (const bool above : {true, false}) {
      double slope = 0, curvature = kPrior;
      for (size_t index = 0; index < values.size(); ++index) {
        const double weight = (values[index] > threshold) == above ? weights_[index] : 0;
        slope += signOf(index) * weight;
        curvature += weight * (1 - std::min(weight, 0.5));  // No less, or a side of wrong answers would overshoot.
      }
      const int32_t vote = votes[!above] = roundToInt32(kVoteUnit * slope / curvature);
      for (size_t index = 0; index < values.size(); ++index)
        sums_[index] += (values[index] > threshold) == above ? vote : 0;
    }
    weigh();
    return votes;
  }

 private:
  int32_t signOf(size_t index) const { return index < faceCount_ ? 1 : -1; }

  // Returns the faces' weight less the others'.
  double weigh() {
    double excess = 0;
    for (size_t index = 0; index < sums_.size(); ++index) {
      weights_[index] = 1 / (1 + std::exp(signOf(index) * (sums_[index] - even_) / kVoteUnit));
      excess += signOf(index) * weights_[index];
    }
    return excess;
  }

  void balance() {
    constexpr double kFirstStep = 64 * kVoteUnit;
    for (double step = kFirstStep; step > 1; step /= 2) even_ += weigh() > 0 ? -step : step;
    weigh();
  }

  size_t faceCount_;
  std::vector<int32_t> sums_;
  std::vector<double> weights_;
  double even_ = 0;  // The sum at which a window is as likely a face as not.
};

}  // namespace

void boost(std::vector<Stump>& stumps, size_t count, const Samples& faces, Samples& nonFaces, Random& random) {
  SearchTable table(faces, nonFaces, random);
  Scores scores(faces, nonFaces);
  std::vector<Searcher> searchers;
  while (searchers.size() < kSearchers) searchers.push_back({Random(random.between(0, INT32_MAX))});
  while (stumps.size() < count) {
    table.setWeights(scores.weights());
    std::vector<RatedFeature> found =
        gatherInParallel(kSearchers, [&](size_t index) { return std::vector{searchers[index].search(table)}; });
    keepBest(found, 1);
    const Feature feature = found.front().feature;
    const int32_t threshold = table.bestSplit(feature).threshold;
    std::vector<float> values = valuesOf(feature, faces);
    const std::vector<float> others = valuesOf(feature, nonFaces);
    values.insert(values.end(), others.begin(), others.end());
    const auto [above, below] = scores.vote(values, threshold);
    stumps.push_back({feature, threshold, above, below});
  }
  for (size_t index = 0; index < nonFaces.size(); ++index) nonFaces[index].stageSum = scores.ofNonFace(index);
}
