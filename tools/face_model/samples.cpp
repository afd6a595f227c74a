/*
 * Renders tiles and backgrounds, runs a cascade over windows of the pictures and cuts out the
 * accepted ones as samples, on which valuesOf then measures features. drawFaces and mineNonFaces
 * split the work into jobs, and each job owns a Scanner and a Random seeded with one shared draw
 * plus the job's number, so the number of threads does not affect the outcome. A Scanner needs
 * setPicture and setScale before tryWindow, while run works on a cut sample after setScale alone.
 */
#include "samples.h"

#include <cmath>

#include "face/cascade/cascade_data.h"
#include "face/maps/integral_image.h"
#include "parallel.h"
#include "support/test_env.h"

using face::kBaseWindow;

namespace {

constexpr int32_t kScaleCount = Sample::kScaleCount;

// A scan steps by 3 base pixels and by 15% in size.
constexpr double kMaxShift = 1.25, kMaxZoom = 0.07, kMaxTiltDegrees = 12, kMaxStretch = 0.03;
constexpr size_t kFacesPerJob = 250;

// One job of mining looks at a view of a background and at some views of tiles, each at a few scales.
constexpr size_t kJobsPerRound = 64;
constexpr int32_t kBackgroundViewSide = 128, kTileViewsPerJob = 8, kScalesPerView = 9, kMiningStride = 3;
constexpr size_t kMaxPerBackgroundView = 10, kMaxPerTileView = 1;
constexpr double kMinStep = 0.8, kMaxBackgroundStep = 6, kMaxStepWithinLevel = 1.8, kMaxTileStep = 2.4;

// A window that is nearer to a tile's face than all of these is neither a face nor something else.
constexpr double kNearDistance = 0.3 * kTileFaceSide, kNearDegrees = 75;
constexpr double kNearMinSide = 0.62 * kTileFaceSide, kNearMaxSide = 1.65 * kTileFaceSide;

constexpr PointReal kTileCentre = {kTileSide / 2.0, kTileSide / 2.0};

int32_t q15At(int32_t scale) { return truncateToInt32(Sample::sizeAt(scale) * kQ15One / kBaseWindow); }

// Spreads the draws evenly over ratios, so 1 to 2 is as likely as 2 to 4. From 0.8 to 6, a draw of
// 0.5 gives 2.19, not 3.4.
double logUniform(Random& random, double low, double high) { return low * std::pow(high / low, random.uniform(0, 1)); }

template <class T>
const T& pick(const std::vector<T>& items, Random& random) {
  return items[random.between(0, static_cast<int32_t>(items.size()) - 1)];
}

// What every thread shares and none changes.
struct Constants {
  TestEnv env{1 << 20};
  // Built on `env`, so it must be declared after it: members are set up in this order and torn
  // down in reverse.
  Scoped<kvr_swp_FaceFinderTbl> tables{&env};
  std::array<std::array<face::Geometry, face::kOrientationCount>, kScaleCount> sampleGeometry;

  Constants() {
    kvr_swp_FaceFinderTbl_init(&tables, tables.kUsualSize, tables.kUsualWindow);
    Scoped<kvr_swp_FaceFinderScTbl> points(&env);
    kvr_swp_FaceFinderScTbl_init(&points, face::kBasePoints);
    for (int32_t scale = 0; scale < kScaleCount; ++scale) {
      kvr_swp_FaceFinderScTbl_setScale(&points, Sample::kTableWidth, q15At(scale), kScalePlain);
      for (int32_t turn = 0; turn < face::kOrientationCount; ++turn) sampleGeometry[scale][turn] = {points, turn};
    }
  }
};

const Constants kConstants;

struct Hit {
  int32_t x, y, scale, norm, stageSum;
};

// Runs a cascade over the upright windows of a picture.
class Scanner {
 public:
  explicit Scanner(const CascadeTables& tables) {
    const FaceCascadeDescriptor descriptor = tables.descriptor();
    kvr_swp_FaceFinderCascadeData_loadCascade2(&cascade_, &descriptor);
    kvr_swp_FaceFinderScTbl_init(&points_, face::kBasePoints);
  }

