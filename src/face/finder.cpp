/*
 * Runs a detection as a list of scan entries, each one window size over one tile, and keeps the
 * faces in a tracker that outlives the image. Init loads the cascades and lays out the plan. Start
 * takes an image, builds its colour map and moves the held faces to it; process then scans one
 * entry at a time and hands what the classifier found to the tracker. The entries share one
 * integral image, rebuilt when a tile or ratio needs it. The fields ready, image and entry record
 * how far this has got, and calls out of order are refused.
 */
#include "face/finder.h"

#include "core/kvr_swp_allocation.h"
#include "face/maps/pixels.h"
#include "face/scan_plan.h"
#include "face/search.h"

using namespace face;

namespace {

using Finder = kvr_swp_FaceFinder;

// Returns a status so that a setter is one expression and two can be joined, as in setFactor.
template <class T>
LibraryStatus store(T& setting, T value) {
  setting = value;
  return kOk;
}

// Empties the plan before releasing it, so the finder never holds freed arrays. A caller's arrays
// are forgotten but not released.
LibraryStatus dropPlan(Finder* self) {
  FaceScanPlan plan = std::exchange(self->plan, {});
  if (std::exchange(self->planGiven, false)) return kOk;
  return kvr_swp_release(self->env, plan.sizes, plan.ratios, plan.steps, plan.tiles);
}

// If one allocation fails, no plan is left at all, and canScan refuses an empty one.
LibraryStatus makePlan(Finder* self) {
  int32_t count;
  KVR_TRY(dropPlan(self) | kvr_swp_FaceFinder_calcSplitNum(self, &count));
  const auto numbers = [&] { return kvr_swp_allocateZeroed<int32_t>(self->env, count); };
  // The arrays must be in self->plan before the check below, since dropPlan releases what it finds
  // there.
  const FaceScanPlan& plan =
      self->plan = {count, numbers(), numbers(), numbers(), kvr_swp_allocateZeroed<RectInt32>(self->env, count)};
  if (!plan.sizes || !plan.ratios || !plan.steps || !plan.tiles) return kErrorMemory | dropPlan(self);
  return kvr_swp_FaceFinder_calcParameters(self, &plan);
}

// Ready alone is not enough, because setParameters can put in a plan without sizes or entries
// after init.
bool canScan(const Finder* self) { return self->ready && self->plan.sizes && self->plan.count > 0; }

FaceTrackerFrame frameOf(Finder* self) { return {self->image, &self->integral, &self->classifier}; }

// A cell is half a sample of the largest window.
LibraryStatus mapColours(kvr_swp_FaceFinderCmap* map, const kvr_swp_Image* image) {
  // For 640 by 480 pixels the ratio is 16, so a cell is 8 pixels and the map 80 by 60 cells. Small
  // images would give 0, hence the lower limit of 1.
  const int32_t cell = std::max(kvr_swp_FaceFinderUtil_getShrinkRatio(std::min(image->width, image->height)) / 2, 1);
  KVR_TRY(kvr_swp_FaceFinderCmap_init(map, image->width / cell, image->height / cell));
  return kvr_swp_FaceFinderCmap_set(map, image, 0, 0, cell);
}

// Tells whether the sums at hand also serve this tile, which saves a rebuild. It does not compare
// the image they came from; start sees to that.
bool covers(const kvr_swp_FaceFinderImage32& integral, const RectInt32& tile, int32_t ratio) {
  // Compares in frame pixels: at ratio 4, 100 entries from origin 0 reach pixel 400, so 50 samples
  // from pixel 200 just fit.
  const auto spans = [ratio](int64_t origin, int64_t entries, int32_t start, int32_t pixels) {
    return origin <= start && start + ratio * sampleCount(pixels, ratio) <= origin + ratio * entries;
  };
  return integral.ratio == ratio && spans(integral.left, integral.width, tile.left, widthOf(tile)) &&
         spans(integral.top, integral.height, tile.top, heightOf(tile));
}

LibraryStatus scanEntry(Finder* self, int32_t entry) {
  const FaceScanPlan& plan = self->plan;
  const int32_t size = plan.sizes[entry];
  // A size of 100 holds five base windows, which rounds down to a ratio of 4 and a window of 25
  // samples.
  const int32_t ratio = plan.ratios ? plan.ratios[entry] : kvr_swp_FaceFinderUtil_getShrinkRatio(size);
  int32_t stepFactor;
  // The status is not needed: a factor of 0 gives a step of 0, refused below, and a plan with
  // steps does not use the factor.
  kvr_swp_FaceFinder_getStepFactor(self, &stepFactor);
  const int32_t step = plan.steps ? plan.steps[entry] : scaleQ15(size, stepFactor);
  if (size < 1 || ratio < 1 || step < 1) return kErrorState;
  const RectInt32 area = isEmpty(self->searchArea) ? boundsOf(self->image) : self->searchArea;
  // The plan may have been laid out for another frame size, so its tile is cut to this image.
  RectInt32 tile = cutToImage(plan.tiles ? plan.tiles[entry] : area, self->image);

  if (!covers(self->integral, tile, ratio))
    KVR_TRY(kvr_swp_FaceFinderUtil_setItImage(&self->integral, self->image, &tile, ratio));
  KVR_TRY(kvr_swp_FaceClassifier_find(&self->classifier, &self->integral, self->useColour ? &self->colourMap : nullptr,
                                      &tile, size, step, self->inclinationMask));
  const FaceTrackerFrame frame = frameOf(self);
  LibraryStatus status = kOk;
  // A face that the tracker refuses does not keep the later ones from it, as the statuses are
  // joined.
  for (FaceFinderFace& face : self->classifier.found())
    status |= kvr_swp_FaceTracker_addFace(&self->tracker, &frame, &face);
  return status;
}

}  // namespace

