#include "face/scan_plan.h"

#include <tuple>

using namespace face;

namespace {

using Finder = kvr_swp_FaceFinder;

// Q15: from one window size to the next, and the step as a share of the window.
struct Factors {
  int32_t scale, step;
};

constexpr std::array<Factors, kFaceAccuracyCoarse + 1> kFactors = {
    {{31208, 2587}, {29789, 3449}, {28493, 5174}, {28493, 3449}, {28493, 5174}, {27307, 6036}}};

constexpr int64_t kLargeTileSamples = 4194304, kNormalTileSamples = 131072, kSmallTileSamples = 32768;
constexpr int32_t kTileOverlap = 2 * kBaseWindow;  // Samples: the largest window.

constexpr int32_t kBufferFaces = 20;
constexpr int64_t kBytesPerSample = 8, kTreeBytes = 274908, kTableBytes = 173728;

LibraryStatus factorInForce(const Finder* self, int32_t chosen, int32_t Factors::*kind, int32_t* factor) {
  const bool known = self->accuracy >= kFaceAccuracyFinest && self->accuracy <= kFaceAccuracyCoarse;
  *factor = chosen > 0 ? chosen : known ? kFactors[self->accuracy].*kind : 0;
  return *factor > 0 ? kOk : kErrorState;
}

int64_t tileSampleLimit(FaceFinderMemoryPreference preference) {
  switch (preference) {
    case kFaceMemoryLarge: return kLargeTileSamples;
    case kFaceMemoryNormal: return kNormalTileSamples;
    case kFaceMemorySmall: return kSmallTileSamples;
  }
  return INT64_MAX;
}

bool needsTiles(int64_t width, int64_t height, int32_t windowSize, int64_t limit = kNormalTileSamples) {
  const int32_t ratio = kvr_swp_FaceFinderUtil_getShrinkRatio(windowSize);
  return width / ratio > limit / std::max<int64_t>(height / ratio, 1) && height >= ratio;
}

// kErrorState for a factor that leaves the size as large as it was.
LibraryStatus shrink(const Finder* self, int32_t* size) {
  int32_t factor;
  KVR_TRY(kvr_swp_FaceFinder_getScaleFactor(self, &factor));
  const int32_t before = std::exchange(*size, scaleQ15(*size, factor));
  return *size < before ? kOk : kErrorState;
}

// The search area, or else the frame.
struct Region {
  int64_t left, top, width, height;
};

// The entries of one window size: the region in 2^splits by 2^splits tiles.
struct Level {
  int32_t size, step;
  Region region;
  int splits;

  int64_t tileCount() const { return splits < 16 ? int64_t{1} << 2 * splits : INT32_MAX; }

