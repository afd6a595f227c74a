#include "training.h"

#include <cstdio>
#include <future>

#include "boosting.h"
#include "routing_training.h"

namespace {

// The first stages see every window, so they are short. Four of them fit into the library's compiled form.
constexpr std::array<size_t, 11> kStageSizes = {8, 20, 45, 95, 180, 330, 560, 860, 1200, 1600, 2000};
// The early stages set the finder's speed, so they reject boldly. The last would lose most of those faces anyway.
constexpr size_t kEarlyStages = 5;
constexpr double kLostPerLateStage = 0.004;
constexpr size_t kFaceCount = 32000, kNonFaceCount = 32000, kNonFacesKept = 12000;
constexpr int32_t kMiningRounds = 130;

struct Recipe {
  const char* name;
  std::vector<TestImage> DataSet::*tiles;
  Pose::Mirroring mirroring;
  double degrees;
  face::RoutingTest face::RoutingModel::*gate;  // The test that a window has passed when the cascade sees it.
  size_t stageCount;
  double lostPerStage;  // The share of its faces that each early stage rejects.
  double falseAccepts;  // The share of all windows without a face that the last stage accepts.

  std::vector<Pose> posesIn(const DataSet& data) const { return {{&(data.*tiles), mirroring, degrees}}; }
};

constexpr std::array<Recipe, face::kCascadeCount> kRecipes = {{
    {"frontal", &DataSet::frontal, Pose::kEitherWay, 0, nullptr, 11, 0.013, 1e-5},
    {"turned", &DataSet::turned, Pose::kAsTheyAre, 0, &face::RoutingModel::side, 11, 0.022, 1e-5},
    {"tilted", &DataSet::frontal, Pose::kEitherWay, kTiltDegrees, &face::RoutingModel::tilt, 7, 0.015, 2e-6},
}};

std::vector<int32_t> sumsOf(const Samples& samples) {
  std::vector<int32_t> sums;
  for (const Sample& sample : samples) sums.push_back(sample.stageSum);
  return sums;
}

void dropBelow(int32_t sum, Samples& samples) {
  std::erase_if(samples, [sum](const Sample& sample) { return sample.stageSum < sum; });
}

// The held-out faces are only reported on.
Cascade trainCascade(const Recipe& recipe, const SplitData& data, const face::RoutingModel& routing, Random random) {
  Cascade cascade;
  if (recipe.gate) cascade.gate = routing.*recipe.gate;
  Samples faces = drawFaces(recipe.posesIn(data.training), cascade, kFaceCount, random), nonFaces;
  Samples heldOut = drawFaces(recipe.posesIn(data.heldOut), {}, kFaceCount / 4, random);
  const double heldOutCount = heldOut.size(), drawsPerFace = static_cast<double>(kFaceCount) / faces.size();
  const auto report = [&](double accepted) {
    keepAccepted(cascade, heldOut);
    std::fprintf(stderr, "%s, %zu stumps: accepts %.1e of the non-faces and %.1f%% of the held-out faces\n",
                 recipe.name, cascade.stumps.size(), accepted, 100 * heldOut.size() / heldOutCount);
  };

  for (const size_t size : std::span(kStageSizes).first(recipe.stageCount)) {
    report(mineNonFaces(data.training, cascade, kNonFaceCount, kMiningRounds, nonFaces, random));
    boost(cascade.stumps, size, faces, nonFaces, random);
    dropBelow(quantile(sumsOf(nonFaces), std::max(1 - static_cast<double>(kNonFacesKept) / nonFaces.size(), 0.0)),
              nonFaces);

    // Fresh faces set the threshold, and the next stage learns from them.
    cascade.stages.push_back({size, INT32_MIN});
    faces = drawFaces(recipe.posesIn(data.training), cascade, kFaceCount * drawsPerFace, random);
    const double lost = cascade.stages.size() <= kEarlyStages ? recipe.lostPerStage : kLostPerLateStage;
    cascade.stages.back().rejectBelow = quantile(sumsOf(faces), lost);
    dropBelow(cascade.stages.back().rejectBelow, faces);
  }

  // Fresh non-faces tighten the last threshold.
  nonFaces.clear();
  const double accepted = mineNonFaces(data.training, cascade, kNonFaceCount, kMiningRounds, nonFaces, random);
  cascade.stages.back().rejectBelow = quantile(sumsOf(nonFaces), std::max(1 - recipe.falseAccepts / accepted, 0.0));
  report(std::min(accepted, recipe.falseAccepts));
  cascade.gate.reset();
  return cascade;
}

}  // namespace

Model trainModel(const SplitData& data, uint32_t seed) {
  Random random(seed);
  Model model;
  model.routing = trainRouting(data.training, random);
  std::array<std::future<Cascade>, face::kCascadeCount> cascades;
  for (size_t index = 0; index < cascades.size(); ++index) {
    cascades[index] = std::async(std::launch::async, trainCascade, std::cref(kRecipes[index]), std::cref(data),
                                 std::cref(model.routing), Random(random.between(0, INT32_MAX)));
  }
  for (size_t index = 0; index < cascades.size(); ++index) model.cascades[index] = cascades[index].get();
  return model;
}