// Joined with | and not ||, so that each part is constructed even if another fails.
LibraryStatus kvr_swp_construct_FaceFinder(Finder* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kvr_swp_construct_FaceFinderCascadeTreeSC(&self->tree, env) |
         kvr_swp_construct_FaceClassifier(&self->classifier, env) | kvr_swp_construct_FaceTracker(&self->tracker, env) |
         kvr_swp_construct_FaceFinderImage32(&self->integral, env) |
         kvr_swp_construct_FaceFinderCmap(&self->colourMap, env) | kvr_swp_construct_FaceFinderTbl(&self->tables, env);
}

// Clear leaves the tracker alone, so it needs a call of its own here.
LibraryStatus kvr_swp_destruct_FaceFinder(Finder* self) {
  return kvr_swp_FaceFinder_clear(self) | kvr_swp_destruct_FaceTracker(&self->tracker);
}

LibraryStatus kvr_swp_FaceFinder_init(Finder* self, int32_t width, int32_t height) {
  // Stays false until the last step has succeeded, so start and process refuse a finder whose init
  // failed.
  self->ready = false;
  self->image = nullptr;
  if (width < 1 || height < 1) return kErrorArgument;
  self->width = width;
  self->height = height;
  if (!self->model) {
    KVR_TRY(kvr_swp_FaceFinderCascadeTreeSC_getCascadePtr(&self->tree, &self->builtInModel));
    self->model = &self->builtInModel;
  }
  KVR_TRY(kvr_swp_FaceFinderCascadeTreeSC_loadCascade2(&self->tree, self->model));
  KVR_TRY(kvr_swp_FaceFinderCascadeTreeSC_setAccuracy(&self->tree, self->accuracy));
  // Keeps a plan that is already there, the caller's or an earlier init's, even if the width and
  // height have changed.
  if (!self->plan.sizes) KVR_TRY(makePlan(self));
  // Comes before the classifier's init, which is given pointers to the tables and the tree.
  KVR_TRY(kvr_swp_FaceFinderTbl_init(&self->tables, self->tables.kUsualSize, self->tables.kUsualWindow));
  KVR_TRY(kvr_swp_FaceClassifier_init(&self->classifier, &self->tree, &self->tables));
  KVR_TRY(kvr_swp_FaceTracker_init(&self->tracker));
  self->ready = true;
  return kOk;
}

// Accuracy, factors and model stay for the next init. A caller's plan is forgotten too and must be
// set again.
LibraryStatus kvr_swp_FaceFinder_clear(Finder* self) {
  self->ready = false;
  self->maxDetectSize = self->minDetectSize = self->minDetectRatio = Finder::kAutomatic;
  self->searchArea = {-1, -1, -1, -1};
  return kvr_swp_FaceFinder_clearTmpBuffer(self) | kvr_swp_FaceFinderCascadeTreeSC_clear(&self->tree) | dropPlan(self) |
         kvr_swp_FaceClassifier_clear(&self->classifier) | kvr_swp_FaceFinderTbl_clear(&self->tables);
}

// Belongs between detections: scanEntry can rebuild the integral image, but only start makes the
// colour map.
LibraryStatus kvr_swp_FaceFinder_clearTmpBuffer(Finder* self) {
  return kvr_swp_FaceFinderImage32_clear(&self->integral) | kvr_swp_FaceFinderCmap_clear(&self->colourMap) |
         kvr_swp_FaceFinderCascadeTreeSC_clearTmpBuffer(&self->tree);
}

LibraryStatus kvr_swp_FaceFinder_start(Finder* self, const kvr_swp_Image* image, int32_t firstEntry) {
  // A start that is refused must not leave process working on the previous image.
  self->image = nullptr;
  if (!canScan(self)) return kErrorState;
  if (layoutOf(image->format).planeCount == 0) return kErrorUnsupported;
  if (!hasPixels(image) || firstEntry < 0) return kErrorArgument;
  self->image = image;
  // Wraps round, so the nextEntry of a finished scan, which equals the count, starts at 0 again.
  // Entries before the first are not scanned for this image.
  self->entry = firstEntry % self->plan.count;
  self->classifier.workQueue = self->workQueue;
  LibraryStatus status = self->useColour ? mapColours(&self->colourMap, image) : kOk;
  // The test in covers looks at place and ratio alone, so the last image's sums could pass for
  // this one's.
  status |= kvr_swp_FaceFinderImage32_clear(&self->integral);
  const FaceTrackerFrame frame = frameOf(self);
  return status | kvr_swp_FaceTracker_track(&self->tracker, &frame);
}