  void setPicture(const kvr_swp_Image& picture) {
    kvr_swp_FaceFinderImage32_init(&integral_, picture.width, picture.height);
    kvr_swp_FaceFinderImage32_set(&integral_, &picture, 0, 0, 1);
  }

  // Corner offsets hold for one row length, so `tableWidth` must be that of the table the windows
  // point into: the picture's side + 1 when scanning, Sample::kTableWidth for cut samples.
  // evalStart comes last, as it takes the geometry that was just rebuilt.
  void setScale(int32_t scale, int32_t tableWidth) {
    scale_ = scale;
    side_ = truncateToInt32(Sample::sizeAt(scale));
    kvr_swp_FaceFinderScTbl_setScale(&points_, tableWidth, q15At(scale), kScalePlain);
    geometry_ = {points_, 0};
    kvr_swp_FaceFinderCascadeData_evalStart(&cascade_, &geometry_, kConstants.tables.reciprocal, kFaceUpright);
  }

  std::optional<int32_t> run(const uint32_t* window, int32_t norm) const {
    return face::runStages(&cascade_, window, norm);
  }

  // The statistics weed out windows before any stage runs. The hit keeps the norm, so that a cut
  // sample can be run again without its picture.
  std::optional<Hit> tryWindow(int32_t x, int32_t y) const {
    const face::WindowStatistics statistics = face::statisticsOf(&integral_, x, y, side_);
    if (!statistics.suitsFace()) return std::nullopt;
    const int32_t norm = kConstants.tables.norm[statistics.variance];
    const std::optional<int32_t> sum = run(integral_.sums + y * integral_.width + x, norm);
    return sum ? std::optional(Hit{x, y, scale_, norm, *sum}) : std::nullopt;
  }

  // The entries are copied without rebasing them to 0: a rectangle's sum is a difference of
  // corners, so whatever lies above and to the left cancels out. Rows are kTableWidth long at
  // every scale, so one geometry serves all samples of a scale. The largest size, at scale 35, is
  // 1.96 base windows and still fits.
  Sample cut(const Hit& hit) const {
    const int32_t entries = Sample::entriesAt(hit.scale);
    Sample sample = {std::vector<uint32_t>(entries * Sample::kTableWidth), hit.scale, hit.norm, hit.stageSum};
    for (int32_t row = 0; row < entries; ++row) {
      std::copy_n(integral_.sums + (hit.y + row) * integral_.width + hit.x, entries,
                  &sample.sums[row * Sample::kTableWidth]);
    }
    return sample;
  }

 private:
  TestEnv env_{512 << 10};
  Scoped<kvr_swp_FaceFinderImage32> integral_{&env_};
  Scoped<kvr_swp_FaceFinderScTbl> points_{&env_};
  Scoped<kvr_swp_FaceFinderCascadeData> cascade_{&env_};
  face::Geometry geometry_;
  int32_t scale_ = 0, side_ = 0;
};

const Pose& pickPose(const std::vector<Pose>& poses, Random& random) {
  double draw = random.uniform(0, 1);
  for (const Pose& pose : poses) {
    if ((draw -= pose.share) < 0) return pose;
  }
  return poses.back();
}

void drawFace(const Pose& pose, Scanner& scanner, Samples& faces, Random& random) {
  const auto within = [&](double limit) { return random.uniform(-limit, limit); };
  const int32_t scale = random.between(0, kScaleCount - 1);
  const double size = Sample::sizeAt(scale), shift = kMaxShift * size / kBaseWindow;
  const int32_t side = truncateToInt32(size) + 1;
  // The step is in tile pixels per picture pixel. Braces evaluate their draws from left to right,
  // so the same seed gives the same face.
  View view = {kTileCentre, kTileFaceSide / size * (1 + within(kMaxZoom)), pose.degrees + within(kMaxTiltDegrees),
               pose.mirroring == Pose::kEitherWay && random.chance(0.5), 1 + within(kMaxStretch)};
  // The window starts at the picture's corner, so their middles differ. For a size of 30.7 the
  // side is 31, and the view moves by 0.15 pixels to centre the face in the window, before the
  // random shift. sourceOf must run while the centre is still the tile's.
  view.centre = view.sourceOf({(side - size) / 2 + within(shift), (side - size) / 2 + within(shift)});
  scanner.setPicture(render(pick(*pose.tiles, random), view, side, random));
  scanner.setScale(scale, side + 1);
  if (const std::optional<Hit> hit = scanner.tryWindow(0, 0)) faces.push_back(scanner.cut(*hit));
}

struct Miner {
  Scanner scanner;
  Random random;
  Samples found;
  int64_t seen = 0, accepted = 0;

