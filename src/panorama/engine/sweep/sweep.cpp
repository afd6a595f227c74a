// Part of the sweep (panorama/engine/sweep/sweep.h).
#include "panorama/engine/sweep/sweep.h"

#include "image/luminance/kvr_swp_luminance.h"
#include "panorama/engine/sweep/sweep_tasks.h"

namespace {

using Sweep = kvr_swp_Panorama4;

// Cells count as new to the canvas only this far inside a frame.
constexpr double kInnerStart = 0.05, kInnerEnd = 0.95;

// Resets counters and positions only; the lists and stores are emptied by memClear, which init
// calls first.
void resetProgress(Sweep* self) {
  self->frameCounter = -1;
  self->ended = false;
  self->nextStillId = 0;
  self->previousOutput = kIdentityMotion;
  self->shifts = {};
  self->lastWindow = {};
  // Ids start at 0, so zero could not mean that no still is pending.
  self->pendingStitchId = kNoStill;
  self->redrawnGeneration = 0;
  self->eraseCounter = 0;
  self->pendingTaskCount = 0;
}

// The engine follows the frames by their luma, which not every format that the canvas draws gives.
LibraryStatus checkTrackable(ImageFormat format) {
  return kvr_swp_Image_hasLuminance(format) ? kOk : kErrorUnsupported;
}

LibraryStatus initEngine(Sweep* self, Panorama4EngineVersion version, double angleOfView) {
  Panorama4EngineParam& param = self->param;
  // Without the flag the engine's switch distance stays as it was set.
  if (self->flags & kSweepReportMoving) param.switchDistance = self->spacing.useRatio;
  param.guideMode = self->engineGuideMode;
  param.tooFastThreshold = self->tooFastThreshold;
  param.motionlessThreshold = self->motionlessThreshold;
  // The sweep itself is passed as the engine, whose parameters are filled in above before it
  // starts.
  return kvr_swp_Panorama4Engine_init(self, self->frameWidth, self->frameHeight, version, angleOfView);
}

// The frames reach the canvas's size either in the store or in the stitcher.
LibraryStatus chooseReduction(Sweep* self) {
  // A ratio of 1 or more is taken as given. Anything lower is replaced by one worked out from the
  // target and the frame's size, which also keeps zero out of the divisions below.
  if (self->shrinkRatio < 1) {
    KVR_TRY(kvr_swp_MotionEstimatorUtil_calcShrinkRatio(&self->shrinkRatio, self->shrinkTarget, self->frameWidth,
                                                        self->frameHeight));
  }
  kvr_swp_Panorama4Image& canvas = self->canvas;
  // Brings the canvas's limits to its reduced scale: with a ratio of 4, a maximum width of 12000
  // becomes 3000.
  for (int32_t* limit : {&canvas.maxWidth, &canvas.maxHeight, &canvas.allowedRect.left, &canvas.allowedRect.top,
                         &canvas.allowedRect.right, &canvas.allowedRect.bottom}) {
    *limit /= self->shrinkRatio;
  }
  // The reduction must be applied exactly once. With a ratio of 4 and the flag set, the store
  // reduces by 4 and the stitcher by 1. Without the flag the stitcher takes the 4 and shrinkRatio
  // becomes 1, so from here on shrinkRatio tells how much smaller than the frames the stitcher's
  // input is.
  self->stitcher.reduction = self->flags & kSweepShrinkFrames ? 1 : std::exchange(self->shrinkRatio, 1);
  return kOk;
}

LibraryStatus initPreview(Sweep* self) {
  // Comes first, because the rectangles below depend on the settled ratio.
  KVR_TRY(chooseReduction(self));
  const auto framePart = [self](double start, double end) {
    // Rounds down. For a 4000 x 3000 frame and a ratio of 4, the counted part runs from (50, 37)
    // to (950, 712) within 1000 x 750.
    const auto share = [self](double part, int32_t side) { return truncateToInt32(part * side / self->shrinkRatio); };
    return RectInt32{share(start, self->frameWidth), share(start, self->frameHeight), share(end, self->frameWidth),
                     share(end, self->frameHeight)};
  };
  // Starts at zero, so its right and bottom edges serve as the width and height for the stitcher
  // below.
  const RectInt32 frame = self->stitcher.sourceRect = framePart(0, 1);
  self->stitcher.countedRect = framePart(kInnerStart, kInnerEnd);

  const bool windowMode = !(self->flags & kSweepOwnPreview);
  KVR_TRY(kvr_swp_Panorama4Image_init(&self->canvas, self->cellSide, self->format, windowMode, self->rotation));
  return kvr_swp_Panorama4Stitcher_init(&self->stitcher, self->projectionType, &self->canvas, frame.right, frame.bottom,
                                        kStitchDeferred, self->alphaMode, kSamplingNearest, self->rotation,
                                        self->param.angleOfView);
}

LibraryStatus initGuide(Sweep* self) {
  kvr_swp_MotionEstimator* estimator;
  // The guide compares motions under the estimator's own model type, so the engine must be
  // initialised before the guide.
  KVR_TRY(kvr_swp_Panorama4Engine_getMotionEstimator(self, &estimator));
  return kvr_swp_Panorama4Guide_init(&self->guide, self->guideMode, cameraOf(*self), estimator->levelSolverType,
                                     self->guideParameters, self->guideReachRatio);
}

LibraryStatus initStores(Sweep* self) {
  kvr_swp_Panorama4ImageListManager& full = self->fullImages;
  // Callbacks with neither a user nor a get function leave those of the store in place.
  if (self->imageCallbacks.user || self->imageCallbacks.get) full.callbacks = self->imageCallbacks;
  // The sweep keeps no full pixels itself: they come through the callbacks, and without a get
  // callback getPixels fails with kErrorState.
  full.mode = Panorama4ImageListMode::kKeepNothing;

  kvr_swp_Panorama4ImageListManager& preview = self->previewImages;
  const bool needed = self->flags & kSweepOwnPreview;
  const bool copied = needed && (self->flags & kSweepShrinkFrames);
  // Three cases: without an own preview the store keeps ids only; with one and shrunken frames it
  // owns reduced copies; with one at full size it keeps ids and fetches the images from the full
  // store.
  preview.mode = copied ? Panorama4ImageListMode::kKeepReducedCopy : Panorama4ImageListMode::kKeepNothing;
  preview.reduction = self->shrinkRatio;
  preview.callbacks = needed && !copied ? engine::callbacksServedBy(&full) : Panorama4ImageCallbacks{};
  // Init is the same function as clear and refuses an unset mode, so the modes are set above.
  // Changing them is allowed because memClear has already emptied both stores.
  return kvr_swp_Panorama4ImageListManager_init(&full) | kvr_swp_Panorama4ImageListManager_init(&preview);
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4(Sweep* self, kvr_swp_Env* env) {
  clearRecord(self);
  // The `|` runs every constructor even after one has failed, so destruct can treat all the parts
  // alike. It fixes no order among them, so none may rely on another here.
  return kvr_swp_construct_Panorama4Engine(self, env) | kvr_swp_construct_Panorama4Guide(&self->guide, env) |
         kvr_swp_construct_List(&self->selected, env) | kvr_swp_construct_List(&self->loadedMotions, env) |
         kvr_swp_construct_Panorama4ImageListManager(&self->fullImages, env) |
         kvr_swp_construct_Panorama4ImageListManager(&self->previewImages, env) |
         kvr_swp_construct_Panorama4Image(&self->canvas, env) |
         kvr_swp_construct_Panorama4Stitcher(&self->stitcher, env) |
         kvr_swp_construct_Panorama4BinaryImage(&self->shownCells, env) |
         kvr_swp_construct_Panorama4BinaryImage(&self->shownRows, env);
}

LibraryStatus kvr_swp_destruct_Panorama4(Sweep* self) {
  // A statement of its own, so that the worker has ended before any part is destructed.
  const LibraryStatus status = kvr_swp_Panorama4_memClear(self);
  return status | kvr_swp_destruct_Panorama4Guide(&self->guide) | kvr_swp_destruct_ArrayList(&self->selected) |
         kvr_swp_destruct_ArrayList(&self->loadedMotions) |
         kvr_swp_destruct_Panorama4ImageListManager(&self->fullImages) |
         kvr_swp_destruct_Panorama4ImageListManager(&self->previewImages) |
         kvr_swp_destruct_Panorama4Stitcher(&self->stitcher) | kvr_swp_destruct_Panorama4Image(&self->canvas) |
         kvr_swp_destruct_Panorama4BinaryImage(&self->shownCells) |
         kvr_swp_destruct_Panorama4BinaryImage(&self->shownRows) | kvr_swp_destruct_Panorama4Engine(self);
}

LibraryStatus kvr_swp_Panorama4_init(Sweep* self, int32_t width, int32_t height, ImageFormat format,
                                     Panorama4EngineVersion engineVersion, int32_t rotation, double angleOfView) {
  // An error in clearing does not stop the new start; it is returned once the rest has succeeded.
  const LibraryStatus cleared = kvr_swp_Panorama4_memClear(self);
  self->frameWidth = width;
  self->frameHeight = height;
  self->format = format;
  self->rotation = rotation;
  resetProgress(self);

  // Without an engine a sweep that is only half set up refuses every frame.
  ScopeExit undo([self] { kvr_swp_Panorama4Engine_memClear(self); });
  KVR_TRY(checkTrackable(format));
  // A worker is created only when no task queue has been set.
  if (!self->param.taskQueue) KVR_TRY(engine::createWorker(self));
  // These steps build on each other: the guide reads the engine's estimator, and the stores take
  // the ratio that initPreview settles.
  KVR_TRY(initEngine(self, engineVersion, angleOfView));
  KVR_TRY(initPreview(self));
  KVR_TRY(initGuide(self));
  KVR_TRY(initStores(self));
  undo.dismiss();
  return cleared;
}

LibraryStatus kvr_swp_Panorama4_memClear(Sweep* self) {
  // First the worker, then the canvas: both may still point to the stored images.
  LibraryStatus status = engine::destroyWorker(self);
  // Separate from the return below because the operands of `|` have no fixed order, and the stores
  // must be emptied last.
  status |= kvr_swp_Panorama4Stitcher_memClear(&self->stitcher) | kvr_swp_Panorama4Image_memClear(&self->canvas);
  self->status = 0;
  return status | kvr_swp_ArrayList_clear(&self->selected) | kvr_swp_ArrayList_clear(&self->loadedMotions) |
         kvr_swp_Panorama4ImageListManager_memClear(&self->fullImages) |
         kvr_swp_Panorama4ImageListManager_memClear(&self->previewImages) | kvr_swp_Panorama4Engine_memClear(self);
}

Panorama4SelectedFrame* kvr_swp_Panorama4_findSelectedFrame(const Sweep* self, uint32_t id) {
  // The pointer leads into the list itself, so it holds only until the list next changes.
  Panorama4SelectedFrame* frame = std::ranges::find(self->selected, id, &Panorama4SelectedFrame::id);
  return frame == self->selected.end() ? nullptr : frame;
}

LibraryStatus kvr_swp_Panorama4_eraseImage(Sweep* self, uint32_t id) {
  // Only the latest still can be taken back. Of the stills 0, 1 and 2 only 2 qualifies, and the
  // next still then gets the id 2 again.
  if (self->selected.size == 0 || self->selected.back().id != id) return kErrorUnsupported;
  const LibraryStatus status = kvr_swp_Panorama4Engine_eraseImage(self, static_cast<int32_t>(id));
  self->nextStillId = id;
  return status | engine::dropSelectedFrame(self, id);
}

LibraryStatus kvr_swp_Panorama4_isEnd(const Sweep* self, bool* end) {
  const Panorama4EngineParam& param = self->param;
  *end = param.guideMode != Panorama4EngineGuideMode::kNone &&
         std::all_of(param.guideStates, param.guideStates + param.guideTargetCount,
                     [](Panorama4EngineTargetState state) { return state >= Panorama4EngineTargetState::kCaptured; });
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_setCallback(Sweep* self, const Panorama4ImageCallbacks* callbacks) {
  // Copied, and passed on to the full store by the next init.
  self->imageCallbacks = *callbacks;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_setAngleOfViewDegree(Sweep* self, double angleOfView) {
  self->param.angleOfView = angleOfView;
  kvr_swp_MotionEstimator* estimator;
  // Before init there may be no estimator; that is no error, as the parameter above already holds
  // the angle.
  if (!failed(kvr_swp_Panorama4Engine_getMotionEstimator(self, &estimator))) estimator->viewAngle = angleOfView;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_getAngleOfViewDegree(const Sweep* self, double* angleOfView) {
  *angleOfView = self->param.angleOfView;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_setInitialRotationMatrix(Sweep* self, const Matrix3& rotation) {
  // The matrix is kept beside the motion made from it, because the motion depends on the camera
  // and has to be made anew when the frame size changes.
  self->initialRotation = rotation;
  self->param.initialRotation = self->initialMotion = motionOfRotation(cameraOf(*self), rotation);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_setScene(Sweep* self, int32_t scene) {
  self->param.scene = scene;
  return kOk;
}