LibraryStatus kvr_swp_FaceFinder_process(Finder* self, int32_t* nextEntry, bool* more) {
  *nextEntry = self->plan.count;
  *more = false;
  if (!canScan(self) || !self->image || self->entry >= self->plan.count) return kErrorState;
  // The entry does not advance, so a further call ends in the same way.
  if (self->plan.sizes[self->entry] == 0) return kOk;
  // The entry counts as done even if its scan fails, so a caller may go on with the next one.
  const LibraryStatus status = scanEntry(self, self->entry);
  *nextEntry = ++self->entry;
  *more = self->entry < self->plan.count;
  return status;
}

// Stops at the first failure; faces added until then remain in the tracker.
LibraryStatus kvr_swp_FaceFinder_detect(Finder* self, const kvr_swp_Image* image) {
  KVR_TRY(kvr_swp_FaceFinder_start(self, image, 0));
  int32_t nextEntry;
  for (bool more = true; more;) KVR_TRY(kvr_swp_FaceFinder_process(self, &nextEntry, &more));
  return kOk;
}

// Between two process calls this counts the faces held so far.
LibraryStatus kvr_swp_FaceFinder_getFaceNum(const Finder* self, int32_t* count) {
  return kvr_swp_FaceTracker_getFaceNum(&self->tracker, count);
}

LibraryStatus kvr_swp_FaceFinder_getFace(const Finder* self, int32_t index, FaceFinderFace* face) {
  return kvr_swp_FaceTracker_getFace(&self->tracker, index, face);
}

LibraryStatus kvr_swp_FaceFinder_clearTracker(Finder* self) { return kvr_swp_FaceTracker_clear(&self->tracker); }

LibraryStatus kvr_swp_FaceFinder_setAccuracy(Finder* self, FaceFinderAccuracy accuracy) {
  return store(self->accuracy, accuracy);
}

LibraryStatus kvr_swp_FaceFinder_setMemoryPreference(Finder* self, FaceFinderMemoryPreference preference) {
  return store(self->memoryPreference, preference);
}

// A factor of 0.1 is 3277. If a caller's plan has no steps, the step factor is read at each entry
// instead.
LibraryStatus kvr_swp_FaceFinder_setFactor(Finder* self, int32_t scaleFactor, int32_t stepFactor) {
  return store(self->scaleFactor, scaleFactor) | store(self->stepFactor, stepFactor);
}

LibraryStatus kvr_swp_FaceFinder_setMaxDetectSize(Finder* self, int32_t size) {
  return store(self->maxDetectSize, size);
}

LibraryStatus kvr_swp_FaceFinder_setMinDetectSize(Finder* self, int32_t size) {
  return store(self->minDetectSize, size);
}

// Copies the rectangle. A plan without tiles makes scanEntry read it at each entry.
LibraryStatus kvr_swp_FaceFinder_setSearchArea(Finder* self, const RectInt32* area) {
  return store(self->searchArea, *area);
}

LibraryStatus kvr_swp_FaceFinder_setTrackType(Finder* self, FaceTrackType kind) {
  return store(self->tracker.kind, kind);
}

LibraryStatus kvr_swp_FaceFinder_setTrackValidateStep(Finder* self, int32_t images) {
  return store(self->tracker.validateStep, images);
}

LibraryStatus kvr_swp_FaceFinder_setMaxTrackNum(Finder* self, int32_t count) {
  return kvr_swp_FaceTracker_setMaxTrackNum(&self->tracker, count);
}

LibraryStatus kvr_swp_FaceFinder_getMaxTrackNum(const Finder* self, int32_t* count) {
  return kvr_swp_FaceTracker_getMaxTrackNum(&self->tracker, count);
}

LibraryStatus kvr_swp_FaceFinder_setUseColorMode(Finder* self, bool useColour) {
  return store(self->useColour, useColour);
}

LibraryStatus kvr_swp_FaceFinder_setInclinationType(Finder* self, uint32_t mask) {
  return store(self->inclinationMask, mask);
}

LibraryStatus kvr_swp_FaceFinder_setSearchAroundCount(Finder* self, int32_t confirmations) {
  return store(self->classifier.confirmations, confirmations);
}

LibraryStatus kvr_swp_FaceFinder_setTrackStability(Finder* self, bool stability) {
  return store(self->tracker.stability, stability);
}

LibraryStatus kvr_swp_FaceFinder_setTrackThreshold(Finder* self, int32_t score) {
  return store(self->tracker.threshold, score);
}

// The old plan goes first, while planGiven still tells whose arrays it has. The new arrays must
// last until clear or another plan replaces them.
LibraryStatus kvr_swp_FaceFinder_setParameters(Finder* self, const FaceScanPlan* plan) {
  const LibraryStatus status = dropPlan(self);
  self->plan = *plan;
  self->planGiven = true;
  return status;
}
