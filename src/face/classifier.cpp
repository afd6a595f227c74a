#include "face/classifier.h"

#include <algorithm>
#include <utility>

#include "concurrent/kvr_swp_pel.h"
#include "core/kvr_swp_allocation.h"
#include "core/point.h"

using namespace face;

namespace {

constexpr int64_t kSkinShare = 179;  // Of 256.
constexpr int64_t kBandsPerWorker = 4;
constexpr std::array<PointInt32, 8> kNeighbours = {
    {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

// One find.
class Scan {
 public:
  Scan(kvr_swp_FaceClassifier* classifier, const kvr_swp_FaceFinderImage32* integral, kvr_swp_FaceFinderCmap* colourMap,
       int32_t size)
      : classifier_(classifier),
        integral_(integral),
        colourMap_(colourMap),
        size_(size),
        side_(size / integral->ratio),
        skinCells_(colourMap ? size / colourMap->cellSize : 0),
        // A feature may reach one sample past its window.
        usable_{0, 0, integral->width - 1 - side_, integral->height - 1 - side_} {}

  void run(const RectInt32& tile, int32_t step, kvr_swp_Pel* workQueue) {
    const Range columns = rangeOf(tile.left, tile.right, step, integral_->left, usable_.right);
    const Range rows = rangeOf(tile.top, tile.bottom, step, integral_->top, usable_.bottom);
    const bool shared = workQueue && kvr_swp_Pel_getNumberOfWorkers(workQueue) > 1 && rows.first + step < rows.end;
    if (!shared || !runShared(rows, columns, step, workQueue)) runAlone(rows, columns, step);
  }

 private:
  struct Range {
    int64_t first, end;
  };

  // A window is tried against the colour map as it was when its batch began, which can only have more skin than the
  // map that the window meets in turn. So each face found is checked against the map again as it is accepted, and the
  // same faces are accepted as when each window is tried in turn.
  void runAlone(const Range& rows, const Range& columns, int64_t step) {
    classifier_->recordCount = 0;
    forEachFaceIn(rows, columns, step, [this](const FaceFinderFace& face) {
      if (classifier_->recordCount == classifier_->kCapacity) return false;
      if (!colourMap_ || isSkin(face.x, face.y)) accept(face);
      return true;
    });
  }

  // Bands of rows on their own against the colour map as it was, and then, as above, the faces found in runAlone's
  // order against the map as it changes. False, with the map untouched, when they overflow.
  bool runShared(const Range& rows, const Range& columns, int64_t step, kvr_swp_Pel* workQueue) {
    const std::span<FaceFinderFace> found(classifier_->records, classifier_->kCapacity);
    std::atomic<int32_t> count = 0;
    // Enough windows in a band for the cascades' lanes, and enough bands for the workers.
    const int64_t rowCount = divideUp(rows.end - rows.first, step),
                  columnCount = divideUp(columns.end - columns.first, step);
    const int64_t bandRows =
        std::clamp<int64_t>(std::min(kStageBatch / std::max<int64_t>(columnCount, 1),
                                     rowCount / (kBandsPerWorker * kvr_swp_Pel_getNumberOfWorkers(workQueue))),
                            1, rowCount);
    kvr_swp_Pel_forEach(workQueue, static_cast<int32_t>(divideUp(rowCount, bandRows)), [&](int32_t band) {
      if (count.load(std::memory_order_relaxed) > std::ssize(found)) return;
      const int64_t first = rows.first + band * bandRows * step;
      forEachFaceIn({first, std::min(rows.end, first + bandRows * step)}, columns, step,
                    [&](const FaceFinderFace& face) {
                      const int32_t slot = count.fetch_add(1, std::memory_order_relaxed);
                      if (slot < std::ssize(found)) found[slot] = face;
                      return slot < std::ssize(found);
                    });
    });
    if (count > std::ssize(found)) return false;

    const std::span<FaceFinderFace> candidates = found.first(count);
    std::ranges::sort(candidates, {}, [](const FaceFinderFace& face) { return std::pair(face.y, face.x); });
    classifier_->recordCount = 0;
    for (const FaceFinderFace& face : candidates) {
      if (!colourMap_ || isSkin(face.x, face.y)) accept(face);
    }
    return true;
  }

  // The positions along one axis at which a window lies both in the tile and in the integral image.
  Range rangeOf(int64_t tileStart, int64_t tileEnd, int64_t step, int64_t origin, int64_t usableSamples) const {
    return {tileStart + roundUp(std::max<int64_t>(origin - tileStart, 0), step),
            std::min(tileEnd - size_, origin + usableSamples * integral_->ratio)};
  }

  bool isSkin(int32_t x, int32_t y) const {
    const int32_t pixels = skinCells_ * colourMap_->cellSize;
    return kvr_swp_FaceFinderCmap_getSum(colourMap_, x, y, pixels, pixels) >=
           square<int64_t>(skinCells_) * kSkinShare >> 8;
  }

  const uint32_t* windowAt(PointInt32 sample) const {
    return integral_->sums + ptrdiff_t{sample.y} * integral_->width + sample.x;
  }

  uint32_t classify(PointInt32 sample, int32_t norm) const {
    return kvr_swp_FaceFinderCascadeTreeSC_eval(classifier_->tree, windowAt(sample), norm);
  }

  bool isConfirmed(PointInt32 sample, int32_t norm, uint32_t rotation) const {
    int32_t missing = classifier_->confirmations;
    for (const PointInt32 offset : kNeighbours) {
      if (missing <= 0) break;
      const PointInt32 neighbour = sample + offset;
      if (contains(usable_, neighbour.x, neighbour.y) && classify(neighbour, norm) == rotation) --missing;
    }
    return missing <= 0;
  }

  // Calls `visit(face)` for the faces among the windows of the rows, in order, until it returns false. The windows go
  // to the cascades in batches. Reads only, so bands of rows can be tried at once.
  template <class Visit>
  void forEachFaceIn(const Range& rows, const Range& columns, int64_t step, Visit visit) const {
    struct Window {
      int32_t x, y;
      PointInt32 sample;
      int32_t norm, mean;
    };
    std::array<Window, kStageBatch> batch;
    int32_t count = 0;
    const auto tryBatch = [&] {
      std::array<const uint32_t*, kStageBatch> entries;
      std::array<int32_t, kStageBatch> norms;
      std::array<uint32_t, kStageBatch> turns;
      for (int32_t index = 0; index < count; ++index) {
        entries[index] = windowAt(batch[index].sample);
        norms[index] = batch[index].norm;
      }
      evalWindows(classifier_->tree, std::span(entries).first(count), std::span(norms).first(count),
                  std::span(turns).first(count));
      const int32_t tried = std::exchange(count, 0);
      for (int32_t index = 0; index < tried; ++index) {
        const Window& window = batch[index];
        if (!turns[index] || !isConfirmed(window.sample, window.norm, turns[index])) continue;
        if (!visit(FaceFinderFace{window.x, window.y, size_, turns[index], 0, window.mean})) return false;
      }
      return true;
    };
    for (int64_t top = rows.first; top < rows.end; top += step) {
      for (int64_t left = columns.first; left < columns.end; left += step) {
        const auto x = static_cast<int32_t>(left), y = static_cast<int32_t>(top);
        if (colourMap_ && !isSkin(x, y)) continue;
        const PointInt32 sample = PointInt32{x - integral_->left, y - integral_->top} / integral_->ratio;
        const WindowStatistics statistics = statisticsOf(integral_, sample.x, sample.y, side_);
        if (!statistics.suitsFace()) continue;
        batch[count++] = {x, y, sample, classifier_->tables->norm[statistics.variance], statistics.mean};
        if (count == kStageBatch && !tryBatch()) return;
      }
    }
    tryBatch();
  }

  void accept(const FaceFinderFace& face) {
    classifier_->records[classifier_->recordCount++] = face;
    if (colourMap_) kvr_swp_FaceFinderCmap_clearRect(colourMap_, face.x, face.y, size_, size_);
  }

  kvr_swp_FaceClassifier* classifier_;
  const kvr_swp_FaceFinderImage32* integral_;
  kvr_swp_FaceFinderCmap* colourMap_;
  int32_t size_, side_, skinCells_;  // The window in frame pixels, in samples and in cells.
  RectInt32 usable_;                 // The samples at which a window may start.
};

}  // namespace

LibraryStatus kvr_swp_construct_FaceClassifier(kvr_swp_FaceClassifier* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kvr_swp_construct_FaceFinderScTbl(&self->scaleTable, env);
}

LibraryStatus kvr_swp_FaceClassifier_clear(kvr_swp_FaceClassifier* self) {
  self->recordCount = 0;
  return kvr_swp_release(self->env, self->records) | kvr_swp_FaceFinderScTbl_clear(&self->scaleTable);
}

LibraryStatus kvr_swp_FaceClassifier_init(kvr_swp_FaceClassifier* self, kvr_swp_FaceFinderCascadeTreeSC* tree,
                                          const kvr_swp_FaceFinderTbl* tables) {
  KVR_TRY(kvr_swp_FaceClassifier_clear(self));
  self->tree = tree;
  self->tables = tables;
  KVR_TRY(kvr_swp_FaceFinderScTbl_init(&self->scaleTable, kBasePoints));
  self->records = kvr_swp_allocate<FaceFinderFace>(self->env, self->kCapacity);
  return self->records ? kOk : kErrorMemory;
}

LibraryStatus kvr_swp_FaceClassifier_find(kvr_swp_FaceClassifier* self, const kvr_swp_FaceFinderImage32* integral,
                                          kvr_swp_FaceFinderCmap* colourMap, const RectInt32* tile, int32_t size,
                                          int32_t step, uint32_t inclinationMask) {
  self->recordCount = 0;
  if (!self->records || !self->tables->norm || integral->ratio < 1 || (colourMap && colourMap->cellSize < 1))
    return kErrorState;
  if (step < 1 || size < integral->ratio) return kErrorArgument;
  const int64_t scale = windowScale(size, integral->ratio);
  if (scale > kMaxWindowScale) return kErrorUnsupported;

  KVR_TRY(
      kvr_swp_FaceFinderScTbl_setScale(&self->scaleTable, integral->width, static_cast<int32_t>(scale), kScalePlain));
  KVR_TRY(kvr_swp_FaceFinderCascadeTreeSC_evalStart(self->tree, &self->scaleTable, self->tables->reciprocal,
                                                    inclinationMask));
  Scan(self, integral, colourMap, size).run(*tile, step, self->workQueue);
  return kOk;
}
