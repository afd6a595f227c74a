/*
 * Keeps two sets of image features, a base set and a current one, and works out a motion by
 * pairing one with the other. An image becomes a set by being shrunk and then halved level by
 * level, while the keypoints of each level are described and appended to a buffer that init
 * allocated. addImage refills the current set, has the two sets matched and hands the matches to
 * the fit, whose result stays in the estimator until it is read. Sets can also be copied out and
 * in as byte blocks, or trade places, so that a current frame serves as the next base without
 * being described again.
 */
#include "panorama/motion/descriptor/estimator2.h"

#include "core/kvr_swp_allocation.h"
#include "panorama/motion/descriptor/blob_detector.h"
#include "panorama/motion/descriptor/feat_descriptor.h"
#include "panorama/motion/descriptor/matching.h"
#include "panorama/motion/estimator_util.h"
#include "panorama/motion/luma.h"

namespace {

constexpr int32_t kDescriptorParams = 1 | 4;  // The builder records these bits and reads neither.

// One of an estimator's two sets.
template <class Count>
struct FeatureSet {
  Count& count;
  std::span<int32_t> levelCounts;
  kvr_swp_FeatVector* features;

  size_t featureBytes() const { return count * sizeof *features; }
};

// Count takes its constness from self, so a const estimator gives a set whose count can only be
// read. The count is a reference: assigning it through the set changes the estimator, and
// featureBytes follows at once.
auto setOf(auto* self, bool base) {
  auto& count = base ? self->baseCount : self->curCount;
  return FeatureSet<std::remove_reference_t<decltype(count)>>{
      count, std::span(base ? self->baseLevelCounts : self->curLevelCounts, self->levelCount),
      base ? self->baseFeats : self->curFeats};
}

void _buffer_swap(void* a, void* b, size_t size) {
  std::swap_ranges(static_cast<std::byte*>(a), static_cast<std::byte*>(a) + size, static_cast<std::byte*>(b));
}

// init keeps either all four buffers or none, so this one pointer speaks for the rest.
LibraryStatus checkReady(const kvr_swp_MotionEstimator2* self) { return self->baseFeats ? kOk : kErrorState; }

LibraryStatus chooseLevels(kvr_swp_MotionEstimator2* self) {
  const RectInt32 frame = {0, 0, self->width, self->height};
  // Feature positions are Q15 in 32 bits, so a side has to stay below 65536 pixels.
  if (isEmpty(frame) || std::max(self->width, self->height) > kLargestQ15Side) return kErrorArgument;
  if (isEmpty(self->region)) self->region = frame;
  if (!contains(frame, self->region)) return kErrorArgument;

  const int32_t width = widthOf(self->region);
  const int32_t height = heightOf(self->region);
  // The ratio comes first because the level count depends on it: a region of 640 by 480 at a ratio
  // of 2 is judged as 320 by 240.
  if (self->shrinkRatio <= 0) {
    KVR_TRY(kvr_swp_MotionEstimatorUtil_calcShrinkRatio(&self->shrinkRatio, self->targetPixels, width, height));
  }
  if (self->levelCount <= 0) {
    KVR_TRY(kvr_swp_MotionEstimatorUtil_calcResoNum(&self->levelCount, self->levelFloor, width / self->shrinkRatio,
                                                    height / self->shrinkRatio));
  }
  // A ratio set by the caller may be too large. At 50, a region of 100 by 40 would shrink to no
  // rows at all.
  return self->levelCount > 0 && self->shrinkRatio <= std::min(width, height) ? kOk : kErrorArgument;
}

LibraryStatus findKeyPoints(const kvr_swp_MotionEstimator2* self, const kvr_swp_Image* level, kvr_swp_ArrayList* out) {
  Scoped<kvr_swp_BlobDetector> detector(self->env);
  // Shares the capacity among the levels, but never asks for fewer than the detector's default.
  // With a capacity of 1024, two levels may give 512 each, while five may give 256 each and not
  // 204, so extractFeats still has to cap the total.
  detector.maxKeypoints = std::max(detector.maxKeypoints, self->capacity / self->levelCount);
  KVR_TRY(kvr_swp_BlobDetector_init(&detector, level));
  return kvr_swp_BlobDetector_getKeyPointList(&detector, out);
}

// Writes one feature for each keypoint, with its position and size in the frame's pixels.
LibraryStatus describeKeyPoints(const kvr_swp_MotionEstimator2* self, const kvr_swp_Image* level,
                                std::span<const KeyPoint> keyPoints, kvr_swp_FeatVector* feature) {
  Scoped<kvr_swp_FeatDescriptor> builder(self->env);
  KVR_TRY(kvr_swp_FeatDescriptor_init(&builder, level));
  // This has to follow init, which resets the parameters. useGradient must in turn be set before
  // setImage, which reads it to decide whether to make the gradients that getFeat6 needs.
  KVR_TRY(kvr_swp_FeatDescriptor_setParams(&builder, kDescriptorParams));
  builder.useGradient = true;
  KVR_TRY(kvr_swp_FeatDescriptor_setImage(&builder, level));

  const float scaleX = static_cast<double>(level->width) / widthOf(self->region);
  const float scaleY = static_cast<double>(level->height) / heightOf(self->region);
  for (const KeyPoint& point : keyPoints) {
    // The scale is eight times sigma, so half of it describes the feature at four times sigma,
    // still in Q10. A sigma of 2 pixels arrives as 16384 and goes on as 8192, which is 8 pixels.
    KVR_TRY(kvr_swp_FeatDescriptor_getFeat6(&builder, feature, point.x, point.y, point.scale / 2));
    // Dividing by the level's scale undoes the shrinking. In a level 320 wide made from a region
    // 640 wide, scaleX is 0.5 and x = 100 becomes 200. The size has no direction, so it uses the
    // mean of both scales.
    feature->x = truncateToInt32(feature->x / scaleX);
    feature->y = truncateToInt32(feature->y / scaleY);
    feature->size = truncateToInt32(feature->size / ((scaleX + scaleY) * 0.5f));
    feature->kind = FeatVectorKind::kRaw;
    KVR_TRY(kvr_swp_FeatVector_normalize(feature++));
  }
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator2_extractFeats(kvr_swp_MotionEstimator2* self, const kvr_swp_Image* image,
                                                    bool base) {
  const auto set = setOf(self, base);
  const auto empty = [&set] {
    set.count = 0;
    std::ranges::fill(set.levelCounts, 0);
  };
  empty();
  // Runs on each early return below, so a failure halfway does not leave a set with only its first
  // levels.
  ScopeExit emptyOnFailure(empty);

  Scoped<kvr_swp_Image> first(self->env), second(self->env);
  kvr_swp_Image* level = &first;
  kvr_swp_Image* nextLevel = &second;
  Scoped<kvr_swp_List<KeyPoint>> keyPoints(self->env);
  KVR_TRY(kvr_swp_MotionEstimatorUtil_shrinkImage(level, image, &self->region, self->shrinkRatio * kQ15One, nullptr));
  for (int32_t index = 0;; ++index) {
    KVR_TRY(findKeyPoints(self, level, &keyPoints));
    // Later levels get only the room that is left. The list is sorted by strength, so the cut
    // drops the weakest keypoints of this level.
    const int32_t count = std::min(keyPoints.size, self->capacity - set.count);
    KVR_TRY(describeKeyPoints(self, level, std::span(keyPoints.begin(), count), set.features + set.count));
    set.levelCounts[index] = count;
    set.count += count;

    // A thin frame runs out of rows or columns before it runs out of levels.
    if (index + 1 == self->levelCount || motion::halvedSide(std::min(level->width, level->height)) < 1) break;
    KVR_TRY(kvr_swp_MotionEstimatorUtil_shrink2ForMvecDetect(nextLevel, level, nullptr));
    // The two images take turns: the level just made becomes the source, and the old source is
    // overwritten by the next halving.
    std::swap(level, nextLevel);
  }
  emptyOnFailure.dismiss();
  return kOk;
}

LibraryStatus estimateMotion(kvr_swp_MotionEstimator2* self, const kvr_swp_Image* image) {
  KVR_TRY(checkReady(self));
  if (image) KVR_TRY(kvr_swp_MotionEstimator2_extractFeats(self, image, false));
  // There is room for one match per base feature. An empty base set still asks for one element, so
  // that a missing buffer means a failed allocation and not a size of zero.
  const kvr_swp_Scratch<MotionEstimator2Match> storage(self->env, std::max(self->baseCount, 1));
  if (!storage) return kErrorMemory;
  const std::span<MotionEstimator2Match> matches = storage.first(self->baseCount);
  KVR_TRY(motion::matchSets(self, matches));
  // An unknown fit mode hands the initial motion back.
  const LibraryStatus status = kvr_swp_MotionEstimator2_estimate(self, matches);
  // Only the fit's own kErrorState is forgiven. The one from checkReady has already been returned
  // above.
  return status == kErrorState ? kOk : status;
}

}  // namespace

LibraryStatus kvr_swp_construct_MotionEstimator2(kvr_swp_MotionEstimator2* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_MotionEstimator2(kvr_swp_MotionEstimator2* self) {
  return kvr_swp_MotionEstimator2_memClear(self);
}

LibraryStatus kvr_swp_MotionEstimator2_init(kvr_swp_MotionEstimator2* self, int32_t width, int32_t height) {
  // Drops the sets of an earlier init first, since the new ones may have another capacity or
  // number of levels.
  kvr_swp_MotionEstimator2_memClear(self);
  self->width = width;
  self->height = height;
  KVR_TRY(chooseLevels(self));

  self->baseFeats = kvr_swp_allocate<kvr_swp_FeatVector>(self->env, self->capacity);
  self->curFeats = kvr_swp_allocate<kvr_swp_FeatVector>(self->env, self->capacity);
  self->baseLevelCounts = kvr_swp_allocateZeroed<int32_t>(self->env, self->levelCount);
  self->curLevelCounts = kvr_swp_allocateZeroed<int32_t>(self->env, self->levelCount);
  if (self->baseFeats && self->curFeats && self->baseLevelCounts && self->curLevelCounts) return kOk;
  // Some of the four allocations may have succeeded, so they are released together to keep
  // checkReady's rule.
  kvr_swp_MotionEstimator2_memClear(self);
  return kErrorMemory;
}

LibraryStatus kvr_swp_MotionEstimator2_memClear(kvr_swp_MotionEstimator2* self) {
  kvr_swp_release(self->env, self->baseFeats, self->curFeats, self->baseLevelCounts, self->curLevelCounts);
  self->baseCount = self->curCount = 0;
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator2_setBaseImage(kvr_swp_MotionEstimator2* self, const kvr_swp_Image* image) {
  KVR_TRY(checkReady(self));
  return kvr_swp_MotionEstimator2_extractFeats(self, image, true);
}

LibraryStatus kvr_swp_MotionEstimator2_setInitialMvec(kvr_swp_MotionEstimator2* self, const kvr_swp_Mvec8Real* motion) {
  self->initialMvec = *motion;
  self->flags |= kEstimator2HasInitialMvec;
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator2_addImage(kvr_swp_MotionEstimator2* self, const kvr_swp_Image* image) {
  // Cleared before the fit, which can report too few inliers here and still return kOk.
  self->failureCode = 0;
  const LibraryStatus status = estimateMotion(self, image);
  if (failed(status)) self->failureCode = kEstimator2TooFewInliers;
  // Done on success and failure alike, so an initial motion never carries over to a later frame.
  self->flags &= ~kEstimator2HasInitialMvec;
  return status;
}

LibraryStatus kvr_swp_MotionEstimator2_outputMvecReal(const kvr_swp_MotionEstimator2* self, kvr_swp_Mvec8Real* out) {
  *out = self->resultMvec;
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator2_getFailureCode(const kvr_swp_MotionEstimator2* self, int32_t* code) {
  *code = self->failureCode;
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator2_getDataSize(const kvr_swp_MotionEstimator2* self, int32_t* size, bool base) {
  KVR_TRY(checkReady(self));
  // Only the features in use are counted, not the capacity. Three levels and 10 features take 4 +
  // 12 bytes and 10 features, so the size has to be asked for again once the set changes.
  const auto set = setOf(self, base);
  *size = sizeof self->levelCount + set.levelCounts.size_bytes() + set.featureBytes();
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator2_getData(const kvr_swp_MotionEstimator2* self, MotionEstimator2FeatData* block,
                                               bool base) {
  KVR_TRY(checkReady(self));
  const auto set = setOf(self, base);
  // The caller's block must hold at least the bytes that getDataSize reports for the same set.
  std::byte* counts = static_cast<std::byte*>(block) + sizeof self->levelCount;
  storeUnaligned(block, self->levelCount);
  std::memcpy(counts, set.levelCounts.data(), set.levelCounts.size_bytes());
  std::memcpy(counts + set.levelCounts.size_bytes(), set.features, set.featureBytes());
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator2_setData(kvr_swp_MotionEstimator2* self, const MotionEstimator2FeatData* block,
                                               bool base) {
  KVR_TRY(checkReady(self));
  if (!block) return kErrorArgument;
  if (loadUnaligned<int32_t>(block) != self->levelCount) return kErrorGeneral;
  const std::byte* counts = static_cast<const std::byte*>(block) + sizeof self->levelCount;
  int64_t total = 0;
  for (int32_t level = 0; level < self->levelCount; ++level) {
    // Reading the counts as unsigned and adding them in 64 bits keeps a bad block from passing the
    // capacity test: a word with all bits set adds 4294967295 and not -1.
    total += loadUnaligned<uint32_t>(counts + level * sizeof(uint32_t));
  }
  if (total > self->capacity) return kErrorGeneral;

  const auto set = setOf(self, base);
  // Must come before the copy of the features, because featureBytes reads the new count.
  set.count = total;
  std::memcpy(set.levelCounts.data(), counts, set.levelCounts.size_bytes());
  std::memcpy(set.features, counts + set.levelCounts.size_bytes(), set.featureBytes());
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator2_swap(kvr_swp_MotionEstimator2* self) {
  KVR_TRY(checkReady(self));
  const auto base = setOf(self, true), current = setOf(self, false);
  _buffer_swap(base.levelCounts.data(), current.levelCounts.data(), base.levelCounts.size_bytes());
  // Exchanges contents, not pointers, over the longer of the two sets. With 300 base features and
  // 500 current ones, 500 entries trade places, and the 200 surplus ones fall outside the smaller
  // count. The counts are swapped last because the sizes here are read through them.
  _buffer_swap(base.features, current.features, std::max(base.featureBytes(), current.featureBytes()));
  std::swap(base.count, current.count);
  return kOk;
}
