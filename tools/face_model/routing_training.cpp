/*
 * Trains the small tests that sort windows by pose, each a feature with one or two thresholds.
 * Every trainer hands search a function that sets the thresholds for a feature and puts a cost on
 * the result; search returns the test with the lowest cost it finds. The order in trainRouting
 * matters: the top test needs the finished axis test, and the two tests and the chains that judge
 * non-faces need them mined first. All steps draw from one generator, so moving a step changes the
 * results of those after it.
 */
#include "routing_training.h"

#include <cmath>

#include "feature_walk.h"
#include "parallel.h"

using face::Feature;
using face::RoutingBand;
using face::RoutingTest;

namespace {

constexpr double kLostPerTest = 0.002, kFrontalSentToTilted = 0.03;
constexpr size_t kSampleCount = 30000, kSearchCount = 4000;  // The first few choose a feature; all set its threshold.
constexpr size_t kRandomFeatures = 1000, kClimbs = 4;
constexpr int32_t kTriesPerClimb = 150, kMiningRounds = 50;

using Values = std::vector<float>;

// What a feature would be as a test, and the share of its purpose that it would miss.
template <class Test>
struct Trial {
  Test test;
  // Lower is better, and it may be negative; only comparisons between trials for the same test
  // matter.
  double cost;
};

// The span refers to the samples, which must outlive it. Fewer samples than asked for are all
// used.
std::span<const Sample> firstOf(const Samples& samples, size_t count) {
  return std::span(samples).first(std::min(count, samples.size()));
}

// `tryOut(feature, count)` gives the Trial on so many samples of each kind.
template <class TryOut>
auto search(Random& random, TryOut tryOut) {
  const auto meritOf = [&](const Feature& feature) { return -tryOut(feature, kSearchCount).cost; };
  std::vector<RatedFeature> best(kRandomFeatures);
  // The features are drawn on one thread, before the parallel rating, because the generator is
  // shared.
  for (auto& [feature, merit] : best) {
    feature = randomFeature(random);
    // The order of the rectangles sets the sign of the value, and a test asks only whether it is
    // high enough.
    if (random.chance(0.5)) std::swap(feature.first, feature.second);
  }
  best = gatherInParallel(best.size(), [&](size_t index) {
    return std::vector<RatedFeature>{{best[index].feature, meritOf(best[index].feature)}};
  });
  keepBest(best, kClimbs);
  const uint32_t seed = random.between(0, INT32_MAX);
  best = gatherInParallel(best.size(), [&](size_t index) {
    // Each climb has its own generator, seeded by its index, so that the result does not depend on
    // how threads are scheduled.
    Random own(seed + index);
    return std::vector{climb(best[index], kTriesPerClimb, own, meritOf)};
  });
  keepBest(best, 1);
  // The winner's threshold is set again on the larger sample, as 0.2% of 4000 faces is only 8 of
  // them.
  return tryOut(best.front().feature, kSampleCount).test;
}

// The highest whole threshold that loses no more than about 0.2% of the values. Rounding down errs
// towards keeping: a quantile of 12.7 gives 12.
int32_t lowestKept(const Values& values) { return truncateToInt32(std::floor(quantile(values, kLostPerTest))); }

// A value equal to the threshold counts as reaching it. The values must not be empty, as their
// number is the divisor.
double shareFrom(const Values& values, int32_t threshold) {
  return std::count_if(values.begin(), values.end(), [=](float value) { return value >= threshold; }) /
         static_cast<double>(values.size());
}

// Its value changes sign in a mirror.
Feature lopsided(const Feature& feature) { return {feature.first, mirrored(feature.first)}; }

// An upright face seen in orientation k is what a face turned k quarters the other way shows to the upright window.
// A threshold that is not positive never loses a face that lies on its side.
RoutingTest trainAxis(const Samples& faces, Random& random) {
  return search(random, [&](const Feature& feature, size_t count) {
    const auto seen = [&](int32_t orientation) { return valuesOf(feature, firstOf(faces, count), orientation); };
    const int32_t threshold = std::min({lowestKept(seen(0)), lowestKept(seen(2)), 0});
    // The cost is the share of sideways faces, in either direction, that still pass for standing.
    return Trial<RoutingTest>{{feature, threshold}, shareFrom(seen(1), threshold) + shareFrom(seen(3), threshold)};
  });
}

// It must name an upright face by being high and an upside-down one by being low. A face on its side that the axis test
// took for standing must also come out low, or its own turn is never asked about.
RoutingTest trainTop(const RoutingTest& axis, const Samples& faces, const Samples& nonFaces, Random& random) {
  // These cover all faces, in the same order as the prefixes that firstOf takes, so one index
  // means the same face in both.
  const std::array<Values, 2> axisValues = {valuesOf(axis.feature, faces, 1), valuesOf(axis.feature, faces, 3)};
  return search(random, [&](const Feature& feature, size_t count) {
    const auto low = [&](int32_t orientation) {
      // Swapping the rectangles negates the value, so a low value can be handled as a high one.
      return valuesOf({feature.second, feature.first}, firstOf(faces, count), orientation);
    };
    int32_t threshold = std::min(lowestKept(valuesOf(feature, firstOf(faces, count))), lowestKept(low(2)));
    for (const int32_t orientation : {1, 3}) {
      Values values = low(orientation);
      for (size_t index = 0; index < values.size(); ++index) {
        // Faces that the axis test already tells apart are lifted out of the low end, where they
        // would pull the threshold down for nothing.
        if (axisValues[orientation / 2][index] < axis.threshold) values[index] = INFINITY;
      }
      threshold = std::min(threshold, lowestKept(values));
    }
    const Values others = valuesOf(feature, firstOf(nonFaces, count));
    // The threshold serves both ways, as itself and negated. At -5, non-faces between -5 and 5
    // pass as both and add to the cost; at 5, they pass as neither and lower it.
    return Trial<RoutingTest>{{feature, threshold}, shareFrom(others, threshold) - shareFrom(others, -threshold)};
  });
}

RoutingTest trainSide(const Samples& turned, Random& random) {
  return search(random, [&](const Feature& feature, size_t count) {
    // The value flips its sign in a mirror, so a threshold of 0 treats both sides alike. The share
    // is counted from 1, so that a tie at 0 earns nothing.
    return Trial<RoutingTest>{{lopsided(feature), 0},
                              -shareFrom(valuesOf(lopsided(feature), firstOf(turned, count)), 1)};
  });
}

RoutingBand trainPose(const Samples& frontal, const Samples& turned, const Samples& nonFaces, Random& random) {
  return search(random, [&](const Feature& feature, size_t count) {
    const int32_t low = lowestKept(valuesOf(feature, firstOf(frontal, count)));
    const int32_t high = -lowestKept(valuesOf({feature.second, feature.first}, firstOf(turned, count)));
    const Values others = valuesOf(feature, firstOf(nonFaces, count));
    // Frontal faces lie from low upwards and turned ones up to high. The cost is the share of
    // non-faces between the two, which count as both poses.
    return Trial<RoutingBand>{{feature, low, high}, shareFrom(others, low) - shareFrom(others, high)};
  });
}

RoutingTest trainTilt(const Samples& level, const Samples& tilted, Random& random) {
  return search(random, [&](const Feature& any, size_t count) {
    const Feature feature = lopsided(any);
    // The 0.985 quantile leaves 1.5% of level faces above it; the other half of the 3% is left for
    // the opposite lean. Adding 1 after rounding puts the threshold above the quantile.
    const int32_t threshold =
        1 + roundToInt32(quantile(valuesOf(feature, firstOf(level, count)), 1 - kFrontalSentToTilted / 2));
    return Trial<RoutingTest>{{feature, threshold}, -shareFrom(valuesOf(feature, firstOf(tilted, count)), threshold)};
  });
}

// The non-faces are taken by value, because each link removes those it rejects and the next one
// trains on the survivors. Faces are not filtered, and each link may lose its own 0.2%.
void trainChain(std::span<RoutingTest> chain, const Samples& faces, Samples nonFaces, Random& random) {
  const Feature* previous = nullptr;
  for (RoutingTest& link : chain) {
    link = search(random, [&](const Feature& feature, size_t count) {
      const int32_t threshold = lowestKept(valuesOf(feature, firstOf(faces, count), 0, previous));
      return Trial<RoutingTest>{{feature, threshold},
                                shareFrom(valuesOf(feature, firstOf(nonFaces, count), 0, previous), threshold)};
    });
    std::erase_if(nonFaces, [&](const Sample& sample) {
      return valuesOf(link.feature, {&sample, 1}, 0, previous).front() < link.threshold;
    });
    // The pointer stays valid because the links lie in the caller's array, and this one is no
    // longer changed.
    previous = &link.feature;
  }
}

}  // namespace