  RectInt32 tile(int64_t index, const Finder* finder) const {
    const int64_t width = region.width >> splits, height = region.height >> splits;
    const int64_t left = region.left + index % (1 << splits) * width, top = region.top + (index >> splits) * height;
    const int64_t overlap = int64_t{kTileOverlap} * kvr_swp_FaceFinderUtil_getShrinkRatio(size);
    return {std::max(saturateToInt32(left), 0), std::max(saturateToInt32(top), 0),
            std::min(saturateToInt32(left + width + overlap), finder->width),
            std::min(saturateToInt32(top + height + overlap), finder->height)};
  }
};

template <class Visit>
LibraryStatus forEachLevel(const Finder* self, Visit visit) {
  int32_t size, minSize, stepFactor;
  KVR_TRY(kvr_swp_FaceFinder_getMaxDetectSize(self, &size) | kvr_swp_FaceFinder_calcMinDetectSize(self, &minSize) |
          kvr_swp_FaceFinder_getStepFactor(self, &stepFactor));
  const RectInt32 area = isEmpty(self->searchArea) ? RectInt32{0, 0, self->width, self->height} : self->searchArea;
  const Region region = {area.left, area.top, int64_t{area.right} - area.left, int64_t{area.bottom} - area.top};
  while (size >= minSize) {
    int splits = 0;
    while (needsTiles(region.width >> splits, region.height >> splits, size, tileSampleLimit(self->memoryPreference)))
      ++splits;
    visit(Level{size, scaleQ15(size, stepFactor), region, splits});
    KVR_TRY(shrink(self, &size));
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_FaceFinder_getScaleFactor(const Finder* self, int32_t* factor) {
  return factorInForce(self, self->scaleFactor, &Factors::scale, factor);
}

LibraryStatus kvr_swp_FaceFinder_getStepFactor(const Finder* self, int32_t* factor) {
  return factorInForce(self, self->stepFactor, &Factors::step, factor);
}

LibraryStatus kvr_swp_FaceFinder_getMaxDetectSize(const Finder* self, int32_t* size) {
  *size = std::min(self->width, self->height);
  if (self->maxDetectSize != Finder::kAutomatic) *size = std::min(*size, self->maxDetectSize);
  return kOk;
}

LibraryStatus kvr_swp_FaceFinder_calcMinDetectRatio(const Finder* self, int32_t* ratio) {
  *ratio = 0;
  const int32_t shorter = std::min(self->width, self->height);
  if (shorter < 1) return kErrorState;
  int32_t size;
  kvr_swp_FaceFinder_getMaxDetectSize(self, &size);
  for (int32_t next = size; size > kBaseWindow; size = next) {
    KVR_TRY(shrink(self, &next));
    if (needsTiles(self->width, self->height, next)) break;
  }
  *ratio = static_cast<int32_t>(int64_t{std::max(size, kBaseWindow)} * kQ15One / shorter);
  return kOk;
}

LibraryStatus kvr_swp_FaceFinder_getMinDetectRatio(const Finder* self, int32_t* ratio) {
  *ratio = self->minDetectRatio;
  return *ratio > 0 ? kOk : kvr_swp_FaceFinder_calcMinDetectRatio(self, ratio);
}

LibraryStatus kvr_swp_FaceFinder_getMinDetectSize(const Finder* self, int32_t* size) {
  *size = std::max(self->minDetectSize, kBaseWindow);
  if (self->minDetectSize != Finder::kAutomatic) return kOk;
  int32_t ratio;
  KVR_TRY(kvr_swp_FaceFinder_getMinDetectRatio(self, &ratio));
  *size = std::max(scaleQ15(std::min(self->width, self->height), ratio), kBaseWindow);
  return kOk;
}

LibraryStatus kvr_swp_FaceFinder_calcSplitNum(const Finder* self, int32_t* count) {
  int64_t entries = 0;
  const LibraryStatus status = forEachLevel(self, [&](const Level& level) { entries += level.tileCount(); });
  *count = std::max(saturateToInt32(entries), 1);
  return status;
}

LibraryStatus kvr_swp_FaceFinder_calcParameters(const Finder* self, const FaceScanPlan* plan) {
  int32_t entry = 0;
  KVR_TRY(forEachLevel(self, [&](const Level& level) {
    for (int64_t tile = 0; tile < level.tileCount() && entry < plan->count; ++tile, ++entry) {
      plan->sizes[entry] = level.size;
      plan->ratios[entry] = kvr_swp_FaceFinderUtil_getShrinkRatio(level.size);
      plan->steps[entry] = level.step;
      plan->tiles[entry] = level.tile(tile, self);
    }
  }));
  return kvr_swp_FaceFinderUtil_sortParameters(plan);
}

// A comb sort, which moves the four arrays together and needs no memory.
LibraryStatus kvr_swp_FaceFinderUtil_sortParameters(const FaceScanPlan* plan) {
  const auto keyOf = [plan](int32_t entry) {
    return std::tuple(-plan->ratios[entry], plan->tiles[entry].left, plan->tiles[entry].top, -plan->sizes[entry]);
  };
  bool exchanged = false;
  for (int32_t gap = plan->count; gap > 1 || exchanged;) {
    gap = std::max(gap - divideUp(gap, 5), 1);
    exchanged = false;
    for (int32_t first = 0, second = gap; second < plan->count; ++first, ++second) {
      if (keyOf(first) <= keyOf(second)) continue;
      for (int32_t* values : {plan->sizes, plan->ratios, plan->steps}) std::swap(values[first], values[second]);
      std::swap(plan->tiles[first], plan->tiles[second]);
      exchanged = true;
    }
  }
  return kOk;
}

int32_t kvr_swp_FaceFinder_getBufferSize(int32_t width, int32_t height) {
  const int64_t fixed = kvr_swp_FaceTracker_getBufferSize(width, height, kBufferFaces) + kTreeBytes + kTableBytes;
  const int32_t shorter = std::min(width, height);
  if (shorter < 1) return static_cast<int32_t>(fixed);
  int32_t size = shorter;
  for (int32_t divisor = 2; size >= kBaseWindow && (divisor == 2 || !needsTiles(width, height, size)); ++divisor)
    size = shorter / divisor;
  const auto samples = [size](int64_t pixels) { return int64_t{saturateToInt32(kBaseWindow * pixels / size)}; };
  return saturateToInt32(fixed + kBytesPerSample * saturateToInt32(samples(width) * samples(height)));
}
