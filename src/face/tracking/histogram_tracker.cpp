/*
 * Tracks a square box by comparing the colours it was taught with those of boxes around its last
 * place. Setting the tracker fills and compiles the reference histograms; each track call then
 * samples shifted boxes into a temporary candidate and moves the corner to their score-weighted
 * mean. The resulting box is stored and is where the next call starts. Its size stays the same
 * throughout.
 */
#include "face/tracking/histogram_tracker.h"

#include "core/numeric.h"
#include "core/point.h"

namespace {

using Tracker = kvr_swp_FaceTrackerLightImpl;
using YuvHist = kvr_swp_FaceTrackerLightYUVHist;

constexpr int32_t kYShift = 0, kUvShift = 2, kYBinsKept = 16, kUvBinsKept = 32;
constexpr int32_t kLatticeSide = 16;
constexpr int32_t kCandidateReach = 2, kCandidatesPerSide = 4;  // Candidates lie a quarter of the box apart.
constexpr int32_t kMeanSteps = 16;                              // The mean offset's resolution, per candidate.
constexpr int32_t kSettlingPasses = 2;

LibraryStatus initHistograms(YuvHist* histograms) {
  return kvr_swp_FaceTrackerLightYUVHist_init(histograms, kYShift, kUvShift, kUvShift, kYBinsKept, kUvBinsKept);
}

// Takes 16 by 16 points whatever the size, so totals stay comparable. A box of 40 is sampled each
// 2.5 pixels from its corner; one of 8 reads pixels more than once.
LibraryStatus sampleBox(YuvHist* histograms, const kvr_swp_Image* image, PointInt32 corner, int32_t size,
                        const YuvHist* reference) {
  const auto lattice = [size](int64_t first) {
    return YuvHist::Lattice{first * kQ15One, int64_t{size} * kQ15One / kLatticeSide, kLatticeSide};
  };
  return kvr_swp_FaceTrackerLightYUVHist_setA(histograms, image, lattice(corner.x), lattice(corner.y), reference);
}

struct Search {
  const YuvHist* reference;
  YuvHist* candidate;
  const kvr_swp_Image* image;
  int32_t size;
  PointInt32 corner;
  PointInt32 best = {};
  int32_t bestScore = 0;

  PointInt32 keptInside(PointInt32 point) const {
    // The lower bound is applied last, so a box larger than the image sits at 0.
    return {std::max(std::min(point.x, image->width - size), 0), std::max(std::min(point.y, image->height - size), 0)};
  }

  // Moves the corner to the mean of the candidates around it, each weighted by its score.
  LibraryStatus pass() {
    int32_t weight = 0;
    PointInt32 moment = {};
    for (int32_t dy = -kCandidateReach; dy <= kCandidateReach; ++dy) {
      for (int32_t dx = -kCandidateReach; dx <= kCandidateReach; ++dx) {
        // For a size of 40 the offsets are -20, -10, 0, 10 and 20 pixels. Near an edge the sampled
        // place is pushed inside, but the moment still uses the unpushed offset.
        const PointInt32 wanted = corner + PointInt32{dx, dy} * size / kCandidatesPerSide, place = keptInside(wanted);
        if (!contains(boundsOf(image), wanted.x + size / 2, wanted.y + size / 2)) continue;
        int32_t score;
        KVR_TRY(sampleBox(candidate, image, place, size, reference));
        KVR_TRY(kvr_swp_FaceTrackerLightYUVHist_cor(reference, candidate, &score));
        weight += score;
        moment = moment + PointInt32{dx, dy} * score;
        if (score > bestScore) {
          bestScore = score;
          best = place;
        }
      }
    }
    // Scaling by 16 saves the fraction of the mean. Scores of 300 at dx = 1 and 100 at dx = 0 give
    // 300 * 16 / 400 = 12, then 12 * 40 / 64 = 7 pixels; plain 300 / 400 would be 0. Without any
    // score the corner stays.
    if (weight > 0)
      corner = keptInside(corner + moment * kMeanSteps / weight * size / (kMeanSteps * kCandidatesPerSide));
    return kOk;
  }

  LibraryStatus leap() {
    KVR_TRY(pass());
    if (bestScore > 0) corner = (corner + best) / 2;
    return kOk;
  }

  LibraryStatus settle() {
    // Scores from a leap are forgotten. The result is the best score seen in these passes, not one
    // measured at the final corner.
    bestScore = 0;
    for (int32_t count = 0; count < kSettlingPasses; ++count) {
      const PointInt32 before = corner;
      KVR_TRY(pass());
      if (corner == before) break;
    }
    return kOk;
  }
};

}  // namespace

LibraryStatus kvr_swp_construct_FaceTrackerLightImpl(Tracker* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kvr_swp_construct_FaceTrackerLightYUVHist(&self->reference, env);
}

LibraryStatus kvr_swp_destruct_FaceTrackerLightImpl(Tracker* self) {
  return kvr_swp_destruct_FaceTrackerLightYUVHist(&self->reference);
}

LibraryStatus kvr_swp_FaceTrackerLightImpl_init(Tracker* self, int32_t, int32_t) {
  self->isSet = false;
  return initHistograms(&self->reference);
}

LibraryStatus kvr_swp_FaceTrackerLightImpl_set(Tracker* self, const kvr_swp_Image* image, const RectInt32* box) {
  self->box = *box;
  self->isSet = true;
  const LibraryStatus status = sampleBox(&self->reference, image, {box->left, box->top}, widthOf(*box), nullptr);
  return status | kvr_swp_FaceTrackerLightYUVHist_compile(&self->reference);
}

LibraryStatus kvr_swp_FaceTrackerLightImpl_track(Tracker* self, const kvr_swp_Image* image, int32_t* score,
                                                 RectInt32* box) {
  // Leaves the score and box untouched, so the caller must have given them values.
  if (!self->isSet) return kOk;
  *score = 0;
  *box = self->box;
  Scoped<YuvHist> candidate(self->env);
  KVR_TRY(initHistograms(&candidate));
  Search search = {&self->reference, &candidate, image, widthOf(*box), {box->left, box->top}};
  if (!self->stability) KVR_TRY(search.leap());
  KVR_TRY(search.settle());
  *score = search.bestScore;
  *box = self->box = translated({0, 0, search.size, search.size}, search.corner.x, search.corner.y);
  return kOk;
}
