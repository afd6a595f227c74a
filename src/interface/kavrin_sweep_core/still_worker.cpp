// The road of one still, on the worker's thread. A still is rendered when the next has come, so that it can be bent
// towards both its neighbours, and is handed back after that.
#include "concurrent/kvr_swp_pel_side_task.h"
#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_raw_double.h"
#include "image/luminance/kvr_swp_luminance.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "panorama/canvas/projection/homography.h"

using namespace capture;

namespace {

using engine::Motion;
using ReducedStill = kvr_swp_Panorama4ReducedStill;

WideShotKeptFrame* findKeptFrame(const Instance& self, uint32_t id) {
  WideShotKeptFrame* frame = self.kept_frames;
  while (frame && static_cast<uint32_t>(frame->id) != id) frame = frame->next;
  return frame;
}

// A frame of another aspect than the stills' is cut off below, or has its last row repeated.
void fillBase(kvr_swp_Image* base, const kvr_swp_Image& frame) {
  for (int32_t y = 0; y < base->height; ++y)
    std::copy_n(rowOf(&frame, std::min(y, frame.height - 1)), base->width, rowOf(base, y));
}

Motion zoomAboutCentre(PointInt32 size, double zoom) {
  const PointReal shift = toReal(size / 2) * (1 - zoom);
  return {{zoom, 0, shift.x, 0, zoom, shift.y, 0, 0, 1}, {}};
}

class Worker {
 public:
  explicit Worker(Instance& instance) : self_(instance), luma_(&instance.env) {}

  LibraryStatus run() {
    if (awaitLayout()) {
      status_ = kvr_swp_Panorama4ImageMaker2_blankOutput(&self_.final_maker);
      while (WideShotStillRecord* still = awaitStill()) process(still);
      if (unrendered_) renderAndRelease(nullptr);
    }
    // Only a capture that never got a layout has stills left.
    while (void* still = kvr_swp_LinkedBlockingQueue_poll(&self_.still_queue))
      release(static_cast<WideShotStillRecord*>(still));
    return status_;
  }

 private:
  bool isEnding() const { return self_.worker_flags & kWorkerEndRequested; }

  // The application's thread changes what `ready` reads before it signals under the lock, so no wake is missed.
  template <class Ready>
  void await(Ready ready) const {
    const kvr_swp_LockGuard guard(&self_.wake_lock);
    while (!ready()) kvr_swp_Condition_awaitMillis(&self_.wake, self_.poll_millis);
  }

  // False when the capture has ended without one.
  bool awaitLayout() const {
    await([this] { return self_.layout_ready || isEnding(); });
    return self_.layout_ready;
  }

  // Null once the capture has ended and no still is left to process.
  WideShotStillRecord* awaitStill() {
    await([this] { return kvr_swp_LinkedBlockingQueue_size(&self_.still_queue) > 0 || isEnding(); });
    return static_cast<WideShotStillRecord*>(kvr_swp_LinkedBlockingQueue_poll(&self_.still_queue));
  }

  // A still that the maker could not take goes back at once.
  void process(WideShotStillRecord* still) {
    if (!alignAndAttach(*still)) {
      release(still);
    } else if (unrendered_) {
      // After the end no still is attached any more, so the maker can correct this one while the one before is drawn.
      if (isEnding() && kvr_swp_LinkedBlockingQueue_size(&self_.still_queue) == 0)
        kvr_swp_Panorama4ImageMaker2_endAttaching(&self_.final_maker);
      renderAndRelease(still);
    } else {
      unrendered_ = still;
    }
  }

  // True when the maker keeps the still's pixels. What the still was read into is gone when this returns.
  bool alignAndAttach(const WideShotStillRecord& still) {
    Scoped<ReducedStill> reduced(&self_.env);
    Motion alignment = kIdentityMotion;
    bool kept = false;
    status_ |= alignToKeptFrame(still, reduced, alignment);
    status_ |= attachToFinalImage(still, reduced, alignment, kept);
    kvr_swp_Image_init(&luma_, 0, 0, nullptr, kFormatNone);
    return kept;
  }

  // One pass over the still makes the maker's small copy and the luma that the aligner's and the deformer's pyramids
  // start from. Where the maker's scale is not the aligner's, a pass of its own makes the luma; without one, each of
  // them reads the still.
  void readStill(const WideShotStillRecord& still, ReducedStill& reduced) {
    const kvr_swp_MotionEstimator& aligner = self_.still_aligner;
    const int32_t factor = aligner.shrinkRatio;
    const bool shares = aligner.levelCount > 0 && factor == self_.final_maker.scale;
    kvr_swp_Image* luma = shares ? &luma_ : nullptr;
    if (kvr_swp_Panorama4ImageMaker2_reduce(&self_.final_maker, &still.image, luma, &reduced) == kOk && shares) return;
    const RectInt32 whole = boundsOf(&still.image);
    if (aligner.levelCount > 0 && kvr_swp_Image_toYUint8Shrink(&luma_, &still.image, &whole, factor) == kOk)
      reduced.shrunk = {&luma_, factor};
  }