  // Half of the views keep walls and horizons level.
  View anyView(PointReal centre, double step) {
    const double degrees =
        random.chance(0.5) ? random.uniform(-180, 180) : 90 * random.between(-2, 1) + random.normal(4);
    return {centre, step, degrees, random.chance(0.5), logUniform(random, 0.9, 1.1)};
  }

  // `isWanted(centre, size)` is asked about each window, in the picture's pixels from its middle.
  template <class IsWanted>
  void scan(const TestImage& picture, size_t limit, IsWanted isWanted) {
    // A random start makes up for the skipped scales. With 36 scales and 9 in a view the stride is
    // 4, so a start of 2 takes 2, 6 and so on up to 34.
    constexpr int32_t kScaleStride = kScaleCount / kScalesPerView;
    const int32_t side = picture.width;
    std::vector<Hit> all;
    scanner.setPicture(picture);
    for (int32_t scale = random.between(0, kScaleStride - 1); scale < kScaleCount; scale += kScaleStride) {
      const double size = Sample::sizeAt(scale), toCentre = (size - side) / 2;
      scanner.setScale(scale, side + 1);
      for (int32_t y = 0; y + size < side; y += kMiningStride) {
        for (int32_t x = 0; x + size < side; x += kMiningStride) {
          if (!isWanted({x + toCentre, y + toCentre}, size)) continue;
          ++seen;
          if (const std::optional<Hit> hit = scanner.tryWindow(x, y)) all.push_back(*hit);
        }
      }
    }
    // Counted before the limit applies, or the accepted share would come out too low. Each hit
    // drawn below is swapped to the back and removed, so none is cut twice.
    accepted += std::ssize(all);
    for (; limit > 0 && !all.empty(); --limit) {
      std::swap(all.back(), all[random.between(0, static_cast<int32_t>(all.size()) - 1)]);
      found.push_back(scanner.cut(all.back()));
      all.pop_back();
    }
  }

  void scanBackground(const std::array<TestImage, 3>& levels) {
    double step = logUniform(random, kMinStep, kMaxBackgroundStep);
    const TestImage* level = levels.data();
    // Each level stands for half the size of the one before, so a step of 5 becomes 1.25 on the
    // third. Three levels suffice for steps up to 7.2.
    for (; step > kMaxStepWithinLevel; step /= 2) ++level;
    const View view =
        anyView({level->width * random.uniform(0.1, 0.9), level->height * random.uniform(0.1, 0.9)}, step);
    scan(render(*level, view, kBackgroundViewSide, random), kMaxPerBackgroundView,
         [](PointReal, double) { return true; });
  }

  // The picture spans the tile's side at any step, and a size times the step is in tile pixels. A
  // window of 0.6 face sides is wanted as too small, but one of 1.0 in the middle of an upright
  // view is not.
  void scanTile(const TestImage& tile) {
    const View view = anyView(kTileCentre, logUniform(random, kMinStep, kMaxTileStep));
    const TestImage picture = render(tile, view, roundToInt32(kTileSide / view.step), random);
    scan(picture, kMaxPerTileView, [&](PointReal centre, double size) {
      return std::abs(view.degrees) > kNearDegrees || size * view.step < kNearMinSide ||
             size * view.step > kNearMaxSide || square(centre.x) + square(centre.y) > square(kNearDistance / view.step);
    });
  }
};

}  // namespace