face::RoutingModel trainRouting(const DataSet& data, Random& random) {
  const auto draw = [&](const std::vector<Pose>& poses) { return drawFaces(poses, {}, kSampleCount, random); };
  const auto leaning = [&](double degrees, double share) {
    return Pose{&data.frontal, Pose::kEitherWay, degrees, share};
  };
  const Samples level = draw({leaning(0, 1)}), tilted = draw({leaning(kTiltDegrees, 1)});
  const Samples turned = draw({{&data.turned, Pose::kAsTheyAre}});
  // The shares add up to 1: 60% level and 20% leaning each way.
  const Samples frontal = draw({leaning(0, 0.6), leaning(kTiltDegrees, 0.2), leaning(-kTiltDegrees, 0.2)});
  const Samples any = draw({leaning(0, 0.4),
                            leaning(kTiltDegrees, 0.1),
                            leaning(-kTiltDegrees, 0.1),
                            {&data.turned, Pose::kEitherWay, 0, 0.4}});
  Samples nonFaces;
  mineNonFaces(data, {}, kSampleCount, kMiningRounds, nonFaces, random);

  face::RoutingModel routing;
  routing.axis = trainAxis(any, random);
  routing.top = trainTop(routing.axis, any, nonFaces, random);
  routing.side = trainSide(turned, random);
  // The mirrored pose takes over both thresholds here, and only its feature is replaced below by
  // the mirror image.
  routing.plainPose = routing.mirroredPose = trainPose(frontal, turned, nonFaces, random);
  routing.mirroredPose.feature = {mirrored(routing.plainPose.feature.first),
                                  mirrored(routing.plainPose.feature.second)};
  routing.tilt = trainTilt(level, tilted, random);
  trainChain(routing.frontalChain, frontal, nonFaces, random);
  trainChain(routing.turnedChain, turned, nonFaces, random);
  return routing;
}