  // Reads the still, and aligns it to its kept frame. Without one the still stays where its preview frame was.
  LibraryStatus alignToKeptFrame(const WideShotStillRecord& still, ReducedStill& reduced, Motion& alignment) {
    WideShotKeptFrame* kept = findKeptFrame(self_, still.id);
    if (!kept || isEmpty(boundsOf(&kept->image))) {
      readStill(still, reduced);
      return kOk;
    }
    kvr_swp_MotionEstimator* aligner = &self_.still_aligner;
    fillBase(&aligner->basePyramid[0], kept->image);
    kept->used = true;
    kvr_swp_destruct_Image(&kept->image);

    // The kept frame's pyramid and points need no still, so a worker makes them while the others read it. Without a
    // queue, or should it refuse the task, this thread makes them first.
    const auto setBase = [this, aligner] {
      KVR_TRY(kvr_swp_MotionEstimator_setBaseImage(aligner, nullptr));
      const Motion prediction = zoomAboutCentre(self_.still_size, zoom_);
      return zoom_ > 0 ? kvr_swp_MotionEstimator_setState(aligner, nullptr, &prediction) : kOk;
    };
    kvr_swp_PelSideTask baseTask;
    baseTask.start(self_.final_maker.workQueue, setBase);
    readStill(still, reduced);
    KVR_TRY(baseTask.finish());
    KVR_TRY(kvr_swp_MotionEstimator_addShrunkImage(aligner, &still.image, reduced.shrunk));
    KVR_TRY(kvr_swp_MotionEstimator_outputMvecReal(aligner, &alignment));
    if (zoom_ < 0) zoom_ = kvr_swp_RawDouble_sqrt(square(alignment.m[0]) + square(alignment.m[1])) / alignment.m[8];
    return kOk;
  }

  LibraryStatus attachToFinalImage(const WideShotStillRecord& still, ReducedStill& reduced, const Motion& alignment,
                                   bool& kept) {
    const Motion global = {solver::product(still.motion, self_.still_in_mvec).m, still.motion.angle};
    KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_add(&self_.correspondence, still.id, &global));
    KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_updateCalibratedMvec(&self_.correspondence, still.id, &alignment));

    LibraryStatus status = self_.final_maker.flags & kMakerDeform ? recordCorrespondences(still, alignment) : kOk;
    status |= kvr_swp_ArrayList_add(&self_.still_list, &still);
    status |= kvr_swp_Panorama4ImageMaker2_setFaceRect(&self_.final_maker, still.faces.count, still.faces.rects.data());
    return status | kvr_swp_Panorama4ImageMaker2_attach(&self_.final_maker, still.id, &still.image, &reduced, &kept);
  }

  // From each earlier still to this one, through their preview frames.
  LibraryStatus recordCorrespondences(const WideShotStillRecord& still, const Motion& alignment) {
    return kvr_swp_Panorama4CorrespondenceManager_addMeasuredFrom(
        &self_.correspondence, self_.still_list, &WideShotStillRecord::id, &WideShotStillRecord::keyframe_mvec,
        still.id, &still.keyframe_mvec, &alignment);
  }

  void renderAndRelease(WideShotStillRecord* successor) {
    {
      const kvr_swp_LockGuard guard(&self_.lock);
      status_ |= kvr_swp_Panorama4ImageMaker2_output(&self_.final_maker);
    }
    release(std::exchange(unrendered_, successor));
  }

  void release(WideShotStillRecord* still) {
    if (still->erase_callback) still->erase_callback(still->user);
    kvr_swp_release(&self_.env, still);
  }

  Instance& self_;
  Scoped<kvr_swp_Image> luma_;  // Of the still being attached, and released while the stills are corrected.
  WideShotStillRecord* unrendered_ = nullptr;
  double zoom_ = -1;  // From a preview frame to its still. The first still's seeds the alignment of the others.
  LibraryStatus status_ = kOk;
};

}  // namespace

LibraryStatus capture::workerMain(void* instance) { return Worker(*static_cast<Instance*>(instance)).run(); }

void capture::wakeWorker(Instance& self) {
  const kvr_swp_LockGuard guard(&self.wake_lock);
  kvr_swp_Condition_signalAll(&self.wake);
}