double Sample::sizeAt(int32_t scale) { return kBaseWindow * std::exp2(static_cast<double>(scale) / kScaleCount); }

const face::Geometry& Sample::geometryAt(int32_t scale, int32_t orientation) {
  return kConstants.sampleGeometry[scale][orientation];
}

// The raw value over the area is a mean, and the norm over 64 is the deviation. A raw value of
// 5000 with an area of 100 and a norm of 640 gives 50 / 10 * 4096 = 20480. Corners and factor
// depend on the scale alone, so they are worked out once per scale, not per sample.
std::vector<float> valuesOf(const face::Feature& feature, std::span<const Sample> samples, int32_t orientation,
                            const face::Feature* previous) {
  constexpr float kUnit = 4096 * Sample::kNormPerDeviation;  // A threshold has 4096 steps per deviation.
  struct AtScale {
    face::Corners corners, previous;
    float factor;
  };
  std::array<AtScale, kScaleCount> scales;
  for (int32_t scale = 0; scale < kScaleCount; ++scale) {
    const face::Geometry& geometry = Sample::geometryAt(scale, orientation);
    scales[scale] = {geometry.cornersOf(feature), geometry.cornersOf(previous ? *previous : feature),
                     kUnit / geometry.areaOf(feature.first)};
  }
  std::vector<float> values(samples.size());
  std::transform(samples.begin(), samples.end(), values.begin(), [&](const Sample& sample) {
    const AtScale& at = scales[sample.scale];
    const uint32_t* window = sample.sums.data();
    return (at.corners.valueAt(window) + (previous ? at.previous.valueAt(window) : 0)) * at.factor / sample.norm;
  });
  return values;
}

Samples drawFaces(const std::vector<Pose>& poses, const Cascade& cascade, size_t count, Random& random) {
  const CascadeTables tables(cascade);
  const uint32_t seed = random.between(0, INT32_MAX);
  return gatherInParallel(divideUp(count, kFacesPerJob), [&](size_t job) {
    Scanner scanner(tables);
    Random own(seed + job);
    Samples faces;
    for (size_t index = 0; index < kFacesPerJob; ++index) drawFace(pickPose(poses, own), scanner, faces, own);
    return faces;
  });
}

// A round runs to its end, so `nonFaces` can exceed `count`. It adds at most 64 * (10 + 8) = 1152
// windows, so 32000 from an empty list take at least 28 rounds. If the list is full on entry,
// nothing is mined and the result is 0.
double mineNonFaces(const DataSet& data, const Cascade& cascade, size_t count, int32_t rounds, Samples& nonFaces,
                    Random& random) {
  const CascadeTables tables(cascade);
  std::atomic<int64_t> seen = 0, accepted = 0;
  for (; rounds > 0 && nonFaces.size() < count; --rounds) {
    const uint32_t seed = random.between(0, INT32_MAX);
    Samples found = gatherInParallel(kJobsPerRound, [&](size_t job) {
      Miner miner{Scanner(tables), Random(seed + job)};
      miner.scanBackground(pick(data.backgrounds, miner.random));
      for (int32_t view = 0; view < kTileViewsPerJob; ++view)
        miner.scanTile(pick(view % 2 ? data.turned : data.frontal, miner.random));
      seen += miner.seen;
      accepted += miner.accepted;
      return std::move(miner.found);
    });
    std::move(found.begin(), found.end(), std::back_inserter(nonFaces));
  }
  return static_cast<double>(accepted) / std::max<int64_t>(seen, 1);
}

// Runs samples from their own tables, and refreshes stageSum because the cascade may have gained
// stages since they were cut. Those kept stay in order.
void keepAccepted(const Cascade& cascade, Samples& samples) {
  const CascadeTables tables(cascade);
  Scanner scanner(tables);
  Samples kept;
  for (Sample& sample : samples) {
    scanner.setScale(sample.scale, Sample::kTableWidth);
    if (const std::optional<int32_t> sum = scanner.run(sample.sums.data(), sample.norm)) {
      sample.stageSum = *sum;
      kept.push_back(std::move(sample));
    }
  }
  samples = std::move(kept);
}
