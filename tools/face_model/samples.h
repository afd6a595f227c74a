// Windows to learn from, measured by the library's own integral images, features and cascades.
#pragma once

#include <span>

#include "cascade.h"
#include "data_set.h"
#include "face/cascade/geometry.h"

// A window with its own copy of the integral image under it.
struct Sample {
  static constexpr int32_t kTableWidth = 2 * face::kBaseWindow + 2;
  static constexpr int32_t kScaleCount = 36, kNormPerDeviation = 64;

  // A window's side in samples, and in entries of its table.
  static double sizeAt(int32_t scale);
  static int32_t entriesAt(int32_t scale) { return truncateToInt32(sizeAt(scale)) + 2; }
  static const face::Geometry& geometryAt(int32_t scale, int32_t orientation = 0);

  std::vector<uint32_t> sums;
  int32_t scale;  // Which of the sizes between one base window and two it has.
  int32_t norm;
  int32_t stageSum;  // In the last stage that it passed.
};

using Samples = std::vector<Sample>;

// A feature's value in each sample, in the unit of thresholds. A chain's test adds the `previous` feature to it.
std::vector<float> valuesOf(const face::Feature& feature, std::span<const Sample> samples, int32_t orientation = 0,
                            const face::Feature* previous = nullptr);

// The value that `share` of the values do not exceed.
template <class T>
T quantile(std::vector<T> values, double share) {
  const auto nth = values.begin() + static_cast<ptrdiff_t>(share * (values.size() - 1));
  std::nth_element(values.begin(), nth, values.end());
  return *nth;
}

// A share of the faces that are drawn: tiles, and how they are posed.
struct Pose {
  enum Mirroring { kAsTheyAre, kEitherWay };

  const std::vector<TestImage>* tiles;
  Mirroring mirroring;
  double degrees = 0;
  double share = 1;
};

// Those that the cascade accepts of about `count` faces, each as far off as a scan's nearest window may be.
Samples drawFaces(const std::vector<Pose>& poses, const Cascade& cascade, size_t count, Random& random);

// Adds windows that show no face but that the cascade accepts, until there are `count` or the rounds are used up. They
// come from the backgrounds, and from the parts of tiles that are off the face, too large, too small or turned over.
// Returns the share of the windows seen that were accepted.
double mineNonFaces(const DataSet& data, const Cascade& cascade, size_t count, int32_t rounds, Samples& nonFaces,
                    Random& random);

void keepAccepted(const Cascade& cascade, Samples& samples);
