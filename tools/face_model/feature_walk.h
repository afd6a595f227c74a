// A random walk through the features, of which there are too many to try them all.
#pragma once

#include "face/cascade/model.h"
#include "support/random.h"

face::Feature randomFeature(Random& random);

// One that differs by a pixel or two in a position or a side.
face::Feature nearbyFeature(const face::Feature& feature, Random& random);

face::FeatureRect mirrored(const face::FeatureRect& rect);

struct RatedFeature {
  face::Feature feature;
  double merit;

  static bool better(const RatedFeature& a, const RatedFeature& b) { return a.merit > b.merit; }
};

// Takes every step that improves `meritOf(feature)`.
template <class MeritOf>
RatedFeature climb(RatedFeature best, int32_t tries, Random& random, MeritOf meritOf) {
  for (; tries > 0; --tries) {
    const face::Feature feature = nearbyFeature(best.feature, random);
    if (const double merit = meritOf(feature); merit > best.merit) best = {feature, merit};
  }
  return best;
}

// Sorts them, best first, and drops all but `count`.
void keepBest(std::vector<RatedFeature>& features, size_t count);
